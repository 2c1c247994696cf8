// ring_fifo_lab: runs a learner's script on ring_fifo_demo's own Queue and shows every step.
#include "check_entry.hpp"
#include "ring_session.hpp"

int main(int argc, char** argv) { return lab::labMain<lab::RingSession>(argc, argv); }
