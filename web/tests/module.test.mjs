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

function draw(kind, text, count = -1, fatal = null) {
  return moduleCalls.draw(drawing[kind], text, count, fatal, 0);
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
  assert.deepEqual(chain.steps.slice(-2).map((step) => step.returned), ["40", "50"]);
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
    const result = draw("ring", script, -1, fatal);
    assert.equal(result.ok, true, result.error);
    const last = result.steps[result.steps.length - 1];
    assert.equal(last.written, notice);
    assert.equal(last.fatal, 1);
  }
});

test("a fatal call drawn with a status of 0 is refused, not drawn as ending the process", () => {
  const result = draw("ring", "Queue queue(1)\nenqueue(1)\nenqueue(2)\n", -1, { out: "", status: 0 });
  assert.equal(result.ok, false);
  assert.match(result.error, /returned and exited with status 0/);
});

test("every drawing of the README's scripts is byte for byte the native lab's picture", async () => {
  for (const kind of ["ring", "chain"]) {
    for (const scene of scenes(kind)) {
      let result = draw(kind, scene.text);
      assert.equal(result.ok, true, `${scene.name}: ${result.error}`);
      if (result.fatalIndex >= 0) {
        result = draw(kind, scene.text, -1, await makeFatalCall(kind, scene.text));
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
