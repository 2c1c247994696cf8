// What a hostile or oversized link cannot do to the playground, in a real headless Chromium:
// a line of markup, a NUL, a bad encoding, a script past the page's limit and one near it, a
// title of half a megabyte, and a title of markup that the stage's inline pictures must not
// carry; and the page's own guard against a picture that holds a script, a handler or a link.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, press, text, stepCount, clickCall, ringLink, hashOf, valueOf } from "./page.mjs";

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
