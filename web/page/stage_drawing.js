// The stage's pictures of the step on view, drawn by the module and laid out by stage.js:
// both states where the room allows, the state after and the state before one press away
// where it does not, and, in present, the state the next call finds before the class is told
// what it does. Each step's pictures are kept as drawn.
"use strict";

// Each step's pictures as the module drew them for the run on view, by step and by the width
// its narrow picture was drawn for (the room's at the least scale), the state before alone
// apart: the latest `keptSteps` of each, so that a step gone back to is not drawn again and
// a run of thousands of steps keeps no more than these.
let stagedFor = null;  // the run whose steps stagedSteps and stagedBefore hold
const stagedSteps = new Map();
const stagedBefore = new Map();
const keptSteps = 64;
let showingBefore = false;  // where only one state fits, whether it is the state before

// `map`'s value for `key`, made by `make()` where it has none, the map kept in the order its
// entries were last used and cut to its `most` latest; `make` gives null for a value that
// is not to be kept.
function keptIn(map, key, make, most) {
  if (map.has(key)) {
    const value = map.get(key);
    map.delete(key);
    map.set(key, value);
    return value;
  }
  const value = make();
  if (value === null) return null;
  map.set(key, value);
  if (map.size > most) map.delete(map.keys().next().value);
  return value;
}

// Where stagedStep keeps step `number`'s pictures, for the room the stage has now.
function stagedKey(number) {
  if (stagedFor !== run) {
    stagedFor = run;
    stagedSteps.clear();
    stagedBefore.clear();
  }
  return `${number} ${Math.max(0, Math.floor((stage.room().width - 2) / stage.leastScale))}`;
}

// The pictures of step `number` of the run on view, as module_calls.js gives them: with
// `before`, the state before the call alone, which is drawn only when asked for.
function stagedStep(number, before = false) {
  const key = stagedKey(number);
  const width = Number(key.slice(key.indexOf(" ") + 1));
  let refused = null;
  return keptIn(before ? stagedBefore : stagedSteps, key, () => {
    const result = moduleCalls.stage(drawing[run.kind], number, before, width);
    if (result.ok) return result;
    refused = result;
    return null;
  }, keptSteps) ?? refused;
}

// Each picture as stage.inline made it an element of the page, by its text, the latest
// `keptPictures`: a picture drawn ahead (drawAhead) or shown before is parsed and checked
// once, and a step shows it by moving it in.
const inlined = new Map();
const keptPictures = 48;

// The elements of `texts`, each picture's own, as the stage shows them.
function picturesOf(texts) {
  const made = texts.map((svg) => keptIn(inlined, svg, () => stage.inline(svg), keptPictures));
  // Two pictures of one text in one step get an element each.
  return made.map((picture, index) => (made.indexOf(picture) === index ? picture : stage.inline(texts[index])));
}

// How each picture of the stage is named, in the order the module gives them.
const stageNames = { ring: ["the ring's circle", "the ring's rows of slots"], chain: ["the chain's nodes"] };
const stageFiles = { ring: ["ring-circle", "ring-slots"], chain: ["chain-nodes"] };

// What the stage shows of step `number` in the room it has now, the state before where
// `before` and only one state fits: { texts, which, first, fit, single }, `single` where only
// one state fits and the step has one before; or { error } with the module's message.
function stageLayout(number, before) {
  const staged = stagedStep(number);
  if (!staged.ok) return { error: staged.error };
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
  if (single && before) {
    const found = stagedStep(number, true);
    if (!found.ok) return { error: found.error };
    chosen = chosen.narrow ? { texts: found.narrow, which: "before", first: chosen.first }
      : { texts: found.before.slice(0, chosen.texts.length), which: "before", first: 0 };
    fit = stage.fit([chosen.texts.map(stage.size)], options);
  }
  return { texts: chosen.texts, which: chosen.which, first: chosen.first, fit, single };
}

