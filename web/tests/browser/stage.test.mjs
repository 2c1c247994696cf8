// The stage, in a real headless Chromium: its boxes in the window at a phone's, a laptop's and
// a projector's size, in explore and present, for the wrap-around and the widest runs; the step
// it shows after each way of stepping; no mode scrolling sideways at 320 px; and each picture's
// own download link.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, settled, press, text, stageLabels, clickCall, ringLink, wrapScript,
  stageAgainstModule } from "./page.mjs";

// Where each part of the page lies in the window: { window, page, stage, pictures, slots,
// texts, parts }, each box as [left, top, right, bottom]; `slots` the boxes of every slot the
// stage draws (its rects but the legend's samples), `texts` the smallest text drawn on it in
// CSS pixels, `parts` the boxes of `selectors`.
const geometry = (page, selectors = []) => page.evaluate((wanted) => {
  const box = (node) => { const found = node.getBoundingClientRect(); return [found.left, found.top, found.right, found.bottom]; };
  const pictures = [...document.querySelectorAll("#stage-pictures svg")];
  const slots = pictures.flatMap((svg) => [...svg.querySelectorAll("rect")]
    .filter((rect) => !/legend/.test(rect.getAttribute("class") ?? "") && Number(rect.getAttribute("y")) > 60)
    .map(box));
  const texts = pictures.flatMap((svg) => [...svg.querySelectorAll("text")]
    .map((text) => text.getBoundingClientRect().height > 0
      ? parseFloat(getComputedStyle(text).fontSize) * svg.getBoundingClientRect().width / Number(svg.getAttribute("width"))
      : Infinity));
  const room = document.getElementById("stage-pictures");
  return { window: [0, 0, innerWidth, innerHeight], page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    stage: box(document.getElementById("stage")), pictures: pictures.map(box), slots, texts: Math.min(...texts),
    labels: pictures.flatMap((svg) => [...svg.querySelectorAll("text")].map((text) => [text.textContent, box(text)])),
    scrolls: [room.scrollWidth - room.clientWidth, room.scrollHeight - room.clientHeight],
    controls: [...document.querySelectorAll(".stage-row > :not([hidden]), #stage-downloads a")]
      .filter((node) => node.getClientRects().length > 0).map((node) => [node.textContent, box(node)]),
    parts: wanted.map((selector) => box(document.querySelector(selector))) };
}, selectors);

const inside = (inner, outer) => inner[0] >= outer[0] - 0.5 && inner[1] >= outer[1] - 0.5 &&
  inner[2] <= outer[2] + 0.5 && inner[3] <= outer[3] + 0.5;

