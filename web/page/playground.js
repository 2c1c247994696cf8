// The playground page. Every step is made by the project's real queue.cpp in WebAssembly. A
// run is loaded into its queue's module, replayed once on a fresh real queue, and the module
// keeps it: any step is then drawn from the states it kept, and calls added at the end run
// on its live queue. A call that ends the process is made for real in a module instance of
// its own, whose exit status and bytes are then drawn as data.
//
// Everything shown comes in as text: the lab's messages, what a call wrote, the script from a
// link. It reaches the page through textContent and input values, and the pictures as the
// C++ drew them, the history as an image (<img>) and the stage inline, each parsed on its own
// and refused unless it holds only the shapes the C++ draws (stage.js), so none of it is
// ever read as markup.
//
// Three modes: explore, where every step is on view; predict, where the learner answers what
// each step does before it is shown; and present, one step at a time in large type for a
// projector. A link names its mode and what predict asks after its script, and the page keeps
// them in the address it rewrites.
//
// A learner's run is never lost: each change is worked out whole before it replaces the run,
// one change at a time, and a change that fails leaves the run, the buttons and the address
// as they were, with the lab's message.
"use strict";

// Each queue's module, as its script defines it; the chain's script loads when the chain
// is first chosen, so that a page that never shows it never downloads it.
const modules = {
  ring: { script: "ring_fifo_module.js", name: "RingFifoModule" },
  chain: { script: "chain_fifo_module.js", name: "ChainFifoModule" },
};
const factories = {};

const page = {};
for (const id of ["capacity", "capacity-label", "start", "undo", "buttons", "value", "line", "run",
  "message", "back", "forward", "step", "step-number", "step-count", "call", "written",
  "returned", "transcript", "rows", "rows-caption", "download", "stage-call", "stage-pictures",
  "stage-before", "stage-downloads", "rows-figure", "copy-link", "copied", "ask-class",
  "member-name", "member-source", "why", "play", "speed", "question", "question-title", "answers",
  "check", "verdict", "score", "predict-done", "ask-slots"]) {
  page[id] = document.getElementById(id);
}

// The run on view. Replaced whole by commit(), never changed in part.
let run = {
  kind: "ring",
  lines: [],    // the script, one line an entry, the constructor first
  fatal: null,  // { out, err, status } once a call has ended the process
  steps: [],    // the steps of the whole run
  capacity: 0,  // the ring's N, from its constructor; 0 for the chain
};
let shown = 1;  // the step on view, from 1
const earlier = [];  // the runs that Undo goes back to, the latest last
// One long-lived module instance a queue; `holds` is the run it has loaded, or null.
const drawing = {};

// The modes, and what predict asks of a step, each as a link names it, in the order the page
// asks them.
const modeNames = ["explore", "predict", "present"];
const askNames = ["state", "slots", "written", "returned", "ended"];
// How a verdict names each ask.
const askTitles = { state: "The state", slots: "The slots", written: "What it wrote",
  returned: "What it returned", ended: "Whether it ended the process" };
// The answer to the ring's state or slots that says the call ends the process, leaving no
// state, as the labs read it.
const noState = "ended";

let mode = "explore";
let asks = ["state"];  // what predict asks, in askNames' order, each once (asksFor fills in)
// Predict's progress through the run on view: the steps shown so far, from the first (none
// before the learner answers for the constructor), and the score of the steps checked since
// the run was opened or started again.
const predicting = { revealed: 0, right: 0, checked: 0 };

// The row picture shows the last dozen steps: enough to follow a run, and quick to redraw
// however long the run grows. Its caption says which steps they are.
const rowsShown = 12;

// The longest script the page runs, in bytes of UTF-8. The labs take any length.
const longestScript = 1 << 20;

function scriptText(lines) { return lines.join("\n") + "\n"; }

function constructorLine(kind) {
  return kind === "ring" ? `Queue queue(${page.capacity.value})` : "Queue queue";
}

// Says `text` under the box for calls: its lines as they are, but for the lab's quotes of a
// line and the caret under its column ("    3 | enqueue(1" and "      |  ^"), which go in a
// block of monospace type, where the caret stands under its column. The text stays whole
// in the element's textContent, a line end after each line.
function say(text) {
  const parts = [];  // each a line's text, or a quote's lines, { quoted }
  const lines = text.split("\n");
  for (const [index, line] of lines.entries()) {
    const ended = index < lines.length - 1 ? `${line}\n` : line;
    if (/^ *\d* \| /.test(line) || /^ +\|$/.test(line)) {
      if (typeof parts.at(-1) === "object") parts.at(-1).quoted += ended;
      else parts.push({ quoted: ended });
    } else {
      parts.push(ended);
    }
  }
  page.message.replaceChildren(...parts.map((part) =>
    (typeof part === "object" ? element("pre", { className: "quoted", textContent: part.quoted }) : part)));
}

// A message of the lab's as the page says it: without the lab's name, the place named as
// "line 3, column 5" where the lab names its script "script:3:5", and the lines counted from
// the first of `typed` lines where the mistake is in them (`before` lines come first).
function pageMessage(text, { before = 0, typed = Infinity } = {}) {
  const own = (line) => (line > before && line <= before + typed ? line - before : line);
  return text.replace(/^(?:ring|chain)_fifo_lab: /gm, "")
    .replace(/^script:(\d+)(?::(\d+))?: /gm, (whole, line, column) =>
      `Line ${own(Number(line))}${column ? `, column ${column}` : ""}: `)
    .replace(/^( *)(\d+) \| /gm, (whole, spaces, line) =>
      `${String(own(Number(line))).padStart(spaces.length + line.length)} | `)
    // The lab's reason names its terminal, which the page has none of.
    .replace(/ slots fit a picture and an 80-column terminal \(--format transcript draws nothing, and takes any capacity\)/,
      " slots fit the page's pictures (the labs' --format transcript takes any capacity)");
}

