// The playground in a real headless Chromium, opened from disk as a learner opens it:
// clicks and typed lines, an overflow and "Start again", stepping back, a wrong line, the
// chain's empty-end refusal, runs held in links, and the ways a run could be lost: wrong and
// hostile links, failed changes, calls made while stepped back, Undo, clicks made during a
// fatal call. Every test fails on an error or a warning in the console.
//
// SITE names the built site, CHROMIUM the browser to drive.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "./chromium.mjs";

const pageUrl = pathToFileURL(join(process.env.SITE, "index.html")).href;
let browser;

before(async () => { browser = await launchChromium(); });

after(async () => { await browser?.close(); });

// Opens the page, optionally with a fragment and in a window of `viewport`'s size, and waits
// for its first picture.
async function open(fragment = "", viewport = null) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") {
      problems.push(`console ${message.type()}: ${message.text().slice(0, 200)}`);
    }
  });
  page.on("dialog", async (dialog) => { problems.push(`dialog: ${dialog.message()}`); await dialog.dismiss(); });
  page.on("request", (request) => {
    if (!request.url().startsWith("file:") && !request.url().startsWith("blob:") &&
        !request.url().startsWith("data:")) problems.push(`request to ${request.url()}`);
  });
  await page.goto(pageUrl + fragment);
  await page.waitForSelector("body[data-ready=true]");
  await settled(page);
  return { page, problems };
}

// Waits until the page has made every change asked of it.
const settled = (page) => page.waitForSelector("body:not([data-busy])");

async function press(page, selector) {
  await page.click(selector);
  await settled(page);
}

const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
// What the stage shows: each of its pictures' names, as a reader without them hears them.
const stageLabels = (page) => page.$$eval("#stage-pictures svg", (all) => all.map((svg) => svg.getAttribute("aria-label")));
const stepCount = async (page) => Number(await text(page, "#step-count"));

async function type(page, line) {
  await page.click("#line");
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
  await settled(page);
}

async function clickCall(page, label) {
  const buttons = await page.$$("#buttons button");
  for (const button of buttons) {
    if ((await button.evaluate((node) => node.textContent)) === label) {
      await button.click();
      await settled(page);
      return;
    }
  }
  throw new Error(`no button ${label}`);
}

// Clicks the call buttons `labels` in one go, as a hurried hand does, before the page has
// made the first call; then waits for them all.
async function clickCallsAtOnce(page, labels) {
  await page.evaluate((wanted) => {
    const buttons = [...document.querySelectorAll("#buttons button")];
    for (const label of wanted) buttons.find((button) => button.textContent === label).click();
  }, labels);
  await settled(page);
}

const ringLink = (script) => "#ring=" + encodeURIComponent(script);
const hashOf = (page) => page.evaluate(() => decodeURIComponent(location.hash));
const valueOf = (page, selector) => page.$eval(selector, (node) => node.value);

