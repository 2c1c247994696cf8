// Runs held in links, in a real headless Chromium: a link made by an earlier page, #ring= and
// #chain=, a queue the page cannot draw, a fragment changed after load, links that end inside
// a statement or hold nothing, &step= and Copy link, a misspelt queue, an unknown parameter,
// mode or ask, a link made before the modes, and the README's exercise and scene links.
//
// SOURCE_DIR names the project's source, whose README the last tests read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { pageUrl, open, settled, press, text, stageLabels, stepCount, clickCall, ringLink, hashOf,
  valueOf, shown, checkedBoxes, wrapScript, stageAgainstModule } from "./page.mjs";

test("a link made by an earlier page, written here as it was made, still opens the same run", async () => {
  // The address as the page wrote it: "#ring=" or "#chain=", then the lines, joined by
  // newlines, through encodeURIComponent. It must open the same run after any change.
  const { page, problems } = await open("#ring=Queue%20queue(3)%0Aenqueue(-7)%0Aqueue.enqueue(8)%3B%0Adequeue()%0Apeek()");
  assert.equal(await stepCount(page), 5);
  assert.equal(await text(page, "#transcript"), "Inserting -7\nInserting 8\nRemoving -7\n");
  assert.equal(await text(page, "#returned"), "8");
  assert.equal(await valueOf(page, "#capacity"), "3");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a #ring= link and a #chain= link replay their scripts to the last step", async () => {
  const ring = await open("#ring=" + encodeURIComponent("Queue queue(3)\nenqueue(4)\nenqueue(5)\nsize()"));
  assert.equal(await stepCount(ring.page), 4);
  assert.equal(await text(ring.page, "#returned"), "2");
  await ring.page.close();
  const chain = await open("#chain=" + encodeURIComponent("Queue queue\nenQueue(40)\nenQueue(50)\nqueue.rear->data"));
  assert.equal(await stepCount(chain.page), 5, "the chain's run ends with main's return");
  assert.equal(await text(chain.page, "#step-number"), "4", "the last call is on view");
  assert.equal(await text(chain.page, "#returned"), "50");
  assert.deepEqual((await stageLabels(chain.page)).map((label) => label.slice(0, label.indexOf(","))),
    ["the chain's nodes"], "the chain has no circle");
  await chain.page.close();
});

test("a link whose queue cannot be drawn, or whose capacity follows a comment, leaves a page that works", async () => {
  const { page, problems } = await open(ringLink("Queue queue(99)\nenqueue(1)"));
  assert.match(await text(page, "#message"), /^Line 1: .*\nNothing of the link ran; its lines are in the box\.$/s);
  assert.equal(await valueOf(page, "#line"), "Queue queue(99)\nenqueue(1)");
  assert.equal(await hashOf(page), "#ring=Queue queue(99)\nenqueue(1)");
  await clickCall(page, "enqueue(V)");
  assert.equal(await stepCount(page), 2, "the buttons work on a queue the page can draw");
  assert.equal(await text(page, "#transcript"), "Inserting 1\n");
  const titled = await open(ringLink("// A title\nQueue queue(3)\nenqueue(1)"));
  assert.equal(await valueOf(titled.page, "#capacity"), "3");
  assert.deepEqual([...problems, ...titled.problems], []);
  await titled.page.close();
  await page.close();
});

test("a fragment changed after the page opened opens its own run", async () => {
  const { page, problems } = await open();
  await page.evaluate(() => { location.hash = "#chain=" + encodeURIComponent("Queue queue\nenQueue(7)"); });
  await page.waitForFunction(() => document.querySelector("#step-count").textContent === "3");
  await settled(page);
  assert.equal(await text(page, "#call"), "enQueue(7)");
  assert.equal(await page.$eval("input[name=kind][value=chain]", (radio) => radio.checked), true);
  assert.deepEqual(problems, []);
  await page.close();
});

