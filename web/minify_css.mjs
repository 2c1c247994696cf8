// Writes the page's style sheet without its comments and its lines' indentation, which are
// for whoever reads web/page/playground.css: the page loads the sheet before its first call.
// Strings are copied as they are, a "/*" in one included; an unclosed comment or string is
// refused, naming its line, rather than written half.
//
// node minify_css.mjs INPUT.css OUTPUT.css
import { readFileSync, writeFileSync } from "node:fs";

const [input, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: node minify_css.mjs INPUT.css OUTPUT.css");
  process.exit(2);
}
const css = readFileSync(input, "utf8");
const lineOf = (index) => css.slice(0, index).split("\n").length;
function refuse(what, index) {
  console.error(`${input}:${lineOf(index)}: ${what}`);
  process.exit(1);
}

let kept = "";
for (let index = 0; index < css.length;) {
  const char = css[index];
  if (char === "/" && css[index + 1] === "*") {
    const end = css.indexOf("*/", index + 2);
    if (end < 0) refuse("a comment that does not close", index);
    index = end + 2;
  } else if (char === "\"" || char === "'") {
    let end = index + 1;
    while (end < css.length && css[end] !== char && css[end] !== "\n") end += css[end] === "\\" ? 2 : 1;
    if (css[end] !== char) refuse("a string that does not close on its line", index);
    kept += css.slice(index, end + 1);
    index = end + 1;
  } else {
    kept += char;
    index += 1;
  }
}
const lines = kept.split("\n").map((line) => line.trim()).filter((line) => line !== "");
writeFileSync(output, `${lines.join("\n")}\n`, "utf8");