test("clicks and typed lines run on the real ring, and the link keeps the run", async () => {
  const { page, problems } = await open();
  await page.$eval("#value", (input) => { input.value = "-7"; });
  await clickCall(page, "enqueue(V)");
  await type(page, "queue.enqueue(8);");
  await clickCall(page, "peek()");
  assert.equal(await stepCount(page), 4);
  assert.equal(await text(page, "#call"), "peek()");
  assert.equal(await text(page, "#written"), "nothing");
  assert.equal(await text(page, "#returned"), "-7");
  assert.equal(await text(page, "#transcript"), "Inserting -7\nInserting 8\n");
  assert.equal(await text(page, "#member-name"), "peek, in ring_fifo_demo/queue.cpp");
  assert.match(await text(page, "#member-source"), /^int Queue::peek\(\) \{/);
  const hash = await page.evaluate(() => location.hash);
  assert.equal(decodeURIComponent(hash), "#ring=Queue queue(5)\nenqueue(-7)\nqueue.enqueue(8);\npeek()");
  assert.deepEqual(problems, []);
  await page.close();
});

test("an overflow shows the real notice and status, stops the run, and Start again begins anew", async () => {
  const { page, problems } = await open();
  await page.$eval("#capacity", (input) => { input.value = "1"; input.dispatchEvent(new Event("change")); });
  await settled(page);
  await type(page, "enqueue(1)");
  await type(page, "enqueue(2)");
  assert.equal(await text(page, "#written"), "\"Overflow\\nProgram Terminated\\n\"");
  assert.equal(await text(page, "#returned"), "never: exit status 1");
  assert.match(await text(page, "#message"), /exit status 1/);
  assert.equal(await page.$eval("#run", (button) => button.disabled), true);
  await press(page, "#start");
  assert.equal(await stepCount(page), 1);
  assert.equal(await page.$eval("#run", (button) => button.disabled), false);
  assert.equal(await text(page, "#message"), "");
  assert.deepEqual(problems, []);
  await page.close();
});

test("stepping back replays the earlier steps", async () => {
  const { page } = await open("#ring=" + encodeURIComponent("Queue queue(2)\nenqueue(1)\nenqueue(2)\ndequeue()"));
  assert.equal(await stepCount(page), 4);
  await press(page, "#back");
  await press(page, "#back");
  assert.equal(await text(page, "#step-number"), "2");
  assert.equal(await text(page, "#call"), "enqueue(1)");
  assert.equal(await text(page, "#transcript"), "Inserting 1\n");
  await press(page, "#forward");
  assert.equal(await text(page, "#call"), "enqueue(2)");
  await page.close();
});

test("a wrong line gets the lab's message and runs nothing", async () => {
  const { page } = await open();
  await type(page, "enqeue(1)");
  // The position and what was found, exactly; the list of calls is held by the labs' own
  // tests, so that a call added to the table changes one test.
  const message = await text(page, "#message");
  assert.match(message, /^Line 1, column 1: expected one of /, "the line as the learner typed it");
  assert.equal(message.slice(message.indexOf(", found ")), ", found 'enqeue(1)'\n" +
    "    1 | enqeue(1)\n      | ^\n    Did you mean enqueue(V)? Names in C++ are case-sensitive.");
  assert.equal(await stepCount(page), 1);
  // Messages as the page's own, for a learner who never ran the labs: no program's name, no
  // terminal, and the quote of the line in monospace, its caret under the column it names.
  const said = [
    ["queue->enqueue(1)", "Line 1, column 6: expected '.' after queue, found '->enqueue(1)'\n" +
      "    1 | queue->enqueue(1)\n      |      ^\n" +
      "    queue is a Queue, not a pointer to one: its members are called with a dot, as in queue.enqueue(V).", 6],
    ["enqueue(1)\nenqueue(2) + 1", "Line 2, column 12: expected ';' or the end of the line, found '+ 1'\n" +
      "    2 | enqueue(2) + 1\n      |            ^", 12],
  ];
  for (const [typed, wanted, column] of said) {
    await page.$eval("#line", (line, value) => { line.value = value; }, typed);
    await press(page, "#run");
    assert.equal(await text(page, "#message"), wanted, typed);
    // The caret's x is the x of the column's character in the line above it.
    const quote = await page.$eval("#message pre.quoted", (pre, at) => {
      const [line, caret] = pre.textContent.split("\n");
      const x = (offset) => {
        const range = document.createRange();
        range.setStart(pre.firstChild, offset);
        range.setEnd(pre.firstChild, offset + 1);
        return range.getBoundingClientRect().left;
      };
      return { font: getComputedStyle(pre).fontFamily, columnX: x(line.indexOf("| ") + 2 + at - 1),
        caretX: x(line.length + 1 + caret.indexOf("^")) };
    }, column);
    assert.match(quote.font, /Mono/, typed);
    assert.ok(Math.abs(quote.caretX - quote.columnX) < 0.5, `${typed}: the caret at ${quote.caretX}, the column at ${quote.columnX}`);
    assert.equal(await stepCount(page), 1, typed);
  }
  await page.close();
});

test("reading an end of an empty chain is refused with the lab's explanation", async () => {
  const { page } = await open();
  await press(page, "input[name=kind][value=chain]");
  assert.equal(await page.$eval("#line", (line) => line.placeholder), "enQueue(7)");
  await clickCall(page, "queue.front->data");
  assert.match(await text(page, "#message"), /^Line 1, column 7: queue\.front->data is not made: the chain is empty, so queue\.front is null/);
  assert.equal(await stepCount(page), 2, "the constructor, and main's return");
  await page.close();
});

test("the page fits windows from 320 px to 1920 px, with the step controls on one line, and works from the keyboard", async () => {
  const { page } = await open("#ring=" + encodeURIComponent("Queue queue(12)\nenqueue(-2147483648)"));
  for (const [width, height] of [[320, 800], [360, 800], [420, 800], [1920, 1080]]) {
    await page.setViewport({ width, height });
    const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(scrollWidth <= width, `${scrollWidth} px of page in a ${width} px window`);
    // The step controls share one line, and the member's source wraps rather than hides.
    const boxes = await page.$$eval(".step-row > *", (nodes) =>
      nodes.map((node) => { const box = node.getBoundingClientRect(); return [box.top, box.bottom]; }));
    const lowestTop = Math.max(...boxes.map(([top]) => top));
    const highestBottom = Math.min(...boxes.map(([, bottom]) => bottom));
    assert.ok(lowestTop < highestBottom, `the step controls do not share one line at ${width} px`);
    const source = await page.$eval("#member-source", (pre) => pre.scrollWidth <= pre.clientWidth);
    assert.equal(source, true, `the member's source is cut off at ${width} px`);
  }
  await page.focus("#line");
  await page.keyboard.type("size()");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.equal(await text(page, "#returned"), "1");
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");  // back from the line to the last call button
  await page.keyboard.up("Shift");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.equal(await text(page, "#call"), "isFull()");
  await page.close();
});

test("a link made by an earlier page, written here as it was made, still opens the same run", async () => {
  // The address as the page wrote it: "#ring=" or "#chain=", then the lines, joined by
  // newlines, through encodeURIComponent. It must open the same run after any change.
  const { page, problems } = await open("#ring=Queue%20queue(3)%0Aenqueue(-7)%0Aqueue.enqueue(8)%3B%0Adequeue()%0Apeek()");
  assert.equal(await stepCount(page), 5);
  assert.equal(await text(page, "#transcript"), "Inserting -7\nInserting 8\nRemoving -7\n");
  assert.equal(await text(page, "#returned"), "8");
  assert.equal(await valueOf(page, "#capacity"), "3");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a #ring= link and a #chain= link replay their scripts to the last step", async () => {
  const ring = await open("#ring=" + encodeURIComponent("Queue queue(3)\nenqueue(4)\nenqueue(5)\nsize()"));
  assert.equal(await stepCount(ring.page), 4);
  assert.equal(await text(ring.page, "#returned"), "2");
  await ring.page.close();
  const chain = await open("#chain=" + encodeURIComponent("Queue queue\nenQueue(40)\nenQueue(50)\nqueue.rear->data"));
  assert.equal(await stepCount(chain.page), 5, "the chain's run ends with main's return");
  assert.equal(await text(chain.page, "#step-number"), "4", "the last call is on view");
  assert.equal(await text(chain.page, "#returned"), "50");
  assert.deepEqual((await stageLabels(chain.page)).map((label) => label.slice(0, label.indexOf(","))),
    ["the chain's nodes"], "the chain has no circle");
  await chain.page.close();
});

test("a link with a wrong line runs the lines before it, and keeps every line in the box and the address", async () => {
  const hostile = "Queue queue(3)\nenqueue(1)\n<img src=x onerror=alert(1)><script>alert(2)</script>\nenqueue(2)";
  const { page, problems } = await open(ringLink(hostile));
  const message = await text(page, "#message");
  assert.match(message, /^Line 3, column 1: expected one of /);
  assert.equal(message.slice(message.indexOf(", found ")),
    ", found '<img src=x onerror=alert(1)><script>aler…'\n" +
    "    3 | <img src=x onerror=alert(1)><script>alert(2)</script>\n      | ^\n" +
    "The lines before it ran; it and the lines after it are in the box.");
  assert.equal(await stepCount(page), 2, "the two lines before the wrong one ran");
  assert.equal(await valueOf(page, "#line"), "<img src=x onerror=alert(1)><script>alert(2)</script>\nenqueue(2)");
  assert.equal(await hashOf(page), "#ring=" + hostile, "the address keeps the whole link");
  assert.equal(await page.$$eval("img", (images) => images.length), 1, "no image but the page's own");
  assert.equal(await page.$$eval("script", (scripts) => scripts.length), 6, "no script but the page's own");
  // Mended in the box, the rest runs after what ran, and the address takes the run.
  await page.$eval("#line", (line) => { line.value = "enqueue(5)\nenqueue(2)"; });
  await press(page, "#run");
  assert.equal(await stepCount(page), 4);
  assert.equal(await hashOf(page), "#ring=Queue queue(3)\nenqueue(1)\nenqueue(5)\nenqueue(2)");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a link whose queue cannot be drawn, or whose capacity follows a comment, leaves a page that works", async () => {
  const { page, problems } = await open(ringLink("Queue queue(99)\nenqueue(1)"));
  assert.match(await text(page, "#message"), /^Line 1: .*\nNothing of the link ran; its lines are in the box\.$/s);
  assert.equal(await valueOf(page, "#line"), "Queue queue(99)\nenqueue(1)");
  assert.equal(await hashOf(page), "#ring=Queue queue(99)\nenqueue(1)");
  await clickCall(page, "enqueue(V)");
  assert.equal(await stepCount(page), 2, "the buttons work on a queue the page can draw");
  assert.equal(await text(page, "#transcript"), "Inserting 1\n");
  const titled = await open(ringLink("// A title\nQueue queue(3)\nenqueue(1)"));
  assert.equal(await valueOf(titled.page, "#capacity"), "3");
  assert.deepEqual([...problems, ...titled.problems], []);
  await titled.page.close();
  await page.close();
});

test("a change that fails leaves the queue, its buttons and an ended run as they were", async () => {
  const { page, problems } = await open();
  await press(page, "input[name=kind][value=chain]");
  await page.$eval("#capacity", (input) => { input.value = "99"; });
  await press(page, "input[name=kind][value=ring]");
  assert.match(await text(page, "#message"), /^Line 1: /);
  assert.equal(await page.$eval("input[name=kind][value=chain]", (radio) => radio.checked), true);
  await clickCall(page, "enQueue(V)");
  assert.equal(await text(page, "#call"), "enQueue(1)", "the chain's buttons call the chain");
  assert.equal(await stepCount(page), 3);
  // An ended run stays ended when Start again fails.
  const ended = await open(ringLink("Queue queue(1)\nenqueue(1)\nenqueue(2)"));
  assert.equal(await text(ended.page, "#returned"), "never: exit status 1");
  await ended.page.$eval("#capacity", (input) => { input.value = "99"; });
  await press(ended.page, "#start");
  assert.match(await text(ended.page, "#message"), /^Line 1: /);
  await type(ended.page, "dequeue()");
  assert.equal(await stepCount(ended.page), 3, "nothing runs after the call that ended the process");
  assert.match(await text(ended.page, "#message"), /^The process has ended/);
  assert.deepEqual([...problems, ...ended.problems], []);
  await ended.page.close();
  await page.close();
});

test("a call made while stepped back replaces the steps after the one on view, and Undo takes it back", async () => {
  const script = "Queue queue(3)\nenqueue(1)\nenqueue(2)\nenqueue(3)";
  const { page, problems } = await open(ringLink(script));
  await press(page, "#back");
  await press(page, "#back");
  await clickCall(page, "dequeue()");
  assert.equal(await stepCount(page), 3, "the steps after the one on view went");
  assert.equal(await text(page, "#transcript"), "Inserting 1\nRemoving 1\n");
  assert.equal(await hashOf(page), "#ring=Queue queue(3)\nenqueue(1)\ndequeue()");
  assert.equal(await text(page, "#message"), "The call went after step 2 and replaced steps 3 to 4 of 4: Undo brings them back.");
  await press(page, "#undo");
  assert.equal(await text(page, "#message"), "Undo took away step 3 and brought back steps 3 to 4.");
  assert.equal(await stepCount(page), 4);
  assert.equal(await text(page, "#transcript"), "Inserting 1\nInserting 2\nInserting 3\n");
  assert.equal(await hashOf(page), "#ring=" + script);
  assert.equal(await page.$eval("#undo", (button) => button.disabled), true, "nothing before the link");
  // One step back, a call replaces the last step alone; a call at the end replaces none,
  // and its Undo takes it away.
  await press(page, "#back");
  await clickCall(page, "size()");
  assert.equal(await text(page, "#message"), "The call went after step 3 and replaced step 4 of 4: Undo brings them back.");
  await press(page, "#forward");
  await clickCall(page, "isEmpty()");
  assert.equal(await text(page, "#message"), "");
  await press(page, "#undo");
  assert.equal(await text(page, "#message"), "Undo took away step 5.");
  await press(page, "input[name=kind][value=chain]");
  await press(page, "#undo");
  assert.equal(await text(page, "#message"), "Undo went back to the ring's run, at its step 4.");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a value outside int is refused with the reader's message, and clicks made in a hurry all count", async () => {
  const { page, problems } = await open();
  await page.$eval("#value", (input) => { input.value = "3000000000"; });
  await clickCall(page, "enqueue(V)");
  assert.match(await text(page, "#message"), /^Line 1, column 9: expected a value from -2147483648 to 2147483647, found '3000000000'/);
  assert.equal(await stepCount(page), 1);
  await page.$eval("#value", (input) => { input.value = "4"; });
  await clickCallsAtOnce(page, ["enqueue(V)", "size()", "isEmpty()"]);
  assert.equal(await stepCount(page), 4, "each click made its call, in order");
  assert.equal(await text(page, "#call"), "isEmpty()");
  // Clicks made while the overflow's call runs in an instance of its own wait for it, and
  // then find the run ended: none of them replaces the run with one that never overflowed.
  const full = await open(ringLink("Queue queue(1)\nenqueue(1)"));
  await clickCallsAtOnce(full.page, ["enqueue(V)", "size()", "isEmpty()"]);
  assert.equal(await stepCount(full.page), 3);
  assert.equal(await text(full.page, "#returned"), "never: exit status 1");
  assert.match(await text(full.page, "#message"), /^The process has ended/);
  assert.equal(await hashOf(full.page), "#ring=Queue queue(1)\nenqueue(1)\nenqueue(1)");
  assert.deepEqual([...problems, ...full.problems], []);
  await full.page.close();
  await page.close();
});

test("a NUL, a bad encoding and a script too long for the page each get a message and lose nothing", async () => {
  const nul = await open("#ring=" + encodeURIComponent("Queue queue(3)\nenqueue(1)\nenq") + "%00" + encodeURIComponent("ueue(2)"));
  assert.match(await text(nul.page, "#message"), /^Line 3, column 4: expected text in UTF-8 without control characters, found the byte \\x00\n/);
  assert.equal(await stepCount(nul.page), 2);
  await nul.page.close();
  for (const bad of ["%", "%E0%A4%A", "%ZZ"]) {
    const { page } = await open("#ring=" + bad);
    assert.match(await text(page, "#message"), /^The link's script is not validly encoded/, bad);
    assert.equal(await valueOf(page, "#line"), bad);
    assert.equal(await page.evaluate(() => location.hash), "#ring=" + bad);
    await clickCall(page, "size()");
    assert.equal(await stepCount(page), 2, "the page works");
    await page.close();
  }
  const long = "Queue queue(3)\n" + "size()\n".repeat(190000);
  const { page, problems } = await open(ringLink(long));
  assert.match(await text(page, "#message"), /^The script is 1,330,015 bytes; the page runs scripts of up to 1,048,576 bytes\./);
  assert.equal(await stepCount(page), 1, "the page works");
  assert.deepEqual([...nul.problems, ...problems], []);
  await page.close();
});

test("a script near the page's limit runs through the module's heap, and its rows say which steps they are", async () => {
  const { page, problems } = await open(ringLink("Queue queue(3)\n" + "size()\n".repeat(20000)));
  assert.equal(await text(page, "#message"), "");
  assert.equal(await stepCount(page), 20001);
  assert.equal(await text(page, "#rows-caption"), "steps 19990 to 20001 of 20001: the last 12 to this one");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a title of half a megabyte is fitted to the picture", async () => {
  const { page, problems } = await open(ringLink(`// ${"x".repeat(500000)}\nQueue queue(3)\nenqueue(1)`));
  assert.equal(await stepCount(page), 2);
  const width = await page.$eval("#rows", (image) => image.naturalWidth);
  assert.ok(width < 2000, `the rows picture is ${width} px wide`);
  assert.deepEqual(problems, []);
  await page.close();
});

test("a fragment changed after the page opened opens its own run", async () => {
  const { page, problems } = await open();
  await page.evaluate(() => { location.hash = "#chain=" + encodeURIComponent("Queue queue\nenQueue(7)"); });
  await page.waitForFunction(() => document.querySelector("#step-count").textContent === "3");
  await settled(page);
  assert.equal(await text(page, "#call"), "enQueue(7)");
  assert.equal(await page.$eval("input[name=kind][value=chain]", (radio) => radio.checked), true);
  assert.deepEqual(problems, []);
  await page.close();
});

// Serves the site from 127.0.0.1, holding a queue's module (the ring's unless `held` names
// another) back until `release` is called, as a slow network does.
async function serveHoldingTheModule({ missing = "", held: heldName = "ring_fifo_module.js" } = {}) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const requested = [];
  const server = createServer(async (request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://localhost").pathname.slice(1)) || "index.html";
    requested.push(name);
    if (name === heldName) await held;
    if (name === missing) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(process.env.SITE, name));
      const type = name.endsWith(".html") ? "text/html; charset=utf-8" : name.endsWith(".css") ? "text/css"
        : "text/javascript; charset=utf-8";
      response.writeHead(200, { "Content-Type": type }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, release, requested,
    close: () => server.close() };
}

test("the first pictures show before the module is ready, and nothing moves when it takes over", async () => {
  for (const fragment of ["", ringLink("Queue queue(3)\nenqueue(1)"), "#chain=" + encodeURIComponent("Queue queue\nenQueue(4)")]) {
    // The module of the queue the page opens with, the one it waits for.
    const site = await serveHoldingTheModule({
      held: fragment.startsWith("#chain=") ? "chain_fifo_module.js" : "ring_fifo_module.js" });
    const page = await browser.newPage();
    try {
      await checkFirstPaint(site, page, fragment);
    } finally {
      site.release();
      await page.close();
      site.close();
    }
  }
});

// What "the first pictures show before the module is ready" checks of one page.
async function checkFirstPaint(site, page, fragment) {
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") problems.push(message.text());
  });
  // Every layout shift, from the first paint on.
  await page.evaluateOnNewDocument(() => {
    window.shifts = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!entry.hadRecentInput) {
          window.shifts.push(`${entry.value}: ${entry.sources.map((source) => source.node?.id || source.node?.nodeName).join(", ")}`);
        }
      }
    }).observe({ type: "layout-shift", buffered: true });
  });
  await page.setViewport({ width: 1400, height: 900 });
  // The page cannot finish loading while its module is held: its scripts are deferred.
  const opened = page.goto(site.url + fragment);
  await page.waitForFunction(() => document.querySelector("#download") !== null &&
    document.getElementById("rows").complete);
  const boxes = () => page.$$eval("#buttons, #steps, #stage-pictures, .frame, #member-source, #download",
    (nodes) => nodes.map((node) => JSON.stringify(node.getBoundingClientRect())));
  const before = await boxes();
  const first = await page.$eval("#rows", (image) => ({ drawn: image.complete && image.naturalWidth > 0,
    shown: getComputedStyle(image).visibility === "visible" }));
  assert.equal(first.drawn, true, `${fragment}: the page was written with its first picture`);
  assert.equal(first.shown, fragment === "", `${fragment}: a link's page hides the default run's picture`);
  site.release();
  await opened;
  await page.waitForSelector("body[data-ready=true]");
  await settled(page);
  assert.deepEqual(await boxes(), before, `${fragment}: the page's parts stay where they were`);
  assert.deepEqual(await page.evaluate(() => window.shifts), [], `${fragment}: no layout shift`);
  assert.equal(await page.$eval("#rows", (image) => getComputedStyle(image).visibility), "visible");
  assert.equal(await page.$eval("#rows", (image) => image.width === image.naturalWidth &&
    image.height === image.naturalHeight), true, `${fragment}: the picture is drawn at its own size`);
  const chain = fragment.startsWith("#chain=");
  assert.equal((await stageLabels(page)).some((label) => label.startsWith("the ring's circle")), !chain,
    `${fragment}: the circle shows for the ring alone`);
  assert.equal(site.requested.includes("chain_fifo_module.js"), chain,
    `${fragment}: the chain's module loads only when the chain is shown`);
  assert.equal(site.requested.includes("ring_fifo_module.js"), !chain,
    `${fragment}: the ring's module loads only when the ring is shown`);
  assert.deepEqual(problems, []);
}

