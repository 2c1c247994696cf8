// The playground's modules under node: the README's scripts give the bytes and returns the
// programs give, each fatal call its real bytes and status, and each drawing is the very
// picture the native lab drew for the README.
//
// SITE names the built site, SOURCE_DIR the clone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

const require = createRequire(import.meta.url);
const site = process.env.SITE;
const source = process.env.SOURCE_DIR;
const programs = { ring: "ring_fifo_demo", chain: "chain_fifo_demo" };
const factories = {
  ring: require(join(site, "ring_fifo_module.js")),
  chain: require(join(site, "chain_fifo_module.js")),
};

const moduleCalls = require(join(site, "module_calls.js"));
const quiet = { print: () => {}, printErr: () => {} };
const drawing = {
  ring: await factories.ring({ ...quiet }),
  chain: await factories.chain({ ...quiet }),
};

// A run loaded, with the pictures of its last step, every step in its rows.
function draw(kind, text, fatal = null) {
  const loaded = moduleCalls.load(drawing[kind], text, fatal);
  if (!loaded.ok || loaded.fatalIndex >= 0 && !fatal) return loaded;
  return { ...loaded, ...moduleCalls.view(drawing[kind], loaded.steps.length, 0) };
}

// The fatal call made for real, in an instance of its own, as the page makes it.
async function makeFatalCall(kind, text) {
  const made = await moduleCalls.makeFatalCall(factories[kind], text);
  return { out: Buffer.from(made.out).toString(), err: Buffer.from(made.err).toString(),
    status: made.status };
}

function scenes(kind) {
  const folder = join(source, "docs", "scenes", programs[kind]);
  return readdirSync(folder).filter((name) => name.endsWith(".script")).sort()
    .map((name) => ({ name: name.replace(/\.script$/, ""), text: readFileSync(join(folder, name), "utf8") }));
}

test("the demonstration scripts write their programs' transcripts and return what they read", () => {
  for (const kind of ["ring", "chain"]) {
    const script = readFileSync(join(source, "docs", "scenes", programs[kind], "script.script"), "utf8");
    const result = draw(kind, script);
    assert.equal(result.ok, true, result.error);
    const transcript = readFileSync(join(source, programs[kind], "tests", "expected_transcript.txt"), "utf8");
    assert.equal(result.steps.map((step) => step.written).join(""), transcript, kind);
  }
  const ring = draw("ring", readFileSync(join(source, "docs/scenes/ring_fifo_demo/script.script"), "utf8"));
  assert.deepEqual(ring.steps.map((step) => step.returned),
    ["", "", "", "", "1", "1", "", "3", "2", "3", "4", "true"]);
  const chain = draw("chain", readFileSync(join(source, "docs/scenes/chain_fifo_demo/script.script"), "utf8"));
  assert.deepEqual(chain.steps.slice(-3, -1).map((step) => step.returned), ["40", "50"]);
  // main's return is the chain's last step: the destructor frees the two nodes still held.
  const end = chain.steps.at(-1);
  assert.deepEqual([end.call, end.end, end.written, end.changed],
    ["end of main", true, "", "2 nodes freed"]);
  // It is drawn only at its own step: the steps before it end with their own call.
  const rows = (number) => moduleCalls.view(drawing.chain, number, 0).rows;
  assert.ok(rows(chain.steps.length).includes(">end of main</text>"));
  assert.ok(!rows(chain.steps.length - 1).includes("end of main"));
  assert.equal(moduleCalls.view(drawing.chain, chain.steps.length + 1, 0).ok, false);
});

test("each fatal call writes its real notice and exits with status 1", async () => {
  const cases = [
    ["Queue queue(1)\nenqueue(1)\nenqueue(2)\n", "Overflow\nProgram Terminated\n"],
    ["Queue queue(3)\ndequeue()\n", "Underflow\nProgram Terminated\n"],
    ["Queue queue(2)\nenqueue(7)\ndequeue()\npeek()\n", "Underflow\nProgram Terminated\n"],
    ["Queue queue(0)\nenqueue(1)\n", "Overflow\nProgram Terminated\n"],
  ];
  for (const [script, notice] of cases) {
    const fatal = await makeFatalCall("ring", script);
    assert.deepEqual(fatal, { out: notice, err: "", status: 1 }, script);
    const result = draw("ring", script, fatal);
    assert.equal(result.ok, true, result.error);
    const last = result.steps[result.steps.length - 1];
    assert.equal(last.written, notice);
    assert.equal(last.fatal, 1);
  }
});