// The long-lived instance of `kind`'s module, its script loaded first where it is not yet.
async function moduleFor(kind) {
  if (drawing[kind]) return drawing[kind];
  if (!globalThis[modules[kind].name]) {
    await new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = modules[kind].script;
      script.addEventListener("load", resolve);
      script.addEventListener("error",
        () => reject(new Error(`the ${kind}'s module (${modules[kind].script}) did not load`)));
      document.head.append(script);
    });
  }
  factories[kind] = globalThis[modules[kind].name];
  const instance = await factories[kind]({ print: () => {}, printErr: () => {} });
  instance.holds = null;
  drawing[kind] ??= instance;
  return drawing[kind];
}

// Whether `lines` are the run's lines with more after them.
function extendsRun(kind, lines) {
  return kind === run.kind && lines.length > run.lines.length &&
    run.lines.every((line, index) => line === lines[index]);
}

// Loads `kept`, a run of the page's, into its module again, where the module holds another.
function ensureLoaded(kept) {
  const module = drawing[kept.kind];
  if (module.holds === kept) return true;
  const loaded = moduleCalls.load(module, scriptText(kept.lines), kept.fatal);
  module.holds = loaded.ok ? kept : null;
  if (!loaded.ok) say(pageMessage(loaded.error));
  return loaded.ok;
}

// Works out the run of `lines` on the queue `kind`, making its fatal call if it has one:
// { run } for a run that is right, or { error, errorLine } for one that is not.
async function attempt(kind, lines) {
  const text = scriptText(lines);
  const size = new TextEncoder().encode(text).length;
  if (size > longestScript) {
    return {
      error: `The script is ${size.toLocaleString("en")} bytes; the page runs scripts of up to ` +
        `${longestScript.toLocaleString("en")} bytes. The labs run any length: ` +
        `${kind}_fifo_lab SCRIPT.`,
      errorLine: 0,
    };
  }
  const module = await moduleFor(kind);
  // Calls added at the end of the run the module holds run on its queue as it stands; the
  // module says where they cannot, and the whole script is loaded instead.
  if (module.holds === run && extendsRun(kind, lines)) {
    const added = moduleCalls.append(module, scriptText(lines.slice(run.lines.length)));
    if (added.ok) {
      // main's return, the chain's last step, moves on past the calls added.
      const next = { kind, lines, fatal: null,
        steps: run.steps.filter((step) => !step.end).concat(added.steps),
        capacity: run.capacity };
      module.holds = next;
      return { run: next };
    }
  }
  module.holds = null;
  let result = moduleCalls.load(module, text, null);
  let fatal = null;
  if (result.ok && result.fatalIndex >= 0) {
    const made = await moduleCalls.makeFatalCall(factories[kind], text);
    const decoder = new TextDecoder();
    fatal = { out: decoder.decode(made.out), err: decoder.decode(made.err), status: made.status,
      lines: made.lines };
    result = fatal.err
      ? { ok: false, error: `the call wrote to standard error: ${fatal.err}`, errorLine: 0 }
      : moduleCalls.load(module, text, fatal);
  }
  if (!result.ok) return { error: result.error, errorLine: result.errorLine };
  const next = { kind, lines, fatal, steps: result.steps, capacity: result.capacity };
  module.holds = next;
  return { run: next };
}