test("links that end inside a statement, or hold blank lines, or nothing, are read as the lab reads them", async () => {
  const neverClosed = "Queue queue(5)\nif (queue.isEmpty()) {\n" + "queue.isFull();\n".repeat(10000);
  const started = Date.now();
  const unclosed = await open(ringLink(neverClosed));
  assert.ok(Date.now() - started < 8000, `the link took ${Date.now() - started} ms`);
  assert.equal(await stepCount(unclosed.page), 1, "the constructor, before the if that never closes");
  assert.match(await valueOf(unclosed.page, "#line"), /^if \(queue\.isEmpty\(\)\) \{\nqueue\.isFull\(\);/);
  await unclosed.page.close();
  const blank = await open(ringLink("Queue queue(3)\n\n\nenqueue(4)\nbogus()\npeek()"));
  assert.match(await text(blank.page, "#message"), /^Line 5, column 1: /, "the line the lab names");
  assert.equal(await stepCount(blank.page), 2);
  await blank.page.close();
  const empty = await open();
  await empty.page.$eval("#line", (line) => { line.value = "enqueue(3)"; });
  await empty.page.evaluate(() => { location.hash = "#chain="; });
  await empty.page.waitForFunction(() => document.getElementById("message").textContent !== "");
  await settled(empty.page);
  assert.equal(await text(empty.page, "#message"), "The link holds no script after #chain=: nothing of it ran.");
  assert.equal(await valueOf(empty.page, "#line"), "enqueue(3)", "what the learner typed stays");
  await empty.page.evaluate(() => { location.hash = "#chain=Queue%20queue%0AenQueue(5)"; });
  await empty.page.waitForFunction(() => document.getElementById("call").textContent === "enQueue(5)");
  await settled(empty.page);
  assert.equal(await valueOf(empty.page, "#line"), "enqueue(3)", "a link that runs whole leaves the box");
  assert.deepEqual([...unclosed.problems, ...blank.problems, ...empty.problems], []);
  await empty.page.close();
});

test("a call inside a statement stepped back into, a pasted script, and bytes that would act on the screen", async () => {
  const { page, problems } = await open(ringLink("Queue queue(3)\nif (queue.isEmpty()) {\n  queue.enqueue(1);\n  queue.enqueue(2);\n}\nqueue.peek();"));
  await press(page, "#back");
  await press(page, "#back");
  await clickCall(page, "size()");
  assert.match(await text(page, "#message"), /^Step 3 is inside a statement that goes on past it \(line 3\)/);
  assert.equal(await stepCount(page), 5, "the run stays");
  await page.$eval("#line", (line) => { line.value = "// Pasted\nQueue queue(2)\nenqueue(1)\nstd::cout << \"\\x1b[2J\\a\" << std::endl;"; });
  await press(page, "#run");
  assert.equal(await stepCount(page), 2, "a whole script replaces the run");
  assert.equal(await valueOf(page, "#capacity"), "2");
  assert.equal(await text(page, "#transcript"), "Inserting 1\n\\x1b[2J\\x07\n");
  assert.deepEqual(problems, []);
  await page.close();
});

test("changes asked for while another runs keep what they asked, and an ended run takes calls when stepped back", async () => {
  const { page, problems } = await open(ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)"));
  await page.evaluate(() => {
    [...document.querySelectorAll("#buttons button")].find((button) => button.textContent === "enqueue(V)").click();
    const step = document.getElementById("step");
    step.value = "1";
    step.dispatchEvent(new Event("input"));
  });
  await settled(page);
  assert.equal(await stepCount(page), 4);
  assert.equal(await text(page, "#step-number"), "1", "the step the slider was moved to");
  await press(page, "#forward");
  assert.equal(await page.$eval("#buttons button", (button) => button.disabled), false,
    "a call may go before the fatal one");
  await clickCall(page, "dequeue()");
  assert.equal(await text(page, "#transcript"), "Inserting 1\nRemoving 1\n");
  await page.evaluate(() => {
    [...document.querySelectorAll("#buttons button")].find((button) => button.textContent === "size()").click();
    location.hash = "#ring=Queue%20queue(4)%0Aenqueue(9)";
  });
  await page.waitForFunction(() => document.getElementById("transcript").textContent === "Inserting 9\n");
  await settled(page);
  assert.equal(await hashOf(page), "#ring=Queue queue(4)\nenqueue(9)", "the link that came during a change opened");
  // Start again by the capacity and then by the button makes one change to undo, not two.
  await page.$eval("#capacity", (input) => { input.value = "3"; input.dispatchEvent(new Event("change")); });
  await press(page, "#start");
  await press(page, "#undo");
  assert.equal(await text(page, "#transcript"), "Inserting 9\n");
  // The keyboard keeps its place when the button it pressed is disabled: checked once the
  // step it asked for is on view and the browser has had the frames and tasks in which it
  // takes the focus from a disabled control, so that the check looks neither before the step
  // nor before the browser.
  const afterFrames = () => page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
  await page.focus("#back");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("step-number").textContent === "1");
  await settled(page);
  await afterFrames();
  assert.equal(await page.evaluate(() => document.activeElement.id), "step");
  // And where the browser takes the focus from a disabled button before the page looks: a
  // call button disabled under the keyboard, and the style brought up to date.
  await page.evaluate(() => {
    const button = [...document.querySelectorAll("#buttons button")].find((found) => found.textContent === "size()");
    button.focus();
    button.disabled = true;
    return document.body.offsetHeight;
  });
  await afterFrames();
  assert.equal(await page.evaluate(() => document.activeElement.id), "step", "the browser's blur hands the keyboard on");
  await page.evaluate(() => { [...document.querySelectorAll("#buttons button")].forEach((button) => { button.disabled = false; }); });
  assert.deepEqual(problems, []);
  await page.close();
});

