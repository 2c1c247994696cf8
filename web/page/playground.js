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
//
// The page's script is in parts, which the build joins into the site's one playground.js
// (web/CMakeLists.txt), this part last: messages.js (the page's words), link.js (the link and
// its fields), runs.js (the runs and the changes to them), predict.js, history.js (the rows,
// the transcript and the member's source), stage_drawing.js (the stage's pictures), keys.js
// (stepping, playing and the keys), and this, the page's state, the showing of a step, the
// modes and the wiring of its controls.
"use strict";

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

// The modes, each as a link names it.
const modeNames = ["explore", "predict", "present"];
let mode = "explore";
let asks = ["state"];  // what predict asks, in askNames' order, each once (asksFor fills in)

// The last step the learner may see: in predict, the last one predicted.
function lastViewable() {
  return mode === "predict" ? predicting.revealed : run.steps.length;
}

// Shows step `number` (from 1): its call and bytes from the run's steps, and its pictures
// drawn by the module from the states it kept. In predict nothing goes past the last step
// predicted, and before the first nothing of the run is drawn; then the next step's question.
function show(number) {
  if (!ensureLoaded(run)) return;
  const now = performance.now();
  marking = !reducedMotion.matches && now >= quietUntil;
  quietUntil = now + Math.max(stage.marksLast, cellMarkLasts);
  if (!marking) {
    for (const animation of moving) animation.finish();
  }
  moving.length = 0;
  page["stage-pictures"].classList.toggle("still", !marking);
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
  if (number !== shown) lastStepped = number < shown ? -1 : 1;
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
  for (const id of ["call", "written", "returned", "why"]) {
    page[id].textContent = "";
  }
  showTranscript(0);
  showNoMember();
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
  page.undo.disabled = earlier.length === 0;
  page.run.disabled = ended;
  for (const button of page.buttons.querySelectorAll("button")) button.disabled = ended;
  keepKeyboard();
}

// A button that a step disables hands the keyboard's focus on, to the slider (or Play where
// the slider is disabled), rather than to the page, whence the keys would reach nothing. The
// browser takes the focus from a disabled control itself, but when it likes: Chromium in a
// task of its own after the next style update, which a step may or may not make before it
// asks where the focus is. So the step hands it on where the disabled button still holds it,
// and the browser's taking it (a focusout to nowhere, from a disabled button) hands it on too.
function keepKeyboard() {
  const focused = document.activeElement;
  if (focused instanceof HTMLButtonElement && focused.disabled) handKeyboardOn();
}

function handKeyboardOn() {
  (page.step.disabled ? page.play : page.step).focus();
}

function keyboardTaken(event) {
  if (event.target instanceof HTMLButtonElement && event.target.disabled && event.relatedTarget === null) {
    // Once the browser's blur is done, so that the focus is not moved inside its move.
    queueMicrotask(() => {
      if (document.activeElement === document.body || document.activeElement === null) handKeyboardOn();
    });
  }
}

// What a step changes is marked as it arrives: the outcome's cells whose text changed,
// briefly, and never where the reader asks for less motion. The stage's pictures mark their
// own changes (their style, the C++'s), and the history its own (drawHistory). A step that
// comes while the marks of the step before could still move marks nothing, and ends those
// that move: a learner who steps that quickly would see them only flicker, and while anything
// on the page moves the browser paints every frame, so that each click would wait for the
// next. `moving` holds the page's own marks that may still move; the pictures' marks stay
// still while the stage is `still`.
const reducedMotion = matchMedia("(prefers-reduced-motion: reduce)");
const changingCells = () => [page.call.parentElement, page.written.parentElement, page.returned, page.why];
const cellMarkLasts = 250;
let marking = true;  // whether the step on view marks what it changed
let quietUntil = -Infinity;  // until when a step marks nothing: the last step's marks' length
const moving = [];

function looks() {
  return { texts: changingCells().map((cell) => cell.textContent) };
}

function animateChanges(before) {
  if (!marking) return;
  const timing = { duration: cellMarkLasts, easing: "ease-out" };
  changingCells().forEach((cell, index) => {
    if (cell.textContent !== before.texts[index] && cell.textContent !== "") {
      moving.push(cell.animate([{ backgroundColor: "#fff1a8" }, { backgroundColor: "rgba(255, 241, 168, 0)" }], timing));
    }
  });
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
  document.addEventListener("focusout", keyboardTaken);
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
