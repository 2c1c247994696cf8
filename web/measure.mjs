// Measures the playground as PERFORMANCE.md reports it: the site's download size, raw and
// gzipped; the time from opening the page to its first picture in headless Chromium; and the
// time of one step (the call on the real queue plus the redraw) over a 200-step run.
// A benchmark, not a test: it asserts nothing, and its figures vary with the machine.
//
// usage: node web/measure.mjs SITE [CHROMIUM]
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const site = process.argv[2];
const chromium = process.argv[3] ?? "/usr/bin/chromium";
if (!site) {
  console.error("usage: node web/measure.mjs SITE [CHROMIUM]");
  process.exit(2);
}

let raw = 0;
let gzipped = 0;
for (const name of readdirSync(site).sort()) {
  const bytes = readFileSync(join(site, name));
  const packed = gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  gzipped += packed;
  console.log(`${name.padEnd(24)} ${String(bytes.length).padStart(8)} bytes, ${String(packed).padStart(7)} gzipped`);
}
console.log(`${"the whole site".padEnd(24)} ${String(raw).padStart(8)} bytes, ${String(gzipped).padStart(7)} gzipped`);

const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
const opens = [];
for (let run = 0; run < 5; ++run) {
  const page = await browser.newPage();
  const started = performance.now();
  await page.goto(pathToFileURL(join(site, "index.html")).href);
  await page.waitForFunction(() => {
    const img = document.getElementById("rows");
    return document.body.dataset.ready === "true" && img.complete && img.naturalWidth > 0;
  }, { polling: "raf" });
  opens.push(performance.now() - started);
  await page.close();
}
opens.sort((a, b) => a - b);
console.log(`open to first picture: median ${opens[2].toFixed(0)} ms of 5 runs (${opens.map((t) => t.toFixed(0)).join(", ")})`);

const page = await browser.newPage();
await page.goto(pathToFileURL(join(site, "index.html")).href + "#ring=" + encodeURIComponent("Queue queue(12)"));
await page.waitForSelector("body[data-ready=true]");
// Each step is timed twice: the click's own work (the call on a fresh real queue, the replay
// and the redraw of the page's parts), and from the click to the next frame that shows it,
// which adds decoding the new pictures and painting.
const { handler, painted } = await page.evaluate(async () => {
  const line = document.getElementById("line");
  const run = document.getElementById("run");
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const handler = [];
  const painted = [];
  for (let step = 0; step < 200; ++step) {
    line.value = step % 2 === 1 ? "dequeue()" : `enqueue(${step})`;
    await nextFrame();
    const started = performance.now();
    run.click();
    handler.push(performance.now() - started);
    await document.getElementById("rows").decode().catch(() => {});
    await nextFrame();
    painted.push(performance.now() - started);
  }
  return { handler, painted };
});
const steps = Number(await page.$eval("#step-count", (node) => node.textContent));
for (const [what, times] of [["the click's work", handler], ["click to painted frame", painted]]) {
  times.sort((a, b) => a - b);
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  console.log(`${what}, over a run of ${steps - 1} calls: mean ${mean.toFixed(2)} ms, ` +
    `median ${times[100].toFixed(2)} ms, 95th percentile ${times[190].toFixed(2)} ms, ` +
    `slowest ${times[199].toFixed(2)} ms`);
}
await browser.close();
