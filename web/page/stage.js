// The stage: the pictures of the step on view, the state before the call and the state after
// it, drawn by the C++ as SVG and shown inline, laid out to fill the room the screen leaves
// them. Loaded as a plain script straight after the stage's markup, so that the pictures
// written into the page at build time are laid out before the first paint; the page's own
// script lays out every later step with the same functions.
//
// An inline picture is part of the page, where a script, an event handler or a link in it
// would act: each is parsed on its own, where nothing in it acts, checked to hold only the
// shapes the C++ draws, and refused whole otherwise.
"use strict";
(function (exported) {
  // The elements and attributes the C++ drawing writes (lab/draw/drawing.cpp), and nothing that
  // runs, loads or links.
  const shapes = new Set(["svg", "title", "desc", "style", "defs", "marker", "path", "rect",
    "text", "line", "circle"]);
  const attributes = new Set(["xmlns", "width", "height", "viewBox", "id", "class", "x", "y",
    "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx", "ry", "d", "refX", "refY", "markerWidth",
    "markerHeight", "orient", "marker-end", "marker-start", "text-anchor", "fill", "stroke",
    "stroke-width", "stroke-dasharray", "transform"]);
  const svgSpace = "http://www.w3.org/2000/svg";

  // Each picture's ids are its own, so that two pictures' arrowheads never meet.
  let made = 0;

  // The pictures' style, the same in every picture the C++ draws, which the page holds once
  // (written into it at build time): a <style> in each inline picture would make the browser
  // style the whole page again each time one came or went.
  const pageStyle = document.getElementById("picture-style").textContent;

  // `text`, an SVG document the C++ drew, as an element for this page: its ids prefixed with
  // one of its own, and every reference to them, and its style, the page's, left to the
  // page's. Throws, naming what it met, for anything outside the shapes above, an attribute
  // that could run or load, a style of its own, or text that is not one <svg>.
  exported.inline = (text) => {
    // Parsed in a template, whose content is inert: nothing in it loads or is styled before
    // it is checked, and what is refused never reaches the page at all. (Chromium still
    // offers an <svg onload> there to the page's policy, which refuses it: the page allows
    // no inline script.)
    const template = document.createElement("template");
    template.innerHTML = text;
    const root = template.content.firstElementChild;
    if (!root || root.localName !== "svg" || root.namespaceURI !== svgSpace ||
        template.content.childElementCount !== 1) {
      throw new Error("the picture is not an SVG document");
    }
    made += 1;
    const prefix = `picture${made}-`;
    for (const node of [root, ...root.querySelectorAll("*")]) {
      if (node.namespaceURI !== svgSpace || !shapes.has(node.localName)) {
        throw new Error(`the picture holds a <${node.localName}>, which the page does not show`);
      }
      for (const attribute of [...node.attributes]) {
        if (!attributes.has(attribute.name) || /javascript:|url\((?!#)/i.test(attribute.value)) {
          throw new Error(`the picture's <${node.localName}> has ${attribute.name}="…", which the page does not show`);
        }
        if (attribute.name === "id") attribute.value = prefix + attribute.value;
        else if (attribute.value.includes("url(#")) attribute.value = attribute.value.replace(/url\(#/g, `url(#${prefix}`);
      }
      if (node.localName === "style") {
        if (node.textContent !== pageStyle) throw new Error("the picture's style is not the page's");
        node.remove();
      }
    }
    return document.importNode(root, true);
  };

  // The least a picture may be scaled: the pictures' smallest text at 12 CSS pixels.
  const sizes = [...pageStyle.matchAll(/font-size:\s*(\d+(?:\.\d+)?)px/g)].map((found) => Number(found[1]));
  exported.leastScale = sizes.length > 0 ? 12 / Math.min(...sizes) : 1;

  // How long, in milliseconds, the pictures' marks of what a step changed move as they arrive:
  // the longest animation of their style, 0 where it has none.
  exported.marksLast = Math.max(0, ...[...pageStyle.matchAll(/animation:[^;]*?\b(\d+(?:\.\d+)?)(ms|s)\b/g)]
    .map((found) => Number(found[1]) * (found[2] === "s" ? 1000 : 1)));

  const gap = 12;
  // The size the C++ drew `picture` at, from its text or its element.
  exported.size = (picture) => {
    if (typeof picture !== "string") {
      return { width: Number(picture.getAttribute("width")), height: Number(picture.getAttribute("height")) };
    }
    const found = /^<svg [^>]*width="(\d+)" height="(\d+)"/.exec(picture);
    return found ? { width: Number(found[1]), height: Number(found[2]) } : { width: Infinity, height: Infinity };
  };

  // The largest scale, up to `most`, at which `sizes` fit `width` by `height` side by side
  // or one above the other, and which of the two: { scale, beside }.
  function bestFit(sizes, width, height, most) {
    // A pixel a picture to spare, for its size rounded up to whole pixels.
    const spaces = gap * (sizes.length - 1) + sizes.length;
    const sum = (key) => sizes.reduce((total, size) => total + size[key], 0);
    const max = (key) => Math.max(...sizes.map((size) => size[key]));
    const beside = Math.min((width - spaces) / sum("width"), (height - 1) / max("height"), most);
    const above = Math.min((width - 1) / max("width"), (height - spaces) / sum("height"), most);
    return beside >= above ? { scale: beside, beside: true } : { scale: above, beside: false };
  }

  // The first of `choices` (each a list of pictures' sizes) that fits the room, `width` by
  // `height` pixels, at the least scale, drawn as large as fits up to `most` times; the last
  // where none fits, at the least scale, one above the other, in a box that then scrolls.
  // { index, scale, beside }.
  exported.fit = (choices, { width, height, most }) => {
    for (const [index, sizes] of choices.entries()) {
      const found = bestFit(sizes, width, height, most);
      if (found.scale >= exported.leastScale) return { index, ...found };
    }
    return { index: choices.length - 1, scale: exported.leastScale, beside: false };
  };

  // Shows `pictures` (elements) in `box` as `fit` lays them out.
  exported.place = (box, pictures, fit) => {
    for (const svg of pictures) {
      const size = exported.size(svg);
      // Whole pixels, never below the least scale, which rounding down could take it under.
      svg.style.width = `${Math.ceil(size.width * fit.scale)}px`;
      svg.style.height = `${Math.ceil(size.height * fit.scale)}px`;
    }
    box.classList.toggle("beside", fit.beside);
    box.classList.add("laid");
    box.replaceChildren(...pictures);
  };

  // The room the stage leaves its pictures: the box's, which the layout sizes to what the
  // first screen leaves it, whatever it holds. Kept as the browser reports it after each
  // layout, so that a step never asks for a layout of its own before it draws; `onResize`,
  // where the page sets it, is called when the room changes.
  const box = document.getElementById("stage-pictures");
  let room = null;
  exported.onResize = null;
  new ResizeObserver((entries) => {
    const size = entries.at(-1).contentRect;
    const changed = room !== null && (room.width !== size.width || room.height !== size.height);
    room = { width: size.width, height: size.height };
    if (changed && exported.onResize) exported.onResize();
  }).observe(box);
  exported.room = () => room ?? { width: box.clientWidth, height: box.clientHeight };

  // The page's first paint: the pictures written into it at build time, the default run's
  // first step, which has no state before its call, laid out as the page lays that step out.
  const written = [...box.children].filter((child) => child.localName === "svg");
  if (written.length > 0) {
    const present = document.documentElement.classList.contains("mode-present");
    const choices = [written, written.slice(0, 1)];
    const fit = exported.fit(choices.map((pictures) => pictures.map(exported.size)),
      { ...exported.room(), most: present ? 3 : 1.5 });
    exported.place(box, choices[fit.index], fit);
  }
})(globalThis.stage = {});