test("a module that does not load is said, the queue stays, and choosing it again tries again", async () => {
  const site = await serveHoldingTheModule({ missing: "chain_fifo_module.js" });
  site.release();
  const page = await browser.newPage();
  try {
    await page.goto(site.url);
    await page.waitForSelector("body[data-ready=true]");
    for (let attempt = 1; attempt <= 2; ++attempt) {
      await press(page, "input[name=kind][value=chain]");
      assert.match(await text(page, "#message"), /^The page failed: the chain's module \(chain_fifo_module\.js\) did not load/);
      assert.equal(await page.$eval("input[name=kind][value=ring]", (radio) => radio.checked), true);
      assert.equal(site.requested.filter((name) => name === "chain_fifo_module.js").length, attempt);
    }
    await clickCall(page, "size()");
    assert.equal(await stepCount(page), 2, "the ring goes on");
  } finally {
    await page.close();
    site.close();
  }
});

test("each step says why, aloud, and marks the lines of queue.cpp that its call ran", async () => {
  const { page, problems } = await open(ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\nenqueue(3)"));
  const marked = () => page.$$eval("#member-source mark", (marks) => marks.map((mark) => mark.textContent.trim()));
  assert.equal(await page.$eval("#why", (why) => why.getAttribute("aria-live")), "polite");
  // The call that ended the process, measured in the instance that made it.
  assert.match(await text(page, "#why"), /^isFull\(\) is true, as itemCount 2 equals capacity 2/);
  assert.ok((await marked()).includes("endRun(overflowNotice);"), "the overflow's own line");
  assert.ok(!(await marked()).includes("rear = (rear + 1) % capacity;"), "not the lines after it");
  // endRun, above the member in the file, with its number, and the member shown to its end.
  assert.ok((await marked()).some((line) => /^\d+ +std::exit\(1\);$/.test(line)), (await marked()).join(" | "));
  assert.match(await text(page, "#member-source"), /\+\+itemCount;\n\}\n/);
  await page.setViewport({ width: 1280, height: 800 });
  await press(page, "#back");
  assert.equal(await text(page, "#why"), "rear moves from 0 to 1: (0 + 1) % 2 is 1, and slot [1] takes 2");
  // Each picture says the step in words: the call, why, and the state after it.
  const words = "Step 3, enqueue(2): rear moves from 0 to 1: (0 + 1) % 2 is 1, and slot [1] takes 2. " +
    "front 0, rear 1, itemCount 2; slots 1, 2.";
  assert.equal(await page.$eval("#rows", (image) => image.alt), `The rows up to step 3. ${words}`);
  const labels = await stageLabels(page);
  assert.equal(labels[0], `the ring's circle, before and after step 3: ${words}`);
  assert.deepEqual(labels.slice(1), labels.length > 1 ? [`the ring's rows of slots, before and after step 3: ${words}`] : []);
  const ran = await marked();
  assert.ok(ran.includes("rear = (rear + 1) % capacity;"), ran.join(" | "));
  assert.ok(!ran.includes("endRun(overflowNotice);"), ran.join(" | "));
  // Lines it reached elsewhere in the file come after the member, with their numbers.
  assert.ok(ran.some((line) => /^\d+ +bool Queue::isFull\(\) \{ return size\(\) == capacity; \}$/.test(line)),
    ran.join(" | "));
  // At 320 px the longest sentences still fit their box: nothing is cut.
  await page.setViewport({ width: 320, height: 800 });
  for (let step = 1; step <= 4; step += 1) {
    await page.$eval("#step", (range, value) => {
      range.value = String(value);
      range.dispatchEvent(new Event("input", { bubbles: true }));
    }, step);
    await settled(page);
    assert.ok(await page.$eval("#why", (why) => why.scrollHeight <= why.clientHeight),
      `step ${step}: ${await text(page, "#why")}`);
  }
  // The chain's main's return shows the destructor, with the lines it ran marked.
  const chain = await open("#chain=" + encodeURIComponent("Queue queue\nenQueue(1)\nenQueue(2)"));
  await press(chain.page, "#forward");
  assert.equal(await text(chain.page, "#call"), "end of main");
  assert.equal(await text(chain.page, "#member-name"), "destructor, in chain_fifo_demo/queue.cpp");
  const freed = await chain.page.$$eval("#member-source mark", (marks) => marks.map((mark) => mark.textContent.trim()));
  assert.ok(freed.includes("while (front != nullptr) {") && freed.includes("deQueue();"), freed.join(" | "));
  assert.ok(freed.some((line) => /^\d+ +delete removed;$/.test(line)), freed.join(" | "));
  assert.deepEqual([...problems, ...chain.problems], []);
  await chain.page.close();
  await page.close();
});

// axe-core, pinned by web/package-lock.json, on the page as it stands: the WCAG 2.1 A and AA
// rules, each violation named with the parts of the page it found.
async function accessibilityViolations(page) {
  // Evaluated through the debugger, which the page's Content-Security-Policy does not govern.
  await page.evaluate(await readFile(join(process.env.SOURCE_DIR, "web", "node_modules", "axe-core", "axe.min.js"), "utf8"));
  return page.evaluate(async () => {
    const found = await globalThis.axe.run(document, {
      runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
    });
    return found.violations.map((rule) => `${rule.id}: ${rule.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  });
}

test("the page breaks no WCAG 2.1 A or AA rule that axe-core checks, in each of its views", async () => {
  const everyAsk = "&mode=predict&ask=state,slots,written,returned,ended";
  const views = [
    ["the first load", "", 1280],
    ["a ring run that ended the process", ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\nenqueue(3)"), 1280],
    ["the chain at main's return", "#chain=" + encodeURIComponent("Queue queue\nenQueue(1)"), 1280],
    ["a phone", ringLink("Queue queue(12)\nenqueue(-2147483648)\ndequeue()"), 320],
    ["predict, a question open with every ask", ringLink("Queue queue(3)\nenqueue(1)") + everyAsk, 1280],
    ["predict after a check, one answer wrong", ringLink("Queue queue(3)\nenqueue(1)") + everyAsk, 1280, async (page) => {
      await answerState(page, "0", "0", "0");
      for (let slot = 0; slot < 3; slot += 1) await answer(page, "slots", `slot-${slot}`, "-");
      await press(page, "#check");
    }],
    ["predict on a phone, after an unreadable answer", `#chain=${encodeURIComponent("Queue queue\nenQueue(1)")}&mode=predict`, 320,
      async (page) => {
        await answer(page, "state", "values", "one");
        await press(page, "#check");
      }],
    ["present", ringLink("Queue queue(3)\nenqueue(1)\ndequeue()") + "&mode=present", 1280],
    ["present on a phone", ringLink("Queue queue(3)\nenqueue(1)\ndequeue()") + "&mode=present", 320],
  ];
  for (const [name, fragment, width, act] of views) {
    const { page, problems } = await open(fragment);
    await page.setViewport({ width, height: 800 });
    if (act) await act(page);
    assert.deepEqual(await accessibilityViolations(page), [], name);
    // axe reads the page's stylesheet again, which the page's own policy refuses it: the one
    // console error that is the tool's, not the page's.
    const ours = problems.filter((problem) => !/^console error: Connecting to '[^']*playground\.css' violates/.test(problem));
    assert.deepEqual(ours, [], name);
    await page.close();
  }
});

test("left and right step, space plays to the last step, and a printout keeps the pictures and drops the controls", async () => {
  const { page, problems } = await open(ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\ndequeue()"));
  const number = () => text(page, "#step-number");
  const pressed = () => page.$eval("#play", (button) => button.getAttribute("aria-pressed"));
  await page.focus("#transcript");  // no control of its own: the page's keys
  await page.keyboard.press("ArrowLeft");
  await settled(page);
  assert.equal(await number(), "3");
  await page.keyboard.press("ArrowRight");
  await settled(page);
  assert.equal(await number(), "4");
  // In the box for a call, the arrows move in the text.
  await page.focus("#line");
  await page.keyboard.press("ArrowLeft");
  await settled(page);
  assert.equal(await number(), "4");
  // Space at the last step plays from the first, to the last, and stops there.
  await page.select("#speed", "250");
  await page.focus("#transcript");
  await page.keyboard.press(" ");
  await settled(page);
  assert.equal(await number(), "1");
  assert.equal(await pressed(), "true");
  await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false",
    { timeout: 10000 });
  assert.equal(await number(), "4");
  // Pause stops where the run is; a step by hand stops it too.
  await press(page, "#back");
  await press(page, "#back");
  await press(page, "#play");
  assert.equal(await pressed(), "true");
  await press(page, "#back");
  assert.equal(await pressed(), "false");
  const stoppedAt = await number();
  await new Promise((resolve) => setTimeout(resolve, 600));
  assert.equal(await number(), stoppedAt, "nothing plays after a step by hand");
  // On paper: the pictures and the step, none of the controls.
  await page.emulateMediaType("print");
  const visible = (selector) => page.$eval(selector, (element) => element.checkVisibility());
  for (const control of ["#play", "#buttons", "#step", "#start", "#line", "#download"]) {
    assert.equal(await visible(control), false, control);
  }
  for (const part of ["#stage-pictures svg", "#rows", "#call", "#why", "#member-source"]) {
    assert.equal(await visible(part), true, part);
  }
  for (const control of ["#copy-link", "#stage-downloads a"]) assert.equal(await visible(control), false, control);
  // The marks on the lines that ran are backgrounds, which paper drops unless told to keep.
  assert.deepEqual(await page.$$eval("#member-source mark", (marks) => [...new Set(marks.map((mark) =>
    `${getComputedStyle(mark).printColorAdjust} ${getComputedStyle(mark).backgroundColor}`))]), ["exact rgb(255, 255, 0)"]);
  // Each picture whole, the frames that scroll on a screen as large as what they hold: a run
  // of twelve rows is taller than the frame on a screen.
  const tall = await open(ringLink(`Queue queue(12)\n${"enqueue(7)\n".repeat(11)}`));
  await tall.page.emulateMediaType("print");
  assert.deepEqual(await tall.page.$$eval(".frame, #stage-pictures", (frames) =>
    frames.map((frame) => frame.scrollHeight <= frame.clientHeight && frame.scrollWidth <= frame.clientWidth)),
  [true, true]);
  assert.deepEqual(tall.problems, []);
  await tall.page.close();
  assert.deepEqual(problems, []);
  await page.close();
});

test("the step keys work from any focus but a field of text, a button just clicked included, and space presses a focused button", async () => {
  // [what has the focus, its selector, and how it got it; key; the step after, from step 9
  // of 9, where a click on Back leaves step 8]
  const cases = [
    ["Back, clicked", "#back", "click", "ArrowLeft", "7"],
    ["Back, clicked", "#back", "click", "PageUp", "7"],
    ["Forward, clicked at step 8", "#forward", "back-then-click", "ArrowLeft", "8"],
    ["the slider", "#step", "focus", "Home", "1"],
    ["the slider", "#step", "focus", "PageUp", "8"],
    ["a mode's radio button", "input[name=mode][value=explore]", "focus", "ArrowLeft", "8"],
    ["the transcript", "#transcript", "focus", "PageUp", "8"],
    ["the transcript", "#transcript", "focus", "Home", "1"],
    ["the box for a call", "#line", "focus", "ArrowLeft", "9"],
    ["the value", "#value", "focus", "Home", "9"],
    ["the speed", "#speed", "focus", "ArrowLeft", "9"],
  ];
  for (const [name, selector, how, key, wanted] of cases) {
    const { page, problems } = await open(ringLink(wrapScript));
    if (how === "back-then-click") await press(page, "#back");
    if (how === "focus") await page.focus(selector);
    else await press(page, selector);
    await page.keyboard.press(key);
    await settled(page);
    assert.equal(await text(page, "#step-number"), wanted, `${key} on ${name}`);
    assert.deepEqual(await checkedBoxes(page, "mode"), ["explore"], `${key} on ${name}: the mode stays`);
    assert.deepEqual(problems, [], name);
    await page.close();
  }
  // Space presses a focused button, and plays from anywhere else but a field of text.
  const { page, problems } = await open(ringLink(wrapScript));
  await page.focus("#back");
  await page.keyboard.press(" ");
  await settled(page);
  assert.equal(await text(page, "#step-number"), "8", "space pressed Back");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "false");
  await page.focus("#stage-pictures");
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "true", "space played");
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "false", "space paused");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a link's &step= opens its run at that step, a step it cannot show is said, and Copy link gives the link of the step on view", async () => {
  const cases = [
    ["&step=3", "3", ""],
    ["&step=9", "9", ""],
    ["&step=1", "1", ""],
    ["&step=10", "9", "The link's step 10 is past the run's last, 9: the run opens at its last call."],
    ["&step=0", "9", "The link's step \"0\" is not a step's number (1, 2, 3, …): the run opens at its last call."],
    ["&step=-2", "9", "The link's step \"-2\" is not a step's number (1, 2, 3, …): the run opens at its last call."],
    ["&step=3x", "9", "The link's step \"3x\" is not a step's number (1, 2, 3, …): the run opens at its last call."],
    ["&step=4&step=5", "4", "The link gives step= more than once: the first is kept."],
    ["&mode=present&step=2", "2", ""],
    ["&mode=predict&step=2", "0", "The link's step 2 is left out: predict starts from the first step."],
  ];
  for (const [parameters, wanted, message] of cases) {
    const { page, problems } = await open(ringLink(wrapScript) + parameters, { width: 1280, height: 800 });
    assert.equal(await text(page, "#step-number"), wanted, parameters);
    assert.equal(await text(page, "#message"), message, parameters);
    if (wanted !== "0") {
      const found = await stageAgainstModule(page);
      assert.ok(found.shown.length >= 1, parameters);
      assert.deepEqual(found.shown, found.pair.slice(0, found.shown.length), `${parameters}: the stage draws step ${wanted}`);
    }
    assert.equal(await page.evaluate(() => location.hash), ringLink(wrapScript) + parameters, `${parameters}: the address stays`);
    assert.deepEqual(problems, [], parameters);
    await page.close();
  }
  // Copy link, at step 7 of a run in present, gives a link that opens there.
  const { page, problems } = await open(ringLink(wrapScript) + "&mode=present", { width: 1280, height: 800 });
  await page.evaluate(() => {
    window.copied = [];
    navigator.clipboard.writeText = async (link) => { window.copied.push(link); };
  });
  await press(page, "#back");
  await press(page, "#back");
  await press(page, "#copy-link");
  const copied = await page.evaluate(() => window.copied);
  assert.deepEqual(copied, [`${pageUrl}${ringLink(wrapScript)}&mode=present&step=7`]);
  assert.equal(await text(page, "#copied"), "Copied the link to step 7.");
  // Where the browser will not copy, the address bar takes the link.
  await page.evaluate(() => { navigator.clipboard.writeText = async () => { throw new Error("denied"); }; });
  await press(page, "#back");
  await press(page, "#copy-link");
  assert.equal(await page.evaluate(() => location.hash), `${ringLink(wrapScript)}&mode=present&step=6`);
  assert.equal(await text(page, "#copied"), "The browser would not copy: the link to step 6 is in the address bar.");
  const again = await open(copied[0].slice(pageUrl.length), { width: 1280, height: 800 });
  assert.equal(await text(again.page, "#step-number"), "7");
  assert.deepEqual(await checkedBoxes(again.page, "mode"), ["present"]);
  assert.deepEqual([...problems, ...again.problems], []);
  await again.page.close();
  await page.close();
});

test("a link whose queue is misspelt is said, and its script waits in the box", async () => {
  for (const [fragment, script] of [
    [`#rnig=${encodeURIComponent(wrapScript)}`, wrapScript],
    [`#Ring=${encodeURIComponent("Queue queue(2)\nenqueue(1)")}&step=2`, "Queue queue(2)\nenqueue(1)"],
    ["#chian=%E0%A4%A", "%E0%A4%A"],
  ]) {
    const { page, problems } = await open(fragment);
    const name = /^#([^=]*)=/.exec(fragment)[1];
    assert.equal(await text(page, "#message"),
      `The link's queue "${name}" is not one of ring and chain: nothing of it ran. Its script is in the box.`, fragment);
    assert.equal(await valueOf(page, "#line"), script, fragment);
    assert.equal(await stepCount(page), 1, `${fragment}: the page's own first run`);
    assert.equal(await page.evaluate(() => location.hash), fragment, `${fragment}: the address stays as the link was`);
    assert.deepEqual(problems, [], fragment);
    await page.close();
  }
});

