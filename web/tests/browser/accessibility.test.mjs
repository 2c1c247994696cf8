// axe-core's WCAG 2.1 A and AA rules over the playground in each of its views, in a real
// headless Chromium: the first load, a run that ended the process, the chain, a phone, predict
// before and after a check, and present.
//
// SOURCE_DIR names the project's source, whose web/node_modules holds axe-core.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { open, press, ringLink, answer, answerState } from "./page.mjs";

// axe-core, pinned by web/package-lock.json, on the page as it stands: the WCAG 2.1 A and AA
// rules, each violation named with the parts of the page it found.
async function accessibilityViolations(page) {
  // Evaluated through the debugger, which the page's Content-Security-Policy does not govern.
  await page.evaluate(await readFile(join(process.env.SOURCE_DIR, "web", "node_modules", "axe-core", "axe.min.js"), "utf8"));
  return page.evaluate(async () => {
    const found = await globalThis.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
    });
    return found.violations.map((rule) => `${rule.id}: ${rule.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  });
}

test("the page breaks no WCAG 2.1 A or AA rule that axe-core checks, in each of its views", async () => {
  const everyAsk = "&mode=predict&ask=state,slots,written,returned,ended";
  const views = [
    ["the first load", "", 1280],
    ["a ring run that ended the process", ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\nenqueue(3)"), 1280],
    ["the chain at main's return", "#chain=" + encodeURIComponent("Queue queue\nenQueue(1)"), 1280],
    ["a phone", ringLink("Queue queue(12)\nenqueue(-2147483648)\ndequeue()"), 320],
    ["predict, a question open with every ask", ringLink("Queue queue(3)\nenqueue(1)") + everyAsk, 1280],
    ["predict after a check, one answer wrong", ringLink("Queue queue(3)\nenqueue(1)") + everyAsk, 1280, async (page) => {
      await answerState(page, "0", "0", "0");
      for (let slot = 0; slot < 3; slot += 1) await answer(page, "slots", `slot-${slot}`, "-");
      await press(page, "#check");
    }],
    ["predict on a phone, after an unreadable answer", `#chain=${encodeURIComponent("Queue queue\nenQueue(1)")}&mode=predict`, 320,
      async (page) => {
        await answer(page, "state", "values", "one");
        await press(page, "#check");
      }],
    ["present", ringLink("Queue queue(3)\nenqueue(1)\ndequeue()") + "&mode=present", 1280],
    ["present on a phone", ringLink("Queue queue(3)\nenqueue(1)\ndequeue()") + "&mode=present", 320],
  ];
  for (const [name, fragment, width, act] of views) {
    const { page, problems } = await open(fragment);
    await page.setViewport({ width, height: 800 });
    if (act) await act(page);
    assert.deepEqual(await accessibilityViolations(page), [], name);
    // axe reads the page's stylesheet again, which the page's own policy refuses it: the
    // console error and axe's own warning that it could not, which are the tool's, not the page's.
    const ours = problems.filter((problem) => !/^console error: Connecting to '[^']*playground\.css' violates/.test(problem) &&
      !/^console warn: Couldn't load preload assets: /.test(problem));
    assert.deepEqual(ours, [], name);
    await page.close();
  }
});
