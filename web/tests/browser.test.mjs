// The playground in a real headless Chromium, opened from disk as a learner opens it:
// clicks and typed lines, an overflow and "Start again", stepping back, a wrong line, the
// chain's empty-end refusal, runs held in links, and a link whose script holds markup.
//
// SITE names the built site, CHROMIUM the browser to drive.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const pageUrl = pathToFileURL(join(process.env.SITE, "index.html")).href;
let browser;

before(async () => {
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  // Chromium will not start as root without leaving its sandbox; a user's run keeps it.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true, args });
});

after(async () => { await browser?.close(); });

// Opens the page, optionally with a fragment, and waits for its first picture.
async function open(fragment = "") {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("dialog", async (dialog) => { problems.push(`dialog: ${dialog.message()}`); await dialog.dismiss(); });
  page.on("request", (request) => {
    if (!request.url().startsWith("file:") && !request.url().startsWith("blob:") &&
        !request.url().startsWith("data:")) problems.push(`request to ${request.url()}`);
  });
  await page.goto(pageUrl + fragment);
  await page.waitForSelector("body[data-ready=true]");
  return { page, problems };
}

const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
const stepCount = async (page) => Number(await text(page, "#step-count"));

async function type(page, line) {
  await page.click("#line");
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
}

async function clickCall(page, label) {
  const buttons = await page.$$("#buttons button");
  for (const button of buttons) {
    if ((await button.evaluate((node) => node.textContent)) === label) {
      await button.click();
      return;
    }
  }
  throw new Error(`no button ${label}`);
}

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
  await type(page, "enqueue(1)");
  await type(page, "enqueue(2)");
  assert.equal(await text(page, "#written"), "\"Overflow\\nProgram Terminated\\n\"");
  assert.equal(await text(page, "#returned"), "never: exit status 1");
  assert.match(await text(page, "#message"), /exit status 1/);
  assert.equal(await page.$eval("#run", (button) => button.disabled), true);
  await page.click("#start");
  assert.equal(await stepCount(page), 1);
  assert.equal(await page.$eval("#run", (button) => button.disabled), false);
  assert.equal(await text(page, "#message"), "");
  assert.deepEqual(problems, []);
  await page.close();
});

test("stepping back replays the earlier steps", async () => {
  const { page } = await open("#ring=" + encodeURIComponent("Queue queue(2)\nenqueue(1)\nenqueue(2)\ndequeue()"));
  assert.equal(await stepCount(page), 4);
  await page.click("#back");
  await page.click("#back");
  assert.equal(await text(page, "#step-number"), "2");
  assert.equal(await text(page, "#call"), "enqueue(1)");
  assert.equal(await text(page, "#transcript"), "Inserting 1\n");
  await page.click("#forward");
  assert.equal(await text(page, "#call"), "enqueue(2)");
  await page.close();
});

test("a wrong line gets the lab's message and runs nothing", async () => {
  const { page } = await open();
  await type(page, "enqeue(1)");
  // The position and what was found, exactly; the list of calls is held by the labs' own
  // tests, so that a call added to the table changes one test.
  const message = await text(page, "#message");
  assert.match(message, /^ring_fifo_lab: script:2:1: expected one of /);
  assert.equal(message.slice(message.indexOf(", found ")), ", found 'enqeue(1)'\n" +
    "    2 | enqeue(1)\n      | ^\n    Did you mean enqueue(V)? Names in C++ are case-sensitive.");
  assert.equal(await stepCount(page), 1);
  await page.close();
});

test("reading an end of an empty chain is refused with the lab's explanation", async () => {
  const { page } = await open();
  await page.click("input[name=kind][value=chain]");
  await page.waitForFunction(() => document.querySelectorAll("#buttons button").length === 4);
  await clickCall(page, "queue.front->data");
  assert.match(await text(page, "#message"), /^chain_fifo_lab: script:2:7: queue\.front->data is not made: the chain is empty, so queue\.front is null/);
  assert.equal(await stepCount(page), 1);
  await page.close();
});

test("the page fits a 360 px window and a 1920 by 1080 one, and works from the keyboard", async () => {
  const { page } = await open("#ring=" + encodeURIComponent("Queue queue(12)\nenqueue(-2147483648)"));
  for (const [width, height] of [[360, 800], [1920, 1080]]) {
    await page.setViewport({ width, height });
    const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(scrollWidth <= width, `${scrollWidth} px of page in a ${width} px window`);
  }
  await page.focus("#line");
  await page.keyboard.type("size()");
  await page.keyboard.press("Enter");
  assert.equal(await text(page, "#returned"), "1");
  await page.keyboard.down("Shift");
  await page.keyboard.press("Tab");  // back from the line to the last call button
  await page.keyboard.up("Shift");
  await page.keyboard.press("Enter");
  assert.equal(await text(page, "#call"), "isFull()");
  await page.close();
});

test("a #ring= link and a #chain= link replay their scripts to the last step", async () => {
  const ring = await open("#ring=" + encodeURIComponent("Queue queue(3)\nenqueue(4)\nenqueue(5)\nsize()"));
  assert.equal(await stepCount(ring.page), 4);
  assert.equal(await text(ring.page, "#returned"), "2");
  await ring.page.close();
  const chain = await open("#chain=" + encodeURIComponent("Queue queue\nenQueue(40)\nenQueue(50)\nqueue.rear->data"));
  assert.equal(await stepCount(chain.page), 4);
  assert.equal(await text(chain.page, "#returned"), "50");
  assert.equal(await chain.page.$eval("#circle-figure", (figure) => figure.hidden), true);
  await chain.page.close();
});

test("a link whose script holds markup shows it as the lab's message and runs nothing", async () => {
  const hostile = "Queue queue(3)\nenqueue(1)\n<img src=x onerror=alert(1)><script>alert(2)</script>";
  const { page, problems } = await open("#ring=" + encodeURIComponent(hostile));
  const message = await text(page, "#message");
  assert.match(message, /^ring_fifo_lab: script:3:1: expected one of /);
  assert.equal(message.slice(message.indexOf(", found ")),
    ", found '<img src=x onerror=alert(1)><script>aler…'\n" +
    "    3 | <img src=x onerror=alert(1)><script>alert(2)</script>\n      | ^");
  assert.equal(await stepCount(page), 1, "nothing of the link ran");
  assert.equal(await page.$$eval("img", (images) => images.length), 2, "no image but the page's own");
  assert.equal(await page.$$eval("script", (scripts) => scripts.length), 4, "no script but the page's own");
  assert.deepEqual(problems, []);
  await page.close();
});