test("a fatal call drawn with a status of 0 is refused, not drawn as ending the process", () => {
  const result = draw("ring", "Queue queue(1)\nenqueue(1)\nenqueue(2)\n", { out: "", status: 0 });
  assert.equal(result.ok, false);
  assert.match(result.error, /returned and exited with status 0/);
});

test("every drawing of the README's scripts is byte for byte the native lab's picture", async () => {
  for (const kind of ["ring", "chain"]) {
    for (const scene of scenes(kind)) {
      let result = draw(kind, scene.text);
      assert.equal(result.ok, true, `${scene.name}: ${result.error}`);
      if (result.fatalIndex >= 0) {
        result = draw(kind, scene.text, await makeFatalCall(kind, scene.text));
      }
      const committed = readFileSync(join(source, "docs", "pictures", `${programs[kind]}-${scene.name}.svg`), "utf8");
      assert.equal(result.rows, committed, `${programs[kind]}-${scene.name}.svg`);
    }
  }
});

test("a capacity the real constructor refuses reports the exception it threw", () => {
  assert.deepEqual(draw("ring", "Queue queue(-1)\nenqueue(1)\n"), {
    ok: false,
    error: "ring_fifo_lab: script:1: Queue queue(-1) threw std::bad_array_new_length, as the real " +
      "constructor does; no call was made",
    errorLine: 1,
  });
});

test("a wrong line and a read of an empty chain's end give the labs' messages", () => {
  const wrong = draw("ring", "Queue queue(2)\n<img src=x onerror=alert(1)>\n");
  assert.equal(wrong.ok, false);
  assert.match(wrong.error, /^ring_fifo_lab: script:2:1: expected one of /);
  assert.equal(wrong.error.slice(wrong.error.indexOf(", found ")),
    ", found '<img src=x onerror=alert(1)>'\n    2 | <img src=x onerror=alert(1)>\n      | ^");
  const empty = draw("chain", "Queue queue\nqueue.front->data\n");
  assert.equal(empty.ok, false);
  assert.match(empty.error, /^chain_fifo_lab: script:2:7: queue\.front->data is not made: the chain is empty/);
});

test("calls added to a kept run give the very steps and pictures that loading the whole script gives", async () => {
  // Another instance of each module loads each whole script, beside the one that adds to
  // its kept run.
  const whole = { ring: await factories.ring({ ...quiet }), chain: await factories.chain({ ...quiet }) };
  const scriptOf = (lines) => lines.join("\n") + "\n";
  const lines = {
    ring: ["Queue queue(4)", "enqueue(1)", "enqueue(-2)", "dequeue()", "peek()", "size()",
      "isEmpty()", "isFull()", "queue.enqueue(3);", "std::cout << \"x\\n\";", "enqueue(9)"],
    chain: ["Queue queue", "enQueue(1)", "enQueue(-2)", "deQueue()", "queue.front->data",
      "queue.rear->data", "isEmpty()", "queue.enQueue(3);", "std::cout << \"x\\n\";"],
  };
  for (const kind of ["ring", "chain"]) {
    const [constructor, ...calls] = lines[kind];
    let kept = [constructor];
    // The kept steps, without main's return, which a chain's run gives as its last step and
    // which moves on past each call added.
    const called = (all) => all.filter((step) => !step.end);
    let steps = called(moduleCalls.load(drawing[kind], scriptOf(kept), null).steps);
    let seed = 7;
    let appended = 0;
    for (let round = 0; round < 120; ++round) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      const line = calls[seed % calls.length];
      const next = [...kept, line];
      const added = moduleCalls.append(drawing[kind], line + "\n");
      const loaded = moduleCalls.load(whole[kind], scriptOf(next), null);
      const runs = loaded.ok && loaded.fatalIndex < 0;
      if (added.ok) {
        ++appended;
        assert.equal(runs, true, `${kind}: ${line} was added, but the whole script does not run`);
        assert.deepEqual(added.steps, loaded.steps.slice(steps.length), `${kind}: ${line}`);
        for (const number of [loaded.steps.length, Math.max(1, loaded.steps.length - 5)]) {
          assert.deepEqual(moduleCalls.view(drawing[kind], number, 12),
            moduleCalls.view(whole[kind], number, 12), `${kind}: step ${number} after ${line}`);
        }
        kept = next;
        steps = called(loaded.steps);
        continue;
      }
      // Only a line that is not a plain call, or one that ends the process or is refused,
      // sends the page back to loading the whole script.
      assert.equal(added.reload, true);
      assert.ok(!runs || line.startsWith("std::cout"), `${kind}: ${line} runs, but was not added`);
      if (runs) kept = next;
      steps = called(moduleCalls.load(drawing[kind], scriptOf(kept), null).steps);
    }
    assert.ok(appended > 40, `${kind}: only ${appended} calls were added to the kept run`);
  }
});

