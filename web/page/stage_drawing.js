// The stage's pictures of the step on view, drawn by the module and laid out by stage.js:
// both states where the room allows, the state after and the state before one press away
// where it does not, and, in present, the state the next call finds before the class is told
// what it does. Each step's pictures are kept as drawn.
"use strict";

// The stage: the step on view as the module draws it, the state before its call and the state
// after, in as many of its pictures as the screen has room for (stage.js lays them out). Each
// step's pictures are kept as drawn, so that a step gone back to is not drawn again.
let stagedFor = null;  // the run whose steps stagedSteps and stagedBefore hold
const stagedSteps = new Map();
const stagedBefore = new Map();
let showingBefore = false;  // where only one state fits, whether it is the state before

// The pictures of step `number` of the run on view, as module_calls.js gives them: with
// `before`, the state before the call alone, which is drawn only when asked for.
// Kept by the width its narrow picture was drawn for too, the room's at the least scale.
function stagedStep(number, before = false) {
  const width = Math.max(0, Math.floor((stage.room().width - 2) / stage.leastScale));
  if (stagedFor !== run) {
    stagedFor = run;
    stagedSteps.clear();
    stagedBefore.clear();
  }
  const kept = before ? stagedBefore : stagedSteps;
  const key = `${number} ${width}`;
  if (!kept.has(key)) {
    const result = moduleCalls.stage(drawing[run.kind], number, before, width);
    if (!result.ok) return result;
    kept.set(key, result);
  }
  return kept.get(key);
}

// How each picture of the stage is named, in the order the module gives them.
const stageNames = { ring: ["the ring's circle", "the ring's rows of slots"], chain: ["the chain's nodes"] };
const stageFiles = { ring: ["ring-circle", "ring-slots"], chain: ["chain-nodes"] };

// Draws the stage for the step on view, in the room the screen gives it now.
function showStage() {
  const staged = stagedStep(shown);
  if (!staged.ok) {
    say(pageMessage(staged.error));
    return;
  }
  const step = run.steps[shown - 1];
  page["stage-call"].textContent = step.call;
  const options = { ...stage.room(), most: mode === "present" ? 3 : 1.5 };
  // Both states in every picture; both in the first alone (the ring's circle); the state
  // after in every picture; in the first alone: the first that fits.
  // Last, for a screen too narrow for any of them, the state after in one picture whose slots
  // or nodes wrap to fit, the last of the queue's kinds of picture (the ring's rows).
  const pairText = staged.hasBefore ? "before and after" : "after";
  const last = stageNames[run.kind].length - 1;
  const choices = [
    { texts: staged.pair, which: pairText, single: false, first: 0 },
    { texts: staged.pair.slice(0, 1), which: pairText, single: false, first: 0 },
    { texts: staged.after, which: "after", single: true, first: 0 },
    { texts: staged.after.slice(0, 1), which: "after", single: true, first: 0 },
  ].filter((choice, index, all) => index === 0 || choice.texts.length < all[index - 1].texts.length ||
    choice.which !== all[index - 1].which);
  choices.push({ texts: staged.narrow, which: "after", single: true, first: last, narrow: true });
  let fit = stage.fit(choices.map((choice) => choice.texts.map(stage.size)), options);
  let chosen = choices[fit.index];
  // Where both states do not fit, the state after shows, and the state before one press away.
  const single = chosen.single && staged.hasBefore;
  page["stage-before"].hidden = !single;
  if (!single) showingBefore = false;
  if (single && showingBefore) {
    const before = stagedStep(shown, true);
    if (!before.ok) {
      say(pageMessage(before.error));
      return;
    }
    chosen = chosen.narrow ? { texts: before.narrow, which: "before", first: chosen.first }
      : { texts: before.before.slice(0, chosen.texts.length), which: "before", first: 0 };
    fit = stage.fit([chosen.texts.map(stage.size)], options);
  }
  const names = stageNames[run.kind].slice(chosen.first);
  const files = stageFiles[run.kind].slice(chosen.first);
  stage.place(page["stage-pictures"], chosen.texts.map((svg, index) => {
    const made = stage.inline(svg);
    made.setAttribute("role", "img");
    made.setAttribute("aria-label", `${names[index]}, ${chosen.which} step ${shown}: ${step.alt}`);
    return made;
  }), fit);
  page["stage-before"].setAttribute("aria-pressed", String(showingBefore));
  const file = chosen.which.replace(/ /g, "-");
  page["stage-downloads"].replaceChildren(...chosen.texts.map((svg, index) => element("a", {
    href: `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`,
    download: `${files[index]}-step-${shown}-${file}.svg`,
    textContent: `Download ${names[index]} (SVG)`,
  })));
}

// In present, "ask the class first": a step forward first shows the next call on the state
// it finds, and asks what it will do; the next step forward shows what it did. `asking` is
// the step being asked about, 0 while none is.
let askingClass = false;
let asking = 0;

function stepForward() {
  if (mode === "present" && askingClass && asking === 0 && shown >= 1 && shown < lastViewable()) {
    const next = shown + 1;
    const before = stagedStep(next, true);
    if (!before.ok || before.before === null) {
      show(next);
      return;
    }
    asking = next;
    const step = run.steps[next - 1];
    const options = { ...stage.room(), most: 3 };
    const choices = [before.before, before.before.slice(0, 1), before.narrow];
    const fit = stage.fit(choices.map((texts) => texts.map(stage.size)), options);
    const texts = choices[fit.index];
    const names = stageNames[run.kind].slice(fit.index === 2 ? stageNames[run.kind].length - 1 : 0);
    stage.place(page["stage-pictures"], texts.map((svg, index) => {
      const made = stage.inline(svg);
      made.setAttribute("role", "img");
      made.setAttribute("aria-label", `${names[index]}, before step ${next}: the state ${step.call} finds`);
      return made;
    }), fit);
    page["stage-call"].textContent = `Step ${next}: ${step.call}`;
    page.call.textContent = step.call;
    for (const cell of [page.written, page.returned]) cell.textContent = "?";
    page.why.textContent = `Ask the class: what will ${step.call} do to this state? Step forward to show it.`;
    showMember({ ...step, lines: [] });  // its source, but not yet the lines it runs
    page["stage-downloads"].replaceChildren();
    page["stage-before"].hidden = true;
    return;
  }
  show(shown + 1);  // the step asked about, where one was: the step on view stays until then
}
