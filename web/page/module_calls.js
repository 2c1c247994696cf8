// How the page and its tests call a queue's module. Texts go through the module's heap with
// their lengths, never through its stack as ccall's strings do: a script of any length, and
// a NUL in one, reach the C++ whole, and the reader refuses what it must by line and column.
//
// Loaded by the page as a plain script (a page opened from file:// may load no module
// script), and by node's tests with require().
(function (exported) {
  "use strict";

  // Copies `text` into the module's heap in UTF-8, NUL-ended: { address, length }, which
  // the caller frees.
  function copyIn(module, text) {
    const bytes = new TextEncoder().encode(text);
    const address = module._malloc(bytes.length + 1);
    if (address === 0) {
      throw new Error(`the module has no room for a text of ${bytes.length} bytes`);
    }
    // Read after the allocation: a heap that grew is a new array.
    module.HEAPU8.set(bytes, address);
    module.HEAPU8[address + bytes.length] = 0;
    return { address, length: bytes.length };
  }

  // Calls `use(address, length)` with `text` in the module's heap for the call's length.
  function withText(module, text, use) {
    const { address, length } = copyIn(module, text);
    try {
      return use(address, length);
    } finally {
      module._free(address);
    }
  }

  // Loads the run of `text` into the module, replayed once on a fresh queue, and gives its
  // steps, or the lab's message; `fatal` is the outcome of the call that ends the process,
  // once it is made, and a run whose fatal call is not made yet is given without it and not
  // kept.
  exported.load = (module, text, fatal) =>
    withText(module, text, (script, scriptLength) =>
      withText(module, fatal ? fatal.out : "", (out, outLength) =>
        withText(module, fatal ? fatal.lines : "", (lines, linesLength) =>
          JSON.parse(module.UTF8ToString(module._fifo_load(script, scriptLength, out, outLength,
            fatal ? fatal.status : -1, lines, linesLength))))));

  // Runs `lines`, which follow the loaded run's, on its queue as it stands, and gives the new
  // steps; or { ok: false, reload: true }, with the run dropped, where they are anything but
  // plain calls that run: the page then loads the whole script.
  exported.append = (module, lines) =>
    withText(module, lines, (text, length) =>
      JSON.parse(module.UTF8ToString(module._fifo_append(text, length))));

  // The pictures of step `number` (from 1) of the loaded run: the last `lastRows` steps up
  // to it (0: every step), from step `rowsFrom`, and the ring's circle.
  exported.view = (module, number, lastRows) =>
    JSON.parse(module.UTF8ToString(module._fifo_view(number, lastRows)));

  // The step `number` (from 1) of the loaded run on stage: { ok, hasBefore, pair, after }, each
  // an array of pictures (the ring's circle, then its rows; the chain's nodes), `pair` the
  // states before and after the call together; with `before` true, { ok, hasBefore, before },
  // the state before alone, null for the constructor, which found no queue. Each gives
  // `narrow` too, that one state in one picture, its slots or nodes wrapped to lie within
  // `width` pixels (null for the constructor's state before).
  exported.stage = (module, number, before = false, width = 0) =>
    JSON.parse(module.UTF8ToString(module._fifo_stage(number, before ? 1 : 0, width)));

  // The question that `ask` ("state", as a link names it) puts before step `number` (from 1)
  // of the loaded run: { ok, question }, or { ok: false, error } for no such step or ask.
  exported.question = (module, number, ask) =>
    withText(module, ask, (name, nameLength) =>
      JSON.parse(module.UTF8ToString(module._fifo_question(number, name, nameLength))));

  // The verdict on `answer` to `ask` for step `number` of the loaded run: { ok, readable,
  // right, expected }; an answer that cannot be read gives { readable: false, message } and
  // not the true answer.
  exported.judge = (module, number, ask, answer) =>
    withText(module, ask, (name, nameLength) =>
      withText(module, answer, (text, textLength) =>
        JSON.parse(module.UTF8ToString(module._fifo_judge(number, name, nameLength, text, textLength)))));

  // Makes the script's fatal call for real, in a fresh instance made by `factory`, and
  // gives what it wrote to each descriptor, as bytes, its exit status, and the lines of
  // queue.cpp it ran, as the instance left them in its heap. A call that returns gives
  // status 0, which drawing refuses.
  exported.makeFatalCall = async (factory, text) => {
    const out = [];
    const err = [];
    let status = 0;
    const module = await factory({
      onWrite: (descriptor, bytes) => {
        const to = descriptor === 1 ? out : descriptor === 2 ? err : null;
        if (to) for (const byte of bytes) to.push(byte);
      },
      onExit: (code) => { status = code; },
      quit: (code, toThrow) => { throw toThrow; },
      print: () => {},
      printErr: () => {},
    });
    // Never freed: the instance ends in the call, and is dropped with its heap.
    const { address, length } = copyIn(module, text);
    const lines = module._fifo_fatal_lines();
    try {
      module._fifo_make_fatal_call(address, length);
    } catch (error) {
      if (!(error && error.name === "ExitStatus")) throw error;
    }
    return { out: new Uint8Array(out), err: new Uint8Array(err), status,
      lines: module.UTF8ToString(lines) };
  };
})(typeof module === "object" && module.exports ? module.exports : (globalThis.moduleCalls = {}));
