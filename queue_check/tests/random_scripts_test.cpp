// The random scripts are the same for a seed wherever they are made, with every standard
// library, and the first ones cover what matters whatever the seed.
#include "random_scripts.hpp"

#include <gtest/gtest.h>

#include "saved_output.hpp"

#include <string>
#include <vector>

namespace queue_check {
namespace {

// Saved from a run (cases/random_scripts_of_seed_1.txt, which bless draws again): a change of
// mapping, seeding or choice shows here, and a standard library that made other scripts would
// fail it (the libc++ build runs it too). The calls come from the queues' tables by their
// weights: a row added, or a change of a row's weight or place, shows here too.
TEST(RandomScriptsTest, GiveTheSameScriptsForASeedEverywhere) {
    const std::string made = "randomRingScript(1, 9):\n" + randomRingScript(1, 9) +
                             "randomChainScript(1, 3):\n" + randomChainScript(1, 3);
    const std::string saved = FIFO_CASES "/random_scripts_of_seed_1.txt";
    EXPECT_EQ(test_support::savedOutput(saved, made), made) << test_support::blessHint(saved);
    // One script does not depend on how many are asked for, or on the others.
    EXPECT_EQ(randomRingScript(1, 9), randomRingScript(1, 9));
    EXPECT_NE(randomRingScript(1, 9), randomRingScript(2, 9));
}

// The count of `call` in `script`.
int count(const std::string& script, const std::string& call) {
    int found = 0;
    for (std::size_t at = script.find(call); at != std::string::npos;
         at = script.find(call, at + 1)) {
        ++found;
    }
    return found;
}

TEST(RandomScriptsTest, CoverCapacitiesZeroAndOneEachFatalCallAndAWrapForEverySeed) {
    for (const std::uint32_t seed : {0U, 1U, 7U, 123456789U, 4294967295U}) {
        EXPECT_EQ(randomRingScript(seed, 0).rfind("Queue queue(0)\n", 0), 0U) << seed;
        EXPECT_EQ(randomRingScript(seed, 1).rfind("Queue queue(1)\n", 0), 0U) << seed;
        const std::string overflow = randomRingScript(seed, 2);
        EXPECT_EQ(overflow.substr(overflow.rfind('\n', overflow.size() - 2) + 1, 8), "enqueue(")
            << overflow;
        const std::string underflow = randomRingScript(seed, 3);
        EXPECT_EQ(underflow.substr(underflow.size() - 10), "dequeue()\n") << underflow;
        const std::string peek = randomRingScript(seed, 4);
        EXPECT_EQ(peek.substr(peek.size() - 7), "peek()\n") << peek;
        // Three rounds of a ring filled and drained: rear and front pass the last slot.
        const std::string wrap = randomRingScript(seed, 5);
        const int capacity = std::stoi(wrap.substr(12));
        EXPECT_EQ(count(wrap, "enqueue("), 3 * capacity) << wrap;
        EXPECT_EQ(count(wrap, "dequeue()"), 3 * capacity) << wrap;
    }
}

// Every call of each queue's table is made by some random script, with no word of it here
// or in the scripts' code: a call added to the table is scripted too.
TEST(RandomScriptsTest, MakeEveryCallOfEachQueuesTable) {
    const std::vector<std::string> ringCalls{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_RING_CALL(NAME, SHAPE, RESULT, WEIGHT, ENDS, HELD, WHEN, MAKE) #NAME "(",
#include "ring_calls.def"
    };
    const std::vector<std::string> chainCalls{
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): a row of the table of calls, as the .def file says
#define FIFO_CHAIN_CALL(COMMAND, NAME, SHAPE, RESULT, WEIGHT, THROUGH, NODES, WHEN, SOURCE, START, \
                        MAKE)                                                                      \
    NAME,
#include "chain_calls.def"
    };
    std::string ring;
    std::string chain;
    for (int index = 0; index < 200; ++index) {
        ring += randomRingScript(1, index);
        chain += randomChainScript(1, index);
    }
    for (const std::string& call : ringCalls) {
        EXPECT_GT(count(ring, "\n" + call), 0) << call;
    }
    for (const std::string& call : chainCalls) {
        EXPECT_GT(count(chain, call), 0) << call;
    }
}

}  // namespace
}  // namespace queue_check