test("links that end inside a statement, or hold blank lines, or nothing, are read as the lab reads them", async () => {
  const neverClosed = "Queue queue(5)\nif (queue.isEmpty()) {\n" + "queue.isFull();\n".repeat(10000);
  const started = Date.now();
  const unclosed = await open(ringLink(neverClosed));
  assert.ok(Date.now() - started < 8000, `the link took ${Date.now() - started} ms`);
  assert.equal(await stepCount(unclosed.page), 1, "the constructor, before the if that never closes");
  assert.match(await valueOf(unclosed.page, "#line"), /^if \(queue\.isEmpty\(\)\) \{\nqueue\.isFull\(\);/);
  await unclosed.page.close();
  const blank = await open(ringLink("Queue queue(3)\n\n\nenqueue(4)\nbogus()\npeek()"));
  assert.match(await text(blank.page, "#message"), /^Line 5, column 1: /, "the line the lab names");
  assert.equal(await stepCount(blank.page), 2);
  await blank.page.close();
  const empty = await open();
  await empty.page.$eval("#line", (line) => { line.value = "enqueue(3)"; });
  await empty.page.evaluate(() => { location.hash = "#chain="; });
  await empty.page.waitForFunction(() => document.getElementById("message").textContent !== "");
  await settled(empty.page);
  assert.equal(await text(empty.page, "#message"), "The link holds no script after #chain=: nothing of it ran.");
  assert.equal(await valueOf(empty.page, "#line"), "enqueue(3)", "what the learner typed stays");
  await empty.page.evaluate(() => { location.hash = "#chain=Queue%20queue%0AenQueue(5)"; });
  await empty.page.waitForFunction(() => document.getElementById("call").textContent === "enQueue(5)");
  await settled(empty.page);
  assert.equal(await valueOf(empty.page, "#line"), "enqueue(3)", "a link that runs whole leaves the box");
  assert.deepEqual([...unclosed.problems, ...blank.problems, ...empty.problems], []);
  await empty.page.close();
});

test("a link's &step= opens its run at that step, a step it cannot show is said, and Copy link gives the link of the step on view", async () => {
  const cases = [
    ["&step=3", "3", ""],
    ["&step=9", "9", ""],
    ["&step=1", "1", ""],
    ["&step=10", "9", "The link's step 10 is past the run's last, 9: the run opens at its last call."],
    ["&step=0", "9", "The link's step \"0\" is not a step's number (1, 2, 3, …): the run opens at its last call."],
    ["&step=-2", "9", "The link's step \"-2\" is not a step's number (1, 2, 3, …): the run opens at its last call."],
    ["&step=3x", "9", "The link's step \"3x\" is not a step's number (1, 2, 3, …): the run opens at its last call."],
    ["&step=4&step=5", "4", "The link gives step= more than once: the first is kept."],
    ["&mode=present&step=2", "2", ""],
    ["&mode=predict&step=2", "0", "The link's step 2 is left out: predict starts from the first step."],
  ];
  for (const [parameters, wanted, message] of cases) {
    const { page, problems } = await open(ringLink(wrapScript) + parameters, { width: 1280, height: 800 });
    assert.equal(await text(page, "#step-number"), wanted, parameters);
    assert.equal(await text(page, "#message"), message, parameters);
    if (wanted !== "0") {
      const found = await stageAgainstModule(page);
      assert.ok(found.shown.length >= 1, parameters);
      assert.deepEqual(found.shown, found.pair.slice(0, found.shown.length), `${parameters}: the stage draws step ${wanted}`);
    }
    assert.equal(await page.evaluate(() => location.hash), ringLink(wrapScript) + parameters, `${parameters}: the address stays`);
    assert.deepEqual(problems, [], parameters);
    await page.close();
  }
  // Copy link, at step 7 of a run in present, gives a link that opens there.
  const { page, problems } = await open(ringLink(wrapScript) + "&mode=present", { width: 1280, height: 800 });
  await page.evaluate(() => {
    window.copied = [];
    navigator.clipboard.writeText = async (link) => { window.copied.push(link); };
  });
  await press(page, "#back");
  await press(page, "#back");
  await press(page, "#copy-link");
  const copied = await page.evaluate(() => window.copied);
  assert.deepEqual(copied, [`${pageUrl}${ringLink(wrapScript)}&mode=present&step=7`]);
  assert.equal(await text(page, "#copied"), "Copied the link to step 7.");
  // Where the browser will not copy, the address bar takes the link.
  await page.evaluate(() => { navigator.clipboard.writeText = async () => { throw new Error("denied"); }; });
  await press(page, "#back");
  await press(page, "#copy-link");
  assert.equal(await page.evaluate(() => location.hash), `${ringLink(wrapScript)}&mode=present&step=6`);
  assert.equal(await text(page, "#copied"), "The browser would not copy: the link to step 6 is in the address bar.");
  const again = await open(copied[0].slice(pageUrl.length), { width: 1280, height: 800 });
  assert.equal(await text(again.page, "#step-number"), "7");
  assert.deepEqual(await checkedBoxes(again.page, "mode"), ["present"]);
  assert.deepEqual([...problems, ...again.problems], []);
  await again.page.close();
  await page.close();
});

test("a link whose queue is misspelt is said, and its script waits in the box", async () => {
  for (const [fragment, script] of [
    [`#rnig=${encodeURIComponent(wrapScript)}`, wrapScript],
    [`#Ring=${encodeURIComponent("Queue queue(2)\nenqueue(1)")}&step=2`, "Queue queue(2)\nenqueue(1)"],
    ["#chian=%E0%A4%A", "%E0%A4%A"],
  ]) {
    const { page, problems } = await open(fragment);
    const name = /^#([^=]*)=/.exec(fragment)[1];
    assert.equal(await text(page, "#message"),
      `The link's queue "${name}" is not one of ring and chain: nothing of it ran. Its script is in the box.`, fragment);
    assert.equal(await valueOf(page, "#line"), script, fragment);
    assert.equal(await stepCount(page), 1, `${fragment}: the page's own first run`);
    assert.equal(await page.evaluate(() => location.hash), fragment, `${fragment}: the address stays as the link was`);
    assert.deepEqual(problems, [], fragment);
    await page.close();
  }
});

test("a link's unknown parameter, mode or ask is named, and its run still opens with what is right", async () => {
  const script = "Queue queue(3)\nenqueue(1)";
  const cases = [
    { link: `${ringLink(script)}&mode=fast`, mode: "explore", asks: ["state"],
      message: "The link's mode \"fast\" is not one of explore, predict and present: the run opens in explore." },
    { link: `${ringLink(script)}&mode=predict&ask=state,colour,slots,state&zoom=2`, mode: "predict", asks: ["state", "slots"],
      message: "The link's ask \"colour\" is not one of state, slots, written, returned and ended: it was left out.\n" +
        "The link asks for state more than once: it is asked once.\n" +
        "The link's parameter \"zoom\" is not one the page reads (mode, ask, step): it was left out." },
    { link: `#chain=${encodeURIComponent("Queue queue\nenQueue(1)")}&mode=predict&ask=slots`, mode: "predict", asks: ["state"],
      message: "The link asks for slots, which only the ring has: it was left out.\nThe page asks for the state instead." },
    { link: `${ringLink(script)}&mode=present&mode=predict&ask=%E0%A4`, mode: "present", asks: ["state"],
      message: "The link gives mode= more than once: the first is kept.\nThe link's ask= is not validly encoded: it was left out." },
    { link: `${ringLink(script)}&mode=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E%1B[2J`, mode: "explore", asks: ["state"],
      message: "The link's mode \"<img src=x onerror=alert(1)>\\x1b[2J\" is not one of explore, predict and present: the run opens in explore." },
  ];
  for (const { link, mode, asks, message } of cases) {
    const { page, problems } = await open(link);
    assert.equal(await text(page, "#message"), message, link);
    assert.deepEqual(await checkedBoxes(page, "mode"), [mode], link);
    assert.deepEqual(await checkedBoxes(page, "ask"), asks, link);
    assert.equal(await stepCount(page), link.startsWith("#chain") ? 3 : 2, `${link}: the run opened`);
    assert.equal(await page.$$eval("img", (images) => images.length), 1, "no image but the page's own");
    assert.deepEqual(problems, [], link);
    await page.close();
  }
});

test("a link made before the modes opens in explore, and the page writes it back as it was", async () => {
  const link = "#ring=Queue%20queue(3)%0Aenqueue(-7)%0Aqueue.enqueue(8)%3B%0Adequeue()%0Apeek()";
  const { page, problems } = await open(link);
  assert.deepEqual(await checkedBoxes(page, "mode"), ["explore"]);
  assert.equal(await page.evaluate(() => location.hash), link);
  assert.equal(await shown(page, "#predict"), false);
  assert.equal(await text(page, "#message"), "");
  assert.deepEqual(problems, []);
  await page.close();
});

test("each exercise link in the README opens its run in predict, asking what it names", async (t) => {
  const readme = await readFile(join(process.env.SOURCE_DIR, "README.md"), "utf8");
  const links = [...readme.matchAll(/`(#(ring|chain)=[^`\s&]*&mode=predict&ask=([a-z,]+))`/g)];
  if (links.length === 0) {
    assert.ok(!readme.includes("mode=predict"), "the README names predict in a form this test does not read");
    t.skip("the README holds no exercise links yet");
    return;
  }
  for (const [, link, kind, asks] of links) {
    const { page, problems } = await open(link);
    assert.equal(await text(page, "#message"), "", link);
    assert.deepEqual(await checkedBoxes(page, "mode"), ["predict"], link);
    assert.deepEqual(await checkedBoxes(page, "kind"), [kind], link);
    assert.deepEqual(await checkedBoxes(page, "ask"), asks.split(","), link);
    assert.deepEqual(await page.$$eval("#answers fieldset", (groups) => groups.map((group) => group.dataset.ask)),
      asks.split(","), link);
    assert.equal(await text(page, "#step-number"), "0", link);
    // The run is the link's script, whole: the page writes the address back as it came.
    assert.equal(await page.evaluate(() => location.hash), link);
    assert.deepEqual(problems, [], link);
    await page.close();
  }
});

test("each scene's link in the README opens its run on the stage at the step it names, the wrap-around's where rear wraps", async () => {
  const readme = await readFile(join(process.env.SOURCE_DIR, "README.md"), "utf8");
  const links = [...readme.matchAll(/Step through it in the playground: add `(#(ring|chain)=[^`\s&]*(?:&step=(\d+))?)`/g)];
  assert.ok(links.length >= 7, `${links.length} scene links`);
  let wrapped = false;
  for (const [, link, kind, step] of links) {
    const { page, problems } = await open(link, { width: 1280, height: 800 });
    assert.equal(await text(page, "#message").then((said) => said.startsWith("The process ended") ? "" : said), "", link);
    assert.deepEqual(await checkedBoxes(page, "kind"), [kind], link);
    if (step) assert.equal(await text(page, "#step-number"), step, link);
    const found = await stageAgainstModule(page);
    assert.deepEqual(found.shown, found.pair.slice(0, found.shown.length), link);
    if (/Wrap-around/.test(decodeURIComponent(link))) {
      assert.match(await text(page, "#why"), /wraps to the first slot/, link);
      wrapped = true;
    }
    assert.deepEqual(problems, [], link);
    await page.close();
  }
  assert.ok(wrapped, "the wrap-around has its link");
});
