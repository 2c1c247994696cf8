// Writes the site's sources.js: each lab's table of calls, as its module gives it, and the
// source of each member a call runs, cut from the queues' own files. The page draws its
// buttons and shows each step's code from it, before any module is ready, and nothing in
// it is typed by hand.
//
// node write_sources.mjs SITE SOURCE_DIR OUTPUT
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [site, sourceDir, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: node write_sources.mjs SITE SOURCE_DIR OUTPUT");
  process.exit(2);
}
const require = createRequire(import.meta.url);
const modules = { ring: "ring_fifo_module.js", chain: "chain_fifo_module.js" };

// The lines (from 1) of the definition that `start` begins, from the start of its line (so
// that a return type comes too) to the brace that closes its body.
function definition(text, file, start) {
  const at = text.indexOf(start);
  if (at < 0) throw new Error(`${file} has no '${start}': the playground cannot show it`);
  const lineOf = (index) => text.slice(0, index).split("\n").length;
  let depth = 0;
  for (let index = text.indexOf("{", at); index < text.length; index += 1) {
    if (text[index] === "{") depth += 1;
    if (text[index] === "}" && --depth === 0) return { first: lineOf(at), last: lineOf(index) };
  }
  throw new Error(`${file}: no end to the definition at '${start}'`);
}

const callTables = {};
const memberSources = {};
const sourceFiles = {};
for (const [kind, file] of Object.entries(modules)) {
  const module = await require(join(site, file))({ print: () => {}, printErr: () => {} });
  const table = JSON.parse(module.UTF8ToString(module._fifo_calls()));
  callTables[kind] = table;
  memberSources[kind] = {};
  sourceFiles[kind] = {};
  for (const call of [table.constructor, ...(table.destructor ? [table.destructor] : []), ...table.calls]) {
    const file = call.source;
    sourceFiles[kind][file] ??= readFileSync(join(sourceDir, file), "utf8");
    memberSources[kind][call.name] = { file, ...definition(sourceFiles[kind][file], file, call.start) };
  }
}
writeFileSync(output,
  "// Drawn by write_sources.mjs from each lab's table of calls and the queues' own sources.\n" +
  `const callTables = ${JSON.stringify(callTables)};\n` +
  `const memberSources = ${JSON.stringify(memberSources)};\n` +
  `const sourceFiles = ${JSON.stringify(sourceFiles)};\n`);
