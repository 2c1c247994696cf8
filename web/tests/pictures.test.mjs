// The README's pictures, opened in a real headless Chromium as documents of their own: what
// each step changed fades in as the picture arrives, and nothing moves for a reader who has
// asked for less motion.
//
// SOURCE_DIR names the project's source, CHROMIUM the browser to drive.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "./chromium.mjs";

const pictures = join(process.env.SOURCE_DIR, "docs", "pictures");
let browser;

before(async () => { browser = await launchChromium(); });

after(async () => { await browser?.close(); });

// The animations running in the picture `name` just after it loads, and how many of its
// shapes carry a mark of what the step changed.
async function motionIn(name, motion) {
  const page = await browser.newPage();
  try {
    await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: motion }]);
    await page.goto(pathToFileURL(join(pictures, name)).href);
    return await page.evaluate(() => ({
      animations: document.getAnimations().length,
      marked: document.querySelectorAll(".written, .staled, .added, .freed, .moved").length,
    }));
  } finally {
    await page.close();
  }
}

test("every changed mark fades in, and none moves under prefers-reduced-motion", async () => {
  const names = (await readdir(pictures)).filter((name) => name.endsWith(".svg"));
  assert.ok(names.length > 0, `no pictures in ${pictures}`);
  let marked = 0;
  for (const name of names) {
    const moving = await motionIn(name, "no-preference");
    assert.equal(moving.animations, moving.marked, `${name}: one animation a changed mark`);
    marked += moving.marked;
    const still = await motionIn(name, "reduce");
    assert.equal(still.animations, 0, `${name}: nothing moves under reduced motion`);
  }
  assert.ok(marked > 0, "the pictures mark no change at all");
});
