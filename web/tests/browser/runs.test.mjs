// The playground's runs, in a real headless Chromium: clicks and typed lines on the real
// queues, an overflow and "Start again", stepping back, a wrong line and the lab's message with
// its caret under the column, the chain's empty-end refusal, failed changes, calls made while
// stepped back and Undo, clicks made in a hurry or during a fatal call, each step's sentence
// and the lines its call ran, and the transcript so far. Every test fails on an error or a
// warning in the console (page.mjs).
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, settled, press, text, stageLabels, stepCount, type, clickCall, clickCallsAtOnce,
  ringLink, hashOf, valueOf, wrapScript } from "./page.mjs";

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