// The run of the most of `lines` that is right, from the first line: the lines before the
// first wrong one. { run, error, rest }: `run` is null when not even the
// constructor is right, and `rest` holds the lines that did not run.
async function attemptLongestStart(kind, lines) {
  const whole = await attempt(kind, lines);
  if (whole.run) return { run: whole.run, error: "", rest: [] };
  // A failure at no line, such as a script too long for the page, runs nothing of it.
  if (!(whole.errorLine > 0)) return { run: null, error: whole.error, rest: lines };
  const ran = (outcome, length) =>
    ({ run: outcome.run, error: whole.error, rest: lines.slice(length) });
  // Nearly always the wrong line comes after whole statements, which run.
  const before = Math.min(lines.length, whole.errorLine) - 1;
  if (before >= 1) {
    const outcome = await attempt(kind, lines.slice(0, before));
    if (outcome.run) return ran(outcome, before);
  }
  // Otherwise a statement opened earlier goes on to the wrong line, or to the end (an if's
  // block never closed): the longest start that runs is found by halves, in as many tries
  // as the count of lines has binary digits.
  let found = null;
  let low = 1;
  let high = (before >= 1 ? before : lines.length) - 1;
  while (low <= high) {
    const middle = Math.floor((low + high) / 2);
    const outcome = await attempt(kind, lines.slice(0, middle));
    if (outcome.run) {
      found = ran(outcome, middle);
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found ?? { run: null, error: whole.error, rest: lines };
}

// Makes `next` the run on view, showing its last step; Undo then goes back to the run it
// replaces. `address` is false where the link must stay as the learner opened it. A `fresh`
// run, started again or opened from a link, is predicted from its first step with a new
// score; otherwise the steps it shares from the start with the run it replaces stay shown.
function commit(next, { address = true, fresh = false } = {}) {
  stopPlaying();  // the run that was playing is no longer the one on view
  const same = next.kind === run.kind && next.lines.length === run.lines.length &&
    next.lines.every((line, index) => line === run.lines[index]);
  if (run.lines.length > 0 && !same) earlier.push(run);
  if (fresh) {
    startPredicting();
  } else {
    predicting.revealed = Math.min(predicting.revealed, sharedSteps(run, next));
  }
  run = next;
  chooseKind(run.kind);
  showCapacity();
  if (address) keepFragment();
  show(lastCall());
}

// The step of the run's last call: a chain's run goes on to main's return, one step more,
// but a change shows the call it made.
function lastCall() {
  return run.steps.length - (run.steps.length > 1 && run.steps.at(-1).end ? 1 : 0);
}

// How many steps `one` and `other` share from the first: a step added or dropped, or one
// that says or shows anything else, ends what they share.
function sharedSteps(one, other) {
  if (one.kind !== other.kind) return 0;
  let count = 0;
  while (count < one.steps.length && count < other.steps.length &&
      JSON.stringify(one.steps[count]) === JSON.stringify(other.steps[count])) count += 1;
  return count;
}

// What predict asks of `kind`'s steps: slots are the ring's alone, and the state is asked
// where nothing else is.
function asksFor(kind) {
  const chosen = asks.filter((ask) => kind === "ring" || ask !== "slots");
  return chosen.length > 0 ? chosen : ["state"];
}

// A new round of predicting the run on view: nothing shown, no score.
function startPredicting() {
  predicting.revealed = 0;
  predicting.right = 0;
  predicting.checked = 0;
  page.verdict.replaceChildren();
}

// The address's "&mode=" and "&ask=" for the page as it is: none in explore, so that the page
// writes the links it always wrote there.
function linkParameters() {
  if (mode === "explore") return "";
  return mode === "predict" ? `&mode=predict&ask=${asksFor(run.kind).join(",")}` : `&mode=${mode}`;
}

function keepFragment() {
  const fragment = `#${run.kind}=${encodeURIComponent(run.lines.join("\n"))}${linkParameters()}`;
  history.replaceState(null, "", fragment);
}

// Writes the mode and asks into the address, after the script it holds: a link's lines that
// did not run stay in it until a change replaces them.
function keepParameters() {
  const script = /^#(ring|chain)=[^&]*/.exec(location.hash);
  if (!script) {
    keepFragment();
    return;
  }
  history.replaceState(null, "", script[0] + linkParameters());
}

// Text from a link as a message quotes it: its control characters escaped, and cut short.
function quoted(text) {
  const shortened = text.length > 40 ? `${text.slice(0, 40)}…` : text;
  return `"${shownBytes(shortened)}"`;
}

// Reads a link: "#ring=" or "#chain=", the script encoded, then any of "&mode=", "&ask=" and
// "&step=": { kind, encoded, mode, asks, step, notes }, step null where the link names none;
// { misspelt, encoded } for a link whose queue is neither (#rnig=); or null for a fragment
// that holds no run. A parameter, mode, ask or step that cannot be read is left out, and said
// in `notes`: the run opens anyway.
function readLink(hash) {
  const match = /^#(ring|chain)=([^&]*)(.*)$/s.exec(hash);
  if (!match) {
    const other = /^#([^=&]*)=([^&]*)/s.exec(hash);
    return other ? { misspelt: other[1], encoded: other[2] } : null;
  }
  const link = { kind: match[1], encoded: match[2], mode: "explore", asks: ["state"], step: null, notes: [] };
  const given = new Set();
  for (const parameter of match[3].split("&").slice(1)) {
    const equals = parameter.indexOf("=");
    const name = equals < 0 ? parameter : parameter.slice(0, equals);
    if (name !== "mode" && name !== "ask" && name !== "step") {
      link.notes.push(`The link's parameter ${quoted(name)} is not one the page reads (mode, ask, step): it was left out.`);
      continue;
    }
    if (given.has(name)) {
      link.notes.push(`The link gives ${name}= more than once: the first is kept.`);
      continue;
    }
    given.add(name);
    let value;
    try {
      value = decodeURIComponent(equals < 0 ? "" : parameter.slice(equals + 1));
    } catch {
      link.notes.push(`The link's ${name}= is not validly encoded: it was left out.`);
      continue;
    }
    if (name === "step") {
      // Checked against the run's steps once it has run (stepOfLink).
      if (/^[1-9][0-9]{0,8}$/.test(value)) link.step = Number(value);
      else link.notes.push(`The link's step ${quoted(value)} is not a step's number (1, 2, 3, …): the run opens at its last call.`);
    } else if (name === "mode") {
      if (modeNames.includes(value)) {
        link.mode = value;
      } else {
        link.notes.push(`The link's mode ${quoted(value)} is not one of explore, predict and present: the run opens in explore.`);
      }
    } else {
      link.asks = readAsks(link.kind, value, link.notes);
    }
  }
  return link;
}

// The asks a link's "ask=" names, comma-separated, for `kind`; each word that names none, or
// names slots of the chain, or repeats, is left out and said in `notes`.
function readAsks(kind, list, notes) {
  const chosen = new Set();
  for (const word of list.split(",")) {
    if (!askNames.includes(word)) {
      notes.push(`The link's ask ${quoted(word)} is not one of state, slots, written, returned and ended: it was left out.`);
    } else if (word === "slots" && kind !== "ring") {
      notes.push("The link asks for slots, which only the ring has: it was left out.");
    } else if (chosen.has(word)) {
      notes.push(`The link asks for ${word} more than once: it is asked once.`);
    } else {
      chosen.add(word);
    }
  }
  if (chosen.size === 0) {
    notes.push("The page asks for the state instead.");
    return ["state"];
  }
  return askNames.filter((ask) => chosen.has(ask));
}

// What a program wrote, as the page shows it: line ends and tabs as they are, every other
// control character as a C escape, so that none acts on what shows it.
function shownBytes(text) {
  return text.replace(/[\x00-\x08\x0b-\x1f\x7f-\x9f]/g,
    (character) => `\\x${character.charCodeAt(0).toString(16).padStart(2, "0")}`);
}

// Shows a picture the C++ code drew as an image, where nothing in it can run, and returns
// its address for the download link. A data: address costs far less a step than a blob's.
function setPicture(img, svg) {
  const url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  // Drawn at its own size.
  const size = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(svg);
  if (size) {
    img.width = Number(size[1]);
    img.height = Number(size[2]);
  }
  img.src = url;
  return url;
}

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

// The history below the stage, the rows of the last dozen steps up to the one on view, is
// drawn in the frame after the one that shows the step, so that the step shows within a
// frame; a later step asked for before it is drawn draws only the latest. The page is busy
// until it is.
let historyWaits = false;

function drawHistoryLater() {
  if (historyWaits) return;
  historyWaits = true;
  waiting += 1;
  document.body.dataset.busy = "true";
  let done = false;
  const draw = () => {
    if (done) return;
    done = true;
    historyWaits = false;
    try {
      drawHistory();
    } finally {
      waiting -= 1;
      if (waiting === 0) delete document.body.dataset.busy;
    }
  };
  // In the frame after the one that shows the step, once that one has painted; and in any
  // case soon, where a page out of view has no frames.
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(draw, 0)));
  setTimeout(draw, 150);
}

