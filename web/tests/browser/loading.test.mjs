// The playground served from 127.0.0.1 with a queue's module held back or missing, as a slow
// or failing network serves it: the first pictures before the module is ready, and nothing
// moving when it takes over; a predict link's first paint; and a module that does not load.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { browser, settled, press, text, stageLabels, stepCount, clickCall, ringLink, predictLink,
  shown } from "./page.mjs";

// Serves the site from 127.0.0.1, holding a queue's module (the ring's unless `held` names
// another) back until `release` is called, as a slow network does.
async function serveHoldingTheModule({ missing = "", held: heldName = "ring_fifo_module.js" } = {}) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const requested = [];
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://localhost").pathname.slice(1)) || "index.html";
    requested.push(name);
    if (name === heldName) await held;
    if (name === missing) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(process.env.SITE, name));
      const type = name.endsWith(".html") ? "text/html; charset=utf-8" : name.endsWith(".css") ? "text/css"
        : "text/javascript; charset=utf-8";
      response.writeHead(200, { "Content-Type": type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, release, requested,
    close: () => server.close() };
}

test("the first pictures show before the module is ready, and nothing moves when it takes over", async () => {
  for (const fragment of ["", ringLink("Queue queue(3)\nenqueue(1)"), "#chain=" + encodeURIComponent("Queue queue\nenQueue(4)")]) {
    // The module of the queue the page opens with, the one it waits for.
    const site = await serveHoldingTheModule({
      held: fragment.startsWith("#chain=") ? "chain_fifo_module.js" : "ring_fifo_module.js" });
    const page = await browser.newPage();
    try {
      await checkFirstPaint(site, page, fragment);
    } finally {
      site.release();
      await page.close();
      site.close();
    }
  }
});

// What "the first pictures show before the module is ready" checks of one page.
async function checkFirstPaint(site, page, fragment) {
  const problems = [];
  // A warning is "warn" to puppeteer, as in page.mjs.
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warn") problems.push(message.text());
  });
  // Every layout shift, from the first paint on.
  await page.evaluateOnNewDocument(() => {
    window.shifts = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!entry.hadRecentInput) {
          window.shifts.push(`${entry.value}: ${entry.sources.map((source) => source.node?.id || source.node?.nodeName).join(", ")}`);
        }
      }
    }).observe({ type: "layout-shift", buffered: true });
  });
  await page.setViewport({ width: 1400, height: 900 });
  // The page cannot finish loading while its module is held: its scripts are deferred.
  const opened = page.goto(site.url + fragment);
  await page.waitForFunction(() => document.querySelector("#download") !== null &&
    document.getElementById("rows").complete);
  const boxes = () => page.$$eval("#buttons, #steps, #stage-pictures, .frame, #member-source, #download",
    (nodes) => nodes.map((node) => JSON.stringify(node.getBoundingClientRect())));
  const before = await boxes();
  const first = await page.$eval("#rows", (image) => ({ drawn: image.complete && image.naturalWidth > 0,
    shown: getComputedStyle(image).visibility === "visible" }));
  assert.equal(first.drawn, true, `${fragment}: the page was written with its first picture`);
  assert.equal(first.shown, fragment === "", `${fragment}: a link's page hides the default run's picture`);
  site.release();
  await opened;
  await page.waitForSelector("body[data-ready=true]");
  await settled(page);
  assert.deepEqual(await boxes(), before, `${fragment}: the page's parts stay where they were`);
  assert.deepEqual(await page.evaluate(() => window.shifts), [], `${fragment}: no layout shift`);
  assert.equal(await page.$eval("#rows", (image) => getComputedStyle(image).visibility), "visible");
  assert.equal(await page.$eval("#rows", (image) => image.width === image.naturalWidth &&
    image.height === image.naturalHeight), true, `${fragment}: the picture is drawn at its own size`);
  const chain = fragment.startsWith("#chain=");
  assert.equal((await stageLabels(page)).some((label) => label.startsWith("the ring's circle")), !chain,
    `${fragment}: the circle shows for the ring alone`);
  assert.equal(site.requested.includes("chain_fifo_module.js"), chain,
    `${fragment}: the chain's module loads only when the chain is shown`);
  assert.equal(site.requested.includes("ring_fifo_module.js"), !chain,
    `${fragment}: the ring's module loads only when the ring is shown`);
  assert.deepEqual(problems, []);
}

test("a module that does not load is said, the queue stays, and choosing it again tries again", async () => {
  const site = await serveHoldingTheModule({ missing: "chain_fifo_module.js" });
  site.release();
  const page = await browser.newPage();
  try {
    await page.goto(site.url);
    await page.waitForSelector("body[data-ready=true]");
    for (let attempt = 1; attempt <= 2; ++attempt) {
      await press(page, "input[name=kind][value=chain]");
      assert.match(await text(page, "#message"), /^The page failed: the chain's module \(chain_fifo_module\.js\) did not load/);
      assert.equal(await page.$eval("input[name=kind][value=ring]", (radio) => radio.checked), true);
      assert.equal(site.requested.filter((name) => name === "chain_fifo_module.js").length, attempt);
    }
    await clickCall(page, "size()");
    assert.equal(await stepCount(page), 2, "the ring goes on");
  } finally {
    await page.close();
    site.close();
  }
});

test("a predict link's first paint draws nothing of the default run, and its frames say why", async () => {
  const site = await serveHoldingTheModule();
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1400, height: 900 });
    const opened = page.goto(`${site.url}${predictLink("Queue queue(3)", "state")}`);
    await page.waitForFunction(() => document.getElementById("download") !== null);
    assert.deepEqual(await page.$$eval(".frame", (frames) => frames.map((frame) =>
      [frame.querySelector("img").checkVisibility(), frame.querySelector(".frame-note").checkVisibility()])),
    [[false, true]]);
    const drawn = await page.$$eval("#stage-pictures svg", (all) => all.map((svg) => svg.checkVisibility()));
    assert.ok(drawn.length >= 1 && drawn.every((visible) => !visible), `the default run's stage is not drawn: ${drawn}`);
    assert.equal(await shown(page, "#predict"), true, "laid out for predict from the start");
    site.release();
    await opened;
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await text(page, "#question-title"), "Step 1: Queue queue(3)");
  } finally {
    site.release();
    await page.close();
    site.close();
  }
});