test("each step of a kept run is asked about and judged as the step it is, and a wrong ask or step is refused", async () => {
  // The ring's state and slots at each step, and what each call writes and returns: the
  // answers a learner who knows the queue gives.
  const script = "Queue queue(2)\nenqueue(1)\nenqueue(2)\ndequeue()\npeek()\n";
  const fatal = await makeFatalCall("ring", script + "enqueue(3)\nenqueue(4)\n");
  assert.equal(draw("ring", script + "enqueue(3)\nenqueue(4)\n", fatal).ok, true);
  const right = [
    { state: "0 -1 0", slots: "- -", written: "", returned: "", ended: "no" },
    { state: "0 0 1", slots: "H -", written: "Inserting 1\\n", returned: "", ended: "no" },
    { state: "0 1 2", slots: "H H", written: "Inserting 2\\n", returned: "", ended: "no" },
    { state: "1 1 1", slots: "S H", written: "Removing 1\\n", returned: "1", ended: "no" },
    { state: "1 1 1", slots: "S H", written: "", returned: "2", ended: "no" },
    { state: "1 0 2", slots: "H H", written: "Inserting 3\\n", returned: "", ended: "no" },
    { state: "ended", slots: "ended", written: "Overflow\\nProgram Terminated\\n", returned: "never", ended: "yes 1" },
  ];
  for (const [index, answers] of right.entries()) {
    for (const [ask, answer] of Object.entries(answers)) {
      const asked = moduleCalls.question(drawing.ring, index + 1, ask);
      assert.equal(asked.ok, true, asked.error);
      assert.equal(typeof asked.question, "string");
      // No bytes and no value are answered "" and written "nothing".
      assert.deepEqual(moduleCalls.judge(drawing.ring, index + 1, ask, answer),
        { ok: true, readable: true, right: true, expected: answer === "" ? "nothing" : answer },
        `step ${index + 1}, ${ask}`);
    }
  }
  // A wrong answer gives the true one; an unreadable one only why, never the true answer.
  assert.deepEqual(moduleCalls.judge(drawing.ring, 3, "state", "0 1 1"),
    { ok: true, readable: true, right: false, expected: "0 1 2" });
  const unreadable = moduleCalls.judge(drawing.ring, 3, "state", "zero one two");
  assert.deepEqual(Object.keys(unreadable).sort(), ["message", "ok", "readable"]);
  assert.equal(unreadable.readable, false);
  assert.ok(unreadable.message.length > 0);
  for (const [number, ask] of [[0, "state"], [8, "state"], [1, "colour"], [1, "state,slots"], [1, ""]]) {
    const refused = moduleCalls.judge(drawing.ring, number, ask, "0 -1 0");
    assert.equal(refused.ok, false, `step ${number}, ${ask}`);
    assert.equal(moduleCalls.question(drawing.ring, number, ask).ok, false, `step ${number}, ${ask}`);
  }
  assert.match(moduleCalls.judge(drawing.ring, 1, "colour", "").error, /colour/);
  // The chain: its values, main's return as a step of its own, and no slots to ask about.
  const chain = draw("chain", "Queue queue\nenQueue(4)\nenQueue(5)\ndeQueue()\n");
  assert.equal(chain.steps.length, 5);
  for (const [number, values] of [[1, "empty"], [2, "4"], [3, "4 5"], [4, "5"], [5, "empty"]]) {
    assert.deepEqual(moduleCalls.judge(drawing.chain, number, "state", values),
      { ok: true, readable: true, right: true, expected: values }, `chain step ${number}`);
  }
  assert.equal(moduleCalls.judge(drawing.chain, 5, "ended", "no").right, true, "main's return ends no call");
  assert.equal(moduleCalls.judge(drawing.chain, 6, "state", "").ok, false);
  assert.equal(moduleCalls.question(drawing.chain, 2, "slots").ok, false);
  assert.equal(moduleCalls.judge(drawing.chain, 2, "slots", "H").ok, false);
});