function drawHistory() {
  if (shown === 0 || lastViewable() === 0 || !ensureLoaded(run)) return;
  const result = moduleCalls.view(drawing[run.kind], shown, rowsShown);
  if (!result.ok) {
    say(pageMessage(result.error));
    return;
  }
  const before = page.rows.hidden ? "" : page.rows.src;
  page.rows.hidden = false;
  page.download.hidden = false;
  page.download.href = setPicture(page.rows, result.rows);
  // The history of the steps scrolls itself to the step on view, its last row.
  const frame = page.rows.parentElement;
  frame.scrollTop = frame.scrollHeight;
  page["rows-caption"].textContent = result.rowsFrom > 1
    ? `steps ${result.rowsFrom} to ${shown} of ${run.steps.length}: the last ${rowsShown} to this one`
    : shown < run.steps.length ? `steps 1 to ${shown} of ${run.steps.length}` : "after each step";
  // The picture says in words what it shows of this step, for a reader without it.
  page.rows.alt = `The rows up to step ${shown}. ${run.steps[shown - 1].alt}`;
  if (!reducedMotion.matches && page.rows.src !== before) {
    page.rows.animate([{ opacity: 0.4 }, { opacity: 1 }], { duration: 250, easing: "ease-out" });
  }
}

// Shows the member the step called, each of its lines that the call ran in a <mark>, and
// then the lines it ran elsewhere in the file (the helpers it reached), each with its
// number. Built from text nodes alone: no source text is ever read as markup.
function showMember(step) {
  const member = memberSources[run.kind][step.member];
  const name = page["member-name"];
  const source = page["member-source"];
  name.textContent = member ? `${step.member}, in ${member.file}` : step.member;
  source.replaceChildren();
  if (!member) return;
  const file = sourceFiles[run.kind][member.file].split("\n");
  const ran = new Set(member.file.endsWith("/queue.cpp") && step.lines ? step.lines : []);
  const line = (number, text) => {
    if (!ran.has(number)) return document.createTextNode(`${text}\n`);
    const mark = document.createElement("mark");
    mark.textContent = text;
    return mark;
  };
  for (let number = member.first; number <= member.last; number += 1) {
    source.append(line(number, file[number - 1]));
    if (ran.has(number)) source.append("\n");
  }
  const elsewhere = [...ran].filter((number) => number < member.first || number > member.last);
  if (elsewhere.length > 0) {
    source.append(`\n// and, elsewhere in ${member.file}:\n`);
    for (const number of elsewhere) {
      source.append(line(number, `${String(number).padStart(3)}  ${file[number - 1]}`));
      if (ran.has(number)) source.append("\n");
    }
  }
  if (step.lines === null) {
    source.append("\n// This build cannot measure the lines each call runs.\n");
  }
}

// The transcript is every step's bytes up to the step on view, a text node a step, so that a
// step adds or takes away its own node and the rest stays as it was laid out: rebuilt whole,
// a run of thousands of calls took longer to lay out than a frame lasts. `transcriptSteps`
// holds the steps whose nodes the transcript holds, in order.
let transcriptSteps = [];

function showTranscript(upTo) {
  const box = page.transcript;
  // The steps it shares with the run on view from the first: a run that grew at the end
  // keeps its earlier steps, the same objects.
  let kept = 0;
  while (kept < transcriptSteps.length && kept < upTo && transcriptSteps[kept] === run.steps[kept]) kept += 1;
  if (kept === 0 && box.childNodes.length !== transcriptSteps.length) box.replaceChildren();
  while (transcriptSteps.length > kept) {
    transcriptSteps.pop();
    box.lastChild.remove();
  }
  if (upTo > kept) {
    const added = document.createDocumentFragment();
    for (let index = kept; index < upTo; index += 1) {
      added.append(document.createTextNode(shownBytes(run.steps[index].written)));
      transcriptSteps.push(run.steps[index]);
    }
    box.append(added);
  }
}

