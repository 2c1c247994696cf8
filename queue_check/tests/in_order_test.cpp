// inOrder, by which --jobs checks several files at once, each job a process of its own: each
// file's results reach the caller in the order of the files, as soon as they and those before
// them are there; a job that dies hands its file back as a death, leaving nothing behind, and
// another takes its place; a failure anywhere stops every job, children and all, and reaches
// the caller once every job has ended.
#include "run_check.hpp"
#include "stepped_child.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace queue_check {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A folder of the test's own, shared by the caller and the jobs it forks, gone at the end.
class SharedFolder {
public:
    SharedFolder() {
        std::string pattern = (fs::temp_directory_path() / "in_order_test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~SharedFolder() { removeScratch(path.string()); }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    SharedFolder(SharedFolder&&) = delete;
    SharedFolder& operator=(SharedFolder&&) = delete;

    fs::path path;
};

// How many files `folder` holds.
std::size_t filesIn(const fs::path& folder) {
    std::error_code error;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

// Waits, for `most` at the longest, until `ready()`; returns whether it came.
bool waitFor(const std::function<bool()>& ready, milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

struct Jobs {
    std::size_t count;
    std::size_t jobs;
};

void PrintTo(const Jobs& jobs, std::ostream* out) {
    *out << jobs.count << " works, " << jobs.jobs << " jobs";
}

class InOrderTest : public ::testing::TestWithParam<Jobs> {};

// Each work takes the less time the later its index, so that they end in reverse; the first
// ones wait (a few seconds at most) until as many run at once as there are jobs. Each work
// marks itself running by a file in a shared folder, and hands back its index, its job, its
// process and how many ran at once when it began.
TEST_P(InOrderTest, GivesEachResultHereInTheOrderOfTheIndices) {
    const Jobs shape = GetParam();
    const std::size_t atOnce = std::min(shape.count, shape.jobs);
    const SharedFolder running;
    ASSERT_FALSE(running.path.empty());
    std::vector<std::size_t> given;
    std::set<std::string> processes;
    std::size_t most = 0;
    bool givenElsewhere = false;
    const pid_t caller = ::getpid();
    inOrder(
        shape.count, shape.jobs,
        [&](std::size_t index, std::size_t job) {
            const fs::path mark = running.path / std::to_string(index);
            std::ofstream(mark).put('x');
            if (index < atOnce) {
                waitFor([&] { return filesIn(running.path) >= atOnce; }, seconds(10));
            }
            const std::size_t seen = filesIn(running.path);
            std::this_thread::sleep_for(milliseconds(3 * (shape.count - index)));
            fs::remove(mark);
            return std::to_string(index * index + 1) + " " + std::to_string(job) + " " +
                   std::to_string(::getpid()) + " " + std::to_string(seen);
        },
        [&](std::size_t index, const Handed& handed) {
            givenElsewhere = givenElsewhere || ::getpid() != caller;
            ASSERT_TRUE(handed.bytes) << "index " << index << ": " << handed.death;
            std::istringstream words(*handed.bytes);
            std::size_t value = 0;
            std::size_t job = 0;
            std::string process;
            std::size_t seen = 0;
            words >> value >> job >> process >> seen;
            EXPECT_EQ(value, index * index + 1) << "index " << index;
            EXPECT_LT(job, atOnce) << "index " << index;
            EXPECT_NE(process, std::to_string(caller)) << "index " << index;
            processes.insert(process);
            most = std::max(most, seen);
            given.push_back(index);
        });
    std::vector<std::size_t> inOrderOfIndices(shape.count);
    std::iota(inOrderOfIndices.begin(), inOrderOfIndices.end(), std::size_t{0});
    EXPECT_EQ(given, inOrderOfIndices);
    EXPECT_FALSE(givenElsewhere);
    EXPECT_EQ(most, atOnce);
    EXPECT_EQ(processes.size(), atOnce);  // one process a job, for all its works
    EXPECT_EQ(filesIn(running.path), 0U);
}

INSTANTIATE_TEST_SUITE_P(Shapes, InOrderTest,
                         ::testing::Values(Jobs{1, 8}, Jobs{5, 1}, Jobs{6, 2}, Jobs{3, 8},
                                           Jobs{24, 8}));

// The first result comes while a later work still runs: that work waits for it (a file the
// done of index 0 makes), and would wait out its few seconds where results came only at the
// end.
TEST(InOrderProgressTest, GivesAResultWhileLaterWorksStillRun) {
    const SharedFolder shared;
    ASSERT_FALSE(shared.path.empty());
    const fs::path firstGiven = shared.path / "first given";
    std::string sawIt;
    inOrder(
        3, 2,
        [&](std::size_t index, std::size_t) -> std::string {
            if (index == 1) {
                return waitFor([&] { return fs::exists(firstGiven); }, seconds(10)) ? "saw it"
                                                                                    : "did not";
            }
            return "";
        },
        [&](std::size_t index, const Handed& handed) {
            if (index == 0) {
                std::ofstream(firstGiven).put('x');
            }
            if (index == 1) {
                sawIt = handed.bytes.value_or(handed.death);
            }
        });
    EXPECT_EQ(sawIt, "saw it");
}

// Where a job's process dies: by its own work's hand, at which index, and with how many jobs.
struct Death {
    const char* name;
    std::size_t jobs;
};

void PrintTo(const Death& death, std::ostream* out) { *out << death.name; }

class InOrderDeathOfAJobTest : public ::testing::TestWithParam<Death> {};

// Index 1's work makes a scratch folder (makeScratch) holding a folder it has shut (mode 000),
// leaves a process in a session of its own, says where both are, and kills its own process:
// index 1 is handed back as that death; every other index is done in a process that lives,
// and the folder and the process are gone once inOrder returns.
TEST_P(InOrderDeathOfAJobTest, HandsTheIndexBackAsADeathAndLeavesNothingOfIt) {
    const Death death = GetParam();
    const SharedFolder shared;
    ASSERT_FALSE(shared.path.empty());
    const fs::path told = shared.path / "told";
    std::vector<std::string> handed;
    inOrder(
        5, death.jobs,
        [&](std::size_t index, std::size_t) -> std::string {
            if (index != 1) {
                return "done in " + std::to_string(::getpid());
            }
            const std::string scratch = makeScratch("in_order_test");
            const fs::path shut = fs::path(scratch) / "shut";
            fs::create_directory(shut);
            std::ofstream(shut / "inside").put('x');
            ::chmod(shut.c_str(), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                ::setsid();
                if (::fork() == 0) {
                    // Whole or not at all: written aside, then renamed.
                    const fs::path aside = told.string() + ".part";
                    std::ofstream(aside) << scratch << "\n" << ::getpid() << "\n";
                    fs::rename(aside, told);
                    ::pause();
                }
                ::_exit(0);
            }
            ::waitpid(child, nullptr, 0);
            waitFor([&] { return fs::exists(told); }, seconds(10));
            ::kill(::getpid(), SIGKILL);
            return "never";
        },
        [&](std::size_t, const Handed& result) {
            handed.push_back(result.bytes ? result.bytes->substr(0, 8) : "died: " + result.death);
        });
    EXPECT_EQ(handed,
              (std::vector<std::string>{"done in ", "died: was killed by signal 9 (SIGKILL)",
                                        "done in ", "done in ", "done in "}));
    std::ifstream said(told);
    std::string scratch;
    pid_t left = 0;
    said >> scratch >> left;
    ASSERT_GT(left, 0);
    EXPECT_FALSE(fs::exists(scratch)) << scratch;
    EXPECT_TRUE(::kill(left, 0) != 0 && errno == ESRCH) << "process " << left << " is left";
    if (::kill(left, 0) == 0) {
        ::kill(left, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Deaths, InOrderDeathOfAJobTest,
                         ::testing::Values(Death{"OneJob", 1}, Death{"TwoJobs", 2},
                                           Death{"EightJobs", 8}),
                         [](const ::testing::TestParamInfo<Death>& shown) {
                             return std::string(shown.param.name);
                         });

// Where a failure comes from, and what reaches the caller.
struct Failure {
    const char* name;
    bool inDone;  // thrown by done(failing) in the caller, not by work(failing)
    void (*fail)();
    const char* expected;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

// Which index fails: those before it end at once, those after wait on children.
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

// Six works on four jobs, each after the failing one waiting on a child that sleeps for 30 s:
// what inOrder threw, how long it took, and what was left; empty where all is as expected.
std::string stopProblem(const Failure& failure) {
    watchInterrupts();
    const SharedFolder shared;
    const std::string sleeping = (shared.path / "sleeping").string();
    const auto started = std::chrono::steady_clock::now();
    Limits limits;
    limits.time = seconds(60);
    std::vector<std::size_t> given;
    const std::string thrown = caught([&] {
        inOrder(
            6, 4,
            [&](std::size_t index, std::size_t) -> std::string {
                if (index == failing && !failure.inDone) {
                    // Once the works after it wait on their children.
                    waitFor([&] { return filesIn(shared.path) >= 3; }, seconds(10));
                    failure.fail();
                }
                if (index <= failing) {
                    return "";
                }
                std::ofstream(sleeping + std::to_string(index)).put('x');
                SteppedChild sleeper("/bin/sleep", {"30"}, "/", limits, {});
                sleeper.finish();
                return "";
            },
            [&](std::size_t index, const Handed&) {
                if (index == failing && failure.inDone) {
                    waitFor([&] { return filesIn(shared.path) >= 3; }, seconds(10));
                    failure.fail();
                }
                given.push_back(index);
            });
    });
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
    std::string problem;
    if (thrown != failure.expected) {
        problem += "threw '" + thrown + "', not '" + failure.expected + "'\n";
    }
    if (given != std::vector<std::size_t>{0, 1}) {
        problem += "gave " + std::to_string(given.size()) + " results, not those before index 2\n";
    }
    if (took > seconds(5)) {
        problem += "took " + std::to_string(took.count()) + " ms\n";
    }
    // No child left, running or unreaped: neither a job nor, swept, a sleeper.
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
        problem += "a child was left\n";
    }
    return problem;
}

class InOrderStopDeathTest : public ::testing::TestWithParam<Failure> {};

// In a child of its own: stopping leaves the interrupt noted, and the process's next
// SteppedChild would refuse to start, as a check ends after any failure.
TEST_P(InOrderStopDeathTest, StopsEveryJobAndItsChildrenAndRethrowsTheFailureInItsTurn) {
    const Failure failure = GetParam();
    EXPECT_EXIT(
        {
            const std::string problem = stopProblem(failure);
            std::cerr << problem;
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// At index `failing`: a work's failure reaches the caller as a LabFailure, whatever it was.
INSTANTIATE_TEST_SUITE_P(
    Failures, InOrderStopDeathTest,
    ::testing::Values(
        Failure{"AWorksLabFailure", false,
                [] {
                    throw lab::LabFailure{4, "ring_fifo_lab: cannot make a scratch folder"};
                },
                "LabFailure 4 ring_fifo_lab: cannot make a scratch folder"},
        Failure{"AWorksOtherException", false, [] { throw std::runtime_error("fork failed"); },
                "LabFailure 4 fork failed"},
        Failure{"ADonesLabFailure", true,
                [] {
                    throw lab::LabFailure{4, "ring_fifo_lab: cannot write summary.csv"};
                },
                "LabFailure 4 ring_fifo_lab: cannot write summary.csv"},
        // From a job to the caller, its parent, as a teacher's Ctrl-C would come.
        Failure{"AnInterrupt", false, [] { ::kill(::getppid(), SIGTERM); }, "Interrupted 15"}),
    [](const ::testing::TestParamInfo<Failure>& shown) { return std::string(shown.param.name); });

}  // namespace
}  // namespace queue_check
