// Predict: before each step is shown, the learner answers what it does; the form that asks
// it, made from the module's questions, the answers judged by the module, and the score.
"use strict";

// What predict asks of a step, each as a link names it, in the order the page asks them.
const askNames = ["state", "slots", "written", "returned", "ended"];
// How a verdict names each ask.
const askTitles = { state: "The state", slots: "The slots", written: "What it wrote",
  returned: "What it returned", ended: "Whether it ended the process" };
// The answer to the ring's state or slots that says the call ends the process, leaving no
// state, as the labs read it.
const noState = "ended";

// Predict's progress through the run on view: the steps shown so far, from the first (none
// before the learner answers for the constructor), and the score of the steps checked since
// the run was opened or started again.
const predicting = { revealed: 0, right: 0, checked: 0 };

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