// The last step the learner may see: in predict, the last one predicted.
function lastViewable() {
  return mode === "predict" ? predicting.revealed : run.steps.length;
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

// Shows step `number` (from 1): its call and bytes from the run's steps, and its pictures
// drawn by the module from the states it kept. In predict nothing goes past the last step
// predicted, and before the first nothing of the run is drawn; then the next step's question.
function show(number) {
  if (!ensureLoaded(run)) return;
  const before = looks();
  if (lastViewable() === 0) {
    showNothing();
  } else if (!showStep(Math.max(1, Math.min(number, lastViewable())))) {
    return;
  }
  showQuestion();
  animateChanges(before);
}

// Shows step `number`, which the learner may see; false, with the module's message, where it
// draws nothing.
function showStep(number) {
  const staged = stagedStep(number);
  if (!staged.ok) {
    say(pageMessage(staged.error));
    return false;
  }
  if (number !== shown || stagedFor !== run) showingBefore = false;  // a new step shows its outcome first
  asking = 0;
  shown = number;
  const step = run.steps[shown - 1];
  page.copied.textContent = "";  // said of the step it copied
  document.documentElement.classList.remove("nothing-drawn");
  page.call.textContent = step.call;
  page.written.textContent = step.writtenShown;
  page.returned.textContent = step.fatal !== null ? `never: exit status ${step.fatal}`
    : (step.returned || "nothing");
  showTranscript(shown);
  showStage();
  drawHistoryLater();
  document.documentElement.classList.remove("from-link");
  page.why.textContent = step.why;
  showMember(step);
  const last = lastViewable();
  page.step.disabled = false;
  page.step.max = String(last);
  page.step.value = String(shown);
  page["step-number"].textContent = String(shown);
  page["step-count"].textContent = String(run.steps.length);
  page.back.disabled = shown <= 1;
  page.forward.disabled = shown >= last;
  // A call made while stepped back from the end of an ended run goes before its fatal call.
  showCallsEnded(run.fatal !== null && shown === run.steps.length);
  if (run.fatal !== null && shown === run.steps.length) say(`The process ended at step ${run.steps.length}, with exit status ${run.fatal.status}, as the program's would. Start again for a new run, or Undo.`);
  return true;
}

// Predict before its first answer: the frames say that nothing of the run is drawn, and no
// step's text shows.
function showNothing() {
  shown = 0;
  document.documentElement.classList.remove("from-link");
  document.documentElement.classList.add("nothing-drawn");
  for (const id of ["call", "written", "returned", "why", "member-name"]) {
    page[id].textContent = "";
  }
  showTranscript(0);
  page["member-source"].replaceChildren();
  page.rows.hidden = true;
  page.download.hidden = true;
  page["rows-caption"].textContent = "nothing drawn before the first step is predicted";
  page["stage-call"].textContent = "";
  page["stage-pictures"].replaceChildren(element("p", { className: "stage-note",
    textContent: "Nothing of this run is drawn until you predict its first step." }));
  page["stage-downloads"].replaceChildren();
  page["stage-before"].hidden = true;
  page.step.max = "1";
  page.step.value = "1";
  page.step.disabled = true;
  page["step-number"].textContent = "0";
  page["step-count"].textContent = String(run.steps.length);
  page.back.disabled = true;
  page.forward.disabled = true;
  showCallsEnded(false);
}

// Disables the calls where the run on view has `ended`, and enables them otherwise.
function showCallsEnded(ended) {
  const focused = document.activeElement;
  page.undo.disabled = earlier.length === 0;
  page.run.disabled = ended;
  for (const button of page.buttons.querySelectorAll("button")) button.disabled = ended;
  // A button that a step disables hands the keyboard's focus on, rather than to the page.
  if (focused instanceof HTMLButtonElement && focused.disabled) {
    (page.step.disabled ? page.play : page.step).focus();
  }
}

// The form that asks about the next step to predict, made again only when its step, its run
// or its asks change, so that an answer half typed survives a step back; and the score.
let questionFor = null;  // { run, number, asks } that the form on view was made for
const answerOf = new Map();  // each ask's answer as the inputs on view give it, as text

function showQuestion() {
  const number = predicting.revealed + 1;
  const open = mode === "predict" && number <= run.steps.length;
  page.question.hidden = !open;
  page.score.textContent = `${predicting.right} of ${predicting.checked} steps right`;
  page["predict-done"].textContent = open ? ""
    : "Every step is shown: add a call to predict what it does, or Start again.";
  if (!open) {
    questionFor = null;
    return;
  }
  const chosen = asksFor(run.kind).join(",");
  if (questionFor && questionFor.run === run && questionFor.number === number &&
      questionFor.asks === chosen) return;
  const groups = [];
  answerOf.clear();
  for (const ask of asksFor(run.kind)) {
    const asked = moduleCalls.question(drawing[run.kind], number, ask);
    if (!asked.ok) {
      say(pageMessage(asked.error));
      page.question.hidden = true;
      questionFor = null;
      return;
    }
    groups.push(answerInputs(ask, asked.question));
  }
  questionFor = { run, number, asks: chosen };
  page["question-title"].textContent = `Step ${number}: ${run.steps[number - 1].call}`;
  page.answers.replaceChildren(...groups);
}

// Makes an element, with its text set as text.
function element(name, properties = {}, ...children) {
  const made = Object.assign(document.createElement(name), properties);
  made.append(...children);
  return made;
}

function labelled(text, input) {
  return element("label", {}, `${text} `, input);
}

// The inputs for one ask, under its question, and their answer as text in answerOf: numbers
// for the ring's state, a select a slot, a box for text, a checkbox and a number for ended.
// The ring's state and slots may be answered "the call ends the process", which leaves none;
// no call of the chain ends it.
function answerInputs(ask, question) {
  const group = element("fieldset", { className: "answer" }, element("legend", { textContent: question }));
  group.dataset.ask = ask;
  // Each input is named by its part of the answer, for the tests and for a reader's tools.
  const input = (part, properties) => {
    const made = element("input", properties);
    made.dataset.part = part;
    return made;
  };
  const text = (part) => input(part, { type: "text", spellcheck: false, autocomplete: "off" });
  const number = (part) => input(part, { type: "number", step: "1", className: "number" });
  const noStateBox = () => {
    const box = input("ended", { type: "checkbox" });
    group.append(labelled("the call ends the process: no state", box));
    return box;
  };
  if (ask === "state" && run.kind === "ring") {
    const fields = ["front", "rear", "itemCount"].map((name) => {
      const field = number(name);
      group.append(labelled(name, field));
      return field;
    });
    const box = noStateBox();
    answerOf.set(ask, () => (box.checked ? noState : fields.map((field) => field.value.trim()).join(" ")));
  } else if (ask === "state") {
    const field = text("values");
    group.append(labelled("values", field));
    answerOf.set(ask, () => field.value);
  } else if (ask === "slots") {
    const slots = [];
    for (let index = 0; index < run.capacity; index += 1) {
      const select = element("select", {},
        element("option", { value: "?", textContent: "?" }),
        element("option", { value: "H", textContent: "H: held" }),
        element("option", { value: "S", textContent: "S: stale" }),
        element("option", { value: "-", textContent: "-: never written" }));
      select.dataset.part = `slot-${index}`;
      slots.push(select);
      group.append(labelled(`[${index}]`, select));
    }
    const box = noStateBox();
    answerOf.set(ask, () => (box.checked ? noState : slots.length === 0 ? "none"
      : slots.map((select) => select.value).join(" ")));
  } else if (ask === "ended") {
    const ends = input("ends", { type: "checkbox" });
    const status = number("status");
    status.disabled = true;
    ends.addEventListener("change", () => { status.disabled = !ends.checked; });
    group.append(labelled("it ends the process", ends), labelled("with exit status", status));
    answerOf.set(ask, () => (ends.checked ? `yes ${status.value.trim()}` : "no"));
  } else {
    const field = text("text");
    group.append(labelled(ask === "written" ? "bytes" : "value", field));
    answerOf.set(ask, () => field.value);
  }
  return group;
}

// Judges the answers to the next step's question: an answer that cannot be read is said and
// shows nothing; otherwise each ask's verdict with the true answer, then the step, scored.
function check() {
  const number = predicting.revealed + 1;
  if (mode !== "predict" || number > run.steps.length || !ensureLoaded(run) ||
      questionFor === null) return;
  const verdicts = [];
  for (const ask of asksFor(run.kind)) {
    const answer = answerOf.get(ask)();
    const verdict = moduleCalls.judge(drawing[run.kind], number, ask, answer);
    if (!verdict.ok) {
      say(pageMessage(verdict.error));
      return;
    }
    verdicts.push({ ask, answer, ...verdict });
  }
  const unreadable = verdicts.filter((verdict) => !verdict.readable);
  if (unreadable.length > 0) {
    page.verdict.replaceChildren(
      element("p", { textContent: `Step ${number} is not checked yet: answer again.` }),
      element("ul", {}, ...unreadable.map((verdict) =>
        element("li", { textContent: `${askTitles[verdict.ask]}: ${verdict.message}` }))));
    return;
  }
  const right = verdicts.every((verdict) => verdict.right);
  predicting.checked += 1;
  if (right) predicting.right += 1;
  predicting.revealed = number;
  page.verdict.replaceChildren(
    element("p", { textContent: `Step ${number}, ${run.steps[number - 1].call}: ${right ? "right" : "not all right"}` }),
    element("ul", {}, ...verdicts.map((verdict) => element("li", {
      className: verdict.right ? "right" : "wrong",
      textContent: verdict.right ? `✓ ${askTitles[verdict.ask]}: right, ${quotedAnswer(verdict.expected)}`
        : `✗ ${askTitles[verdict.ask]}: wrong. You said ${quotedAnswer(verdict.answer)}; it is ${quotedAnswer(verdict.expected)}.`,
    }))));
  show(number);
  // The next question's first field takes the keyboard, where the form was made again.
  const next = page.answers.querySelector("input, select");
  if (!page.question.hidden && next) next.focus();
  else if (document.activeElement === document.body || !document.activeElement) page.step.focus();
}

// An answer as a verdict quotes it: the learner's own text, its control characters escaped.
function quotedAnswer(text) {
  return `"${shownBytes(text)}"`;
}

// What a step changes is marked as it arrives: the outcome's cells whose text changed,
// briefly, and never where the reader asks for less motion. The stage's pictures mark their
// own changes (their style, the C++'s), and the history its own (drawHistory).
const reducedMotion = matchMedia("(prefers-reduced-motion: reduce)");
const changingCells = () => [page.call.parentElement, page.written.parentElement, page.returned, page.why];

function looks() {
  return { texts: changingCells().map((cell) => cell.textContent) };
}

function animateChanges(before) {
  if (reducedMotion.matches) return;
  const timing = { duration: 250, easing: "ease-out" };
  changingCells().forEach((cell, index) => {
    if (cell.textContent !== before.texts[index] && cell.textContent !== "") {
      cell.animate([{ backgroundColor: "#fff1a8" }, { backgroundColor: "rgba(255, 241, 168, 0)" }], timing);
    }
  });
}

// The lines of the run up to the step on view: a call made while stepped back goes there,
// and the steps after it are dropped. A line's steps stay together. In predict, a call made
// at the last step predicted goes at the end, after the steps still to predict.
function linesUpToShown() {
  if (shown >= lastViewable()) return run.lines;
  return run.lines.slice(0, run.steps[shown - 1].line);
}

// A line of nothing but spaces and tabs, which the box's text may hold between its lines.
const isBlank = (line) => /^[ \t]*$/.test(line);

async function addLines(text) {
  const typed = text.split(/\r\n|\r|\n/).filter((line) => !isBlank(line));
  if (typed.length === 0) return;
  // A whole script pasted, which builds its own queue, replaces the run.
  if (typed.some((line) => /^\s*(Queue\s|int\s+main\b)/.test(line))) {
    const pasted = await attempt(run.kind, typed);
    if (!pasted.run) {
      say(pageMessage(pasted.error));
      return;
    }
    say("");
    page.line.value = "";
    commit(pasted.run);
    return;
  }
  const base = linesUpToShown();
  if (base === run.lines && run.fatal !== null) {
    // Said alike of every run with steps to predict, so that it gives no answer away.
    say(lastViewable() < run.steps.length
      ? "Predict the steps left before adding calls to this run, or step back first."
      : "The process has ended: nothing runs after the call that ended it. Start again, or step back first.");
    return;
  }
  const outcome = await attempt(run.kind, base.concat(typed));
  if (!outcome.run) {
    // Stepped back into a statement, such as an if's block, the cut leaves it open: the
    // mistake is then outside the lines typed.
    const cutShort = base !== run.lines && outcome.errorLine > 0 &&
      (outcome.errorLine <= base.length || outcome.errorLine > base.length + typed.length);
    say(cutShort
      ? `Step ${shown} is inside a statement that goes on past it (line ${run.steps[shown - 1].line}): a call can go only after a whole statement. Step on to its end, or edit the script.\n${pageMessage(outcome.error)}`
      : pageMessage(outcome.error, { before: base.length, typed: typed.length }));
    return;
  }
  const replaced = base === run.lines ? "" : replacedSteps(run, outcome.run);
  say(replaced);
  page.line.value = "";
  commit(outcome.run);
}

// The step of `kept`'s last call (lastCall, for any run).
function lastCallOf(kept) {
  return kept.steps.length - (kept.steps.length > 1 && kept.steps.at(-1).end ? 1 : 0);
}

// "steps 4 to 6", "step 4", for the steps from `first` to `last`.
const stepsNamed = (first, last) => (first === last ? `step ${first}` : `steps ${first} to ${last}`);

// What a call made while stepped back did to the run `old`, which `next` replaces: the steps
// after the one it went after, which it dropped.
function replacedSteps(old, next) {
  const shared = sharedSteps(old, next);
  const last = lastCallOf(old);
  return shared < last
    ? `The call went after step ${shared} and replaced ${stepsNamed(shared + 1, last)} of ${last}: Undo brings them back.`
    : "";
}

function makeButtons(kind) {
  page.buttons.replaceChildren();
  // The buttons come from the lab's own table of calls (sources.js). A value goes into the
  // line as it stands in the box, so that the reader judges it as it judges a typed one.
  for (const call of callTables[kind].calls) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = call.usage;
    button.addEventListener("click",
      () => serially(() => addLines(call.usage.replace("V", page.value.value.trim()))));
    page.buttons.append(button);
  }
  const first = callTables[kind].calls[0];
  page.line.placeholder = first ? first.usage.replace("V", "7") : "";
}