// Draws the stage for the step on view, in the room the screen gives it now.
function showStage() {
  const layout = stageLayout(shown, showingBefore);
  if (layout.error !== undefined) {
    say(pageMessage(layout.error));
    return;
  }
  const step = run.steps[shown - 1];
  page["stage-call"].textContent = step.call;
  page["stage-before"].hidden = !layout.single;
  if (!layout.single) showingBefore = false;
  const names = stageNames[run.kind].slice(layout.first);
  const files = stageFiles[run.kind].slice(layout.first);
  const pictures = picturesOf(layout.texts);
  pictures.forEach((made, index) => {
    made.setAttribute("role", "img");
    made.setAttribute("aria-label", `${names[index]}, ${layout.which} step ${shown}: ${step.alt}`);
  });
  stage.place(page["stage-pictures"], pictures, layout.fit);
  page["stage-before"].setAttribute("aria-pressed", String(showingBefore));
  const file = layout.which.replace(/ /g, "-");
  showDownloads(layout.texts.map((svg, index) => ({
    href: `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`,
    download: `${files[index]}-step-${shown}-${file}.svg`,
    textContent: `Download ${names[index]} (SVG)`,
  })));
}

// The links that download the pictures on view, `links` each { href, download, textContent }:
// the links already there take them, so that a step that downloads the same pictures lays
// out nothing again.
function showDownloads(links) {
  const box = page["stage-downloads"];
  while (box.children.length > links.length) box.lastElementChild.remove();
  while (box.children.length < links.length) box.append(element("a"));
  links.forEach((link, index) => {
    const shownLink = box.children[index];
    shownLink.href = link.href;
    shownLink.download = link.download;
    if (shownLink.textContent !== link.textContent) shownLink.textContent = link.textContent;
  });
}

// While the page is idle, the pictures of the steps next to the one on view are drawn by the
// module and parsed, the way the learner last stepped first: a step back or forward then only
// moves them in. Drawn and parsed on the step's click, they took most of a frame. Each is a
// few milliseconds' work, done while the idle time left holds it, and the rest in the next
// idle time. Nothing is drawn while a change waits, when the module may hold another run, nor
// past the last step the learner may see.
let aheadWaits = false;
let lastStepped = -1;  // the way the learner last stepped: -1 back, 1 forward
const aheadCosts = 5;  // milliseconds: the most a picture's drawing or parsing takes here

// Calls `work` with the idle time it has, as requestIdleCallback gives it; where a browser has
// none, soon, with no time to spare, so that it does one thing a task.
const whenIdle = globalThis.requestIdleCallback
  ? (work) => requestIdleCallback(work, { timeout: 1000 })
  : (work) => setTimeout(() => work({ timeRemaining: () => 0 }), 50);

function drawAhead() {
  if (aheadWaits) return;
  aheadWaits = true;
  whenIdle((idle) => {
    aheadWaits = false;
    let more = drawOneAhead();
    while (more && idle.timeRemaining() > aheadCosts) more = drawOneAhead();
    if (more) drawAhead();
  });
}

// Draws or parses one picture of a step next to the one on view that is not yet: whether it
// did, so that another may wait.
function drawOneAhead() {
  if (waiting > 0 || shown < 1 || !drawing[run.kind] || drawing[run.kind].holds !== run) return false;
  for (const number of [shown + lastStepped, shown - lastStepped]) {
    if (number < 1 || number > lastViewable()) continue;
    if (!stagedSteps.has(stagedKey(number))) {
      if (stagedStep(number).ok) return true;
      continue;  // refused, and said when the step is shown
    }
    const layout = stageLayout(number, false);
    if (layout.error !== undefined) continue;  // said when the step is shown
    const text = layout.texts.find((svg) => !inlined.has(svg));
    if (text !== undefined) {
      picturesOf([text]);
      return true;
    }
  }
  return false;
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
    const pictures = picturesOf(texts);
    pictures.forEach((made, index) => {
      made.setAttribute("role", "img");
      made.setAttribute("aria-label", `${names[index]}, before step ${next}: the state ${step.call} finds`);
    });
    stage.place(page["stage-pictures"], pictures, fit);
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
