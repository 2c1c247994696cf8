// Puts a module's WebAssembly inside its script, for a page opened from file://, which may
// load scripts but may fetch nothing, not even a .wasm beside them.
//
// emscripten's SINGLE_FILE would embed it as base64, a third larger than the bytes and far
// worse for gzip. Here each byte is one character of a string literal instead, escaped only
// where JavaScript must have it (a backslash, the quote, a line end), so that the script
// gzips nearly as well as the bytes alone. The module's factory is then wrapped to hand the
// bytes to emscripten as wasmBinary: it fetches nothing, on a page or under node.
//
// node embed_wasm.mjs GLUE.js MODULE.wasm FACTORY OUTPUT.js
import { readFileSync, writeFileSync } from "node:fs";

const [gluePath, wasmPath, factory, output] = process.argv.slice(2);
if (!output || !/^[A-Za-z_$][\w$]*$/.test(factory)) {
  console.error("usage: node embed_wasm.mjs GLUE.js MODULE.wasm FACTORY OUTPUT.js");
  process.exit(2);
}
const glue = readFileSync(gluePath, "utf8");
const bytes = readFileSync(wasmPath);

const escapes = { 0x5c: "\\\\", 0x22: "\\\"", 0x0a: "\\n", 0x0d: "\\r" };
let literal = "";
for (const byte of bytes) literal += escapes[byte] ?? String.fromCharCode(byte);

writeFileSync(output, `${glue}
// The module's WebAssembly, one character a byte (see web/embed_wasm.mjs), given to each
// instance the factory makes.
(function () {
  "use strict";
  const text = "${literal}";
  const made = ${factory};
  const wasmBinary = () => {
    const binary = new Uint8Array(text.length);
    for (let index = 0; index < text.length; index += 1) binary[index] = text.charCodeAt(index);
    return binary;
  };
  const withBinary = (options = {}) => made({ ...options, wasmBinary: wasmBinary() });
  if (typeof module === "object" && module.exports) module.exports = withBinary;
  else globalThis.${factory} = withBinary;
})();
`, "utf8");
