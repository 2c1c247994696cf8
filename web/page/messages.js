// The playground's words: the messages under the box for calls, the lab's messages as the page
// says them, and the text from outside (what a program wrote, a link's fields, an answer) as
// the page quotes it, its control characters escaped. Every element the page makes with text
// in it is made by element(), which sets the text as text, never as markup.
"use strict";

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

// Text from a link as a message quotes it: its control characters escaped, and cut short.
function quoted(text) {
  const shortened = text.length > 40 ? `${text.slice(0, 40)}…` : text;
  return `"${shownBytes(shortened)}"`;
}

// What a program wrote, as the page shows it: line ends and tabs as they are, every other
// control character as a C escape, so that none acts on what shows it.
function shownBytes(text) {
  return text.replace(/[\x00-\x08\x0b-\x1f\x7f-\x9f]/g,
    (character) => `\\x${character.charCodeAt(0).toString(16).padStart(2, "0")}`);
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

// An answer as a verdict quotes it: the learner's own text, its control characters escaped.
function quotedAnswer(text) {
  return `"${shownBytes(text)}"`;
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
