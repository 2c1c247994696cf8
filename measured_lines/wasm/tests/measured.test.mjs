// The lines of queue.cpp that each branch of each member runs, measured by the programs'
// instrumented queues built as the playground's modules are, under node. Each case names its
// lines by the statements they hold in the queue.cpp that was compiled, found when the test
// runs, so no line number is written here; and every case is run again on a copy of queue.cpp
// with one blank line before its first, whose lines must all be one further down.
//
// A line counts when instructions on it ran: a function's opening line (its prologue), each
// statement run, and the condition of each if tested. A line that holds a closing brace
// alone never counts, as in the native builds, whatever code the compiler places there.
//
// MODULES names the folder of the built test programs, SOURCE_DIR the clone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join } from "node:path";

const require = createRequire(import.meta.url);
const modules = process.env.MODULES;
const sourceDir = process.env.SOURCE_DIR;

const programs = { ring: "ring_fifo_demo", chain: "chain_fifo_demo" };

// A fresh instance of a test program; `variant` is "" or "_shifted".
async function instance(program, variant) {
  const name = `measured_${program}_calls${variant}`;
  const factory = require(join(modules, `${name}.js`));
  const made = { status: null, out: "" };
  made.module = await factory({
    wasmBinary: readFileSync(join(modules, `${name}.wasm`)),
    print: (text) => { made.out += `${text}\n`; },
    printErr: () => {},
    onExit: (code) => { made.status = code; },
    quit: (code, toThrow) => { throw toThrow; },
  });
  return made;
}

// Makes one call, named as its row of the program's table of calls names it (or "make" and
// "drop"), and gives its report; a call that ends the process
// gives the report read after the exit, with its status.
function call(made, program, [member, argument]) {
  const name = `_${program}_${member}`;
  const exported = made.module[name];
  if (typeof exported !== "function") throw new Error(`no ${name} in the ${program} program`);
  try {
    const report = JSON.parse(made.module.UTF8ToString(exported(argument ?? 0)));
    return { ...report, exited: null };
  } catch (error) {
    if (!(error && error.name === "ExitStatus")) throw error;
    const report = JSON.parse(made.module.UTF8ToString(made.module._measured_report()));
    return { ...report, exited: made.status };
  }
}

// The line that a path of texts leads to: the one line holding the first, then the first line
// after that holding each next one (so ["rear->link = node;", "rear = node;"] is the line
// after the link).
function lineOf(source, path) {
  const lines = source.split("\n");
  const holding = lines.flatMap((text, index) => (text.includes(path[0]) ? [index] : []));
  assert.equal(holding.length, 1, `${JSON.stringify(path[0])} is on ${holding.length} lines`);
  let at = holding[0];
  for (const text of path.slice(1)) {
    const next = lines.findIndex((line, index) => index > at && line.includes(text));
    assert.ok(next >= 0, `no ${JSON.stringify(text)} after ${JSON.stringify(path)}`);
    at = next;
  }
  return at + 1;
}

const linesOf = (source, paths) =>
  [...new Set(paths.map((path) => lineOf(source, typeof path === "string" ? [path] : path)))]
    .sort((a, b) => a - b);

// The ring's helpers, as each branch reaches them.
const isFull = ["bool Queue::isFull() {", "int Queue::size() {"];
const isEmpty = ["bool Queue::isEmpty() {", "int Queue::size() {"];
const endRun = ["[[noreturn]] void endRun(", "std::cout << notice;", "std::exit(1);"];
const allocate = ["int* allocateSlots(int count) {", "if (count < 0 ||"];

