// inOrder, by which --jobs checks several files at once: each file's results reach the
// caller's thread in the order of the files, as soon as they and those before them are
// there; a failure anywhere stops every other thread, children and all, and reaches the
// caller once every thread has ended.
#include "run_check.hpp"
#include "stepped_child.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace queue_check {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Jobs {
    std::size_t count;
    std::size_t jobs;
};

void PrintTo(const Jobs& jobs, std::ostream* out) {
    *out << jobs.count << " works, " << jobs.jobs << " jobs";
}

class InOrderTest : public ::testing::TestWithParam<Jobs> {};

// Each work takes the less time the later its index, so that they end in reverse; the first
// ones wait (a few seconds at most) until as many run at once as there are jobs.
TEST_P(InOrderTest, GivesEachResultHereInTheOrderOfTheIndices) {
    const Jobs shape = GetParam();
    const std::size_t atOnce = std::min(shape.count, shape.jobs);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    std::size_t most = 0;
    std::vector<std::size_t> results(shape.count, 0);
    std::vector<std::size_t> given;
    bool givenElsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    inOrder(
        shape.count, shape.jobs,
        [&](std::size_t index) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                most = std::max(most, ++running);
                changed.notify_all();
                if (index < atOnce) {
                    changed.wait_for(lock, seconds(10), [&] { return most >= atOnce; });
                }
            }
            std::this_thread::sleep_for(milliseconds(3 * (shape.count - index)));
            results[index] = index * index + 1;  // handed over by inOrder, unguarded here
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
        },
        [&](std::size_t index) {
            givenElsewhere = givenElsewhere || std::this_thread::get_id() != caller;
            EXPECT_EQ(results[index], index * index + 1) << "index " << index;
            given.push_back(index);
        });
    std::vector<std::size_t> inOrderOfIndices(shape.count);
    std::iota(inOrderOfIndices.begin(), inOrderOfIndices.end(), std::size_t{0});
    EXPECT_EQ(given, inOrderOfIndices);
    EXPECT_FALSE(givenElsewhere);
    EXPECT_EQ(most, atOnce);
}

INSTANTIATE_TEST_SUITE_P(Shapes, InOrderTest,
                         ::testing::Values(Jobs{1, 8}, Jobs{5, 1}, Jobs{6, 2}, Jobs{3, 8},
                                           Jobs{24, 8}));

// The first result comes while a later work still runs: that work waits for it, and would
// wait out its few seconds where results came only at the end.
TEST(InOrderProgressTest, GivesAResultWhileLaterWorksStillRun) {
    std::mutex mutex;
    std::condition_variable changed;
    bool firstGiven = false;
    bool sawIt = false;
    inOrder(
        3, 2,
        [&](std::size_t index) {
            if (index == 1) {
                std::unique_lock<std::mutex> lock(mutex);
                sawIt = changed.wait_for(lock, seconds(10), [&] { return firstGiven; });
            }
        },
        [&](std::size_t index) {
            const std::lock_guard<std::mutex> lock(mutex);
            firstGiven = firstGiven || index == 0;
            changed.notify_all();
        });
    EXPECT_TRUE(sawIt);
}

// Where a failure comes from, and what reaches the caller.
struct Failure {
    const char* name;
    bool inDone;  // thrown by done(failing) on the caller's thread, not by work(failing)
    void (*fail)();
    const char* expected;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

// Which index fails: its work waits first, so that the others are waiting on children.
constexpr std::size_t failing = 2;

std::string caught(const std::function<void()>& body) {
    try {
        body();
    } catch (const lab::LabFailure& failure) {
        return "LabFailure " + std::to_string(failure.status) + " " + failure.message;
    } catch (const Interrupted& interrupted) {
        return "Interrupted " + std::to_string(interrupted.signal);
    } catch (const std::runtime_error& error) {
        return std::string("runtime_error ") + error.what();
    }
    return "nothing thrown";
}

// Five works on four jobs, each waiting on a child that sleeps for 30 s but the failing one
// and, where done fails, those before it:
// what inOrder threw, how long it took, and what was left; empty where all is as expected.
std::string stopProblem(const Failure& failure) {
    watchInterrupts();
    const auto started = std::chrono::steady_clock::now();
    Limits limits;
    limits.time = seconds(60);
    const std::string thrown = caught([&] {
        inOrder(
            5, 4,
            [&](std::size_t index) {
                if (index == failing && !failure.inDone) {
                    std::this_thread::sleep_for(milliseconds(300));
                    failure.fail();
                }
                if (failure.inDone && index <= failing) {
                    return;  // so that done reaches the failing index
                }
                SteppedChild sleeper("/bin/sleep", {"30"}, "/", limits, {});
                sleeper.finish();
            },
            [&](std::size_t index) {
                if (index == failing && failure.inDone) {
                    failure.fail();
                }
            });
    });
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    std::string problem;
    if (thrown != failure.expected) {
        problem += "threw '" + thrown + "', not '" + failure.expected + "'\n";
    }
    if (took > seconds(5)) {
        problem += "took " + std::to_string(took.count()) + " ms\n";
    }
    // No child left, running or unreaped.
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
        problem += "a child was left\n";
    }
    return problem;
}

class InOrderStopDeathTest : public ::testing::TestWithParam<Failure> {};

// In a child of its own: stopping leaves the interrupt noted, and the process's next
// SteppedChild would refuse to start, as a check ends after any failure.
TEST_P(InOrderStopDeathTest, StopsEveryThreadAndItsChildrenAndRethrowsTheFirstFailure) {
    const Failure failure = GetParam();
    EXPECT_EXIT(
        {
            const std::string problem = stopProblem(failure);
            std::cerr << problem;
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// At index `failing`, an index whose work itself waits on a child once it has come (the
// other rows' failing work is stopped by what it throws, and so waits on nothing).
INSTANTIATE_TEST_SUITE_P(
    Failures, InOrderStopDeathTest,
    ::testing::Values(
        Failure{"AWorksLabFailure", false,
                [] {
                    throw lab::LabFailure{4, "ring_fifo_lab: cannot make a scratch folder"};
                },
                "LabFailure 4 ring_fifo_lab: cannot make a scratch folder"},
        Failure{"AWorksOtherException", false, [] { throw std::runtime_error("fork failed"); },
                "runtime_error fork failed"},
        Failure{"ADonesLabFailure", true,
                [] {
                    throw lab::LabFailure{4, "ring_fifo_lab: cannot write summary.csv"};
                },
                "LabFailure 4 ring_fifo_lab: cannot write summary.csv"},
        // The kernel gives the process's signal to a thread waiting on a child.
        Failure{"AnInterrupt", false, [] { ::kill(::getpid(), SIGTERM); }, "Interrupted 15"}),
    [](const ::testing::TestParamInfo<Failure>& shown) { return std::string(shown.param.name); });

}  // namespace
}  // namespace queue_check
