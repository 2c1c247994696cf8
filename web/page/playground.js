// The playground page. Every step is made by the project's real queue.cpp in WebAssembly. A
// run is loaded into its queue's module, replayed once on a fresh real queue, and the module
// keeps it: any step is then drawn from the states it kept, and calls added at the end run
// on its live queue. A call that ends the process is made for real in a module instance of
// its own, whose exit status and bytes are then drawn as data.
//
// Everything shown comes in as text: the lab's messages, what a call wrote, the script from a
// link. It reaches the page through textContent and input values, and the pictures as
// images (<img>), so none of it is ever read as markup.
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
  "returned", "transcript", "rows", "rows-caption", "circle", "circle-caption", "download",
  "member-name", "member-source", "why", "play", "speed"]) {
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

// The row picture shows the last dozen steps: enough to follow a run, and quick to redraw
// however long the run grows. Its caption says which steps they are.
const rowsShown = 12;

// The longest script the page runs, in bytes of UTF-8. The labs take any length.
const longestScript = 1 << 20;

function scriptText(lines) { return lines.join("\n") + "\n"; }

function constructorLine(kind) {
  return kind === "ring" ? `Queue queue(${page.capacity.value})` : "Queue queue";
}

function say(text) { page.message.textContent = text; }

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
  if (!loaded.ok) say(loaded.error);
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
// replaces. `address` is false where the link must stay as the learner opened it.
function commit(next, { address = true } = {}) {
  stopPlaying();  // the run that was playing is no longer the one on view
  const same = next.kind === run.kind && next.lines.length === run.lines.length &&
    next.lines.every((line, index) => line === run.lines[index]);
  if (run.lines.length > 0 && !same) earlier.push(run);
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

function keepFragment() {
  const fragment = `#${run.kind}=${encodeURIComponent(run.lines.join("\n"))}`;
  history.replaceState(null, "", fragment);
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
  // Drawn at its own size, which the page written at build time gave for its first picture.
  const size = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(svg);
  if (size) {
    img.width = Number(size[1]);
    img.height = Number(size[2]);
  }
  img.src = url;
  return url;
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

// Shows step `number` (from 1): its call and bytes from the run's steps, and its pictures
// drawn by the module from the states it kept.
function show(number) {
  shown = Math.max(1, Math.min(number, run.steps.length));
  if (!ensureLoaded(run)) return;
  const result = moduleCalls.view(drawing[run.kind], shown, rowsShown);
  if (!result.ok) {
    say(result.error);
    return;
  }
  const step = run.steps[shown - 1];
  page.call.textContent = step.call;
  page.written.textContent = step.writtenShown;
  page.returned.textContent = step.fatal !== null ? `never: exit status ${step.fatal}`
    : (step.returned || "nothing");
  // The transcript is every step's bytes up to this one.
  page.transcript.textContent = shownBytes(run.steps.slice(0, shown).map((s) => s.written).join(""));
  page.download.href = setPicture(page.rows, result.rows);
  page["rows-caption"].textContent = result.rowsFrom > 1
    ? `steps ${result.rowsFrom} to ${shown} of ${run.steps.length}: the last ${rowsShown} to this one`
    : shown < run.steps.length ? `steps 1 to ${shown} of ${run.steps.length}` : "after each step";
  // The chain has no circle: its frame stays, so that nothing below it moves.
  page.circle.hidden = result.circle === undefined;
  page["circle-caption"].textContent = result.circle === undefined
    ? "the chain has no ring to draw round" : "this step, round the ring";
  if (result.circle !== undefined) setPicture(page.circle, result.circle);
  document.documentElement.classList.remove("from-link");
  page.why.textContent = step.why;
  // Each picture says in words what it shows of this step, for a reader without it.
  page.rows.alt = `The rows up to step ${shown}. ${step.alt}`;
  page.circle.alt = `Round the ring at step ${shown}. ${step.alt}`;
  showMember(step);
  page.step.max = String(run.steps.length);
  page.step.value = String(shown);
  page["step-number"].textContent = String(shown);
  page["step-count"].textContent = String(run.steps.length);
  page.back.disabled = shown <= 1;
  page.forward.disabled = shown >= run.steps.length;
  const focused = document.activeElement;
  page.undo.disabled = earlier.length === 0;
  // A call made while stepped back from the end of an ended run goes before its fatal call.
  const ended = run.fatal !== null && shown === run.steps.length;
  page.run.disabled = ended;
  for (const button of page.buttons.querySelectorAll("button")) button.disabled = ended;
  // A button that a step disables hands the keyboard's focus on, rather than to the page.
  if (focused instanceof HTMLButtonElement && focused.disabled) page.step.focus();
  if (ended) say(`The process ended at step ${run.steps.length}, with exit status ${run.fatal.status}, as the program's would. Start again for a new run, or Undo.`);
}

// The lines of the run up to the step on view: a call made while stepped back goes there,
// and the steps after it are dropped. A line's steps stay together.
function linesUpToShown() {
  if (shown >= run.steps.length) return run.lines;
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
      say(pasted.error);
      return;
    }
    say("");
    page.line.value = "";
    commit(pasted.run);
    return;
  }
  const base = linesUpToShown();
  if (base === run.lines && run.fatal !== null) {
    say("The process has ended: nothing runs after the call that ended it. Start again, or step back first.");
    return;
  }
  const outcome = await attempt(run.kind, base.concat(typed));
  if (!outcome.run) {
    // Stepped back into a statement, such as an if's block, the cut leaves it open: the
    // mistake is then outside the lines typed.
    const cutShort = base !== run.lines && outcome.errorLine > 0 &&
      (outcome.errorLine <= base.length || outcome.errorLine > base.length + typed.length);
    say(cutShort
      ? `Step ${shown} is inside a statement that goes on past it (line ${run.steps[shown - 1].line}): a call can go only after a whole statement. Step on to its end, or edit the script.\n${outcome.error}`
      : outcome.error);
    return;
  }
  say("");
  page.line.value = "";
  commit(outcome.run);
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
    say(outcome.error);
    chooseKind(run.kind);  // the radio buttons show the run that stays
    showCapacity();
    return;
  }
  say("");
  commit(outcome.run, { address });
}