test("the transcript so far grows and shrinks by the step's own bytes, and what it showed before stays as it was", async () => {
  const { page, problems } = await open(ringLink(wrapScript));
  // `first`: whether the node of the first call's bytes, the transcript's second text (the
  // constructor's is the first), is the one marked, made before.
  const transcript = () => page.$eval("#transcript", (box) => {
    const texts = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    texts.nextNode();
    return { text: box.textContent, first: texts.nextNode()?.kept === true };
  });
  const mark = () => page.$eval("#transcript", (box) => {
    const texts = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    texts.nextNode();
    texts.nextNode().kept = true;
  });
  await mark();
  const all = "Inserting 1\nInserting 2\nInserting 3\nInserting 4\nInserting 5\nRemoving 1\nRemoving 2\nInserting 6\n";
  assert.deepEqual(await transcript(), { text: all, first: true });
  await press(page, "#back");
  assert.deepEqual(await transcript(), { text: all.slice(0, all.indexOf("Inserting 6")), first: true });
  await page.keyboard.press("Home");
  await settled(page);
  assert.deepEqual(await transcript(), { text: "", first: false });
  await page.keyboard.press("End");
  await settled(page);
  assert.deepEqual(await transcript(), { text: all, first: false });
  // A call added at the end keeps the run's steps, and their bytes.
  await mark();
  await clickCall(page, "dequeue()");
  assert.deepEqual(await transcript(), { text: `${all}Removing 3\n`, first: true });
  // Another run starts the transcript again: its own first steps, not the last run's.
  await page.evaluate((link) => { location.hash = link; }, ringLink("Queue queue(5)\nenqueue(7)"));
  await page.waitForFunction(() => document.getElementById("step-count").textContent === "2");
  await settled(page);
  assert.deepEqual(await transcript(), { text: "Inserting 7\n", first: false });
  await press(page, "#start");
  assert.deepEqual(await transcript(), { text: "", first: false });
  assert.deepEqual(problems, []);
  await page.close();
});

test("a long run's transcript reads as one text, a line after the line before, and a step back changes only its end", async () => {
  const lines = ["Queue queue(12)"];
  let written = "";
  for (let call = 0; call < 300; ++call) {
    lines.push(call % 4 < 2 ? `enqueue(${call})` : "dequeue()");
    written += call % 4 < 2 ? `Inserting ${call}\n` : `Removing ${call - 2}\n`;
  }
  const { page, problems } = await open(ringLink(lines.join("\n")));
  // The text, the gaps between the lines' tops as laid out, and whether the first call's node
  // is the one marked before.
  const shownText = () => page.$eval("#transcript", (box) => {
    const range = document.createRange();
    range.selectNodeContents(box);
    const tops = [...new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)))].sort((a, b) => a - b);
    const texts = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    texts.nextNode();
    return { text: box.textContent, lines: tops.length, gaps: [...new Set(tops.slice(1).map((top, index) => top - tops[index]))],
      first: texts.nextNode().kept === true };
  });
  const whole = await shownText();
  assert.equal(whole.text, written);
  assert.equal(whole.lines, 300);
  assert.equal(whole.gaps.length, 1, `the lines are ${whole.gaps.join(", ")} px apart`);
  await page.$eval("#transcript", (box) => {
    const texts = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    texts.nextNode();
    texts.nextNode().kept = true;
  });
  await press(page, "#back");
  await press(page, "#back");
  const back = await shownText();
  assert.deepEqual(back, { text: written.split("\n").slice(0, 298).join("\n") + "\n", lines: 298,
    gaps: whole.gaps, first: true });
  // Bytes that end no line, in any block, run on into the next step's as the program wrote them.
  const joined = await page.evaluate(() => {
    const steps = Array.from({ length: 200 }, (unused, index) => ({ written: index % 50 === 49 ? "|\n" : "x" }));
    run = { ...run, steps };
    showTranscript(steps.length);
    const range = document.createRange();
    range.selectNodeContents(page.transcript);
    return { text: page.transcript.textContent,
      lines: new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size };
  });
  assert.deepEqual(joined, { text: `${"x".repeat(49)}|\n`.repeat(4), lines: 4 });
  assert.deepEqual(problems, []);
  await page.close();
});

