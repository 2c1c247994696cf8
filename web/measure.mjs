// Measures the playground as PERFORMANCE.md reports it: the site's download size, raw and
// gzipped; the time from opening the page to its first picture in headless Chromium; and the
// time from a click to the frame that shows its step, stepping back and adding calls, in runs
// of 200 and of 5,000 calls.
// A benchmark, not a test: its figures vary with the machine. It checks only its own
// premises, and fails where one does not hold: each run has every call it asked for, and
// every click lands on a control that takes it.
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

// A premise of the measure that does not hold: the figures would measure something else.
function premise(holds, what) {
  if (!holds) {
    console.error(`measure.mjs: ${what}`);
    process.exit(1);
  }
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
const launch = () => puppeteer.launch({ executablePath: chromium, headless: true, args });

const opener = await launch();
const opens = [];
for (let run = 0; run < 5; ++run) {
  const page = await opener.newPage();
  const started = performance.now();
  await page.goto(pathToFileURL(join(site, "index.html")).href);
  await page.waitForFunction(() => document.body.dataset.ready === "true", { polling: "raf" });
  opens.push(performance.now() - started);
  await page.close();
}
await opener.close();
opens.sort((a, b) => a - b);
console.log(`open to first picture: median ${opens[2].toFixed(0)} ms of 5 runs (${opens.map((t) => t.toFixed(0)).join(", ")})`);

// A run of `calls` calls on a ring of 12 that never fills and never reads an empty ring, so
// that no call ends the process: two in, two out, over and over, which wraps round the ring.
function runLink(calls) {
  const lines = ["Queue queue(12)"];
  for (let call = 0; call < calls; ++call) lines.push(call % 4 < 2 ? `enqueue(${call})` : "dequeue()");
  return pathToFileURL(join(site, "index.html")).href + "#ring=" + encodeURIComponent(lines.join("\n"));
}

// Listens in the page for each click and times it: from the click event's timeStamp to the
// first animation frame after the page's own handler, and then a posted message, which runs
// once that frame has painted. Each click's target is noted, to check that it took it.
function listen() {
  window.timings = [];
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => {
    window.timings.push({ ms: performance.now() - pending.timeStamp, target: pending.target });
    pending = null;
  };
  // In the bubbling phase on the window, after the button's own handler.
  window.addEventListener("click", (event) => {
    pending = { timeStamp: event.timeStamp, target: event.target.closest("button")?.id ?? event.target.nodeName };
    requestAnimationFrame(() => channel.port2.postMessage(null));
  });
}

const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// 40 to 70 ms apart, so that the clicks land anywhere in a frame.
const pause = () => later(40 + Math.random() * 30);

// Clicks `selector` for real, through the browser's input, `count` times; gives each click's
// time, and fails where the control is disabled or a click reaches another.
async function clicks(page, selector, count, wanted) {
  const before = await page.evaluate(() => window.timings.length);
  for (let click = 0; click < count; ++click) {
    await page.waitForSelector("body:not([data-busy])");
    const box = await page.$eval(selector, (node) => {
      node.scrollIntoView({ block: "nearest" });
      const found = node.getBoundingClientRect();
      return { x: found.left + found.width / 2, y: found.top + found.height / 2, disabled: node.disabled };
    });
    premise(!box.disabled, `click ${click + 1} of ${count} would land on ${selector}, which is disabled`);
    await page.mouse.click(box.x, box.y);
    await pause();
  }
  await page.waitForFunction((total) => window.timings.length >= total, {}, before + count);
  const timings = (await page.evaluate(() => window.timings)).slice(before);
  premise(timings.length === count && timings.every((timing) => timing.target === wanted),
    `the clicks on ${selector} reached ${[...new Set(timings.map((timing) => timing.target))].join(", ")}`);
  return timings.map((timing) => timing.ms);
}

function report(what, calls, samples) {
  samples.sort((a, b) => a - b);
  const at = (share) => samples[Math.min(samples.length - 1, Math.ceil(share * samples.length) - 1)];
  console.log(`${what}, in a run of ${calls} calls: click to the painted frame, median ` +
    `${at(0.5).toFixed(1)} ms, 95th percentile ${at(0.95).toFixed(1)} ms, slowest ${samples.at(-1).toFixed(1)} ms`);
}

// A step back and a call added at the end, in a run of `calls` calls, in a fresh browser.
async function measure(calls, mode = "") {
  const browser = await launch();
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(runLink(calls) + mode);
  await page.waitForSelector("body[data-ready=true]");
  await page.waitForSelector("body:not([data-busy])");
  const steps = Number(await page.$eval("#step-count", (node) => node.textContent));
  premise(steps === calls + 1, `the run of ${calls} calls has ${steps - 1}: a call ended it, or the link was refused`);
  await page.evaluate(listen);
  report(`a step back${mode ? ` in ${mode.slice(6)}` : ""}`, calls, await clicks(page, "#back", 100, "back"));
  if (!mode) {
    await page.$eval("#step", (step) => { step.value = step.max; step.dispatchEvent(new Event("input")); });
    const size = await page.evaluateHandle(() => [...document.querySelectorAll("#buttons button")]
      .find((button) => button.textContent === "size()"));
    await page.evaluate((button) => { button.id ||= "size-button"; }, size);
    const id = await page.evaluate((button) => button.id, size);
    report("a call added at the end", calls, await clicks(page, `#${id}`, 100, id));
  }
  await browser.close();
}

await measure(200);
await measure(5000);
await measure(200, "&mode=present");
