#pragma once

// Seeded random scripts for checking a queue: the same scripts for a seed with every
// standard library, since std::mt19937's output is fixed by the standard and the mapping
// from it to a choice is this file's own (std::uniform_int_distribution's is not fixed).

#include <cstdint>
#include <random>
#include <string>

namespace queue_check {

// The `index`th of the ring's random scripts for `seed`, in the labs' script language. The
// first ones are chosen to cover what matters whatever the seed: capacities 0 and 1, each
// call that ends the process (an overflow, and an underflow in dequeue and in peek), and a
// ring wrapped round and refilled; the rest are random, and about a third of them end in a
// call that ends the process.
std::string randomRingScript(std::uint32_t seed, int index);

// The same for the chain: enQueue, deQueue (on an empty chain too), and reads of
// front->data and rear->data where the chain holds a node.
std::string randomChainScript(std::uint32_t seed, int index);

}  // namespace queue_check