// Each case: the calls that set the queue up, the call measured, and the statements of the
// lines it runs. `exits` is the status of a call that ends the process.
const cases = [
  { program: "ring", name: "the constructor allocates its slots", before: [],
    call: ["make", 3],
    ran: ["Queue::Queue(int slotCount)", ...allocate, "return new int[static_cast"] },
  { program: "ring", name: "the constructor refuses a negative capacity by throwing", before: [],
    call: ["make", -1],
    ran: ["Queue::Queue(int slotCount)", ...allocate, "throw std::bad_array_new_length();"] },
  { program: "ring", name: "the destructor releases the array", before: [["make", 2]],
    call: ["drop"], ran: ["Queue::~Queue()"] },
  { program: "ring", name: "enqueue on a queue with room adds at the rear",
    before: [["make", 2], ["enqueue", 1]], call: ["enqueue", 2],
    ran: ["void Queue::enqueue(int value) {", "if (isFull()) {", ...isFull,
      'std::cout << "Inserting "', "rear = (rear + 1) % capacity;", "arr[rear] = value;",
      "++itemCount;"] },
  { program: "ring", name: "enqueue on a full queue ends the run with the overflow notice",
    before: [["make", 1], ["enqueue", 1]], call: ["enqueue", 2], exits: 1,
    ran: ["void Queue::enqueue(int value) {", "if (isFull()) {", ...isFull,
      "endRun(overflowNotice);", ...endRun] },
  { program: "ring", name: "dequeue on a queue holding values removes the front",
    before: [["make", 2], ["enqueue", 7]], call: ["dequeue"], returns: 7,
    ran: ["int Queue::dequeue() {", ["int Queue::dequeue() {", "if (isEmpty()) {"], ...isEmpty,
      "const int value = arr[front];", 'std::cout << "Removing "',
      "front = (front + 1) % capacity;", "--itemCount;", "return value;"] },
  { program: "ring", name: "dequeue on an empty queue ends the run with the underflow notice",
    before: [["make", 2]], call: ["dequeue"], exits: 1,
    ran: ["int Queue::dequeue() {", ["int Queue::dequeue() {", "if (isEmpty()) {"], ...isEmpty,
      ["int Queue::dequeue() {", "endRun(underflowNotice);"], ...endRun] },
  { program: "ring", name: "peek on a queue holding values reads the front",
    before: [["make", 2], ["enqueue", 4]], call: ["peek"], returns: 4,
    ran: ["int Queue::peek() {", ["int Queue::peek() {", "if (isEmpty()) {"], ...isEmpty,
      "return arr[front];"] },
  { program: "ring", name: "peek on an empty queue ends the run with the underflow notice",
    before: [["make", 2]], call: ["peek"], exits: 1,
    ran: ["int Queue::peek() {", ["int Queue::peek() {", "if (isEmpty()) {"], ...isEmpty,
      ["int Queue::peek() {", "endRun(underflowNotice);"], ...endRun] },
  { program: "ring", name: "size reads the count", before: [["make", 2], ["enqueue", 1]],
    call: ["size"], returns: 1, ran: ["int Queue::size() {"] },
  { program: "ring", name: "isEmpty asks size", before: [["make", 2]], call: ["isEmpty"],
    returns: 1, ran: isEmpty },
  { program: "ring", name: "isFull asks size", before: [["make", 1], ["enqueue", 1]],
    call: ["isFull"], returns: 1, ran: isFull },

  { program: "chain", name: "the default constructor runs nothing of queue.cpp", before: [],
    call: ["make"], ran: [] },
  { program: "chain", name: "enQueue on an empty chain makes the node both ends",
    before: [["make"]], call: ["enQueue", 5],
    ran: ["void Queue::enQueue(int value) {", "auto* node = new QNode(value);",
      "QNode::QNode(int value)", "if (rear == nullptr) {", "front = node;",
      ["front = node;", "rear = node;"], ["front = node;", "return;"]] },
  { program: "chain", name: "enQueue on a non-empty chain links the node after the rear",
    before: [["make"], ["enQueue", 5]], call: ["enQueue", 6],
    ran: ["void Queue::enQueue(int value) {", "auto* node = new QNode(value);",
      "QNode::QNode(int value)", "if (rear == nullptr) {", "rear->link = node;",
      ["rear->link = node;", "rear = node;"]] },
  { program: "chain", name: "deQueue on an empty chain does nothing", before: [["make"]],
    call: ["deQueue"],
    ran: ["void Queue::deQueue() {", ["void Queue::deQueue() {", "if (front == nullptr) {"],
      ["void Queue::deQueue() {", "return;"]] },
  { program: "chain", name: "deQueue on its last node clears both ends",
    before: [["make"], ["enQueue", 5]], call: ["deQueue"], removes: 5,
    ran: ["void Queue::deQueue() {", ["void Queue::deQueue() {", "if (front == nullptr) {"],
      "const QNode* removed = front;", "front = front->link;",
      ["front = front->link;", "if (front == nullptr) {"], "rear = nullptr;", "delete removed;"] },
  { program: "chain", name: "deQueue on a longer chain leaves the rear",
    before: [["make"], ["enQueue", 5], ["enQueue", 6]], call: ["deQueue"], removes: 5,
    ran: ["void Queue::deQueue() {", ["void Queue::deQueue() {", "if (front == nullptr) {"],
      "const QNode* removed = front;", "front = front->link;",
      ["front = front->link;", "if (front == nullptr) {"], "delete removed;"] },
  { program: "chain", name: "front->data reads the oldest node, in queue.hpp: no line of queue.cpp",
    before: [["make"], ["enQueue", 5], ["enQueue", 6]], call: ["front"], returns: 5, ran: [] },
  { program: "chain", name: "rear->data reads the newest node, in queue.hpp: no line of queue.cpp",
    before: [["make"], ["enQueue", 5], ["enQueue", 6]], call: ["rear"], returns: 6, ran: [] },
  { program: "chain", name: "the destructor of an empty chain tests its loop once",
    before: [["make"]], call: ["drop"],
    ran: ["Queue::~Queue() {", "while (front != nullptr) {"] },
  { program: "chain", name: "the destructor dequeues every node",
    before: [["make"], ["enQueue", 1], ["enQueue", 2]], call: ["drop"],
    ran: ["Queue::~Queue() {", "while (front != nullptr) {", ["while (front", "deQueue();"], "void Queue::deQueue() {",
      ["void Queue::deQueue() {", "if (front == nullptr) {"], "const QNode* removed = front;",
      "front = front->link;", ["front = front->link;", "if (front == nullptr) {"],
      "rear = nullptr;", "delete removed;"] },
];

