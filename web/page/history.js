// The history below the stage: the rows of the last dozen steps up to the one on view, drawn
// in the frame after the step; the transcript of every step's bytes so far; and the member the
// step called, with the lines of queue.cpp that it ran marked.
"use strict";

// The row picture shows the last dozen steps: enough to follow a run, and quick to redraw
// however long the run grows. Its caption says which steps they are.
const rowsShown = 12;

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
    drawAhead();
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
  if (marking && page.rows.src !== before) {
    moving.push(page.rows.animate([{ opacity: 0.4 }, { opacity: 1 }], { duration: 250, easing: "ease-out" }));
  }
}

// Shows the member the step called, each of its lines that the call ran in a <mark>, and
// then the lines it ran elsewhere in the file (the helpers it reached), each with its
// number. Built from text nodes alone: no source text is ever read as markup.
// The member and lines on view, as `memberKey` names them, so that a step that shows the same
// lays out nothing again; null for none.
let memberShown = null;
const memberKey = (step) => JSON.stringify([run.kind, step.member, step.lines]);

function showMember(step) {
  if (memberShown === memberKey(step)) return;
  memberShown = memberKey(step);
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

// Shows no member, as before the first step is predicted.
function showNoMember() {
  memberShown = null;
  page["member-name"].textContent = "";
  page["member-source"].replaceChildren();
}

// The transcript is every step's bytes up to the step on view, a text node a step, so that a
// step adds or takes away its own node and the rest stays as it was laid out. The nodes are
// held in blocks of about `blockSteps` steps, a <span> each that the style shows as a block,
// so that a step lays out only its
// own block again: one block of thousands of nodes took longer to lay out than a frame lasts.
// A block ends only where the text so far ends a line, so that the blocks read as the one text
// they hold. `transcriptSteps` holds the steps whose nodes the transcript holds, in order.
const transcriptSteps = [];
const blockSteps = 64;

// Whether the transcript's text ends a line, or is empty.
function transcriptEndsLine() {
  for (let block = page.transcript.lastChild; block; block = block.previousSibling) {
    for (let node = block.lastChild; node; node = node.previousSibling) {
      if (node.data !== "") return node.data.endsWith("\n");
    }
  }
  return true;
}

function showTranscript(upTo) {
  const box = page.transcript;
  // The steps it shares with the run on view from the first: a run that grew at the end
  // keeps its earlier steps, the same objects.
  let kept = 0;
  while (kept < transcriptSteps.length && kept < upTo && transcriptSteps[kept] === run.steps[kept]) kept += 1;
  while (transcriptSteps.length > kept) {
    transcriptSteps.pop();
    const block = box.lastChild;
    block.lastChild.remove();
    if (!block.hasChildNodes()) block.remove();
  }
  for (let index = kept; index < upTo; index += 1) {
    let block = box.lastChild;
    if (!block || (block.childNodes.length >= blockSteps && transcriptEndsLine())) {
      block = box.appendChild(document.createElement("span"));
    }
    block.append(document.createTextNode(shownBytes(run.steps[index].written)));
    transcriptSteps.push(run.steps[index]);
  }
}
