// Run before the page first paints. The pictures and the step written into the page when it
// was built are the default run's: a page opened from a link hides them, in frames of their
// final size, until its own run is drawn.
"use strict";
if (/^#(ring|chain)=/.test(location.hash)) document.documentElement.classList.add("from-link");