// The runs whose step on view is widest: twelve slots of the widest values, a chain of six
// nodes of them, and an overflow's exit; each with the fewest slots (rects) the stage must
// show whole.
const widest = (count, call) => Array.from({ length: count }, (_, index) => `${call}(${-2147483648 + index})`).join("\n");
const widestRuns = [
  ["a capacity-12 ring of the widest values", ringLink(`Queue queue(12)\n${widest(12, "enqueue")}`), 12],
  ["a chain of six nodes of the widest values", `#chain=${encodeURIComponent(`Queue queue\n${widest(6, "enQueue")}`)}`, 12],
  ["an overflow", ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\nenqueue(3)"), 1],
];

test("the stage lies whole in the window at a phone's, a laptop's and a projector's size, in explore and present, in type of 12 px or more", async () => {
  const cases = [
    ["explore", "", [[390, 844], [1280, 800], [1920, 1080]]],
    ["present", "&mode=present", [[390, 844], [1280, 720], [1280, 800], [1920, 1080]]],
  ];
  const runs = [["the wrap-around", ringLink(wrapScript), 5], ...widestRuns];
  for (const [name, parameters, sizes] of cases) {
    for (const [[width, height], resized, [run, link, slots]] of sizes.flatMap((size) =>
      [[size, false, runs[0]], [size, true, runs[0]], ...widestRuns.map((widestRun) => [size, false, widestRun])])) {
      // Opened at its size, and opened at another and then resized: the stage lays itself
      // out again, once the window's change has reached the page.
      const { page, problems } = await open(link + parameters,
        resized ? { width: 800, height: 600 } : { width, height });
      if (resized) {
        await page.setViewport({ width, height });
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await settled(page);
      }
      const where = `${run}, ${name} at ${width}x${height}${resized ? ", resized" : ""}`;
      const found = await geometry(page, ["#call", "#why", "#member-source"]);
      assert.ok(inside(found.stage, found.window), `${where}: the stage ${found.stage} lies in the window`);
      assert.ok(found.pictures.length >= 1, `${where}: the stage draws the step`);
      for (const picture of found.pictures) assert.ok(inside(picture, found.stage), `${where}: picture ${picture} in the stage`);
      // Every slot, node or exit box, before and after where both show.
      assert.ok(found.slots.length >= slots, `${where}: ${found.slots.length} slots`);
      for (const slot of found.slots) assert.ok(inside(slot, found.stage), `${where}: slot ${slot} in the stage`);
      for (const [label, at] of found.labels) assert.ok(inside(at, found.stage), `${where}: "${label}" at ${at} in the stage`);
      // Whole in its box: the pictures never scroll, nor does any control under them reach out.
      assert.deepEqual(found.scrolls.map((by) => by <= 0), [true, true], `${where}: the pictures scroll by ${found.scrolls}`);
      for (const [control, at] of found.controls) assert.ok(inside(at, found.stage), `${where}: "${control}" at ${at} in the stage`);
      assert.ok(found.texts >= 12 - 0.01, `${where}: text of ${found.texts} px`);
      assert.ok(found.page[0] <= width, `${where}: ${found.page[0]} px across`);
      if (name === "present" && width >= 1280) {
        // One screen: the call, the Why and the lines that ran beside the stage, no page scroll.
        assert.ok(found.page[1] <= height, `${where}: ${found.page[1]} px of page`);
        for (const part of found.parts) assert.ok(inside(part, found.window), `${where}: ${part} in the window`);
      }
      assert.deepEqual(problems, [], where);
      await page.close();
    }
  }
  // On a phone, a link copied, or refused by the browser, is said in the row under the
  // pictures, which then holds a line or two more: every control and link in it still lies
  // whole in the stage, and the stage in the window.
  for (const [parameters, refused] of [["", false], ["&mode=present", false], ["", true], ["&mode=present", true]]) {
    const { page, problems } = await open(ringLink(wrapScript) + parameters, { width: 390, height: 844 });
    if (refused) await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error("refused")); });
    await press(page, "#copy-link");
    const where = `${parameters || "explore"} at 390x844, a link ${refused ? "the browser would not copy" : "copied"}`;
    assert.match(await text(page, "#copied"), refused ? /^The browser would not copy: the link to step 9/ : /^Copied the link to step 9/, where);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await settled(page);
    const found = await geometry(page);
    assert.ok(inside(found.stage, found.window), `${where}: the stage ${found.stage} lies in the window`);
    const controls = found.controls.map(([control]) => control);
    assert.ok(controls.includes("Download the ring's circle (SVG)"), `${where}: ${controls.join(", ")}`);
    for (const [control, at] of found.controls) assert.ok(inside(at, found.stage), `${where}: "${control}" at ${at} in the stage`);
    for (const picture of found.pictures) assert.ok(inside(picture, found.stage), `${where}: picture ${picture} in the stage`);
    assert.deepEqual(problems, [], where);
    await page.close();
  }
});

test("the stage shows the step on view after every way of stepping: back, forward, the slider, play, a key, a link and a new run", async () => {
  const calls = wrapScript.split("\n");
  const ways = [
    ["back", 8, async (page) => { await press(page, "#back"); }],
    ["forward", 3, async (page) => {
      await page.$eval("#step", (range) => { range.value = "2"; range.dispatchEvent(new Event("input", { bubbles: true })); });
      await settled(page);
      await press(page, "#forward");
    }],
    ["the slider", 4, async (page) => {
      await page.$eval("#step", (range) => { range.value = "4"; range.dispatchEvent(new Event("input", { bubbles: true })); });
      await settled(page);
    }],
    ["play", 9, async (page) => {
      await page.select("#speed", "250");
      await press(page, "#play");
      await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false", { timeout: 10000 });
      await settled(page);
    }],
    ["a key", 8, async (page) => {
      await page.focus("#transcript");
      await page.keyboard.press("ArrowLeft");
      await settled(page);
    }],
    ["a link", 2, async (page) => {
      await page.evaluate((link) => { location.hash = link; }, ringLink("Queue queue(5)\nenqueue(1)"));
      await page.waitForFunction(() => document.getElementById("step-count").textContent === "2");
      await settled(page);
    }],
    // A new run whose step 9 is another call than the one drawn (and kept) before it.
    ["a call made while stepped back", 9, async (page) => {
      await press(page, "#back");
      await clickCall(page, "size()");
    }],
  ];
  const callOf = { "a link": "enqueue(1)", "a call made while stepped back": "size()" };
  for (const [way, number, step] of ways) {
    const { page, problems } = await open(ringLink(wrapScript));
    await page.setViewport({ width: 1280, height: 800 });
    await settled(page);
    await step(page);
    const found = await stageAgainstModule(page);
    assert.equal(found.number, number, way);
    const call = callOf[way] ?? calls[number - 1];
    assert.equal(found.call, call, `${way}: the stage names the call`);
    assert.deepEqual(found.shown, found.pair, `${way}: the stage draws step ${number} before and after`);
    for (const label of found.labels) assert.match(label, new RegExp(`step ${number}: Step ${number}, `), way);
    assert.deepEqual(problems, [], way);
    await page.close();
  }
});