// Shows the calls and the setting of one queue, the ring or the chain.
function chooseKind(kind) {
  if (page.buttons.dataset.kind !== kind) {
    makeButtons(kind);
    page.buttons.dataset.kind = kind;
  }
  // Kept in its place, unseen, for the chain, so that the buttons beside it never move.
  page["capacity-label"].classList.toggle("unused", kind !== "ring");
  document.querySelector(`input[name=kind][value=${kind}]`).checked = true;
  showMode();
}

// `address` is false where the link must stay as the learner opened it.
async function startAgain(kind, { address = true } = {}) {
  let outcome;
  try {
    outcome = await attempt(kind, [constructorLine(kind)]);
  } catch (error) {
    outcome = { error: `The page failed: ${error.message}` };
  }
  if (!outcome.run) {
    say(pageMessage(outcome.error));
    chooseKind(run.kind);  // the radio buttons show the run that stays
    showCapacity();
    return;
  }
  say("");
  commit(outcome.run, { address, fresh: true });
}

// The capacity field shows the ring's own, as its constructor has it, after any change.
function showCapacity() {
  if (run.kind === "ring" && run.lines.length > 0) page.capacity.value = String(run.capacity);
}

function undo() {
  const back = earlier.pop();
  if (!back) return;
  const shared = sharedSteps(run, back);
  predicting.revealed = Math.min(predicting.revealed, shared);
  // What it takes away and brings back, said, since neither shows once done.
  const gone = shared < lastCallOf(run) ? `took away ${stepsNamed(shared + 1, lastCallOf(run))}` : "";
  const restored = shared < lastCallOf(back) ? `brought back ${stepsNamed(shared + 1, lastCallOf(back))}` : "";
  const changes = [gone, restored].filter((part) => part !== "");
  say(back.kind !== run.kind ? `Undo went back to the ${back.kind}'s run, at its step ${lastCallOf(back)}.`
    : `Undo ${changes.length > 0 ? changes.join(" and ") : "went back to the run before"}.`);
  run = back;
  chooseKind(run.kind);
  showCapacity();
  keepFragment();
  show(lastCall());
}

