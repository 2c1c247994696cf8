// Predict, present and the mode control, in a real headless Chromium: predict's questions,
// verdicts and score and its inputs for each ask, present's large type and its "ask the class",
// and the address keeping the mode and the asks through every change.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, settled, press, text, stageLabels, stepCount, clickCall, ringLink, predictLink,
  shown, checkedBoxes, answer, answerState, wrapScript, stageAgainstModule } from "./page.mjs";

const verdicts = (page) => page.$$eval("#verdict li", (items) => items.map((item) => item.textContent));

// What the loaded module itself asks and judges of step `number`, for the page to match.
const moduleQuestion = (page, number, ask) => page.evaluate((n, a) =>
  moduleCalls.question(drawing[document.querySelector("input[name=kind]:checked").value], n, a), number, ask);
const moduleJudge = (page, number, ask, given) => page.evaluate((n, a, g) =>
  moduleCalls.judge(drawing[document.querySelector("input[name=kind]:checked").value], n, a, g), number, ask, given);

test("predict draws nothing before the first answer, judges right, wrong and unreadable answers, scores each step, and goes no further than the last step predicted", async () => {
  const { page, problems } = await open(predictLink("Queue queue(2)\nenqueue(1)\nenqueue(2)", "state,written"));
  assert.deepEqual(await checkedBoxes(page, "mode"), ["predict"]);
  assert.deepEqual(await checkedBoxes(page, "ask"), ["state", "written"]);
  // Nothing of the run before the constructor is predicted, and the frames say so.
  assert.equal(await text(page, "#step-number"), "0");
  assert.equal(await shown(page, "#rows"), false);
  assert.deepEqual(await stageLabels(page), []);
  assert.deepEqual(await page.$$eval(".frame-note, .stage-note", (notes) => notes.map((note) => note.checkVisibility())), [true, true]);
  for (const part of ["#call", "#written", "#returned", "#why", "#transcript", "#member-source"]) {
    assert.equal(await text(page, part), "", part);
  }
  assert.equal(await text(page, "#question-title"), "Step 1: Queue queue(2)");
  assert.deepEqual(await page.$$eval("#answers legend", (legends) => legends.map((legend) => legend.textContent)),
    [(await moduleQuestion(page, 1, "state")).question, (await moduleQuestion(page, 1, "written")).question]);
  assert.equal(await text(page, "#score"), "0 of 0 steps right");
  assert.equal(await page.$eval("#forward", (button) => button.disabled), true);
  await page.focus("#transcript");
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "false", "nothing to play");
  // A right answer shows the step.
  await answerState(page, "0", "-1", "0");
  await press(page, "#check");
  assert.deepEqual(await verdicts(page), ["✓ The state: right, \"0 -1 0\"", "✓ What it wrote: right, \"nothing\""]);
  assert.equal(await text(page, "#score"), "1 of 1 steps right");
  assert.equal(await text(page, "#step-number"), "1");
  assert.equal(await text(page, "#call"), "Queue queue(2)");
  assert.equal(await shown(page, "#rows"), true);
  // A wrong answer, checked by Enter in its box, shows the true one, and the step.
  assert.equal(await text(page, "#question-title"), "Step 2: enqueue(1)");
  await answerState(page, "0", "0", "0");
  await answer(page, "written", "text", "Inserting 1\\n");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.deepEqual(await verdicts(page), ["✗ The state: wrong. You said \"0 0 0\"; it is \"0 0 1\".",
    "✓ What it wrote: right, \"Inserting 1\\n\""]);
  assert.equal(await text(page, "#score"), "1 of 2 steps right");
  assert.equal(await text(page, "#transcript"), "Inserting 1\n");
  // Back and forth among the steps shown, and never past the last one.
  await press(page, "#back");
  assert.equal(await text(page, "#step-number"), "1");
  await press(page, "#forward");
  assert.equal(await text(page, "#step-number"), "2");
  assert.equal(await page.$eval("#forward", (button) => button.disabled), true);
  assert.equal(await page.$eval("#step", (range) => range.max), "2");
  await page.focus("#transcript");
  await page.keyboard.press("ArrowRight");
  await settled(page);
  assert.equal(await text(page, "#step-number"), "2");
  await page.keyboard.press(" ");  // Play goes no further either
  await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false",
    { timeout: 10000 });
  assert.equal(await text(page, "#step-number"), "2");
  // An answer that cannot be read is said, shows nothing, and scores nothing.
  await answer(page, "state", "front", "");
  await answer(page, "state", "rear", "1");
  await answer(page, "state", "itemCount", "2");
  await answer(page, "written", "text", "Inserting 2\\n");
  await press(page, "#check");
  const unread = await moduleJudge(page, 3, "state", " 1 2");
  assert.equal(unread.readable, false);
  assert.equal(await text(page, "#verdict"), `Step 3 is not checked yet: answer again.The state: ${unread.message}`);
  assert.ok(!(await text(page, "#verdict")).includes("0 1 2"), "the true answer stays hidden");
  assert.equal(await text(page, "#score"), "1 of 2 steps right");
  assert.equal(await text(page, "#step-number"), "2");
  assert.equal(await text(page, "#call"), "enqueue(1)");
  await answer(page, "state", "front", "0");
  await press(page, "#check");
  assert.equal(await text(page, "#score"), "2 of 3 steps right");
  assert.equal(await shown(page, "#question"), false);
  assert.equal(await text(page, "#predict-done"), "Every step is shown: add a call to predict what it does, or Start again.");
  // A call added is asked in turn; Start again starts the score again.
  await clickCall(page, "size()");
  assert.equal(await text(page, "#question-title"), "Step 4: size()");
  assert.equal(await text(page, "#step-number"), "3");
  assert.equal(await text(page, "#score"), "2 of 3 steps right");
  assert.equal(await page.evaluate(() => location.hash),
    `${ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\nsize()")}&mode=predict&ask=state,written`);
  await press(page, "#start");
  assert.equal(await text(page, "#score"), "0 of 0 steps right");
  assert.equal(await text(page, "#step-number"), "0");
  assert.equal(await text(page, "#question-title"), "Step 1: Queue queue(2)");
  assert.deepEqual(problems, []);
  await page.close();
});

