// What the playground fetches before its first call can be made, in headless Chromium: every
// file the page requests from its opening until it is ready for a call, each counted at
// gzip -9, as a static host serves it, must stay under the page's budget. Opened plainly, or
// from a link of either queue, the page fetches the module of the queue it shows and not the
// other's.
//
// SITE names the built site, CHROMIUM the browser to drive.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import { launchChromium } from "./chromium.mjs";

// Bytes, gzipped, that a learner waits for before the first call: a phone on a slow network
// waits about a second for these.
const firstLoadBudget = 150_000;

const pageUrl = pathToFileURL(join(process.env.SITE, "index.html")).href;
let browser;

before(async () => { browser = await launchChromium(); });

after(async () => { await browser?.close(); });

const link = (kind, script) => `#${kind}=${encodeURIComponent(script)}`;
const cases = [
  { name: "the page as it opens", fragment: "", module: "ring_fifo_module.js", other: "chain_fifo_module.js" },
  { name: "a ring's link", fragment: link("ring", "Queue queue(3)\nenqueue(1)"),
    module: "ring_fifo_module.js", other: "chain_fifo_module.js" },
  { name: "a chain's link", fragment: link("chain", "Queue queue\nenQueue(4)"),
    module: "chain_fifo_module.js", other: "ring_fifo_module.js" },
  // Its script does not decode, so the page opens the ring's first run.
  { name: "a chain's link badly encoded", fragment: "#chain=Queue%E0",
    module: "ring_fifo_module.js", other: "chain_fifo_module.js" },
];

for (const { name, fragment, module, other } of cases) {
  test(`${name} fetches under ${firstLoadBudget} bytes gzipped before its first call, the module of the queue it shows among them`, async (context) => {
    const page = await browser.newPage();
    try {
      const fetched = new Set();
      let ready = false;
      const late = [];
      page.on("request", (request) => {
        const url = request.url();
        if (!url.startsWith("file:")) return;
        const file = basename(fileURLToPath(url));
        if (ready) late.push(file);
        else fetched.add(file);
      });
      await page.goto(pageUrl + fragment);
      await page.waitForSelector("body[data-ready=true]");
      ready = true;
      const sizes = [...fetched].sort().map((file) =>
        ({ file, gzipped: gzipSync(readFileSync(join(process.env.SITE, file)), { level: 9 }).length }));
      const total = sizes.reduce((sum, { gzipped }) => sum + gzipped, 0);
      const listed = sizes.map(({ file, gzipped }) => `${file} ${gzipped}`).join(", ");
      context.diagnostic(`${total} bytes gzipped: ${listed}`);
      assert.ok(fetched.has("index.html") && fetched.has(module), `fetched ${listed}`);
      assert.ok(!fetched.has(other), `the other queue's module was fetched: ${listed}`);
      assert.ok(total < firstLoadBudget, `${total} bytes gzipped before the first call, over ${firstLoadBudget}: ${listed}`);

      // Ready means ready: a call is made at once, on what was fetched.
      const steps = await page.$eval("#step-count", (node) => Number(node.textContent));
      await page.click("#buttons button");
      await page.waitForFunction((before) => Number(document.querySelector("#step-count").textContent) > before,
        {}, steps);
      assert.deepEqual(late, [], "a call fetched more");
    } finally {
      await page.close();
    }
  });
}
