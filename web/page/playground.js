// The playground page. Every step is made by the project's real queue.cpp in WebAssembly:
// the page keeps only the script, the lines typed so far, and replays it on a fresh real
// queue for every view. A call that ends the process is made for real in a module instance
// of its own, whose exit status and bytes are then drawn as data.
//
// Everything shown comes in as text: the lab's messages, what a call wrote, the script from a
// link. It reaches the page through textContent, and the pictures as images (<img>), so none
// of it is ever read as markup.
"use strict";

const factories = { ring: RingFifoModule, chain: ChainFifoModule };

const page = {};
for (const id of ["capacity", "capacity-label", "start", "buttons", "line", "run", "message",
  "back", "forward", "step", "step-number", "step-count", "call", "written", "returned",
  "transcript", "rows", "circle", "circle-figure", "download", "member-name", "member-source"]) {
  page[id] = document.getElementById(id);
}

const run = {
  kind: "ring",
  lines: [],          // the script, one line an entry, the constructor first
  fatal: null,        // { out, status } once a call has ended the process
  steps: [],          // the steps of the whole run, from the last full replay
  shown: 1,           // the step on view, from 1
};
const drawing = {};   // one long-lived module instance a queue, for replays

function scriptText(lines) { return lines.join("\n") + "\n"; }

function constructorLine(kind) {
  return kind === "ring" ? `Queue queue(${page.capacity.value})` : "Queue queue";
}

// The row picture shows the last dozen steps: enough to follow a run, and quick to redraw
// however long the run grows.
const rowsShown = 12;

function drawScript(kind, text, count, fatal) {
  const json = drawing[kind].ccall("fifo_draw", "string",
    ["string", "number", "string", "number", "number"],
    [text, count, fatal ? fatal.out : "", fatal ? fatal.status : -1, rowsShown]);
  return JSON.parse(json);
}

// Makes the script's fatal call for real, in a fresh instance, and returns what it wrote
// and its exit status; a call that returns gives status 0, which drawing refuses.
async function makeFatalCall(kind, text) {
  const out = [];
  const err = [];
  let status = 0;
  const module = await factories[kind]({
    preRun: [(m) => m.FS.init(() => null, (c) => { if (c !== null) out.push(c); },
      (c) => { if (c !== null) err.push(c); })],
    onExit: (code) => { status = code; },
    quit: (code, toThrow) => { throw toThrow; },
    print: () => {},
    printErr: () => {},
  });
  try {
    module.ccall("fifo_make_fatal_call", null, ["string"], [text]);
  } catch (error) {
    if (!(error && error.name === "ExitStatus")) throw error;
  }
  const decoder = new TextDecoder();
  return { out: decoder.decode(new Uint8Array(out)), err: decoder.decode(new Uint8Array(err)), status };
}

function say(text) { page.message.textContent = text; }

// Tries `lines` as the whole run: on a mistake, says the lab's message and changes nothing.
async function tryRun(kind, lines) {
  const text = scriptText(lines);
  let result = drawScript(kind, text, -1, null);
  let fatal = null;
  if (result.ok && result.fatalIndex >= 0) {
    fatal = await makeFatalCall(kind, text);
    if (fatal.err) {
      result = { ok: false, error: `the call wrote to standard error: ${fatal.err}` };
    } else {
      result = drawScript(kind, text, -1, fatal);
    }
  }
  if (!result.ok) {
    say(result.error);
    return false;
  }
  say("");
  run.kind = kind;
  run.lines = lines;
  run.fatal = fatal;
  run.steps = result.steps;
  keepFragment();
  show(run.steps.length, result);
  return true;
}

function keepFragment() {
  const fragment = `#${run.kind}=${encodeURIComponent(run.lines.join("\n"))}`;
  history.replaceState(null, "", fragment);
}

// Shows a picture the C++ code drew as an image, where nothing in it can run, and returns
// its address for the download link. A data: address costs far less a step than a blob's.
function setPicture(img, svg) {
  const url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  img.src = url;
  return url;
}