test("predict's inputs give each ask's answer: a select a slot, a call that ends the process, what it returns, and the chain's values", async () => {
  const { page, problems } = await open(predictLink("Queue queue(1)\nenqueue(5)\nenqueue(6)", "state,slots,returned,ended"));
  const answers = [
    { front: "0", rear: "-1", count: "0", slot: "-", returned: "" },
    { front: "0", rear: "0", count: "1", slot: "H", returned: "" },
  ];
  for (const [index, step] of answers.entries()) {
    await answerState(page, step.front, step.rear, step.count);
    await answer(page, "slots", "slot-0", step.slot);
    await answer(page, "returned", "text", step.returned);
    if (index === 0) {
      await press(page, "#check");
    } else {
      // Enter checks from a select too, which submits no form by itself.
      await page.focus("[data-part=slot-0]");
      await page.keyboard.press("Enter");
      await settled(page);
    }
    assert.equal(await text(page, "#score"), `${index + 1} of ${index + 1} steps right`, await text(page, "#verdict"));
  }
  // The overflow: no state, no slots, never returns, ends with status 1.
  assert.equal(await page.$eval("[data-part=status]", (input) => input.disabled), true);
  await answer(page, "state", "ended", true);
  await answer(page, "slots", "ended", true);
  await answer(page, "returned", "text", "never");
  await answer(page, "ended", "ends", true);
  await answer(page, "ended", "status", "1");
  await press(page, "#check");
  assert.deepEqual(await verdicts(page), ["✓ The state: right, \"ended\"", "✓ The slots: right, \"ended\"",
    "✓ What it returned: right, \"never\"", "✓ Whether it ended the process: right, \"yes 1\""]);
  assert.equal(await text(page, "#score"), "3 of 3 steps right");
  assert.equal(await text(page, "#returned"), "never: exit status 1");
  // A call added to a run with steps still to predict says so alike of every run, so that
  // it gives no answer away, and runs nothing.
  const ends = await open(predictLink("Queue queue(1)\nenqueue(5)\nenqueue(6)", "state"));
  await clickCall(ends.page, "size()");
  assert.equal(await text(ends.page, "#message"), "Predict the steps left before adding calls to this run, or step back first.");
  assert.equal(await stepCount(ends.page), 3);
  assert.deepEqual(ends.problems, []);
  await ends.page.close();
  assert.match(await text(page, "#message"), /^The process ended at step 3/);
  // The chain asks no slots, and reads its values from one box.
  const chain = await open(`#chain=${encodeURIComponent("Queue queue\nenQueue(4)\nenQueue(5)")}&mode=predict`);
  assert.deepEqual(await checkedBoxes(chain.page, "ask"), ["state"]);
  assert.equal(await shown(chain.page, "#ask-slots"), false);
  for (const [index, values] of ["", "4", "4 5", ""].entries()) {
    await answer(chain.page, "state", "values", values);
    await press(chain.page, "#check");
    assert.equal(await text(chain.page, "#score"), `${index + 1} of ${index + 1} steps right`, values);
  }
  assert.equal(await text(chain.page, "#call"), "end of main");
  assert.deepEqual([...problems, ...chain.problems], []);
  await chain.page.close();
  await page.close();
});