// Runs a case in a fresh instance: what the measured call gave, and the source it measured.
async function run(kase, variant) {
  const made = await instance(kase.program, variant);
  for (const step of kase.before) {
    const report = call(made, kase.program, step);
    assert.equal(report.exited, null, `${kase.name}: ${JSON.stringify(step)} ended the run`);
  }
  // What deQueue removes is the front the chain held: read through the table's own read.
  const front = kase.removes === undefined ? undefined : call(made, kase.program, ["front"]).returned;
  const report = call(made, kase.program, kase.call);
  return { report, front, source: made.module.UTF8ToString(made.module._measured_source()) };
}

for (const kase of cases) {
  test(`${kase.program}: ${kase.name}`, async () => {
    const plain = await run(kase, "");
    const shifted = await run(kase, "_shifted");
    for (const { report, front, source } of [plain, shifted]) {
      assert.equal(report.measures, true, report.whyNot);
      assert.equal(report.whyNot, "");
      assert.equal(report.exited, kase.exits ?? null, "the call's exit status");
      if (kase.returns !== undefined) assert.equal(report.returned, kase.returns);
      if (kase.removes !== undefined) assert.equal(front, kase.removes, "the front it removed");
      assert.deepEqual(report.lines, linesOf(source, kase.ran));
    }
    assert.deepEqual(shifted.report.lines, plain.report.lines.map((line) => line + 1),
      "a blank line before the first moves every measured line down one");
  });
}

test("every row of each program's table of calls has a case of its own", async () => {
  for (const program of Object.keys(programs)) {
    const made = await instance(program, "");
    const rows = made.module.UTF8ToString(made.module._measured_calls()).split("\n").filter(Boolean);
    assert.ok(rows.length > 0, `${program}: no rows`);
    for (const row of rows) {
      assert.ok(cases.some((kase) => kase.program === program && kase.call[0] === row),
        `${program}: the table's ${row} has no case here: add one that names the lines it runs`);
    }
  }
});

// The allowlist names the members by their mangled names, which a const member spells
// _ZNK5Queue...: a ring whose size() is const must still be measured.
test("a const member's lines are measured", async () => {
  const made = await instance("ring", "_const");
  call(made, "ring", ["make", 2]);
  call(made, "ring", ["enqueue", 1]);
  const report = call(made, "ring", ["size"]);
  const source = made.module.UTF8ToString(made.module._measured_source());
  assert.equal(report.measures, true, report.whyNot);
  assert.equal(report.returned, 1);
  assert.deepEqual(report.lines, linesOf(source, ["int Queue::size() const {"]));
});

test("each program's source is its queue.cpp, and the copy's one blank line longer", async () => {
  for (const program of ["ring", "chain"]) {
    const file = readFileSync(join(sourceDir, programs[program], "queue.cpp"), "utf8");
    for (const [variant, expected] of [["", file], ["_shifted", `\n${file}`]]) {
      const made = await instance(program, variant);
      assert.equal(made.module.UTF8ToString(made.module._measured_source()), expected);
    }
  }
});

test("a fatal call's lines are its own, read after the exit", async () => {
  const made = await instance("ring", "");
  call(made, "ring", ["make", 1]);
  call(made, "ring", ["enqueue", 1]);
  const report = call(made, "ring", ["enqueue", 2]);
  assert.equal(report.exited, 1);
  assert.equal(made.out, "Inserting 1\nOverflow\nProgram Terminated\n");
  const source = made.module.UTF8ToString(made.module._measured_source());
  assert.equal(source, readFileSync(join(sourceDir, "ring_fifo_demo", "queue.cpp"), "utf8"));
  // Read once more: the exit left the measurement as the call left it.
  const again = JSON.parse(made.module.UTF8ToString(made.module._measured_report()));
  assert.deepEqual(again.lines, report.lines);
  assert.ok(report.lines.includes(lineOf(source, ["endRun(overflowNotice);"])));
});

test("a program that drops members it never calls refuses to measure, and says why", async () => {
  const factory = require(join(modules, "measured_ring_size_only.js"));
  const module = await factory({
    wasmBinary: readFileSync(join(modules, "measured_ring_size_only.wasm")),
    print: () => {}, printErr: () => {},
  });
  const report = JSON.parse(module.UTF8ToString(module._ring_size()));
  assert.equal(report.measures, false);
  assert.match(report.whyNot, /^this program holds \d+ of the \d+ blocks of queue\.cpp that the table knows/);
  assert.deepEqual(report.lines, []);
  assert.equal(report.returned, 0);
  assert.equal(module.UTF8ToString(module._measured_source()), "");
});