// Runs a run held in the link: "#ring=" or "#chain=", then the script, encoded, then the mode
// and asks. The lines before a wrong one run; the rest wait in the box with the lab's message,
// and the address keeps them all. A page with no run yet gets the ring's first run otherwise.
async function openFragment(hash = location.hash) {
  const link = readLink(hash);
  if (!link) return false;
  if (link.misspelt !== undefined) {
    // Nothing of it runs on a queue it does not name: its script waits in the box, for the
    // queue the learner chooses, and the address stays as the link was.
    if (run.lines.length === 0) await startAgain("ring", { address: false });
    else show(shown);
    let script = link.encoded;
    try {
      script = decodeURIComponent(link.encoded);
    } catch {
      // shown as the link holds it
    }
    page.line.value = script;
    say(`The link's queue ${quoted(link.misspelt)} is not one of ring and chain: nothing of it ran. Its script is in the box.`);
    return true;
  }
  const { kind, notes } = link;
  mode = link.mode;
  asks = link.asks;
  showMode();
  startPredicting();
  const tell = (text) => say([...notes, text].filter((line) => line !== "").join("\n"));
  let text;
  try {
    text = decodeURIComponent(link.encoded);
  } catch {
    if (run.lines.length === 0) await startAgain("ring", { address: false });
    else show(shown);
    page.line.value = link.encoded;
    tell("The link's script is not validly encoded (a % that starts no %XX of UTF-8); nothing of it ran. It is in the box as the link holds it.");
    return true;
  }
  // Every line, blank ones too, so that a message names the line the link holds there.
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  if (lines.every(isBlank)) {
    if (run.lines.length === 0) await startAgain(kind, { address: false });
    else show(shown);
    tell(`The link holds no script after #${kind}=: nothing of it ran.`);
    return true;
  }
  const outcome = await attemptLongestStart(kind, lines);
  if (outcome.run) {
    commit(outcome.run, { address: outcome.rest.length === 0 && notes.length === 0 && link.step === null, fresh: true });
    stepOfLink(link.step, notes);
  } else if (run.lines.length === 0) {
    await startAgain(kind, { address: false });
  } else {
    show(shown);
  }
  if (outcome.rest.length > 0) page.line.value = outcome.rest.join("\n");
  tell(outcome.rest.length === 0 ? "" : outcome.run
    ? `${pageMessage(outcome.error)}\nThe lines before it ran; it and the lines after it are in the box.`
    : `${pageMessage(outcome.error)}\nNothing of the link ran; its lines are in the box.`);
  return true;
}

// Shows the step a link names, `number`, where the run has it; otherwise the run stays at its
// last call, and `notes` says why.
function stepOfLink(number, notes) {
  if (number === null) return;
  if (mode === "predict") {
    notes.push(`The link's step ${number} is left out: predict starts from the first step.`);
  } else if (number > run.steps.length) {
    notes.push(`The link's step ${number} is past the run's last, ${run.steps.length}: the run opens at its last call.`);
  } else {
    show(number);
  }
}