test("the mode control switches mode and the address keeps the mode and the asks through every change", async () => {
  const { page, problems } = await open();
  const hash = () => page.evaluate(() => location.hash);
  const base = ringLink("Queue queue(5)");
  await press(page, "input[name=mode][value=predict]");
  assert.equal(await hash(), `${base}&mode=predict&ask=state`);
  assert.equal(await text(page, "#step-number"), "0", "predict starts from the first step");
  await press(page, "#ask-slots input");
  assert.equal(await hash(), `${base}&mode=predict&ask=state,slots`);
  assert.deepEqual(await page.$$eval("#answers fieldset", (groups) => groups.map((group) => group.dataset.ask)), ["state", "slots"]);
  // With nothing checked, the state is asked.
  await press(page, "input[name=ask][value=state]");
  await press(page, "input[name=ask][value=slots]");
  assert.deepEqual(await checkedBoxes(page, "ask"), ["state"]);
  assert.equal(await hash(), `${base}&mode=predict&ask=state`);
  await press(page, "#ask-slots input");
  await answerState(page, "0", "-1", "0");
  for (let slot = 0; slot < 5; slot += 1) await answer(page, "slots", `slot-${slot}`, "-");
  await press(page, "#check");
  await clickCall(page, "enqueue(V)");
  assert.equal(await hash(), `${ringLink("Queue queue(5)\nenqueue(1)")}&mode=predict&ask=state,slots`);
  await press(page, "input[name=mode][value=present]");
  assert.equal(await hash(), `${ringLink("Queue queue(5)\nenqueue(1)")}&mode=present`);
  assert.equal(await page.$eval("#forward", (button) => button.disabled), false, "present shows every step");
  assert.equal(await page.$eval("#step", (range) => range.max), "2");
  // The address reopens the page as it was.
  const again = await open(await hash());
  assert.deepEqual(await checkedBoxes(again.page, "mode"), ["present"]);
  assert.equal(await stepCount(again.page), 2);
  assert.deepEqual(again.problems, []);
  await again.page.close();
  await page.bringToFront();
  await press(page, "input[name=mode][value=explore]");
  assert.equal(await hash(), ringLink("Queue queue(5)\nenqueue(1)"));
  assert.deepEqual(problems, []);
  await page.close();
});

