// Run before the page first paints. The pictures and the step written into the page when it
// was built are the default run's: a page opened from a link hides them, in frames of their
// final size, until its own run is drawn. A link's mode lays the page out as that mode does
// from the start, and predict draws nothing of the run before its first answer. The module
// of the queue the page opens with is fetched from the start, beside the page's scripts,
// and only that one: playground.js loads each queue's module when the queue is first chosen.
"use strict";
{
  // The chain's where the link's run is the chain's: a link whose script does not decode
  // opens the ring's first run instead, and would leave the chain's module unused.
  const chain = /^#chain=([^&]*)/s.exec(location.hash);
  let kind = "ring";
  if (chain) {
    try {
      decodeURIComponent(chain[1]);
      kind = "chain";
    } catch {
      // the ring's
    }
  }
  const preload = document.createElement("link");
  preload.rel = "preload";
  preload.as = "script";
  preload.href = `${kind}_fifo_module.js`;
  document.head.append(preload);
}
if (/^#(ring|chain)=/.test(location.hash)) {
  document.documentElement.classList.add("from-link");
  const mode = /&mode=([^&]*)/.exec(location.hash);
  if (mode && (mode[1] === "predict" || mode[1] === "present")) {
    document.documentElement.classList.add(`mode-${mode[1]}`);
    if (mode[1] === "predict") document.documentElement.classList.add("nothing-drawn");
  }
}
