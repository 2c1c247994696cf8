// chain_fifo_lab: runs a learner's script on chain_fifo_demo's own Queue and shows every step.
#include "chain_session.hpp"
#include "check_entry.hpp"

int main(int argc, char** argv) { return lab::labMain<lab::ChainSession>(argc, argv); }
