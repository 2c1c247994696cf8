// Writes the table that tells which lines of queue.cpp each coverage slot's block holds, from
// the -O0 -g link of its instrumented object (TABLE_LINK.wasm): its code, disassembled by
// llvm-objdump with the DWARF line of every instruction.
//
// node write_table.mjs OBJDUMP TABLE_LINK.wasm QUEUE.cpp OUTPUT.cpp
//
// At -O0 the instrumentation puts one call of __sanitizer_cov_trace_pc_guard at the top of
// each block, passing the block's slot as a constant address worked out through locals. A
// block's lines are those of its instructions, from the first one that works out its slot
// (from the function's first instruction, for the first block, whose prologue comes before
// its guard; it carries the opening line, as the guard's own instructions do) up to the next
// block's. A function of queue.cpp with no slots of its
// own (the compiler skips one whose first block ends in a call that never returns, such as
// endRun) runs whole when it runs, so its lines join those of every block that calls it.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";

const [objdump, wasmPath, sourcePath, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: node write_table.mjs OBJDUMP TABLE_LINK.wasm QUEUE.cpp OUTPUT.cpp");
  process.exit(2);
}

function fail(message) {
  console.error(`write_table.mjs: ${wasmPath}: ${message}`);
  process.exit(1);
}

const wasm = readFileSync(wasmPath);
// A call names its function by index, and imported functions come first.
const importedFunctions = WebAssembly.Module.imports(new WebAssembly.Module(wasm))
  .filter((entry) => entry.kind === "function").length;
const listing = execFileSync(objdump, ["-d", "-l", wasmPath],
  { encoding: "utf8", maxBuffer: 1 << 30 });
const queueFile = resolve(sourcePath);

// Every function of the code section in order, with its instructions and their lines.
const functions = [];
let file = "";
let line = 0;
for (const text of listing.split("\n")) {
  const header = /^[0-9a-f]+ <(.*)>:$/.exec(text);
  if (header) {
    if (header[1] !== "CODE") functions.push({ name: header[1], instructions: [] });
    continue;
  }
  const place = /^; (.*):(\d+)$/.exec(text);
  if (place) {
    file = resolve(place[1]);
    line = Number(place[2]);
    continue;
  }
  const instruction = /^\s*([0-9a-f]+):(?: [0-9a-f]{2})+\s*\t([^\t]+?)\s*(?:\t(.*))?$/.exec(text);
  if (instruction && functions.length > 0) {
    functions.at(-1).instructions.push({
      address: parseInt(instruction[1], 16),
      opcode: instruction[2],
      operand: (instruction[3] ?? "").replace(/\s*#.*$/, "").trim(),
      line: file === queueFile ? line : 0,
    });
  }
}
const counted = /# (\d+) functions in section/.exec(listing);
if (!counted || Number(counted[1]) !== functions.length) {
  fail(`llvm-objdump listed ${functions.length} functions, not the code section's own count`);
}
function indexOf(name) {
  const ordinal = functions.findIndex((f) => f.name === name);
  if (ordinal < 0) fail(`no ${name}: was queue.cpp instrumented?`);
  return String(importedFunctions + ordinal);
}
const guardIndex = indexOf("__sanitizer_cov_trace_pc_guard");
const initIndex = indexOf("__sanitizer_cov_trace_pc_guard_init");

// Each function's slots: the address each guard call passes, and the first instruction that
// works it out; and the slots' array, which the instrumentation's constructor hands over.
// Only constants moved through locals and added are followed, which is all that -O0 makes of
// a slot's address; anything else leaves an unknown value.
let array = null;
for (const f of functions) {
  f.slots = [];
  f.calls = [];
  const stack = [];
  const locals = new Map();
  for (const [at, { opcode, operand, address }] of f.instructions.entries()) {
    if (opcode === "i32.const") stack.push({ value: Number(operand), from: at });
    else if (opcode === "local.get") stack.push(locals.get(operand) ?? null);
    else if (opcode === "local.set") locals.set(operand, stack.pop() ?? null);
    else if (opcode === "local.tee") locals.set(operand, stack.at(-1) ?? null);
    else if (opcode === "i32.add") {
      const right = stack.pop();
      const left = stack.pop();
      stack.push(left && right
        ? { value: left.value + right.value, from: Math.min(left.from, right.from) } : null);
    } else if (opcode === "call" && operand === guardIndex) {
      const slot = stack.pop();
      if (!slot) fail(`${f.name}: a guard call at 0x${address.toString(16)} whose slot is unknown`);
      f.slots.push({ address: slot.value, from: f.slots.length === 0 ? 0 : slot.from });
      stack.length = 0;
    } else if (opcode === "call" && operand === initIndex) {
      const last = stack.pop();
      const first = stack.pop();
      if (!first || !last || array) fail("the slots' array is not handed over once, by constants");
      array = { first: first.value, last: last.value };
      stack.length = 0;
    } else {
      if (opcode === "call") f.calls.push({ at, callee: Number(operand) - importedFunctions });
      stack.length = 0;
    }
  }
}

// The lines of a function of queue.cpp without slots, with those of such functions it calls.
function wholeLines(index, seen = new Set()) {
  const f = functions[index];
  if (!f || f.slots.length > 0 || seen.has(index)) return [];
  seen.add(index);
  const found = f.instructions.map((i) => i.line).filter((n) => n > 0);
  if (found.length === 0) return [];
  return [...found, ...f.calls.flatMap((call) => wholeLines(call.callee, seen))];
}

if (!array || array.last <= array.first || (array.last - array.first) % 4 !== 0) {
  fail(`no array of slots for the blocks of ${queueFile}: was it instrumented?`);
}
// A line that holds a closing brace alone never counts, whatever code the compiler places
// there, as the native builds have it: g++ gives every function's return to its closing
// brace, clang only a void function's, and the lines of one call must not depend on which.
const braceOnly = new Set(readFileSync(sourcePath, "utf8").split("\n")
  .flatMap((text, index) => (/^\s*}\s*$/.test(text) ? [index + 1] : [])));