test("every picture on view has a link of its own that downloads it, as the module drew it", async () => {
  // [the link, the window, the pictures' files]
  const cases = [
    [ringLink(wrapScript), { width: 1280, height: 800 }, ["ring-circle-step-9-before-and-after.svg", "ring-slots-step-9-before-and-after.svg"]],
    [ringLink(wrapScript), { width: 390, height: 844 }, ["ring-circle-step-9-after.svg"]],
    [`#chain=${encodeURIComponent("Queue queue\nenQueue(1)")}`, { width: 1280, height: 800 }, ["chain-nodes-step-2-before-and-after.svg"]],
  ];
  for (const [link, viewport, files] of cases) {
    const { page, problems } = await open(link, viewport);
    const where = `${link.slice(0, 8)} at ${viewport.width}`;
    const found = await page.evaluate(() => {
      const number = Number(document.getElementById("step-number").textContent);
      const staged = moduleCalls.stage(drawing[document.querySelector("input[name=kind]:checked").value], number);
      return { links: [...document.querySelectorAll("#stage-downloads a")].map((a) => ({ file: a.download,
        svg: decodeURIComponent(a.href.slice(a.href.indexOf(",") + 1)) })), staged,
        history: { file: document.getElementById("download").download, svg: decodeURIComponent(document.getElementById("download").href.slice(document.getElementById("download").href.indexOf(",") + 1)),
          shown: decodeURIComponent(document.getElementById("rows").src.slice(document.getElementById("rows").src.indexOf(",") + 1)) } };
    });
    assert.deepEqual(found.links.map((a) => a.file), files, where);
    const drawn = files[0].includes("before-and-after") ? found.staged.pair : found.staged.after;
    assert.deepEqual(found.links.map((a) => a.svg), drawn.slice(0, files.length), where);
    assert.equal(found.history.file, "queue-steps.svg", where);
    assert.equal(found.history.svg, found.history.shown, `${where}: the steps picture's link is the picture shown`);
    assert.deepEqual(problems, [], where);
    await page.close();
  }
  // A window narrowed from a laptop's to a phone's shows one picture, and one link for it.
  {
    const { page, problems } = await open(ringLink(wrapScript), { width: 1280, height: 800 });
    assert.equal((await page.$$("#stage-downloads a")).length, 2);
    await page.setViewport({ width: 390, height: 844 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await settled(page);
    assert.deepEqual(await page.$$eval("#stage-downloads a", (all) => all.map((a) => a.download)), ["ring-circle-step-9-after.svg"]);
    assert.deepEqual(problems, []);
    await page.close();
  }
  // On a phone, the state before is one press away, and its own link downloads it.
  const { page, problems } = await open(ringLink(wrapScript), { width: 390, height: 844 });
  await press(page, "#stage-before");
  assert.equal(await page.$eval("#stage-before", (button) => button.getAttribute("aria-pressed")), "true");
  assert.deepEqual(await page.$$eval("#stage-downloads a", (all) => all.map((a) => a.download)), ["ring-circle-step-9-before.svg"]);
  assert.match((await stageLabels(page))[0], /^the ring's circle, before step 9: /);
  await press(page, "#back");
  assert.match((await stageLabels(page))[0], /^the ring's circle, after step 8: /, "each step shows the state after first");
  assert.deepEqual(problems, []);
  await page.close();
});

// Predict, present and the modes.

const predictLink = (script, asks) => `${ringLink(script)}&mode=predict&ask=${asks}`;
const shown = (page, selector) => page.$eval(selector, (node) => node.checkVisibility());
const checkedBoxes = (page, name) =>
  page.$$eval(`input[name=${name}]:checked`, (boxes) => boxes.map((box) => box.value));

// Puts `value` in the part `part` of the answer to `ask`: a text or a number typed, a slot's
// letter chosen, a box checked with true.
async function answer(page, ask, part, value) {
  const selector = `#answers fieldset[data-ask=${ask}] [data-part=${part}]`;
  const kind = await page.$eval(selector, (node) => (node instanceof HTMLSelectElement ? "select" : node.type));
  if (kind === "select") {
    await page.select(selector, value);
  } else if (kind === "checkbox") {
    if (await page.$eval(selector, (box) => box.checked) !== value) await page.click(selector);
  } else {
    await page.$eval(selector, (input) => { input.value = ""; });
    await page.type(selector, value);
  }
}

// The ring's state answered in its three numbers.
async function answerState(page, front, rear, itemCount) {
  await answer(page, "state", "front", front);
  await answer(page, "state", "rear", rear);
  await answer(page, "state", "itemCount", itemCount);
}

const verdicts = (page) => page.$$eval("#verdict li", (items) => items.map((item) => item.textContent));

// What the loaded module itself asks and judges of step `number`, for the page to match.
const moduleQuestion = (page, number, ask) => page.evaluate((n, a) =>
  moduleCalls.question(drawing[document.querySelector("input[name=kind]:checked").value], n, a), number, ask);
const moduleJudge = (page, number, ask, given) => page.evaluate((n, a, g) =>
  moduleCalls.judge(drawing[document.querySelector("input[name=kind]:checked").value], n, a, g), number, ask, given);

test("predict draws nothing before the first answer, judges right, wrong and unreadable answers, scores each step, and goes no further than the last step predicted", async () => {
  const { page, problems } = await open(predictLink("Queue queue(2)\nenqueue(1)\nenqueue(2)", "state,written"));
  assert.deepEqual(await checkedBoxes(page, "mode"), ["predict"]);
  assert.deepEqual(await checkedBoxes(page, "ask"), ["state", "written"]);
  // Nothing of the run before the constructor is predicted, and the frames say so.
  assert.equal(await text(page, "#step-number"), "0");
  assert.equal(await shown(page, "#rows"), false);
  assert.deepEqual(await stageLabels(page), []);
  assert.deepEqual(await page.$$eval(".frame-note, .stage-note", (notes) => notes.map((note) => note.checkVisibility())), [true, true]);
  for (const part of ["#call", "#written", "#returned", "#why", "#transcript", "#member-source"]) {
    assert.equal(await text(page, part), "", part);
  }
  assert.equal(await text(page, "#question-title"), "Step 1: Queue queue(2)");
  assert.deepEqual(await page.$$eval("#answers legend", (legends) => legends.map((legend) => legend.textContent)),
    [(await moduleQuestion(page, 1, "state")).question, (await moduleQuestion(page, 1, "written")).question]);
  assert.equal(await text(page, "#score"), "0 of 0 steps right");
  assert.equal(await page.$eval("#forward", (button) => button.disabled), true);
  await page.focus("#transcript");
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (button) => button.getAttribute("aria-pressed")), "false", "nothing to play");
  // A right answer shows the step.
  await answerState(page, "0", "-1", "0");
  await press(page, "#check");
  assert.deepEqual(await verdicts(page), ["✓ The state: right, \"0 -1 0\"", "✓ What it wrote: right, \"nothing\""]);
  assert.equal(await text(page, "#score"), "1 of 1 steps right");
  assert.equal(await text(page, "#step-number"), "1");
  assert.equal(await text(page, "#call"), "Queue queue(2)");
  assert.equal(await shown(page, "#rows"), true);
  // A wrong answer, checked by Enter in its box, shows the true one, and the step.
  assert.equal(await text(page, "#question-title"), "Step 2: enqueue(1)");
  await answerState(page, "0", "0", "0");
  await answer(page, "written", "text", "Inserting 1\\n");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.deepEqual(await verdicts(page), ["✗ The state: wrong. You said \"0 0 0\"; it is \"0 0 1\".",
    "✓ What it wrote: right, \"Inserting 1\\n\""]);
  assert.equal(await text(page, "#score"), "1 of 2 steps right");
  assert.equal(await text(page, "#transcript"), "Inserting 1\n");
  // Back and forth among the steps shown, and never past the last one.
  await press(page, "#back");
  assert.equal(await text(page, "#step-number"), "1");
  await press(page, "#forward");
  assert.equal(await text(page, "#step-number"), "2");
  assert.equal(await page.$eval("#forward", (button) => button.disabled), true);
  assert.equal(await page.$eval("#step", (range) => range.max), "2");
  await page.focus("#transcript");
  await page.keyboard.press("ArrowRight");
  await settled(page);
  assert.equal(await text(page, "#step-number"), "2");
  await page.keyboard.press(" ");  // Play goes no further either
  await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false",
    { timeout: 10000 });
  assert.equal(await text(page, "#step-number"), "2");
  // An answer that cannot be read is said, shows nothing, and scores nothing.
  await answer(page, "state", "front", "");
  await answer(page, "state", "rear", "1");
  await answer(page, "state", "itemCount", "2");
  await answer(page, "written", "text", "Inserting 2\\n");
  await press(page, "#check");
  const unread = await moduleJudge(page, 3, "state", " 1 2");
  assert.equal(unread.readable, false);
  assert.equal(await text(page, "#verdict"), `Step 3 is not checked yet: answer again.The state: ${unread.message}`);
  assert.ok(!(await text(page, "#verdict")).includes("0 1 2"), "the true answer stays hidden");
  assert.equal(await text(page, "#score"), "1 of 2 steps right");
  assert.equal(await text(page, "#step-number"), "2");
  assert.equal(await text(page, "#call"), "enqueue(1)");
  await answer(page, "state", "front", "0");
  await press(page, "#check");
  assert.equal(await text(page, "#score"), "2 of 3 steps right");
  assert.equal(await shown(page, "#question"), false);
  assert.equal(await text(page, "#predict-done"), "Every step is shown: add a call to predict what it does, or Start again.");
  // A call added is asked in turn; Start again starts the score again.
  await clickCall(page, "size()");
  assert.equal(await text(page, "#question-title"), "Step 4: size()");
  assert.equal(await text(page, "#step-number"), "3");
  assert.equal(await text(page, "#score"), "2 of 3 steps right");
  assert.equal(await page.evaluate(() => location.hash),
    `${ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\nsize()")}&mode=predict&ask=state,written`);
  await press(page, "#start");
  assert.equal(await text(page, "#score"), "0 of 0 steps right");
  assert.equal(await text(page, "#step-number"), "0");
  assert.equal(await text(page, "#question-title"), "Step 1: Queue queue(2)");
  assert.deepEqual(problems, []);
  await page.close();
});

test("predict's inputs give each ask's answer: a select a slot, a call that ends the process, what it returns, and the chain's values", async () => {
  const { page, problems } = await open(predictLink("Queue queue(1)\nenqueue(5)\nenqueue(6)", "state,slots,returned,ended"));
  const answers = [
    { front: "0", rear: "-1", count: "0", slot: "-", returned: "" },
    { front: "0", rear: "0", count: "1", slot: "H", returned: "" },
  ];
  for (const [index, step] of answers.entries()) {
    await answerState(page, step.front, step.rear, step.count);
    await answer(page, "slots", "slot-0", step.slot);
    await answer(page, "returned", "text", step.returned);
    if (index === 0) {
      await press(page, "#check");
    } else {
      // Enter checks from a select too, which submits no form by itself.
      await page.focus("[data-part=slot-0]");
      await page.keyboard.press("Enter");
      await settled(page);
    }
    assert.equal(await text(page, "#score"), `${index + 1} of ${index + 1} steps right`, await text(page, "#verdict"));
  }
  // The overflow: no state, no slots, never returns, ends with status 1.
  assert.equal(await page.$eval("[data-part=status]", (input) => input.disabled), true);
  await answer(page, "state", "ended", true);
  await answer(page, "slots", "ended", true);
  await answer(page, "returned", "text", "never");
  await answer(page, "ended", "ends", true);
  await answer(page, "ended", "status", "1");
  await press(page, "#check");
  assert.deepEqual(await verdicts(page), ["✓ The state: right, \"ended\"", "✓ The slots: right, \"ended\"",
    "✓ What it returned: right, \"never\"", "✓ Whether it ended the process: right, \"yes 1\""]);
  assert.equal(await text(page, "#score"), "3 of 3 steps right");
  assert.equal(await text(page, "#returned"), "never: exit status 1");
  // A call added to a run with steps still to predict says so alike of every run, so that
  // it gives no answer away, and runs nothing.
  const ends = await open(predictLink("Queue queue(1)\nenqueue(5)\nenqueue(6)", "state"));
  await clickCall(ends.page, "size()");
  assert.equal(await text(ends.page, "#message"), "Predict the steps left before adding calls to this run, or step back first.");
  assert.equal(await stepCount(ends.page), 3);
  assert.deepEqual(ends.problems, []);
  await ends.page.close();
  assert.match(await text(page, "#message"), /^The process ended at step 3/);
  // The chain asks no slots, and reads its values from one box.
  const chain = await open(`#chain=${encodeURIComponent("Queue queue\nenQueue(4)\nenQueue(5)")}&mode=predict`);
  assert.deepEqual(await checkedBoxes(chain.page, "ask"), ["state"]);
  assert.equal(await shown(chain.page, "#ask-slots"), false);
  for (const [index, values] of ["", "4", "4 5", ""].entries()) {
    await answer(chain.page, "state", "values", values);
    await press(chain.page, "#check");
    assert.equal(await text(chain.page, "#score"), `${index + 1} of ${index + 1} steps right`, values);
  }
  assert.equal(await text(chain.page, "#call"), "end of main");
  assert.deepEqual([...problems, ...chain.problems], []);
  await chain.page.close();
  await page.close();
});

test("a link's unknown parameter, mode or ask is named, and its run still opens with what is right", async () => {
  const script = "Queue queue(3)\nenqueue(1)";
  const cases = [
    { link: `${ringLink(script)}&mode=fast`, mode: "explore", asks: ["state"],
      message: "The link's mode \"fast\" is not one of explore, predict and present: the run opens in explore." },
    { link: `${ringLink(script)}&mode=predict&ask=state,colour,slots,state&zoom=2`, mode: "predict", asks: ["state", "slots"],
      message: "The link's ask \"colour\" is not one of state, slots, written, returned and ended: it was left out.\n" +
        "The link asks for state more than once: it is asked once.\n" +
        "The link's parameter \"zoom\" is not one the page reads (mode, ask, step): it was left out." },
    { link: `#chain=${encodeURIComponent("Queue queue\nenQueue(1)")}&mode=predict&ask=slots`, mode: "predict", asks: ["state"],
      message: "The link asks for slots, which only the ring has: it was left out.\nThe page asks for the state instead." },
    { link: `${ringLink(script)}&mode=present&mode=predict&ask=%E0%A4`, mode: "present", asks: ["state"],
      message: "The link gives mode= more than once: the first is kept.\nThe link's ask= is not validly encoded: it was left out." },
    { link: `${ringLink(script)}&mode=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E%1B[2J`, mode: "explore", asks: ["state"],
      message: "The link's mode \"<img src=x onerror=alert(1)>\\x1b[2J\" is not one of explore, predict and present: the run opens in explore." },
  ];
  for (const { link, mode, asks, message } of cases) {
    const { page, problems } = await open(link);
    assert.equal(await text(page, "#message"), message, link);
    assert.deepEqual(await checkedBoxes(page, "mode"), [mode], link);
    assert.deepEqual(await checkedBoxes(page, "ask"), asks, link);
    assert.equal(await stepCount(page), link.startsWith("#chain") ? 3 : 2, `${link}: the run opened`);
    assert.equal(await page.$$eval("img", (images) => images.length), 1, "no image but the page's own");
    assert.deepEqual(problems, [], link);
    await page.close();
  }
});

test("a link made before the modes opens in explore, and the page writes it back as it was", async () => {
  const link = "#ring=Queue%20queue(3)%0Aenqueue(-7)%0Aqueue.enqueue(8)%3B%0Adequeue()%0Apeek()";
  const { page, problems } = await open(link);
  assert.deepEqual(await checkedBoxes(page, "mode"), ["explore"]);
  assert.equal(await page.evaluate(() => location.hash), link);
  assert.equal(await shown(page, "#predict"), false);
  assert.equal(await text(page, "#message"), "");
  assert.deepEqual(problems, []);
  await page.close();
});

test("the mode control switches mode and the address keeps the mode and the asks through every change", async () => {
  const { page, problems } = await open();
  const hash = () => page.evaluate(() => location.hash);
  const base = ringLink("Queue queue(5)");
  await press(page, "input[name=mode][value=predict]");
  assert.equal(await hash(), `${base}&mode=predict&ask=state`);
  assert.equal(await text(page, "#step-number"), "0", "predict starts from the first step");
  await press(page, "#ask-slots input");
  assert.equal(await hash(), `${base}&mode=predict&ask=state,slots`);
  assert.deepEqual(await page.$$eval("#answers fieldset", (groups) => groups.map((group) => group.dataset.ask)), ["state", "slots"]);
  // With nothing checked, the state is asked.
  await press(page, "input[name=ask][value=state]");
  await press(page, "input[name=ask][value=slots]");
  assert.deepEqual(await checkedBoxes(page, "ask"), ["state"]);
  assert.equal(await hash(), `${base}&mode=predict&ask=state`);
  await press(page, "#ask-slots input");
  await answerState(page, "0", "-1", "0");
  for (let slot = 0; slot < 5; slot += 1) await answer(page, "slots", `slot-${slot}`, "-");
  await press(page, "#check");
  await clickCall(page, "enqueue(V)");
  assert.equal(await hash(), `${ringLink("Queue queue(5)\nenqueue(1)")}&mode=predict&ask=state,slots`);
  await press(page, "input[name=mode][value=present]");
  assert.equal(await hash(), `${ringLink("Queue queue(5)\nenqueue(1)")}&mode=present`);
  assert.equal(await page.$eval("#forward", (button) => button.disabled), false, "present shows every step");
  assert.equal(await page.$eval("#step", (range) => range.max), "2");
  // The address reopens the page as it was.
  const again = await open(await hash());
  assert.deepEqual(await checkedBoxes(again.page, "mode"), ["present"]);
  assert.equal(await stepCount(again.page), 2);
  assert.deepEqual(again.problems, []);
  await again.page.close();
  await page.bringToFront();
  await press(page, "input[name=mode][value=explore]");
  assert.equal(await hash(), ringLink("Queue queue(5)\nenqueue(1)"));
  assert.deepEqual(problems, []);
  await page.close();
});

// Where each part of the page lies in the window: { window, page, stage, pictures, slots,
// texts, parts }, each box as [left, top, right, bottom]; `slots` the boxes of every slot the
// stage draws (its rects but the legend's samples), `texts` the smallest text drawn on it in
// CSS pixels, `parts` the boxes of `selectors`.
const geometry = (page, selectors = []) => page.evaluate((wanted) => {
  const box = (node) => { const found = node.getBoundingClientRect(); return [found.left, found.top, found.right, found.bottom]; };
  const pictures = [...document.querySelectorAll("#stage-pictures svg")];
  const slots = pictures.flatMap((svg) => [...svg.querySelectorAll("rect")]
    .filter((rect) => !/legend/.test(rect.getAttribute("class") ?? "") && Number(rect.getAttribute("y")) > 60)
    .map(box));
  const texts = pictures.flatMap((svg) => [...svg.querySelectorAll("text")]
    .map((text) => text.getBoundingClientRect().height > 0
      ? parseFloat(getComputedStyle(text).fontSize) * svg.getBoundingClientRect().width / Number(svg.getAttribute("width"))
      : Infinity));
  const room = document.getElementById("stage-pictures");
  return { window: [0, 0, innerWidth, innerHeight], page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    stage: box(document.getElementById("stage")), pictures: pictures.map(box), slots, texts: Math.min(...texts),
    labels: pictures.flatMap((svg) => [...svg.querySelectorAll("text")].map((text) => [text.textContent, box(text)])),
    scrolls: [room.scrollWidth - room.clientWidth, room.scrollHeight - room.clientHeight],
    controls: [...document.querySelectorAll(".stage-row > :not([hidden]), #stage-downloads a")]
      .filter((node) => node.getClientRects().length > 0).map((node) => [node.textContent, box(node)]),
    parts: wanted.map((selector) => box(document.querySelector(selector))) };
}, selectors);

const inside = (inner, outer) => inner[0] >= outer[0] - 0.5 && inner[1] >= outer[1] - 0.5 &&
  inner[2] <= outer[2] + 0.5 && inner[3] <= outer[3] + 0.5;

// The wrap-around: enqueue 1 to 5, dequeue twice, enqueue 6, at step 9 of 9.
const wrapScript = "Queue queue(5)\nenqueue(1)\nenqueue(2)\nenqueue(3)\nenqueue(4)\nenqueue(5)\ndequeue()\ndequeue()\nenqueue(6)";

// The runs whose step on view is widest: twelve slots of the widest values, a chain of six
// nodes of them, and an overflow's exit; each with the fewest slots (rects) the stage must
// show whole.
const widest = (count, call) => Array.from({ length: count }, (_, index) => `${call}(${-2147483648 + index})`).join("\n");
const widestRuns = [
  ["a capacity-12 ring of the widest values", ringLink(`Queue queue(12)\n${widest(12, "enqueue")}`), 12],
  ["a chain of six nodes of the widest values", `#chain=${encodeURIComponent(`Queue queue\n${widest(6, "enQueue")}`)}`, 12],
  ["an overflow", ringLink("Queue queue(2)\nenqueue(1)\nenqueue(2)\nenqueue(3)"), 1],
];

test("the stage lies whole in the window at a phone's, a laptop's and a projector's size, in explore and present, in type of 12 px or more", async () => {
  const cases = [
    ["explore", "", [[390, 844], [1280, 800], [1920, 1080]]],
    ["present", "&mode=present", [[390, 844], [1280, 720], [1280, 800], [1920, 1080]]],
  ];
  const runs = [["the wrap-around", ringLink(wrapScript), 5], ...widestRuns];
  for (const [name, parameters, sizes] of cases) {
    for (const [[width, height], resized, [run, link, slots]] of sizes.flatMap((size) =>
      [[size, false, runs[0]], [size, true, runs[0]], ...widestRuns.map((widestRun) => [size, false, widestRun])])) {
      // Opened at its size, and opened at another and then resized: the stage lays itself
      // out again, once the window's change has reached the page.
      const { page, problems } = await open(link + parameters,
        resized ? { width: 800, height: 600 } : { width, height });
      if (resized) {
        await page.setViewport({ width, height });
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await settled(page);
      }
      const where = `${run}, ${name} at ${width}x${height}${resized ? ", resized" : ""}`;
      const found = await geometry(page, ["#call", "#why", "#member-source"]);
      assert.ok(inside(found.stage, found.window), `${where}: the stage ${found.stage} lies in the window`);
      assert.ok(found.pictures.length >= 1, `${where}: the stage draws the step`);
      for (const picture of found.pictures) assert.ok(inside(picture, found.stage), `${where}: picture ${picture} in the stage`);
      // Every slot, node or exit box, before and after where both show.
      assert.ok(found.slots.length >= slots, `${where}: ${found.slots.length} slots`);
      for (const slot of found.slots) assert.ok(inside(slot, found.stage), `${where}: slot ${slot} in the stage`);
      for (const [label, at] of found.labels) assert.ok(inside(at, found.stage), `${where}: "${label}" at ${at} in the stage`);
      // Whole in its box: the pictures never scroll, nor does any control under them reach out.
      assert.deepEqual(found.scrolls.map((by) => by <= 0), [true, true], `${where}: the pictures scroll by ${found.scrolls}`);
      for (const [control, at] of found.controls) assert.ok(inside(at, found.stage), `${where}: "${control}" at ${at} in the stage`);
      assert.ok(found.texts >= 12 - 0.01, `${where}: text of ${found.texts} px`);
      assert.ok(found.page[0] <= width, `${where}: ${found.page[0]} px across`);
      if (name === "present" && width >= 1280) {
        // One screen: the call, the Why and the lines that ran beside the stage, no page scroll.
        assert.ok(found.page[1] <= height, `${where}: ${found.page[1]} px of page`);
        for (const part of found.parts) assert.ok(inside(part, found.window), `${where}: ${part} in the window`);
      }
      assert.deepEqual(problems, [], where);
      await page.close();
    }
  }
  // On a phone, a link copied, or refused by the browser, is said in the row under the
  // pictures, which then holds a line or two more: every control and link in it still lies
  // whole in the stage, and the stage in the window.
  for (const [parameters, refused] of [["", false], ["&mode=present", false], ["", true], ["&mode=present", true]]) {
    const { page, problems } = await open(ringLink(wrapScript) + parameters, { width: 390, height: 844 });
    if (refused) await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error("refused")); });
    await press(page, "#copy-link");
    const where = `${parameters || "explore"} at 390x844, a link ${refused ? "the browser would not copy" : "copied"}`;
    assert.match(await text(page, "#copied"), refused ? /^The browser would not copy: the link to step 9/ : /^Copied the link to step 9/, where);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await settled(page);
    const found = await geometry(page);
    assert.ok(inside(found.stage, found.window), `${where}: the stage ${found.stage} lies in the window`);
    const controls = found.controls.map(([control]) => control);
    assert.ok(controls.includes("Download the ring's circle (SVG)"), `${where}: ${controls.join(", ")}`);
    for (const [control, at] of found.controls) assert.ok(inside(at, found.stage), `${where}: "${control}" at ${at} in the stage`);
    for (const picture of found.pictures) assert.ok(inside(picture, found.stage), `${where}: picture ${picture} in the stage`);
    assert.deepEqual(problems, [], where);
    await page.close();
  }
});

