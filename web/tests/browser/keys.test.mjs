// The playground from the keyboard and on paper, in a real headless Chromium: the page at 320
// to 1920 px worked from the keys, the left and right keys, space and Play, the step keys from
// each kind of focus, the printout, and what a step marks, with nothing moving for a reader
// who asks for reduced motion.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, settled, press, text, ringLink, checkedBoxes, wrapScript } from "./page.mjs";

test("the page fits windows from 320 px to 1920 px, with the step controls on one line, and works from the keyboard", async () => {
  const { page } = await open("#ring=" + encodeURIComponent("Queue queue(12)\nenqueue(-2147483648)"));
  for (const [width, height] of [[320, 800], [360, 800], [420, 800], [1920, 1080]]) {
    await page.setViewport({ width, height });
    const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(scrollWidth <= width, `${scrollWidth} px of page in a ${width} px window`);
    // The step controls share one line, and the member's source wraps rather than hides.
    const boxes = await page.$$eval(".step-row > *", (nodes) =>
      nodes.map((node) => { const box = node.getBoundingClientRect(); return [box.top, box.bottom]; }));
    const lowestTop = Math.max(...boxes.map(([top]) => top));
    const highestBottom = Math.min(...boxes.map(([, bottom]) => bottom));
    assert.ok(lowestTop < highestBottom, `the step controls do not share one line at ${width} px`);
    const source = await page.$eval("#member-source", (pre) => pre.scrollWidth <= pre.clientWidth);
    assert.equal(source, true, `the member's source is cut off at ${width} px`);
  }
  await page.focus("#line");
  await page.keyboard.type("size()");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.equal(await text(page, "#returned"), "1");
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");  // back from the line to the last call button
  await page.keyboard.up("Shift");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.equal(await text(page, "#call"), "isFull()");
  await page.close();
});

test("left and right step, space plays to the last step, and a printout keeps the pictures and drops the controls", async () => {
  const { page, problems } = await open(ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\ndequeue()"));
  const number = () => text(page, "#step-number");
  const pressed = () => page.$eval("#play", (button) => button.getAttribute("aria-pressed"));
  await page.focus("#transcript");  // no control of its own: the page's keys
  await page.keyboard.press("ArrowLeft");
  await settled(page);
  assert.equal(await number(), "3");
  await page.keyboard.press("ArrowRight");
  await settled(page);
  assert.equal(await number(), "4");
  // In the box for a call, the arrows move in the text.
  await page.focus("#line");
  await page.keyboard.press("ArrowLeft");
  await settled(page);
  assert.equal(await number(), "4");
  // Space at the last step plays from the first, to the last, and stops there.
  await page.select("#speed", "250");
  await page.focus("#transcript");
  await page.keyboard.press(" ");
  await settled(page);
  assert.equal(await number(), "1");
  assert.equal(await pressed(), "true");
  await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false",
    { timeout: 10000 });
  assert.equal(await number(), "4");
  // Pause stops where the run is; a step by hand stops it too.
  await press(page, "#back");
  await press(page, "#back");
  await press(page, "#play");
  assert.equal(await pressed(), "true");
  await press(page, "#back");
  assert.equal(await pressed(), "false");
  const stoppedAt = await number();
  await new Promise((resolve) => setTimeout(resolve, 600));
  assert.equal(await number(), stoppedAt, "nothing plays after a step by hand");
  // On paper: the pictures and the step, none of the controls.
  await page.emulateMediaType("print");
  const visible = (selector) => page.$eval(selector, (element) => element.checkVisibility());
  for (const control of ["#play", "#buttons", "#step", "#start", "#line", "#download"]) {
    assert.equal(await visible(control), false, control);
  }
  for (const part of ["#stage-pictures svg", "#rows", "#call", "#why", "#member-source"]) {
    assert.equal(await visible(part), true, part);
  }
  for (const control of ["#copy-link", "#stage-downloads a"]) assert.equal(await visible(control), false, control);
  // The marks on the lines that ran are backgrounds, which paper drops unless told to keep.
  assert.deepEqual(await page.$$eval("#member-source mark", (marks) => [...new Set(marks.map((mark) =>
    `${getComputedStyle(mark).printColorAdjust} ${getComputedStyle(mark).backgroundColor}`))]), ["exact rgb(255, 255, 0)"]);
  // Each picture whole, the frames that scroll on a screen as large as what they hold: a run
  // of twelve rows is taller than the frame on a screen.
  const tall = await open(ringLink(`Queue queue(12)\n${"enqueue(7)\n".repeat(11)}`));
  await tall.page.emulateMediaType("print");
  assert.deepEqual(await tall.page.$$eval(".frame, #stage-pictures", (frames) =>
    frames.map((frame) => frame.scrollHeight <= frame.clientHeight && frame.scrollWidth <= frame.clientWidth)),
  [true, true]);
  assert.deepEqual(tall.problems, []);
  await tall.page.close();
  assert.deepEqual(problems, []);
  await page.close();
});