// A slot that no code uses (the cleanup of a call that cannot throw, compiled away) never
// runs, and holds no lines.
const slots = Array.from({ length: (array.last - array.first) / 4 }, () => null);
for (const f of functions) {
  for (const [n, slot] of f.slots.entries()) {
    const end = n + 1 < f.slots.length ? f.slots[n + 1].from : f.instructions.length;
    const lines = f.instructions.slice(slot.from, end).map((i) => i.line).filter((l) => l > 0);
    for (const call of f.calls) {
      if (call.at >= slot.from && call.at < end) lines.push(...wholeLines(call.callee));
    }
    const index = (slot.address - array.first) / 4;
    if (!Number.isInteger(index) || index < 0 || index >= slots.length || slots[index]) {
      fail(`${f.name}: a guard call's slot is outside the array, or shared`);
    }
    const counted = lines.filter((line) => !braceOnly.has(line));
    slots[index] = { where: f.name, lines: [...new Set(counted)].sort((a, b) => a - b) };
  }
}
if (!slots.some((slot) => slot && slot.lines.length > 0)) {
  fail(`no instruction of a block carries a line of ${queueFile}`);
}

// A C++ string literal of the source's bytes, escaped where C++ needs it.
function literal(bytes) {
  let text = "";
  for (const byte of bytes) {
    if (byte === 0x5c) text += "\\\\";
    else if (byte === 0x22) text += "\\\"";
    else if (byte === 0x0a) text += "\\n\"\n    \"";
    else if (byte >= 0x20 && byte < 0x7f) text += String.fromCharCode(byte);
    else text += `\\${byte.toString(8).padStart(3, "0")}`;
  }
  return `"${text}"`;
}

const source = readFileSync(sourcePath);
const firstLine = [0];
for (const slot of slots) firstLine.push(firstLine.at(-1) + (slot ? slot.lines.length : 0));
const list = slots.flatMap((slot) => (slot ? slot.lines : []));
writeFileSync(output, `// Written by measured_lines/wasm/write_table.mjs from ${wasmPath}.
// Every build writes it again; it is never edited or kept.
#include "table.hpp"

#include <cstddef>

namespace measured::table {

const std::size_t slotCount = ${slots.length};

// The slots' blocks, in order:
${slots.map((slot, n) => `//   ${n}: ${slot ? `${slot.where}: ${slot.lines.join(" ") || "(no line)"}` : "(no code)"}`).join("\n")}
const std::size_t firstLine[] = {${firstLine.join(", ")}};
const int lines[] = {${list.length > 0 ? list.join(", ") : "0"}};
const int lastLine = ${Math.max(0, ...list)};

const char source[] = ${literal(source)};
const std::size_t sourceSize = ${source.length};

}  // namespace measured::table
`);
