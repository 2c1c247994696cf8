// Measures the playground as PERFORMANCE.md reports it: the site's download size, raw and
// gzipped; the time from opening the page to its first picture in headless Chromium; and the
// time from a click to the frame that shows its step, stepping back and adding calls, in runs
// of 200 and of 5,000 calls; and in the other modes, a predict answer checked and a present
// step back, in a run of 200 calls.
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
// Every file the page requests before its first call: all but the chain's module, which
// loads when the chain is chosen.
const first = readdirSync(site).filter((name) => name !== "chain_fifo_module.js")
  .reduce((sum, name) => sum + gzipSync(readFileSync(join(site, name)), { level: 9 }).length, 0);
console.log(`${"before the first call".padEnd(24)} ${String(first).padStart(25)} gzipped`);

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

// A step is timed from the click to the first frame that shows it: the page's work, then
// decoding both new pictures, then the next frame. Each click comes mid-frame, 8 ms after a
// frame starts, as a hand's click does, not at a frame's start. Runs of 200 and of 5,000
// calls are loaded from links; each is stepped back through, and has calls added at its end.
async function measure(calls) {
  const lines = ["Queue queue(12)"];
  for (let call = 0; call < calls; ++call) lines.push(call % 3 === 2 ? "dequeue()" : `enqueue(${call})`);
  const page = await browser.newPage();
  await page.goto(pathToFileURL(join(site, "index.html")).href + "#ring=" + encodeURIComponent(lines.join("\n")));
  await page.waitForSelector("body[data-ready=true]");
  const times = await page.evaluate(async () => {
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const settled = async () => { while (document.body.dataset.busy) await later(0); };
    const pictures = () => Promise.all(["rows", "circle"].map((id) => document.getElementById(id).decode().catch(() => {})));
    async function timeClick(click) {
      await nextFrame();
      await later(8);
      const started = performance.now();
      click();
      await settled();
      await pictures();
      await nextFrame();
      return performance.now() - started;
    }
    const back = [];
    for (let step = 0; step < 100; ++step) back.push(await timeClick(() => document.getElementById("back").click()));
    await timeClick(() => { const step = document.getElementById("step"); step.value = step.max; step.dispatchEvent(new Event("input")); });
    const added = [];
    const size = [...document.querySelectorAll("#buttons button")].find((button) => button.textContent === "size()");
    for (let call = 0; call < 100; ++call) added.push(await timeClick(() => size.click()));
    return { back, added };
  });
  for (const [what, samples] of [["a step back", times.back], ["a call added at the end", times.added]]) {
    samples.sort((a, b) => a - b);
    console.log(`${what}, in a run of ${calls} calls: click to the frame that shows it, median ` +
      `${samples[50].toFixed(1)} ms, 95th percentile ${samples[95].toFixed(1)} ms, slowest ${samples[99].toFixed(1)} ms`);
  }
  await page.close();
}

// The other modes, in a run of 200 calls: a predict answer checked, from the click on Check to
// the frame that shows the step (its verdict, the step, and the next question), and a step
// back in present, where the pictures are drawn twice their size.
async function measureModes(calls) {
  const lines = ["Queue queue(12)"];
  for (let call = 0; call < calls; ++call) lines.push(call % 3 === 2 ? "dequeue()" : `enqueue(${call})`);
  const link = pathToFileURL(join(site, "index.html")).href + "#ring=" + encodeURIComponent(lines.join("\n"));
  const results = {};
  for (const mode of ["predict", "present"]) {
    const page = await browser.newPage();
    await page.goto(`${link}&mode=${mode}${mode === "predict" ? "&ask=state,slots,written" : ""}`);
    await page.waitForSelector("body[data-ready=true]");
    results[mode] = await page.evaluate(async (predict) => {
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const settled = async () => { while (document.body.dataset.busy) await later(0); };
      const pictures = () => Promise.all(["rows", "circle"].map((id) => document.getElementById(id).decode().catch(() => {})));
      async function timeClick(click) {
        await nextFrame();
        await later(8);
        const started = performance.now();
        click();
        await settled();
        await pictures();
        await nextFrame();
        return performance.now() - started;
      }
      const times = [];
      for (let step = 0; step < 100; ++step) {
        if (predict) {
          // An answer typed in every field, right or not: the time is the same.
          for (const input of document.querySelectorAll("#answers input[type=number], #answers input[type=text]")) input.value = "1";
          for (const select of document.querySelectorAll("#answers select")) select.value = "H";
          times.push(await timeClick(() => document.getElementById("check").click()));
        } else {
          times.push(await timeClick(() => document.getElementById("back").click()));
        }
      }
      return times;
    }, mode === "predict");
    await page.close();
  }
  for (const [what, samples] of [["an answer checked in predict", results.predict], ["a step back in present", results.present]]) {
    samples.sort((a, b) => a - b);
    console.log(`${what}, in a run of ${calls} calls: click to the frame that shows it, median ` +
      `${samples[50].toFixed(1)} ms, 95th percentile ${samples[95].toFixed(1)} ms, slowest ${samples[99].toFixed(1)} ms`);
  }
}

await measure(200);
await measure(5000);
await measureModes(200);
await browser.close();