// Shows step `number` (from 1), drawn by replaying the calls before it on a real queue;
// `replayed`, when given, is the replay of the whole run, which the last step can show.
function show(number, replayed) {
  run.shown = Math.max(1, Math.min(number, run.steps.length));
  const result = replayed && run.shown === run.steps.length ? replayed
    : drawScript(run.kind, scriptText(run.lines), run.shown - 1, run.fatal);
  if (!result.ok) {
    say(result.error);
    return;
  }
  const step = result.steps[result.steps.length - 1];
  page.call.textContent = step.call;
  page.written.textContent = step.writtenShown;
  page.returned.textContent = step.fatal !== null ? `never: exit status ${step.fatal}`
    : (step.returned || "nothing");
  // The transcript is every step's bytes; the replay's steps are all of them up to this one.
  page.transcript.textContent = result.steps.map((s) => s.written).join("");
  page.download.href = setPicture(page.rows, result.rows);
  page["circle-figure"].hidden = result.circle === undefined;
  if (result.circle !== undefined) setPicture(page.circle, result.circle);
  const member = memberSources[run.kind][step.member];
  page["member-name"].textContent = member ? `${step.member}, in ${member.file}` : step.member;
  page["member-source"].textContent = member ? member.source : "";
  page.step.max = String(run.steps.length);
  page.step.value = String(run.shown);
  page["step-number"].textContent = String(run.shown);
  page["step-count"].textContent = String(run.steps.length);
  page.back.disabled = run.shown <= 1;
  page.forward.disabled = run.shown >= run.steps.length;
  const ended = run.fatal !== null;
  page.run.disabled = ended;
  for (const button of page.buttons.querySelectorAll("button")) button.disabled = ended;
  if (ended) say(`The process ended at step ${run.steps.length}, with exit status ${run.fatal.status}, as the program's would. Start again for a new run.`);
}

async function addLines(text) {
  if (run.fatal !== null) return;
  const typed = text.split(/\r?\n/).filter((line) => line.trim() !== "");
  if (typed.length === 0) return;
  if (await tryRun(run.kind, run.lines.concat(typed))) page.line.value = "";
}

function makeButtons(kind) {
  page.buttons.replaceChildren();
  const value = document.createElement("input");
  value.type = "number";
  value.id = "value";
  value.value = "1";
  const valueLabel = document.createElement("label");
  valueLabel.append("V ", value);
  page.buttons.append(valueLabel);
  // The buttons come from the lab's own table of calls (sources.js).
  for (const call of callTables[kind].calls) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = call.usage;
    button.addEventListener("click",
      () => addLines(call.usage.replace("V", String(Number(value.value) | 0))));
    page.buttons.append(button);
  }
}

// Shows the calls and the setting of one queue, the ring or the chain.
function chooseKind(kind) {
  makeButtons(kind);
  page["capacity-label"].hidden = kind !== "ring";
  document.querySelector(`input[name=kind][value=${kind}]`).checked = true;
}

async function startAgain(kind) {
  chooseKind(kind);
  run.fatal = null;
  return tryRun(kind, [constructorLine(kind)]);
}

// Replays a run held in the link: "#ring=" or "#chain=", then the script, encoded.
async function openFragment() {
  const match = /^#(ring|chain)=(.*)$/s.exec(location.hash);
  if (!match) return false;
  let text;
  try {
    text = decodeURIComponent(match[2]);
  } catch {
    say("The link's script is not validly encoded; nothing was run.");
    return false;
  }
  const kind = match[1];
  const lines = text.split("\n").filter((line) => line.trim() !== "");
  const capacity = /^\s*Queue\s+queue\s*\(\s*(-?\d+)\s*\)/.exec(lines[0] || "");
  if (capacity) page.capacity.value = capacity[1];
  chooseKind(kind);
  if (await tryRun(kind, lines)) return true;
  const message = page.message.textContent;
  await startAgain(kind);
  say(message);
  return true;
}

async function main() {
  for (const kind of Object.keys(factories)) {
    drawing[kind] = await factories[kind]({ print: () => {}, printErr: () => {} });
  }
  page.run.addEventListener("click", () => addLines(page.line.value));
  page.line.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      addLines(page.line.value);
    }
  });
  page.start.addEventListener("click", () => startAgain(run.kind));
  for (const radio of document.querySelectorAll("input[name=kind]")) {
    radio.addEventListener("change", () => startAgain(radio.value));
  }
  page.capacity.addEventListener("change", () => startAgain("ring"));
  page.back.addEventListener("click", () => show(run.shown - 1));
  page.forward.addEventListener("click", () => show(run.shown + 1));
  page.step.addEventListener("input", () => show(Number(page.step.value)));
  if (!(await openFragment())) await startAgain("ring");
  document.body.dataset.ready = "true";
}

main();
