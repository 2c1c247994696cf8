// ring_fifo_lab: runs a learner's script on ring_fifo_demo's own Queue and shows every step.
#include "ring_session.hpp"
#include "check_entry.hpp"

int main(int argc, char** argv) { return lab::labMain<lab::RingSession>(argc, argv); }
