// What every browser test of the playground shares: the page opened from disk in a real
// headless Chromium, as a learner opens it, with each console error or warning, dialog and
// request off the disk kept for the test to fail on; the wait for the page to settle; clicks,
// typed lines and links of a script; the answers predict asks for; and the stage's pictures
// beside the module's own drawing of the step on view.
//
// Importing it starts one Chromium for the test file, before its first test, and closes it
// after its last: each file drives a browser of its own, in the profile puppeteer makes at
// each launch, so that the files run side by side.
//
// SITE names the built site, CHROMIUM the browser to drive.
import { before, after } from "node:test";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "../chromium.mjs";

export const pageUrl = pathToFileURL(join(process.env.SITE, "index.html")).href;
export let browser;

before(async () => { browser = await launchChromium(); });

after(async () => { await browser?.close(); });

// Opens the page, optionally with a fragment and in a window of `viewport`'s size, and waits
// for its first picture.
export async function open(fragment = "", viewport = null) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  // puppeteer names a warning "warn", not the protocol's "warning", which matched none.
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warn") {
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
export const settled = (page) => page.waitForSelector("body:not([data-busy])");

export async function press(page, selector) {
  await page.click(selector);
  await settled(page);
}

export const text = (page, selector) => page.$eval(selector, (node) => node.textContent);
// What the stage shows: each of its pictures' names, as a reader without them hears them.
export const stageLabels = (page) => page.$$eval("#stage-pictures svg", (all) => all.map((svg) => svg.getAttribute("aria-label")));
export const stepCount = async (page) => Number(await text(page, "#step-count"));

export async function type(page, line) {
  await page.click("#line");
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
  await settled(page);
}

export async function clickCall(page, label) {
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
export async function clickCallsAtOnce(page, labels) {
  await page.evaluate((wanted) => {
    const buttons = [...document.querySelectorAll("#buttons button")];
    for (const label of wanted) buttons.find((button) => button.textContent === label).click();
  }, labels);
  await settled(page);
}

export const ringLink = (script) => "#ring=" + encodeURIComponent(script);
export const hashOf = (page) => page.evaluate(() => decodeURIComponent(location.hash));
export const valueOf = (page, selector) => page.$eval(selector, (node) => node.value);

export const predictLink = (script, asks) => `${ringLink(script)}&mode=predict&ask=${asks}`;
export const shown = (page, selector) => page.$eval(selector, (node) => node.checkVisibility());
export const checkedBoxes = (page, name) =>
  page.$$eval(`input[name=${name}]:checked`, (boxes) => boxes.map((box) => box.value));

// Puts `value` in the part `part` of the answer to `ask`: a text or a number typed, a slot's
// letter chosen, a box checked with true.
export async function answer(page, ask, part, value) {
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
export async function answerState(page, front, rear, itemCount) {
  await answer(page, "state", "front", front);
  await answer(page, "state", "rear", rear);
  await answer(page, "state", "itemCount", itemCount);
}

// The wrap-around: enqueue 1 to 5, dequeue twice, enqueue 6, at step 9 of 9.
export const wrapScript = "Queue queue(5)\nenqueue(1)\nenqueue(2)\nenqueue(3)\nenqueue(4)\nenqueue(5)\ndequeue()\ndequeue()\nenqueue(6)";

// What the stage shows of the step on view, and what the module draws for that step: the
// call above the pictures, and each picture's words (its <desc>), the module's for the
// pictures the stage chose.
export const stageAgainstModule = (page) => page.evaluate(() => {
  const number = Number(document.getElementById("step-number").textContent);
  const staged = moduleCalls.stage(drawing[document.querySelector("input[name=kind]:checked").value], number);
  const words = (svg) => new DOMParser().parseFromString(svg, "image/svg+xml").querySelector("desc").textContent;
  const shown = [...document.querySelectorAll("#stage-pictures svg")].map((svg) => svg.querySelector("desc").textContent);
  return { number, call: document.getElementById("stage-call").textContent, shown,
    labels: [...document.querySelectorAll("#stage-pictures svg")].map((svg) => svg.getAttribute("aria-label")),
    pair: staged.pair.map(words), after: staged.after.map(words) };
});
