// The runs: each queue's module loaded when first needed, a script worked out on it whole
// before it replaces the run on view (its fatal call made for real in an instance of its
// own), calls added at the end run on the live queue, a call made while stepped back, Undo,
// Start again, and the call buttons from the lab's table of calls.
"use strict";

// Each queue's module, as its script defines it; the chain's script loads when the chain
// is first chosen, so that a page that never shows it never downloads it.
const modules = {
  ring: { script: "ring_fifo_module.js", name: "RingFifoModule" },
  chain: { script: "chain_fifo_module.js", name: "ChainFifoModule" },
};
const factories = {};

// The longest script the page runs, in bytes of UTF-8. The labs take any length.
const longestScript = 1 << 20;

function scriptText(lines) { return lines.join("\n") + "\n"; }

function constructorLine(kind) {
  return kind === "ring" ? `Queue queue(${page.capacity.value})` : "Queue queue";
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
  // A run grown at the end keeps its steps, the same objects, which need no comparing.
  while (count < one.steps.length && count < other.steps.length &&
      (one.steps[count] === other.steps[count] ||
        JSON.stringify(one.steps[count]) === JSON.stringify(other.steps[count]))) count += 1;
  return count;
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