// The capacity field shows the ring's own, as its constructor has it, after any change.
function showCapacity() {
  if (run.kind === "ring" && run.lines.length > 0) page.capacity.value = String(run.capacity);
}

function undo() {
  const back = earlier.pop();
  if (!back) return;
  run = back;
  chooseKind(run.kind);
  showCapacity();
  say("");
  keepFragment();
  show(lastCall());
}

// Runs a run held in the link: "#ring=" or "#chain=", then the script, encoded. The lines
// before a wrong one run; the rest wait in the box with the lab's message, and the address
// keeps them all. A page with no run yet gets the ring's first run otherwise.
async function openFragment(hash = location.hash) {
  const match = /^#(ring|chain)=(.*)$/s.exec(hash);
  if (!match) return false;
  const kind = match[1];
  let text;
  try {
    text = decodeURIComponent(match[2]);
  } catch {
    if (run.lines.length === 0) await startAgain("ring", { address: false });
    page.line.value = match[2];
    say("The link's script is not validly encoded (a % that starts no %XX of UTF-8); nothing of it ran. It is in the box as the link holds it.");
    return true;
  }
  // Every line, blank ones too, so that a message names the line the link holds there.
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  if (lines.every(isBlank)) {
    if (run.lines.length === 0) await startAgain(kind, { address: false });
    say(`The link holds no script after #${kind}=: nothing of it ran.`);
    return true;
  }
  const outcome = await attemptLongestStart(kind, lines);
  if (outcome.run) {
    commit(outcome.run, { address: outcome.rest.length === 0 });
  } else if (run.lines.length === 0) {
    await startAgain(kind, { address: false });
  }
  if (outcome.rest.length > 0) page.line.value = outcome.rest.join("\n");
  say(outcome.rest.length === 0 ? "" : outcome.run
    ? `${outcome.error}\nThe lines before it ran; it and the lines after it are in the box.`
    : `${outcome.error}\nNothing of the link ran; its lines are in the box.`);
  return true;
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
  if (shown >= run.steps.length) serially(() => show(1));
  page.play.textContent = "Pause";
  page.play.setAttribute("aria-pressed", "true");
  player = setInterval(() => serially(() => {
    if (player === null) return;  // stopped while this tick waited its turn
    show(shown + 1);
    if (shown >= run.steps.length) stopPlaying();
  }), Number(page.speed.value));
}

// Left and right step, and space plays, wherever the keys are not the focused control's own.
function stepKeys(event) {
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement ||
      target instanceof HTMLSelectElement || target instanceof HTMLButtonElement ||
      event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
    event.preventDefault();
    stopPlaying();
    const by = event.key === "ArrowLeft" ? -1 : 1;
    serially(() => show(shown + by));
  } else if (event.key === " ") {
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
  page.forward.addEventListener("click", () => { stopPlaying(); serially(() => show(shown + 1)); });
  page.play.addEventListener("click", togglePlaying);
  // A new speed takes effect at once, from the step on view.
  page.speed.addEventListener("change", () => {
    if (player !== null) {
      stopPlaying();
      togglePlaying();
    }
  });
  document.addEventListener("keydown", stepKeys);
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
