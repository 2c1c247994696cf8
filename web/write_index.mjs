// Writes the site's index.html: the page with its default run, Queue queue(5), drawn into it
// by the ring's module run under node. So the first pictures show before any module is
// ready, drawn by the same C++ as every later one, and the page's parts have their sizes at
// the first paint: nothing moves when the module takes over and draws the same run again.
//
// node write_index.mjs SITE PAGE_DIR OUTPUT
import { createRequire } from "node:module";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { runInNewContext } from "node:vm";

const [site, pageDir, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: node write_index.mjs SITE PAGE_DIR OUTPUT");
  process.exit(2);
}
const require = createRequire(import.meta.url);
const moduleCalls = require(join(site, "module_calls.js"));
const factory = require(join(site, "ring_fifo_module.js"));
// sources.js declares callTables, memberSources and sourceFiles, as the page reads them.
const sources = runInNewContext(`${readFileSync(join(site, "sources.js"), "utf8")}
({ callTables, memberSources, sourceFiles })`);

const escaped = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
  .replace(/"/g, "&quot;");

// The page's own first run and its rows, as playground.js makes them.
const module = await factory({ print: () => {}, printErr: () => {} });
const loaded = moduleCalls.load(module, "Queue queue(5)\n", null);
if (!loaded.ok) throw new Error(`the default run does not load: ${loaded.error}`);
const view = moduleCalls.view(module, 1, 12);
const step = loaded.steps[0];
const member = sources.memberSources.ring[step.member];

let page = readFileSync(join(pageDir, "index.html"), "utf8");
const fill = (marker, text) => {
  if (!page.includes(`<!-- ${marker} -->`)) throw new Error(`index.html has no <!-- ${marker} -->`);
  page = page.replace(`<!-- ${marker} -->`, () => text);
};
const picture = (id, svg) => {
  const size = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(svg);
  const tag = new RegExp(`<img id="${id}" alt="([^"]*)">`);
  if (!size || !tag.test(page)) throw new Error(`no picture or no <img id="${id}"> to draw it into`);
  const url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  page = page.replace(tag, (whole, alt) =>
    `<img id="${id}" alt="${alt}" width="${size[1]}" height="${size[2]}" src="${escaped(url)}">`);
};
fill("call", escaped(step.call));
fill("written", escaped(step.writtenShown));
fill("returned", escaped(step.returned || "nothing"));
fill("buttons", sources.callTables.ring.calls
  .map((call) => `<button type="button">${escaped(call.usage)}</button>`).join(""));
fill("member-name", escaped(`${step.member}, in ${member.file}`));
// The constructor's lines, each that it ran in a <mark>, as playground.js marks them.
const file = sources.sourceFiles.ring[member.file].split("\n");
const ran = new Set(step.lines ?? []);
let shownSource = "";
for (let number = member.first; number <= member.last; number += 1) {
  const text = escaped(file[number - 1]);
  shownSource += ran.has(number) ? `<mark>${text}</mark>\n` : `${text}\n`;
}
const elsewhere = [...ran].filter((number) => number < member.first || number > member.last);
if (elsewhere.length > 0) {
  shownSource += `\n// and, elsewhere in ${escaped(member.file)}:\n`;
  for (const number of elsewhere) {
    shownSource += `<mark>${escaped(`${String(number).padStart(3)}  ${file[number - 1]}`)}</mark>\n`;
  }
}
if (step.lines === null) shownSource += "\n// This build cannot measure the lines each call runs.\n";
fill("member-source", shownSource);
fill("why", escaped(step.why));
// Each picture's words for the first step, as playground.js gives them.
page = page.replace('alt="The queue after each step"', () => `alt="${escaped(`The rows up to step 1. ${step.alt}`)}"`)
  .replace('alt="The ring at this step, round the ring"', () => `alt="${escaped(`Round the ring at step 1. ${step.alt}`)}"`);
picture("rows", view.rows);
// The stage of the first step, inline, as stage.js makes each later one: each picture's ids
// its own, and a name for a reader without it.
const staged = moduleCalls.stage(module, 1);
if (!staged.ok || staged.hasBefore) throw new Error("the default run's first step does not stage");
const stageNames = ["the ring's circle", "the ring's rows of slots"];
fill("stage-call", escaped(step.call));
// The pictures' style, the same in every one the C++ draws, is written once into the page's
// head, where stage.js finds it, and allowed by its hash: the page's policy allows no other
// style but its own file.
const styles = new Set([...staged.after, view.rows].map((svg) => {
  const found = /<style>([\s\S]*?)<\/style>/.exec(svg);
  if (!found) throw new Error("a picture has no <style>");
  return found[1];
}));
if (styles.size !== 1) throw new Error("the pictures' styles differ");
const style = [...styles][0];
fill("stage", staged.after.map((svg, index) => {
  const prefix = `first${index}-`;
  return svg.replace(/<style>[\s\S]*?<\/style>\n?/, "")
    .replace(/ id="([^"]*)"/g, (whole, id) => ` id="${prefix}${id}"`)
    .replace(/url\(#/g, `url(#${prefix}`)
    .replace(/^<svg /, `<svg role="img" aria-label="${escaped(`${stageNames[index]}, after step 1: ${step.alt}`)}" `);
}).join(""));
if (/[<&]/.test(style)) throw new Error("the pictures' style holds markup");
fill("picture-style", style);
const hash = createHash("sha256").update(style, "utf8").digest("base64");
if (!page.includes("style-src 'self';")) throw new Error("index.html's policy has no style-src 'self'");
page = page.replace("style-src 'self';", () => `style-src 'self' 'sha256-${hash}';`);
// The page's own comments are for whoever reads web/page/index.html, and every marker is
// filled by now: the site's copy goes without them.
page = page.replace(/<!--[\s\S]*?-->\n?/g, "");
writeFileSync(output, page, "utf8");