// The link of the step on view: the run, the mode, and the step, which predict leaves out.
function linkOfStep() {
  const fragment = `#${run.kind}=${encodeURIComponent(run.lines.join("\n"))}${linkParameters()}` +
    (mode === "predict" ? "" : `&step=${shown}`);
  return location.href.replace(/#.*$/s, "") + fragment;
}

// Copies the link of the step on view, and says so; where the browser will not copy it, the
// address takes it, to be copied from there.
async function copyLink() {
  const link = linkOfStep();
  try {
    await navigator.clipboard.writeText(link);
    page.copied.textContent = `Copied the link to step ${shown}.`;
  } catch {
    history.replaceState(null, "", link.slice(link.indexOf("#")));
    page.copied.textContent = `The browser would not copy: the link to step ${shown} is in the address bar.`;
  }
}

// Shows the mode and the asks chosen on the page's controls; each mode's parts show by its
// class on the page.
function showMode() {
  for (const name of modeNames) document.documentElement.classList.toggle(`mode-${name}`, mode === name);
  document.querySelector(`input[name=mode][value=${mode}]`).checked = true;
  const kind = run.lines.length > 0 ? run.kind : document.querySelector("input[name=kind]:checked").value;
  page["ask-slots"].hidden = kind !== "ring";
  const chosen = asksFor(kind);
  for (const box of document.querySelectorAll("input[name=ask]")) box.checked = chosen.includes(box.value);
}

// Switches to `next` mode; predict then starts from the run's first step, with a new score.
function chooseMode(next) {
  stopPlaying();
  mode = next;
  if (mode === "predict") startPredicting();
  showMode();
  keepParameters();
  say("");
  show(mode === "predict" || shown === 0 ? lastCall() : shown);
}

// Takes the asks checked; asksFor asks the state where none is.
function chooseAsks() {
  const checked = [...document.querySelectorAll("input[name=ask]:checked")].map((box) => box.value);
  asks = askNames.filter((ask) => checked.includes(ask));
  showMode();
  keepParameters();
  show(shown);
}

// Changes are made one at a time, each on the run the one before it left, so that a click
// made while a call runs in a module of its own waits for it. The body is marked busy while
// any wait, for the tests and for a reader's tools.
let pending = Promise.resolve();
let waiting = 0;
function serially(change) {
  waiting += 1;
  document.body.dataset.busy = "true";
  pending = pending.then(change).catch((error) => {
    say(`The page failed: ${error && error.message ? error.message : String(error)}`);
  }).finally(() => {
    waiting -= 1;
    if (waiting === 0) delete document.body.dataset.busy;
  });
  return pending;
}

// Playing steps forward, one each tick of the speed chosen, to the run's last step; null
// while nothing plays.
let player = null;

function stopPlaying() {
  if (player === null) return;
  clearInterval(player);
  player = null;
  page.play.textContent = "Play";
  page.play.setAttribute("aria-pressed", "false");
}

// Plays from the step on view, or from the first where the last is on view.
function togglePlaying() {
  if (player !== null) {
    stopPlaying();
    return;
  }
  if (lastViewable() === 0) return;  // nothing of the run is shown yet
  if (shown >= lastViewable()) serially(() => show(1));
  page.play.textContent = "Pause";
  page.play.setAttribute("aria-pressed", "true");
  player = setInterval(() => serially(() => {
    if (player === null) return;  // stopped while this tick waited its turn
    show(shown + 1);
    if (shown >= lastViewable()) stopPlaying();
  }), Number(page.speed.value));
}

// Whether the keys typed go into `target`, a field of text, a number or a choice of a list,
// whose arrows, Home and End move in what it holds.
function takesText(target) {
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !["range", "radio", "checkbox", "button", "submit", "reset"].includes(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

// The keys that step, from any focus but a field of text: left and right, and PageUp and
// PageDown, which a presentation's clicker sends, a step; Home and End to the first and the
// last step. Each steps the run itself, so that a focused slider or radio button moves nothing
// of its own as well.
const stepsBy = { ArrowLeft: -1, ArrowRight: 1, PageUp: -1, PageDown: 1 };

// Space plays, but presses a focused button, checkbox or radio button, as it always does.
function stepKeys(event) {
  const target = event.target;
  if (takesText(target) || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key in stepsBy || event.key === "Home" || event.key === "End") {
    event.preventDefault();
    stopPlaying();
    const by = stepsBy[event.key];
    serially(() => (by === 1 ? stepForward() : show(event.key === "Home" ? 1 : event.key === "End" ? lastViewable() : shown + by)));
  } else if (event.key === " ") {
    if (target instanceof HTMLButtonElement ||
        (target instanceof HTMLInputElement && (target.type === "radio" || target.type === "checkbox"))) return;
    event.preventDefault();
    togglePlaying();
  }
}

async function main() {
  page.run.addEventListener("click", () => serially(() => addLines(page.line.value)));
  page.line.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      serially(() => addLines(page.line.value));
    }
  });
  page.start.addEventListener("click", () => serially(() => startAgain(run.kind)));
  page.undo.addEventListener("click", () => serially(undo));
  for (const radio of document.querySelectorAll("input[name=kind]")) {
    radio.addEventListener("change", () => serially(() => startAgain(radio.value)));
  }
  page.capacity.addEventListener("change", () => serially(() => startAgain("ring")));
  page.back.addEventListener("click", () => { stopPlaying(); serially(() => show(shown - 1)); });
  page.forward.addEventListener("click", () => { stopPlaying(); serially(stepForward); });
  page["ask-class"].addEventListener("change", () => serially(() => {
    askingClass = page["ask-class"].checked;
    show(shown);
  }));
  page.play.addEventListener("click", togglePlaying);
  page["copy-link"].addEventListener("click", () => serially(copyLink));
  page["stage-before"].addEventListener("click", () => {
    showingBefore = !showingBefore;
    serially(showStage);
  });
  // The stage is laid out again when its room changes: the window's size, or the mode's.
  stage.onResize = () => {
    if (shown > 0 && lastViewable() > 0) serially(showStage);
  };
  // A new speed takes effect at once, from the step on view.
  page.speed.addEventListener("change", () => {
    if (player !== null) {
      stopPlaying();
      togglePlaying();
    }
  });
  document.addEventListener("keydown", stepKeys);
  for (const radio of document.querySelectorAll("input[name=mode]")) {
    radio.addEventListener("change", () => serially(() => chooseMode(radio.value)));
  }
  for (const box of document.querySelectorAll("input[name=ask]")) {
    box.addEventListener("change", () => serially(chooseAsks));
  }
  page.question.addEventListener("submit", (event) => {
    event.preventDefault();
    serially(check);
  });
  // Enter checks from any of the answer's inputs, a checkbox or a select among them.
  page.question.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !(event.target instanceof HTMLButtonElement)) {
      event.preventDefault();
      serially(check);
    }
  });
  page.step.addEventListener("input", () => {
    stopPlaying();
    const wanted = Number(page.step.value);  // as it was moved, before a change waiting ahead
    serially(() => show(wanted));
  });
  // A link opened in the same tab changes only the fragment.
  window.addEventListener("hashchange", (event) => {
    // The fragment as it came: a change made since may have rewritten the address.
    const hash = new URL(event.newURL).hash;
    serially(() => openFragment(hash));
  });
  await serially(async () => {
    if (!(await openFragment())) await startAgain("ring");
  });
  document.body.dataset.ready = "true";
}

main();