// What the stage shows of the step on view, and what the module draws for that step: the
// call above the pictures, and each picture's words (its <desc>), the module's for the
// pictures the stage chose.
const stageAgainstModule = (page) => page.evaluate(() => {
  const number = Number(document.getElementById("step-number").textContent);
  const staged = moduleCalls.stage(drawing[document.querySelector("input[name=kind]:checked").value], number);
  const words = (svg) => new DOMParser().parseFromString(svg, "image/svg+xml").querySelector("desc").textContent;
  const shown = [...document.querySelectorAll("#stage-pictures svg")].map((svg) => svg.querySelector("desc").textContent);
  return { number, call: document.getElementById("stage-call").textContent, shown,
    labels: [...document.querySelectorAll("#stage-pictures svg")].map((svg) => svg.getAttribute("aria-label")),
    pair: staged.pair.map(words), after: staged.after.map(words) };
});

test("the stage shows the step on view after every way of stepping: back, forward, the slider, play, a key, a link and a new run", async () => {
  const calls = wrapScript.split("\n");
  const ways = [
    ["back", 8, async (page) => { await press(page, "#back"); }],
    ["forward", 3, async (page) => {
      await page.$eval("#step", (range) => { range.value = "2"; range.dispatchEvent(new Event("input", { bubbles: true })); });
      await settled(page);
      await press(page, "#forward");
    }],
    ["the slider", 4, async (page) => {
      await page.$eval("#step", (range) => { range.value = "4"; range.dispatchEvent(new Event("input", { bubbles: true })); });
      await settled(page);
    }],
    ["play", 9, async (page) => {
      await page.select("#speed", "250");
      await press(page, "#play");
      await page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false", { timeout: 10000 });
      await settled(page);
    }],
    ["a key", 8, async (page) => {
      await page.focus("#transcript");
      await page.keyboard.press("ArrowLeft");
      await settled(page);
    }],
    ["a link", 2, async (page) => {
      await page.evaluate((link) => { location.hash = link; }, ringLink("Queue queue(5)\nenqueue(1)"));
      await page.waitForFunction(() => document.getElementById("step-count").textContent === "2");
      await settled(page);
    }],
    // A new run whose step 9 is another call than the one drawn (and kept) before it.
    ["a call made while stepped back", 9, async (page) => {
      await press(page, "#back");
      await clickCall(page, "size()");
    }],
  ];
  const callOf = { "a link": "enqueue(1)", "a call made while stepped back": "size()" };
  for (const [way, number, step] of ways) {
    const { page, problems } = await open(ringLink(wrapScript));
    await page.setViewport({ width: 1280, height: 800 });
    await settled(page);
    await step(page);
    const found = await stageAgainstModule(page);
    assert.equal(found.number, number, way);
    const call = callOf[way] ?? calls[number - 1];
    assert.equal(found.call, call, `${way}: the stage names the call`);
    assert.deepEqual(found.shown, found.pair, `${way}: the stage draws step ${number} before and after`);
    for (const label of found.labels) assert.match(label, new RegExp(`step ${number}: Step ${number}, `), way);
    assert.deepEqual(problems, [], way);
    await page.close();
  }
});

