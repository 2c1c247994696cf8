// Stepping: forward (which in present may first ask the class), playing the steps one a tick,
// and the keys that step from any focus but a field of text.
"use strict";

// Playing steps forward, one each tick of the speed chosen, to the run's last step; null
// while nothing plays.
let player = null;

function stopPlaying() {
  if (player === null) return;
  clearInterval(player);
  player = null;
  page.play.textContent = "Play";
  page.play.setAttribute("aria-pressed", "false");
}

// Plays from the step on view, or from the first where the last is on view.
function togglePlaying() {
  if (player !== null) {
    stopPlaying();
    return;
  }
  if (lastViewable() === 0) return;  // nothing of the run is shown yet
  if (shown >= lastViewable()) serially(() => show(1));
  page.play.textContent = "Pause";
  page.play.setAttribute("aria-pressed", "true");
  player = setInterval(() => serially(() => {
    if (player === null) return;  // stopped while this tick waited its turn
    show(shown + 1);
    if (shown >= lastViewable()) stopPlaying();
  }), Number(page.speed.value));
}

// Whether the keys typed go into `target`, a field of text, a number or a choice of a list,
// whose arrows, Home and End move in what it holds.
function takesText(target) {
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !["range", "radio", "checkbox", "button", "submit", "reset"].includes(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

// The keys that step, from any focus but a field of text: left and right, and PageUp and
// PageDown, which a presentation's clicker sends, a step; Home and End to the first and the
// last step. Each steps the run itself, so that a focused slider or radio button moves nothing
// of its own as well.
const stepsBy = { ArrowLeft: -1, ArrowRight: 1, PageUp: -1, PageDown: 1 };

// Space plays, but presses a focused button, checkbox or radio button, as it always does.
function stepKeys(event) {
  const target = event.target;
  if (takesText(target) || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key in stepsBy || event.key === "Home" || event.key === "End") {
    event.preventDefault();
    stopPlaying();
    const by = stepsBy[event.key];
    serially(() => (by === 1 ? stepForward() : show(event.key === "Home" ? 1 : event.key === "End" ? lastViewable() : shown + by)));
  } else if (event.key === " ") {
    if (target instanceof HTMLButtonElement ||
        (target instanceof HTMLInputElement && (target.type === "radio" || target.type === "checkbox"))) return;
    event.preventDefault();
    togglePlaying();
  }
}