test("present shows the call, the Why and the lines that ran in type one and a half times the page's, and hides the calls", async () => {
  const script = "Queue queue(3)\nenqueue(1)\nenqueue(2)";
  const { page, problems } = await open(`${ringLink(script)}&mode=present`);
  await page.setViewport({ width: 1280, height: 720 });
  await settled(page);
  const normal = await page.$eval("body", (body) => parseFloat(getComputedStyle(body).fontSize));
  for (const part of ["#call", "#written", "#returned", "#why", "#member-source"]) {
    const size = await page.$eval(part, (node) => parseFloat(getComputedStyle(node).fontSize));
    assert.ok(size >= 1.5 * normal, `${part}: ${size} px, the page's ${normal} px`);
  }
  for (const part of ["#setup", "#calls", "#transcript", "#rows"]) assert.equal(await shown(page, part), false, part);
  for (const part of ["#mode-control", "#back", "#forward", "#step", "#play"]) assert.equal(await shown(page, part), true, part);
  for (const number of [3, 2]) {
    // The stage's pictures are the module's own of this step, before and after its call.
    const drawn = await page.evaluate((n) => {
      const staged = moduleCalls.stage(drawing.ring, n);
      const titles = [...document.querySelectorAll("#stage-pictures svg")].map((svg) => svg.querySelector("desc").textContent);
      const wanted = staged.pair.map((svg) => new DOMParser().parseFromString(svg, "image/svg+xml").querySelector("desc").textContent);
      return { titles, wanted };
    }, number);
    assert.deepEqual(drawn.titles, drawn.wanted.slice(0, drawn.titles.length), `step ${number}`);
    assert.ok(drawn.titles.length >= 1, `step ${number}`);
    await press(page, "#back");
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test("in present, asking the class first shows the next call on the state it finds, then what it did", async () => {
  const { page, problems } = await open(`${ringLink(wrapScript)}&mode=present&step=5`, { width: 1280, height: 720 });
  assert.equal(await shown(page, "#ask-class"), true);
  await press(page, "#ask-class");
  // A key and the Forward button alike: each step is asked first, then shown.
  for (const [how, next] of [["ArrowRight", 6], ["#forward", 7], ["PageDown", 8]]) {
    const forward = async () => {
      if (how.startsWith("#")) await press(page, how);
      else {
        await page.focus("#stage-pictures");
        await page.keyboard.press(how);
        await settled(page);
      }
    };
    await forward();
    assert.equal(await text(page, "#step-number"), String(next - 1), `${how}: still the step before`);
    const call = wrapScript.split("\n")[next - 1];
    assert.equal(await text(page, "#stage-call"), `Step ${next}: ${call}`, how);
    assert.equal(await text(page, "#why"), `Ask the class: what will ${call} do to this state? Step forward to show it.`, how);
    assert.equal(await text(page, "#member-name"), `${call.replace(/\(.*$/, "")}, in ring_fifo_demo/queue.cpp`, how);
    assert.equal(await page.$$eval("#member-source mark", (marks) => marks.length), 0, `${how}: the lines it runs are not told yet`);
    const labels = await stageLabels(page);
    assert.ok(labels.length >= 1 && labels.every((label) => label.endsWith(`before step ${next}: the state ${call} finds`)), labels.join(" | "));
    await forward();
    assert.equal(await text(page, "#step-number"), String(next), how);
    const found = await stageAgainstModule(page);
    assert.deepEqual(found.shown, found.pair.slice(0, found.shown.length), `${how}: step ${next} shown`);
  }
  // Back goes back at once, and without the box, a step forward shows the step.
  await press(page, "#back");
  assert.equal(await text(page, "#step-number"), "7");
  await press(page, "#ask-class");
  await press(page, "#forward");
  assert.equal(await text(page, "#step-number"), "8");
  assert.equal(await shown(page, "#ask-class"), true);
  await press(page, "input[name=mode][value=explore]");
  assert.equal(await shown(page, "#ask-class"), false, "present's own");
  assert.deepEqual(problems, []);
  await page.close();
});