test("the stage's inline pictures hold no script, handler or link, whatever a link's title tries, and the page refuses a picture that holds one", async () => {
  const title = `<svg onload="alert(1)"><script>alert(2)</script><a href="javascript:alert(3)">x</a>` +
    `<foreignObject><iframe src="javascript:alert(4)"></iframe></foreignObject>]]>&amp;</svg>`;
  const { page, problems } = await open(ringLink(`// ${title}\nQueue queue(3)\nenqueue(1)\ndequeue()`), { width: 1280, height: 800 });
  const found = await page.$$eval("#stage-pictures svg", (all) => all.map((svg) => ({
    elements: [...new Set([...svg.querySelectorAll("*")].map((node) => node.localName))].sort(),
    handlers: [svg, ...svg.querySelectorAll("*")].flatMap((node) => [...node.attributes])
      .filter((attribute) => /^on|href/i.test(attribute.name)).map((attribute) => attribute.name),
    title: svg.querySelector("title").textContent,
  })));
  assert.ok(found.length >= 1);
  for (const picture of found) {
    assert.deepEqual(picture.elements.filter((name) => !["circle", "defs", "desc", "line", "marker", "path", "rect", "style", "text", "title"].includes(name)), []);
    assert.deepEqual(picture.handlers, []);
    assert.ok(picture.title.startsWith(title), picture.title);
  }
  // The page's own guard, given pictures the C++ never draws.
  const refusals = await page.evaluate(() => {
    const svg = (inside, attributes = "") => `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"${attributes}>${inside}</svg>`;
    return [
      svg("<script>alert(1)</script>"),
      svg("", ' onload="alert(1)"'),
      svg('<a href="https://example.com/"><text>x</text></a>'),
      svg('<rect width="1" height="1" fill="url(https://example.com/x)"/>'),
      svg('<style>@import url("https://example.com/x.css");</style>'),
      svg('<foreignObject><p xmlns="http://www.w3.org/1999/xhtml">x</p></foreignObject>'),
      `<p>x</p>${svg("")}`,
      svg('<rect width="1" height="1"/>'),
    ].map((text) => { try { stage.inline(text); return "shown"; } catch (error) { return error.message; } });
  });
  assert.deepEqual(refusals, [
    "the picture holds a <script>, which the page does not show",
    'the picture\'s <svg> has onload="…", which the page does not show',
    "the picture holds a <a>, which the page does not show",
    'the picture\'s <rect> has fill="…", which the page does not show',
    "the picture's style is not the page's",
    "the picture holds a <foreignObject>, which the page does not show",
    "the picture is not an SVG document",
    "shown",
  ]);
  // The onload refused, Chromium offers it to the page's policy all the same, which refuses
  // it too: no inline script runs on this page.
  assert.equal(problems.length, 1, problems.join("\n"));
  assert.match(problems[0], /^console error: Executing inline event handler violates the following Content Security Policy directive 'script-src 'self'/);
  await page.close();
});

test("present shows the call, the Why and the lines that ran in type one and a half times the page's, and hides the calls", async () => {
  const script = "Queue queue(3)\nenqueue(1)\nenqueue(2)";
  const { page, problems } = await open(`${ringLink(script)}&mode=present`);
  await page.setViewport({ width: 1280, height: 720 });
  await settled(page);
  const normal = await page.$eval("body", (body) => parseFloat(getComputedStyle(body).fontSize));
  for (const part of ["#call", "#written", "#returned", "#why", "#member-source"]) {
    const size = await page.$eval(part, (node) => parseFloat(getComputedStyle(node).fontSize));
    assert.ok(size >= 1.5 * normal, `${part}: ${size} px, the page's ${normal} px`);
  }
  for (const part of ["#setup", "#calls", "#transcript", "#rows"]) assert.equal(await shown(page, part), false, part);
  for (const part of ["#mode-control", "#back", "#forward", "#step", "#play"]) assert.equal(await shown(page, part), true, part);
  for (const number of [3, 2]) {
    // The stage's pictures are the module's own of this step, before and after its call.
    const drawn = await page.evaluate((n) => {
      const staged = moduleCalls.stage(drawing.ring, n);
      const titles = [...document.querySelectorAll("#stage-pictures svg")].map((svg) => svg.querySelector("desc").textContent);
      const wanted = staged.pair.map((svg) => new DOMParser().parseFromString(svg, "image/svg+xml").querySelector("desc").textContent);
      return { titles, wanted };
    }, number);
    assert.deepEqual(drawn.titles, drawn.wanted.slice(0, drawn.titles.length), `step ${number}`);
    assert.ok(drawn.titles.length >= 1, `step ${number}`);
    await press(page, "#back");
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test("in present, asking the class first shows the next call on the state it finds, then what it did", async () => {
  const { page, problems } = await open(`${ringLink(wrapScript)}&mode=present&step=5`, { width: 1280, height: 720 });
  assert.equal(await shown(page, "#ask-class"), true);
  await press(page, "#ask-class");
  // A key and the Forward button alike: each step is asked first, then shown.
  for (const [how, next] of [["ArrowRight", 6], ["#forward", 7], ["PageDown", 8]]) {
    const forward = async () => {
      if (how.startsWith("#")) await press(page, how);
      else {
        await page.focus("#stage-pictures");
        await page.keyboard.press(how);
        await settled(page);
      }
    };
    await forward();
    assert.equal(await text(page, "#step-number"), String(next - 1), `${how}: still the step before`);
    const call = wrapScript.split("\n")[next - 1];
    assert.equal(await text(page, "#stage-call"), `Step ${next}: ${call}`, how);
    assert.equal(await text(page, "#why"), `Ask the class: what will ${call} do to this state? Step forward to show it.`, how);
    assert.equal(await text(page, "#member-name"), `${call.replace(/\(.*$/, "")}, in ring_fifo_demo/queue.cpp`, how);
    assert.equal(await page.$$eval("#member-source mark", (marks) => marks.length), 0, `${how}: the lines it runs are not told yet`);
    const labels = await stageLabels(page);
    assert.ok(labels.length >= 1 && labels.every((label) => label.endsWith(`before step ${next}: the state ${call} finds`)), labels.join(" | "));
    await forward();
    assert.equal(await text(page, "#step-number"), String(next), how);
    const found = await stageAgainstModule(page);
    assert.deepEqual(found.shown, found.pair.slice(0, found.shown.length), `${how}: step ${next} shown`);
  }
  // Back goes back at once, and without the box, a step forward shows the step.
  await press(page, "#back");
  assert.equal(await text(page, "#step-number"), "7");
  await press(page, "#ask-class");
  await press(page, "#forward");
  assert.equal(await text(page, "#step-number"), "8");
  assert.equal(await shown(page, "#ask-class"), true);
  await press(page, "input[name=mode][value=explore]");
  assert.equal(await shown(page, "#ask-class"), false, "present's own");
  assert.deepEqual(problems, []);
  await page.close();
});

// Steps once with the page's own click, once the step before has finished moving, waits for
// it in the page, and gives what is animated at once after: each animation's element and
// length.
const animationsAfter = (page, selector) => page.evaluate(async (wanted) => {
  await Promise.all(document.getAnimations().map((animation) => animation.finished));
  document.querySelector(wanted).click();
  while (document.body.dataset.busy) await new Promise((resolve) => setTimeout(resolve, 0));
  return document.getAnimations().map((animation) => ({
    target: animation.effect.target.closest("#stage-pictures") ? "stage"
      : animation.effect.target.id || animation.effect.target.firstElementChild?.id,
    duration: animation.effect.getTiming().duration,
  }));
}, selector);

test("what a step changes is marked briefly, and nothing moves where the reader asks for reduced motion", async () => {
  const { page, problems } = await open(ringLink("Queue queue(3)\nenqueue(1)\nenqueue(2)"));
  await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "no-preference" }]);
  const moved = await animationsAfter(page, "#back");
  // enqueue(2) to enqueue(1): the call, its bytes, why, the rows and what the stage marks
  // change; it returns nothing either way.
  assert.deepEqual([...new Set(moved.map((animation) => animation.target))].sort(), ["call", "rows", "stage", "why", "written"]);
  for (const { duration } of moved) assert.ok(duration >= 200 && duration <= 300, `${duration} ms`);
  // A step that comes while the marks of the one before still move marks nothing, and ends
  // theirs: a learner stepping that quickly would see them flicker, and the page paint on.
  const quick = await page.evaluate(async () => {
    await Promise.all(document.getAnimations().map((animation) => animation.finished));
    document.getElementById("forward").click();
    while (document.body.dataset.busy) await new Promise((resolve) => setTimeout(resolve, 0));
    const first = document.getAnimations().length;
    document.getElementById("back").click();
    while (document.body.dataset.busy) await new Promise((resolve) => setTimeout(resolve, 0));
    return { first, second: document.getAnimations().length, call: document.getElementById("call").textContent };
  });
  assert.ok(quick.first > 0, "the first step marks what it changed");
  assert.deepEqual({ second: quick.second, call: quick.call }, { second: 0, call: "enqueue(1)" });
  // And once the marks have had their time, a step marks again.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 400)));
  assert.deepEqual([...new Set((await animationsAfter(page, "#forward")).map((animation) => animation.target))].sort(),
    ["call", "rows", "stage", "why", "written"]);
  await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
  assert.deepEqual(await animationsAfter(page, "#back"), []);
  assert.equal(await text(page, "#call"), "enqueue(1)", "the step shows all the same");
  assert.deepEqual(problems, []);
  await page.close();
});

test("no mode scrolls sideways at 320 px, and the stage wraps twelve wide slots to fit its box, which still takes the keyboard", async () => {
  const script = `Queue queue(12)\n${"enqueue(-2147483648)\n".repeat(3)}`;
  for (const parameters of ["", "&mode=predict&ask=state,slots,written,returned,ended", "&mode=present"]) {
    const { page, problems } = await open(ringLink(script) + parameters);
    await page.setViewport({ width: 320, height: 800 });
    // The stage lays itself out again once the window's change has reached the page, which
    // may be after the frame that settled() would otherwise look in.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await settled(page);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 320, `${parameters || "explore"}: ${width} px of page`);
    if (!parameters.includes("predict")) {
      // The pictures' box takes the keyboard, for a picture that has to scroll in it; twelve
      // slots of the widest values do not: they wrap into lines that fit.
      const boxes = await page.$$eval("#stage-pictures", (all) => all.map((box) => ({
        scrolls: box.scrollWidth > box.clientWidth, focusable: box.tabIndex === 0 })));
      assert.deepEqual(boxes, [{ scrolls: false, focusable: true }], parameters || "explore");
    }
    assert.deepEqual(problems, [], parameters);
    await page.close();
  }
});

test("each exercise link in the README opens its run in predict, asking what it names", async (t) => {
  const readme = await readFile(join(process.env.SOURCE_DIR, "README.md"), "utf8");
  const links = [...readme.matchAll(/`(#(ring|chain)=[^`\s&]*&mode=predict&ask=([a-z,]+))`/g)];
  if (links.length === 0) {
    assert.ok(!readme.includes("mode=predict"), "the README names predict in a form this test does not read");
    t.skip("the README holds no exercise links yet");
    return;
  }
  for (const [, link, kind, asks] of links) {
    const { page, problems } = await open(link);
    assert.equal(await text(page, "#message"), "", link);
    assert.deepEqual(await checkedBoxes(page, "mode"), ["predict"], link);
    assert.deepEqual(await checkedBoxes(page, "kind"), [kind], link);
    assert.deepEqual(await checkedBoxes(page, "ask"), asks.split(","), link);
    assert.deepEqual(await page.$$eval("#answers fieldset", (groups) => groups.map((group) => group.dataset.ask)),
      asks.split(","), link);
    assert.equal(await text(page, "#step-number"), "0", link);
    // The run is the link's script, whole: the page writes the address back as it came.
    assert.equal(await page.evaluate(() => location.hash), link);
    assert.deepEqual(problems, [], link);
    await page.close();
  }
});

test("each scene's link in the README opens its run on the stage at the step it names, the wrap-around's where rear wraps", async () => {
  const readme = await readFile(join(process.env.SOURCE_DIR, "README.md"), "utf8");
  const links = [...readme.matchAll(/Step through it in the playground: add `(#(ring|chain)=[^`\s&]*(?:&step=(\d+))?)`/g)];
  assert.ok(links.length >= 7, `${links.length} scene links`);
  let wrapped = false;
  for (const [, link, kind, step] of links) {
    const { page, problems } = await open(link, { width: 1280, height: 800 });
    assert.equal(await text(page, "#message").then((said) => said.startsWith("The process ended") ? "" : said), "", link);
    assert.deepEqual(await checkedBoxes(page, "kind"), [kind], link);
    if (step) assert.equal(await text(page, "#step-number"), step, link);
    const found = await stageAgainstModule(page);
    assert.deepEqual(found.shown, found.pair.slice(0, found.shown.length), link);
    if (/Wrap-around/.test(decodeURIComponent(link))) {
      assert.match(await text(page, "#why"), /wraps to the first slot/, link);
      wrapped = true;
    }
    assert.deepEqual(problems, [], link);
    await page.close();
  }
  assert.ok(wrapped, "the wrap-around has its link");
});

test("a predict link's first paint draws nothing of the default run, and its frames say why", async () => {
  const site = await serveHoldingTheModule();
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1400, height: 900 });
    const opened = page.goto(`${site.url}${predictLink("Queue queue(3)", "state")}`);
    await page.waitForFunction(() => document.getElementById("download") !== null);
    assert.deepEqual(await page.$$eval(".frame", (frames) => frames.map((frame) =>
      [frame.querySelector("img").checkVisibility(), frame.querySelector(".frame-note").checkVisibility()])),
    [[false, true]]);
    const drawn = await page.$$eval("#stage-pictures svg", (all) => all.map((svg) => svg.checkVisibility()));
    assert.ok(drawn.length >= 1 && drawn.every((visible) => !visible), `the default run's stage is not drawn: ${drawn}`);
    assert.equal(await shown(page, "#predict"), true, "laid out for predict from the start");
    site.release();
    await opened;
    await page.waitForSelector("body[data-ready=true]");
    assert.equal(await text(page, "#question-title"), "Step 1: Queue queue(3)");
  } finally {
    site.release();
    await page.close();
    site.close();
  }
});
