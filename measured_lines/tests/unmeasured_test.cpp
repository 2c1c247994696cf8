// A build that cannot measure says so and shows nothing: no lines after a call that runs
// queue.cpp, no source, and a reason that reads as a sentence.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "measured_lines.hpp"
#include "queue.hpp"

namespace {

TEST(UnmeasuredLinesTest, SaysWhyAndShowsNothing) {
    EXPECT_FALSE(measured::measures());
    const std::string why = measured::whyNot();
    ASSERT_GT(why.size(), 10U);
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(why.front())) != 0) << why;
    EXPECT_NE(why.back(), '.') << why;  // the caller ends the sentence
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;

    measured::start();
    {
#ifdef FIFO_chain_QUEUE
        Queue queue;
        queue.enQueue(1);
        queue.deQueue();
#else
        Queue queue(2);
        static_cast<void>(queue.isEmpty());
#endif
    }
    EXPECT_TRUE(measured::lines().empty());
    EXPECT_EQ(measured::source(), "");
}

}  // namespace