test("the step keys work from any focus but a field of text, a button just clicked included, and space presses a focused button", async () => {
  // [what has the focus, its selector, and how it got it; key; the step after, from step 9
  // of 9, where a click on Back leaves step 8]
  const cases = [
    ["Back, clicked", "#back", "click", "ArrowLeft", "7"],
    ["Back, clicked", "#back", "click", "PageUp", "7"],
    ["Forward, clicked at step 8", "#forward", "back-then-click", "ArrowLeft", "8"],
    ["the slider", "#step", "focus", "Home", "1"],
    ["the slider", "#step", "focus", "PageUp", "8"],
    ["a mode's radio button", "input[name=mode][value=explore]", "focus", "ArrowLeft", "8"],
    ["the transcript", "#transcript", "focus", "PageUp", "8"],
    ["the transcript", "#transcript", "focus", "Home", "1"],
    ["the box for a call", "#line", "focus", "ArrowLeft", "9"],
    ["the value", "#value", "focus", "Home", "9"],
    ["the speed", "#speed", "focus", "ArrowLeft", "9"],
  ];
  for (const [name, selector, how, key, wanted] of cases) {
    const { page, problems } = await open(ringLink(wrapScript));
    if (how === "back-then-click") await press(page, "#back");
    if (how === "focus") await page.focus(selector);
    else await press(page, selector);
    await page.keyboard.press(key);
    await settled(page);
    assert.equal(await text(page, "#step-number"), wanted, `${key} on ${name}`);
    assert.deepEqual(await checkedBoxes(page, "mode"), ["explore"], `${key} on ${name}: the mode stays`);
    assert.deepEqual(problems, [], name);
    await page.close();
  }
  // Space presses a focused button, and plays from anywhere else but a field of text.
  const { page, problems } = await open(ringLink(wrapScript));
  await page.focus("#back");
  await page.keyboard.press(" ");
  await settled(page);
  assert.equal(await text(page, "#step-number"), "8", "space pressed Back");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "false");
  await page.focus("#stage-pictures");
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "true", "space played");
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "false", "space paused");
  assert.deepEqual(problems, []);
  await page.close();
});

// Steps once with the page's own click, once the step before has finished moving, waits for
// it in the page, and gives what is animated at once after: each animation's element and
// length.
const animationsAfter = (page, selector) => page.evaluate(async (wanted) => {
  await Promise.all(document.getAnimations().map((animation) => animation.finished));
  document.querySelector(wanted).click();
  while (document.body.dataset.busy) await new Promise((resolve) => setTimeout(resolve, 0));
  return document.getAnimations().map((animation) => ({
    target: animation.effect.target.closest("#stage-pictures") ? "stage"
      : animation.effect.target.id || animation.effect.target.firstElementChild?.id,
    duration: animation.effect.getTiming().duration,
  }));
}, selector);

test("what a step changes is marked briefly, and nothing moves where the reader asks for reduced motion", async () => {
  const { page, problems } = await open(ringLink("Queue queue(3)\nenqueue(1)\nenqueue(2)"));
  await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "no-preference" }]);
  const moved = await animationsAfter(page, "#back");
  // enqueue(2) to enqueue(1): the call, its bytes, why, the rows and what the stage marks
  // change; it returns nothing either way.
  assert.deepEqual([...new Set(moved.map((animation) => animation.target))].sort(), ["call", "rows", "stage", "why", "written"]);
  for (const { duration } of moved) assert.ok(duration >= 200 && duration <= 300, `${duration} ms`);
  // A step that comes while the marks of the one before still move marks nothing, and ends
  // theirs: a learner stepping that quickly would see them flicker, and the page paint on.
  const quick = await page.evaluate(async () => {
    await Promise.all(document.getAnimations().map((animation) => animation.finished));
    document.getElementById("forward").click();
    while (document.body.dataset.busy) await new Promise((resolve) => setTimeout(resolve, 0));
    const first = document.getAnimations().length;
    document.getElementById("back").click();
    while (document.body.dataset.busy) await new Promise((resolve) => setTimeout(resolve, 0));
    return { first, second: document.getAnimations().length, call: document.getElementById("call").textContent };
  });
  assert.ok(quick.first > 0, "the first step marks what it changed");
  assert.deepEqual({ second: quick.second, call: quick.call }, { second: 0, call: "enqueue(1)" });
  // And once the marks have had their time, a step marks again.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 400)));
  assert.deepEqual([...new Set((await animationsAfter(page, "#forward")).map((animation) => animation.target))].sort(),
    ["call", "rows", "stage", "why", "written"]);
  await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
  assert.deepEqual(await animationsAfter(page, "#back"), []);
  assert.equal(await text(page, "#call"), "enqueue(1)", "the step shows all the same");
  assert.deepEqual(problems, []);
  await page.close();
});
