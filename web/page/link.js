// The link that holds a run: reading "#ring=" or "#chain=", the script and its fields (mode=,
// ask=, step=), each field checked and a wrong one said; the address written back as the run
// and the mode change; the run a link holds opened; and the link of the step on view copied.
"use strict";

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
