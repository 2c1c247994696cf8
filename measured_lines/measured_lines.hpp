#pragma once

// Which lines of a program's queue.cpp a stretch of code ran, measured from the queue.cpp that
// this build links for the labs and the playground: the program's own file, unchanged,
// compiled a second time with coverage instrumentation. The demo programs never link it.
//
// Each lab and each playground module links exactly one queue, so the measurement is one per
// process: there is nothing to name but the lines.

#include <string>
#include <vector>

namespace measured {

// Whether this build measures the lines each call runs; where it cannot, whyNot() says why.
bool measures();

// Why this build cannot measure, as a whole sentence without its full stop; "" where it
// measures.
std::string whyNot();

// Forgets every line marked so far, so that lines() tells what runs from here on alone.
void start();

// The lines of queue.cpp run since the last start(), ascending, each once; empty where the
// build does not measure, and where nothing of queue.cpp ran.
std::vector<int> lines();

// queue.cpp's text as this build compiled it, for showing the lines themselves; "" where the
// build does not measure.
const std::string& source();

}  // namespace measured