test("no mode scrolls sideways at 320 px, and the stage wraps twelve wide slots to fit its box, which still takes the keyboard", async () => {
  const script = `Queue queue(12)\n${"enqueue(-2147483648)\n".repeat(3)}`;
  for (const parameters of ["", "&mode=predict&ask=state,slots,written,returned,ended", "&mode=present"]) {
    const { page, problems } = await open(ringLink(script) + parameters);
    await page.setViewport({ width: 320, height: 800 });
    // The stage lays itself out again once the window's change has reached the page, which
    // may be after the frame that settled() would otherwise look in.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await settled(page);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 320, `${parameters || "explore"}: ${width} px of page`);
    if (!parameters.includes("predict")) {
      // The pictures' box takes the keyboard, for a picture that has to scroll in it; twelve
      // slots of the widest values do not: they wrap into lines that fit.
      const boxes = await page.$$eval("#stage-pictures", (all) => all.map((box) => ({
        scrolls: box.scrollWidth > box.clientWidth, focusable: box.tabIndex === 0 })));
      assert.deepEqual(boxes, [{ scrolls: false, focusable: true }], parameters || "explore");
    }
    assert.deepEqual(problems, [], parameters);
    await page.close();
  }
});

test("every picture on view has a link of its own that downloads it, as the module drew it", async () => {
  // [the link, the window, the pictures' files]
  const cases = [
    [ringLink(wrapScript), { width: 1280, height: 800 }, ["ring-circle-step-9-before-and-after.svg", "ring-slots-step-9-before-and-after.svg"]],
    [ringLink(wrapScript), { width: 390, height: 844 }, ["ring-circle-step-9-after.svg"]],
    [`#chain=${encodeURIComponent("Queue queue\nenQueue(1)")}`, { width: 1280, height: 800 }, ["chain-nodes-step-2-before-and-after.svg"]],
  ];
  for (const [link, viewport, files] of cases) {
    const { page, problems } = await open(link, viewport);
    const where = `${link.slice(0, 8)} at ${viewport.width}`;
    const found = await page.evaluate(() => {
      const number = Number(document.getElementById("step-number").textContent);
      const staged = moduleCalls.stage(drawing[document.querySelector("input[name=kind]:checked").value], number);
      return { links: [...document.querySelectorAll("#stage-downloads a")].map((a) => ({ file: a.download,
        svg: decodeURIComponent(a.href.slice(a.href.indexOf(",") + 1)) })), staged,
        history: { file: document.getElementById("download").download, svg: decodeURIComponent(document.getElementById("download").href.slice(document.getElementById("download").href.indexOf(",") + 1)),
          shown: decodeURIComponent(document.getElementById("rows").src.slice(document.getElementById("rows").src.indexOf(",") + 1)) } };
    });
    assert.deepEqual(found.links.map((a) => a.file), files, where);
    const drawn = files[0].includes("before-and-after") ? found.staged.pair : found.staged.after;
    assert.deepEqual(found.links.map((a) => a.svg), drawn.slice(0, files.length), where);
    assert.equal(found.history.file, "queue-steps.svg", where);
    assert.equal(found.history.svg, found.history.shown, `${where}: the steps picture's link is the picture shown`);
    assert.deepEqual(problems, [], where);
    await page.close();
  }
  // A window narrowed from a laptop's to a phone's shows one picture, and one link for it.
  {
    const { page, problems } = await open(ringLink(wrapScript), { width: 1280, height: 800 });
    assert.equal((await page.$$("#stage-downloads a")).length, 2);
    await page.setViewport({ width: 390, height: 844 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await settled(page);
    assert.deepEqual(await page.$$eval("#stage-downloads a", (all) => all.map((a) => a.download)), ["ring-circle-step-9-after.svg"]);
    assert.deepEqual(problems, []);
    await page.close();
  }
  // On a phone, the state before is one press away, and its own link downloads it.
  const { page, problems } = await open(ringLink(wrapScript), { width: 390, height: 844 });
  await press(page, "#stage-before");
  assert.equal(await page.$eval("#stage-before", (button) => button.getAttribute("aria-pressed")), "true");
  assert.deepEqual(await page.$$eval("#stage-downloads a", (all) => all.map((a) => a.download)), ["ring-circle-step-9-before.svg"]);
  assert.match((await stageLabels(page))[0], /^the ring's circle, before step 9: /);
  await press(page, "#back");
  assert.match((await stageLabels(page))[0], /^the ring's circle, after step 8: /, "each step shows the state after first");
  assert.deepEqual(problems, []);
  await page.close();
});
