// Runs Lighthouse (pinned by package-lock.json) on the built page with its simulated mobile
// settings, as PERFORMANCE.md reports it: the performance and best-practices scores, the
// largest contentful paint and the layout shift, opened plain and from a link. The site is
// served from 127.0.0.1 gzipped, as a static host serves it, or as it is with PLAIN=1. A
// benchmark, not a test: it asserts nothing, and its figures vary with the machine.
//
// usage: [PLAIN=1] node web/lighthouse.mjs SITE [CHROMIUM]
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import lighthouse from "lighthouse";
import puppeteer from "puppeteer-core";

const site = process.argv[2];
const chromium = process.argv[3] ?? "/usr/bin/chromium";
if (!site) {
  console.error("usage: node web/lighthouse.mjs SITE [CHROMIUM]");
  process.exit(2);
}

const types = { html: "text/html; charset=utf-8", css: "text/css", js: "text/javascript; charset=utf-8" };
const server = createServer(async (request, response) => {
  const name = decodeURIComponent(new URL(request.url, "http://localhost").pathname.slice(1)) || "index.html";
  try {
    const bytes = await readFile(join(site, name));
    const body = process.env.PLAIN ? bytes : gzipSync(bytes, { level: 9 });
    response.writeHead(200, {
      "Content-Type": types[name.split(".").pop()] ?? "application/octet-stream",
      ...(process.env.PLAIN ? {} : { "Content-Encoding": "gzip" }),
    }).end(body);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const address = `http://127.0.0.1:${server.address().port}/index.html`;

const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
const link = "#ring=" + encodeURIComponent("// From a link\nQueue queue(4)\nenqueue(1)\nenqueue(2)\ndequeue()");
for (const [what, fragment] of [["opened plain", ""], ["opened from a link", link]]) {
  const page = await browser.newPage();
  const { lhr } = await lighthouse(address + fragment, {
    output: "json", logLevel: "error", onlyCategories: ["performance", "best-practices"],
  }, undefined, page);
  const score = (category) => Math.round(lhr.categories[category].score * 100);
  const audit = (id) => lhr.audits[id].numericValue;
  console.log(`${what}: performance ${score("performance")}, best practices ${score("best-practices")}, ` +
    `largest contentful paint ${(audit("largest-contentful-paint") / 1000).toFixed(1)} s, ` +
    `layout shift ${audit("cumulative-layout-shift").toFixed(3)}, ` +
    `total blocking time ${audit("total-blocking-time").toFixed(0)} ms`);
  for (const [id, result] of Object.entries(lhr.audits)) {
    if (result.score !== null && result.score < 0.9 && result.scoreDisplayMode !== "informative" &&
        result.scoreDisplayMode !== "notApplicable" && result.scoreDisplayMode !== "manual") {
      console.log(`  below 90: ${id}: ${result.title}${result.displayValue ? ` (${result.displayValue})` : ""}`);
    }
  }
  await page.close();
}
await browser.close();
server.close();
