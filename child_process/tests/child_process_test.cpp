/*
 * Runs real child processes through the lab's API and compares what came back with a hand-built
 * ChildOutcome, byte for byte on each stream. Most cases are parameter tables: a row holds a name,
 * an input and the expected outcome, and a shared helper does the comparing. The POSIX half hands
 * a lambda to a forked child, then checks what the caller keeps: its buffers, descriptors, signal
 * dispositions and freedom from leftover processes. The Windows half cannot fork, so this same
 * program is started again and plays a small scripted part before GoogleTest runs. Tests that
 * change process-wide state put it back before the checks that could end them early.
 */
#include "child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace {

using lab::ChildOutcome;
using End = ChildOutcome::End;

// `size` bytes that differ from their neighbours and from another stream's, with a line end
// every 64, so that a byte lost, doubled or moved shows.
std::string pattern(std::size_t size, char first) {
    // The letters repeat every 23 bytes and the line ends every 64, which share no factor, so the
    // whole pattern repeats only after 23 * 64 = 1472 bytes. A missing 64-byte line therefore
    // still shows: the letters after it are shifted by 64 % 23 = 18 places.
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = index % 64 == 63
                           ? '\n'
                           : static_cast<char>(static_cast<std::size_t>(first) + index % 23);
    }
    return bytes;
}

const std::string& bigOut() {
    // Made once, on the first call. Being local to the function, it is also ready for a Windows
    // child's part, which runs while this program's globals are still being initialised.
    static const std::string bytes = pattern(std::size_t{3} << 19, 'a');  // 1.5 MiB
    return bytes;
}
const std::string& bigErr() {
    // The extra 7 bytes make the size 1310727, no multiple of 64, so the stream ends in the middle
    // of a line and a reader that handles only full lines or blocks would lose the tail.
    static const std::string bytes = pattern((std::size_t{5} << 18) + 7, 'A');  // 1.25 MiB
    return bytes;
}

// Compares two streams' bytes, naming the stream and, for a long one, only its length and the
// first byte that differs.
void expectBytes(const char* stream, const std::string& actual, const std::string& expected) {
    if (actual.size() <= 256 && expected.size() <= 256) {
        EXPECT_EQ(actual, expected) << "on " << stream;
        return;
    }
    EXPECT_EQ(actual.size(), expected.size()) << "bytes on " << stream;
    if (actual != expected) {
        std::size_t at = 0;
        // Stops at the end of the shorter string too, so where one stream is merely a cut-off copy
        // of the other, the position reported is the shorter one's length.
        while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
            ++at;
        }
        ADD_FAILURE() << stream << " differs first at byte " << at;
    }
}

void expectOutcome(const ChildOutcome& actual, const ChildOutcome& expected) {
    // The sentence is compared first because it makes the most readable failure; the fields after
    // it catch a difference that the sentence does not carry.
    EXPECT_EQ(actual.describe(), expected.describe());
    EXPECT_EQ(static_cast<int>(actual.end), static_cast<int>(expected.end));
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.thrown, expected.thrown);
    expectBytes("standard output", actual.out, expected.out);
    expectBytes("standard error", actual.err, expected.err);
    expectBytes("the report", actual.report, expected.report);
}

// The strings come in the order out, err, report, thrown, so a case that expects only a later one
// has to pass empty strings for those before it.
ChildOutcome outcome(End end, int status, std::string out = "", std::string err = "",
                     std::string report = "", std::string thrown = "") {
    ChildOutcome made;
    made.end = end;
    made.status = status;
    made.out = std::move(out);
    made.err = std::move(err);
    made.report = std::move(report);
    made.thrown = std::move(thrown);
    return made;
}

struct DescribeCase {
    const char* name;
    ChildOutcome outcome;
    std::string expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// instead of a dump of the object's bytes.
void PrintTo(const DescribeCase& given, std::ostream* out) { *out << given.name; }

class ChildOutcomeDescribeTest : public testing::TestWithParam<DescribeCase> {};

TEST_P(ChildOutcomeDescribeTest, SaysHowTheChildEnded) {
    EXPECT_EQ(GetParam().outcome.describe(), GetParam().expected);
}

std::vector<DescribeCase> describeCases() {
    std::vector<DescribeCase> cases{
        {"ExitStatus", outcome(End::Exited, 1), "exited with status 1"},
        {"ExitStatusZero", outcome(End::Exited, 0), "exited with status 0"},
        {"Returned", outcome(End::Returned, 0), "returned"},
        {"Threw", outcome(End::Threw, 0, "", "", "", "the queue broke"),
         "threw an exception (the queue broke)"},
    };
#ifdef _WIN32
    // As an int this code is negative (-1073741819), so the case also checks that it is shown as
    // the unsigned hex value and not as a negative decimal.
    cases.push_back({"CrashCode", outcome(End::Exited, static_cast<int>(0xC0000005U)),
                     "ended with exception code 0xC0000005"});
#else
    cases.push_back(
        {"Sigkill", outcome(End::Signalled, SIGKILL), "was killed by signal 9 (SIGKILL)"});
    cases.push_back(
        {"Sigterm", outcome(End::Signalled, SIGTERM), "was killed by signal 15 (SIGTERM)"});
    // A real-time signal has no SIG name of its own here. SIGRTMIN may be a run-time value rather
    // than a constant, so the expected text is put together when the cases are made.
    cases.push_back(
        {"UnnamedSignal", outcome(End::Signalled, SIGRTMIN + 1),
         "was killed by signal " + std::to_string(SIGRTMIN + 1) + " (an unnamed signal)"});
#endif
    return cases;
}

// GoogleTest takes the returned string as part of the test's name, so each row's name must be
// unique within the table and made of letters and digits alone.
INSTANTIATE_TEST_SUITE_P(Outcomes, ChildOutcomeDescribeTest, testing::ValuesIn(describeCases()),
                         [](const testing::TestParamInfo<DescribeCase>& named) {
                             return std::string(named.param.name);
                         });

#ifndef _WIN32

const std::string& bigReport() {
    static const std::string bytes = pattern((std::size_t{9} << 17) + 3, '0');  // 1.125 MiB
    return bytes;
}

void put(int descriptor, const std::string& bytes) {
    // A write to a pipe may take fewer bytes than it was offered, so each turn offers only the
    // rest. Nothing is buffered in the process, which is why bytes sent this way survive an _exit
    // or a SIGKILL straight after.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) {
            std::abort();  // the test's own failure: the outcome's bytes would show it anyway
        }
        done += static_cast<std::size_t>(wrote);
    }
}

int lowestFreeDescriptor() {
    // dup gives the lowest free number, so a descriptor leaked at that number makes a later call
    // return a higher one. Descriptor 0 must be open for this to work.
    const int descriptor = dup(0);
    close(descriptor);
    return descriptor;
}

// While armed, the exit handler below says on standard output that it ran in a process other
// than the one that armed it: a child whose body returns or throws must run none of the
// caller's exit handlers.
pid_t exitHandlersOwner = 0;     // NOLINT(*-avoid-non-const-global-variables): a test's witness
bool exitHandlersArmed = false;  // NOLINT(*-avoid-non-const-global-variables): a test's witness

extern "C" void sayExitHandlersRan() {
    // A forked child inherits both the registration and the armed flag, and only its pid tells it
    // from the caller. The line it writes would land in the child's captured output, where the
    // test expects nothing.
    if (exitHandlersArmed && getpid() != exitHandlersOwner) {
        put(1, "the caller's exit handlers ran\n");
    }
}

struct BodyCase {
    const char* name;
    std::function<void(int)> body;
    ChildOutcome expected;
};

void PrintTo(const BodyCase& given, std::ostream* out) { *out << given.name; }

class ChildProcessTest : public testing::TestWithParam<BodyCase> {};

TEST_P(ChildProcessTest, ReportsEveryByteAndHowTheChildEnded) {
    expectOutcome(lab::runInChild(GetParam().body), GetParam().expected);
}

const std::vector<BodyCase>& bodyCases() {
    static const std::vector<BodyCase> cases{
        {"WritesToStandardOutputOnly",
         [](int) {
             // _exit flushes no buffers, so a body that ends with it must write through the
             // descriptor for its bytes to arrive.
             put(1, "to standard output\n");
             _exit(0);
         },
         outcome(End::Exited, 0, "to standard output\n")},
        {"WritesToStandardErrorOnly",
         [](int) {
             // std::cerr flushes after each output operation, so this line gets out although _exit
             // follows.
             std::cerr << "to standard error\n";
             _exit(0);
         },
         outcome(End::Exited, 0, "", "to standard error\n")},
        {"WritesToTheReportDescriptorOnly",
         [](int report) {
             put(report, "the report\n");
             _exit(0);
         },
         outcome(End::Exited, 0, "", "", "the report\n")},
        {"WritesMoreThanAMebibyteOnEachPipe",
         [](int report) {
             // Each stream is written whole before the next is begun, and each is far larger than
             // a pipe normally holds. A parent that read one pipe to its end before turning to
             // another would leave both sides waiting for ever.
             put(report, bigReport());
             std::cerr << bigErr();
             // Left unflushed on purpose: the tail of these bytes arrives only if the child
             // flushes its streams after the body returns.
             std::cout << bigOut();
         },
         outcome(End::Returned, 0, bigOut(), bigErr(), bigReport())},
        {"ExitsWithStatusOneAndCoutUnflushed",
         [](int) {
             std::cout << "the queue is full\n";
             // Unlike _exit, std::exit flushes the standard streams, so the line above is expected
             // in the outcome although the body never flushed it.
             std::exit(1);
         },
         outcome(End::Exited, 1, "the queue is full\n")},
        {"UnderscoreExitsWithStatusThree", [](int) { _exit(3); }, outcome(End::Exited, 3)},
        {"RaisesSigkill",
         [](int) {
             // SIGKILL cannot be caught and leaves no chance to flush, so the bytes have to be in
             // the pipe before it is raised.
             put(1, "before");
             raise(SIGKILL);
         },
         outcome(End::Signalled, SIGKILL, "before")},
        {"Aborts", [](int) { std::abort(); }, outcome(End::Signalled, SIGABRT)},
        {"RaisesSigtermOnItself", [](int) { raise(SIGTERM); }, outcome(End::Signalled, SIGTERM)},
        {"ReturnsAfterWritingUnflushed", [](int) { std::cout << "returned"; },
         outcome(End::Returned, 0, "returned")},
        {"ReturnsHavingWrittenNothing", [](int) {}, outcome(End::Returned, 0)},
        {"ThrowsAStdException", [](int) { throw std::runtime_error("the queue broke"); },
         outcome(End::Threw, 0, "", "", "", "the queue broke")},
        {"ThrowsSomethingElse", [](int) { throw 42; },
         outcome(End::Threw, 0, "", "", "", "not a std::exception")},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Bodies, ChildProcessTest, testing::ValuesIn(bodyCases()),
                         [](const testing::TestParamInfo<BodyCase>& named) {
                             return std::string(named.param.name);
                         });

// The caller's standard descriptor `target` moved to a pipe for the scope's life, and back.
class RedirectedDescriptor {
public:
    explicit RedirectedDescriptor(int descriptor) : target(descriptor), saved(dup(descriptor)) {
        // Standard input is replaced by the pipe's read end, and any other target by its write
        // end. The checks run left to right, so `target` is replaced only once its old descriptor
        // has been saved and the pipe exists.
        if (saved < 0 || pipe(ends.data()) != 0 ||
            dup2(target == 0 ? ends.front() : ends.back(), target) < 0) {
            std::abort();
        }
    }
    ~RedirectedDescriptor() {
        dup2(saved, target);
        close(saved);
        // After drained() the write end is -1, and closing -1 merely fails; putting `target` back
        // a second time changes nothing either.
        close(ends[0]);
        close(ends[1]);
    }
    RedirectedDescriptor(const RedirectedDescriptor&) = delete;
    RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;
    RedirectedDescriptor(RedirectedDescriptor&&) = delete;
    RedirectedDescriptor& operator=(RedirectedDescriptor&&) = delete;

    [[nodiscard]] int writeEnd() const { return ends[1]; }
    // What reached the pipe so far, once `target` is back where it was.
    std::string drained() {
        // A read meets end of file only when no write end is left open. `target` is one of them
        // and ends[1] the other, so both must go before the loop, or its last read would wait for
        // ever.
        dup2(saved, target);
        close(ends[1]);
        // Forgotten at once, so that the destructor cannot close a descriptor opened later under
        // the same number.
        ends[1] = -1;
        std::string bytes;
        std::array<char, 4096> buffer{};
        ssize_t got = 0;
        while ((got = read(ends[0], buffer.data(), buffer.size())) > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return bytes;
    }

private:
    int target;
    int saved;
    std::array<int, 2> ends{-1, -1};
};

TEST(ChildProcessStreamsTest, BodyThatReturnsOrThrowsRunsNoExitHandlersOfTheCaller) {
    exitHandlersOwner = getpid();
    ASSERT_EQ(std::atexit(sayExitHandlersRan), 0);
    // std::atexit has no way to take a handler back, so the flag is what limits it to the two runs
    // below; it is cleared before anything is checked.
    exitHandlersArmed = true;
    const ChildOutcome returned = lab::runInChild([](int) {});
    const ChildOutcome threw = lab::runInChild([](int) { throw std::runtime_error("thrown"); });
    exitHandlersArmed = false;
    expectOutcome(returned, outcome(End::Returned, 0));
    expectOutcome(threw, outcome(End::Threw, 0, "", "", "", "thrown"));
}

TEST(ChildProcessStreamsTest, CallersUnflushedBytesAreWrittenOnceByTheCallerAlone) {
    RedirectedDescriptor standardOutput(1);
    std::cout << "the caller's line\n";
    // Both lines may still sit in this process's buffers when the child is forked. Without a flush
    // beforehand the child would inherit a copy, and its std::exit would write them a second time,
    // into its own captured output.
    static_cast<void>(std::fputs("the caller's stdio line\n", stdout));
    const ChildOutcome child = lab::runInChild([](int) {
        std::cout << "the child's line\n";
        std::exit(1);
    });
    // Flushed here because drained() reads only what has reached the pipe, not what a stream still
    // holds.
    std::cout << "the caller's last line\n" << std::flush;
    expectBytes("the caller's standard output", standardOutput.drained(),
                "the caller's line\nthe caller's stdio line\nthe caller's last line\n");
    expectOutcome(child, outcome(End::Exited, 1, "the child's line\n"));
}

TEST(ChildProcessStreamsTest, ChildReadsEndOfFileNotTheCallersInput) {
    RedirectedDescriptor standardInput(0);
    // This line waits unread in the caller's input. A child that had inherited that input would
    // send it back in the report; reading end of file gives 0 bytes and so an empty report.
    put(standardInput.writeEnd(), "the caller's input\n");
    const ChildOutcome child = lab::runInChild([](int report) {
        std::array<char, 64> buffer{};
        const ssize_t got = read(0, buffer.data(), buffer.size());
        put(report, got < 0 ? std::string("a read error")
                            : std::string(buffer.data(), static_cast<std::size_t>(got)));
        _exit(0);
    });
    expectOutcome(child, outcome(End::Exited, 0));
}

TEST(ChildProcessStreamsTest, LeavesNoDescriptorOpen) {
    // One child that returns and one that is killed follow, so both the orderly and the abrupt
    // ending are checked for descriptors left behind.
    const int before = lowestFreeDescriptor();
    static_cast<void>(lab::runInChild([](int) { std::cout << "x"; }));
    static_cast<void>(lab::runInChild([](int) { raise(SIGKILL); }));
    EXPECT_EQ(lowestFreeDescriptor(), before);
}

struct Disposition {
    int signal;
    void (*handler)(int);
    bool blocked;
};

std::vector<Disposition> dispositions() {
    sigset_t mask;
    // With a null new set the mask is only read, and the first argument has no effect.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    std::vector<Disposition> found;
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        sigaction(number, nullptr, &action);
        found.push_back({number, action.sa_handler, sigismember(&mask, number) == 1});
    }
    return found;
}

// A handler of the test's own tells a disposition truly put back from one merely reset to the
// default, which SIGHUP would normally have anyway.
extern "C" void ignoreTheSignal(int /*signal*/) {}

TEST(ChildProcessSignalTest, PutsBackEveryDispositionAndTheMask) {
    struct sigaction custom {};
    custom.sa_handler = ignoreTheSignal;
    sigemptyset(&custom.sa_mask);
    struct sigaction previous {};
    sigaction(SIGHUP, &custom, &previous);
    const std::vector<Disposition> before = dispositions();
    static_cast<void>(lab::runInChild([](int) {}));
    const std::vector<Disposition> after = dispositions();
    // The test's own change is undone before the assertions, since a failed ASSERT returns at once
    // and would leave the handler in place for later tests.
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t index = 0; index < before.size(); ++index) {
        EXPECT_EQ(after[index].handler, before[index].handler) << strsignal(before[index].signal);
        EXPECT_EQ(after[index].blocked, before[index].blocked) << strsignal(before[index].signal);
    }
}

TEST(ChildProcessSignalTest, SignalTheCallerIgnoresStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    sigaction(SIGHUP, &ignore, &previous);
    ChildOutcome child;
    EXPECT_NO_THROW(child = lab::runInChild([](int report) {
                        // Sent while the caller is waiting for this child. If the caller replaced
                        // the ignored disposition, it would kill the child and raise the signal
                        // again, instead of receiving "sent" and status 0.
                        kill(getppid(), SIGHUP);
                        put(report, "sent");
                        _exit(0);
                    }));
    sigaction(SIGHUP, &previous, nullptr);
    expectOutcome(child, outcome(End::Exited, 0, "", "", "sent"));
}

struct InterruptCase {
    const char* name;
    int signal;
    bool toTheGroup;  // as Ctrl-C sends it, to the caller and the child at once
};

void PrintTo(const InterruptCase& given, std::ostream* out) { *out << given.name; }

// Three processes take part: the test, the caller that EXPECT_EXIT runs in a process of its own,
// and the child that this caller starts. Only the caller is meant to die by the signal; the test
// then looks for what became of the child.
class ChildProcessDeathTest : public testing::TestWithParam<InterruptCase> {};

// The body writes its own pid on an inherited pipe, then signals its caller (or its whole
// process group) and sleeps; the caller must kill it, reap it and end by the same signal.
TEST_P(ChildProcessDeathTest, SignalledCallerKillsAndReapsTheChildThenEndsByTheSignal) {
    const InterruptCase& given = GetParam();
#ifdef __linux__
    // Orphans come here, where a child left unreaped shows as a zombie of ours.
    // NOLINTNEXTLINE(*-pro-type-vararg): Linux has prctl only as a variadic
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
#endif
    std::array<int, 2> pidPipe{};
    ASSERT_EQ(pipe(pidPipe.data()), 0);
    EXPECT_EXIT(
        {
            signal(given.signal, SIG_DFL);
            if (given.toTheGroup) {
                // The caller gets a group of its own, so that the signal sent to the whole group
                // does not reach the test program as well.
                setpgid(0, 0);
            }
            static_cast<void>(lab::runInChild([&](int) {
                put(pidPipe[1], std::to_string(getpid()) + "\n");
                // The child leads a group of its own: Ctrl-C reaches the caller's.
                kill(given.toTheGroup ? -getpgid(getppid()) : getppid(), given.signal);
                // Long enough that the child is still there when the caller acts, yet limited, so
                // that a child nobody kills ends by itself.
                sleep(30);
            }));
            std::exit(0);
        },
        testing::KilledBySignal(given.signal), "");
    // With this copy closed, the read below returns 0 if the body never ran, instead of waiting on
    // a write end that the test itself holds.
    close(pidPipe[1]);
    // One read: a child left running holds the pipe open.
    std::array<char, 32> text{};
    // One byte of the zeroed buffer is left over, so strtol always finds a terminator.
    const ssize_t got = read(pidPipe[0], text.data(), text.size() - 1);
    close(pidPipe[0]);
    ASSERT_GT(got, 1) << "the body never ran";
    const auto grandchild = static_cast<pid_t>(std::strtol(text.data(), nullptr, 10));
#ifdef __linux__
    int status = 0;
    // Without waiting, this tells three states apart: 0 means the child still runs, its pid means
    // it is dead but was not reaped, and -1 with ECHILD means the caller reaped it, which is the
    // one wanted.
    const pid_t reaped = waitpid(grandchild, &status, WNOHANG);
    // Saved at once, because the calls that follow may overwrite errno.
    const int why = errno;
    if (reaped == 0) {
        kill(grandchild, SIGKILL);
        waitpid(grandchild, &status, 0);
    }
    EXPECT_NE(reaped, 0) << "the child was left running";
    EXPECT_NE(reaped, grandchild) << "the child was killed but left for another to reap";
    EXPECT_EQ(reaped, -1);
    EXPECT_EQ(why, ECHILD);
#else
    EXPECT_EQ(kill(grandchild, 0), -1) << "the child was left running";
#endif
}

INSTANTIATE_TEST_SUITE_P(Signals, ChildProcessDeathTest,
                         testing::Values(InterruptCase{"Sigint", SIGINT, false},
                                         InterruptCase{"Sigterm", SIGTERM, false},
                                         InterruptCase{"Sighup", SIGHUP, false},
                                         InterruptCase{"SigintToTheGroup", SIGINT, true},
                                         InterruptCase{"SigtermToTheGroup", SIGTERM, true}),
                         [](const testing::TestParamInfo<InterruptCase>& named) {
                             return std::string(named.param.name);
                         });

struct DescriptorLimitCase {
    const char* name;
    int spare;  // descriptors allowed from the lowest free one up: each pipe takes the two
                // lowest, then moves them above those taken before
    const char* message;
};

void PrintTo(const DescriptorLimitCase& given, std::ostream* out) { *out << given.name; }

class ChildProcessFailureTest : public testing::TestWithParam<DescriptorLimitCase> {};

TEST_P(ChildProcessFailureTest, TooFewDescriptorsThrowNamingThePipeAndLeaveNoneOpen) {
    // UBSan checks a member call's object with a descriptor of its own, the first time for each
    // type: a run beforehand makes those checks while descriptors are still to be had.
    static_cast<void>(lab::runInChild([](int) {}));
    const int lowest = lowestFreeDescriptor();
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct rlimit lowered = limit;
    // The limit is one above the highest number allowed: with 3 the lowest free and 2 to spare it
    // becomes 5, so only 3 and 4 can be opened.
    lowered.rlim_cur = static_cast<rlim_t>(lowest) + static_cast<rlim_t>(GetParam().spare);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Looked at only once the limit is back, for the same reason.
    std::exception_ptr thrown;
    try {
        static_cast<void>(lab::runInChild([](int) {}));
    } catch (...) {
        thrown = std::current_exception();
    }
    // Put back before anything else, because later tests and GoogleTest itself need descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::string message = "nothing thrown";
    try {
        // An exception of another type is not caught below and fails the test by itself; where
        // none was thrown, the message stays as it was set and the comparison fails.
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    } catch (const lab::ChildProcessError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, std::string(GetParam().message) + ": " + std::strerror(EMFILE));
    EXPECT_EQ(lowestFreeDescriptor(), lowest);
}

// With L the lowest free number and nothing open above it, the first pipe is made on L and L+1 and
// moved to L+2 and L+3, and the second ends on L+4 and L+5. With 6 to spare the third can still be
// made on L and L+1, but moving it needs L+6, which the limit forbids.
INSTANTIATE_TEST_SUITE_P(
    Limits, ChildProcessFailureTest,
    testing::Values(DescriptorLimitCase{"NoneForTheFirstPipe", 1,
                                        "cannot make a pipe for the child's standard output"},
                    DescriptorLimitCase{"NoneToMoveTheFirstPipeUp", 2,
                                        "cannot set up the pipe for the child's standard output"},
                    DescriptorLimitCase{"NoneToMoveTheThirdPipeUp", 6,
                                        "cannot set up the pipe for the child's report"}),
    [](const testing::TestParamInfo<DescriptorLimitCase>& named) {
        return std::string(named.param.name);
    });

#ifdef __linux__

// A child that leaves a process behind in a session of its own (its parent gone, so that it is
// nobody's child but the subreaper's) and then exits; the process's pid comes on `told`.
void leaveAProcessBehind(int told) {
    const pid_t middle = fork();
    if (middle == 0) {
        // The new session brings a new process group, which the next fork inherits, so a kill of
        // the child's own group misses the process left behind and only the sweep can find it.
        setsid();
        if (fork() == 0) {
            const pid_t self = getpid();
            // A pid not told is a test that waits for it in vain, and fails.
            if (write(told, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) {
                _exit(1);
            }
            pause();
        }
        // Ending here orphans the process just forked. The child waits for this before it exits
        // itself, so by then the orphan already has its new parent.
        _exit(0);
    }
    waitpid(middle, nullptr, 0);
    _exit(0);
}

// The pid the child sent on `told`, or 0.
pid_t toldPid(const lab::Pipe& told) {
    pid_t pid = 0;
    // A failed read gives -1, which becomes a huge unsigned value in this comparison, so failure,
    // end of file and a short read all yield 0.
    return read(told.read.get(), &pid, sizeof pid) == sizeof pid ? pid : 0;
}

// Signal 0 sends nothing and only asks whether the pid exists. A dead process not yet reaped still
// exists, so this holds only once it has been reaped too.
bool isGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Kills a process a failed test left.
void endIfLeft(pid_t pid) {
    // The first test matters: kill takes 0 as the caller's own process group and a negative number
    // as another group or more.
    if (pid > 0 && !isGone(pid)) {
        kill(pid, SIGKILL);
    }
}

struct Reaping {
    const char* name;
    bool byWait;  // reaped by waitUntil, or else by the destructor
};

void PrintTo(const Reaping& reaping, std::ostream* out) { *out << reaping.name; }

class SubreaperTest : public testing::TestWithParam<Reaping> {};

TEST_P(SubreaperTest, KillsWhatTheChildLeftInASessionOfItsOwnOnceTheChildIsReaped) {
    // Declared first and so destroyed last: the child must be made while the subreaper lives, and
    // be reaped before it goes.
    const lab::Subreaper subreaper;
    const lab::Pipe told = lab::makePipe("the test's pid");
    pid_t left = 0;
    {
        lab::ChildProcess child([&] { leaveAProcessBehind(told.write.get()); });
        left = toldPid(told);
        ASSERT_GT(left, 0);
        if (GetParam().byWait) {
            child.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
            // Checked while the child object still exists, which shows that the wait itself swept
            // and did not leave it to the destructor.
            EXPECT_TRUE(isGone(left));
        }
    }
    EXPECT_TRUE(isGone(left));
    endIfLeft(left);
}

INSTANTIATE_TEST_SUITE_P(Reapings, SubreaperTest,
                         testing::Values(Reaping{"ByTheWait", true},
                                         Reaping{"ByTheDestructor", false}),
                         [](const testing::TestParamInfo<Reaping>& named) {
                             return std::string(named.param.name);
                         });

// The checker's runs of the learner's and the program's queues may live side by side: the
// sweep after one is reaped kills what it left, never the other.
TEST(SubreaperSpareTest, SparesTheProcessOfALiveChildProcess) {
    const lab::Subreaper subreaper;
    // Made after the subreaper, as only such a child is spared by a sweep. It just sleeps, and its
    // destructor kills it at the end of the test.
    lab::ChildProcess living([] {
        pause();
        _exit(0);
    });
    const lab::Pipe told = lab::makePipe("the test's pid");
    pid_t left = 0;
    {
        lab::ChildProcess leaving([&] { leaveAProcessBehind(told.write.get()); });
        left = toldPid(told);
        leaving.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    EXPECT_TRUE(isGone(left));
    // The other half of the check: the sweep that removed the leftover process must have passed
    // over this one, although both are children of this process by then.
    EXPECT_FALSE(living.hasEnded());
    endIfLeft(left);
}

#endif

#else  // _WIN32

// Started by runSelfInChild from the tests below, this program plays the child's part that
// its arguments name, before GoogleTest starts; otherwise it is the test program.
int playChildPart() {
    if (__argc < 3 || std::string(__argv[1]) != "--child-part") {
        return 0;
    }
    // In text mode Windows would write each line end as two bytes and treat Ctrl-Z as the end of
    // input, and the byte-for-byte comparisons would fail.
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        static_cast<void>(_setmode(_fileno(stream), _O_BINARY));
    }
    const std::string part = __argv[2];
    if (part == "echo-arguments") {
        for (int index = 3; index < __argc; ++index) {
            std::fputs(__argv[index], stdout);
            // A zero byte cannot occur inside an argument, so ending each with one keeps an empty
            // argument, or one holding a line end, apart from its neighbours.
            std::fputc('\0', stdout);
        }
        std::exit(0);
    }
    if (part == "copy-input") {
        int character = 0;
        while ((character = std::fgetc(stdin)) != EOF) {
            std::fputc(character, stdout);
        }
        std::fputs("to standard error\n", stderr);
        std::exit(7);
    }
    if (part == "much-output") {
        // All of standard output goes before any of standard error, so a parent that waited for
        // the end of standard error first would block both processes.
        std::fwrite(bigOut().data(), 1, bigOut().size(), stdout);
        std::fflush(stdout);
        std::fwrite(bigErr().data(), 1, bigErr().size(), stderr);
        std::exit(0);
    }
    if (part == "read-nothing") {
        std::exit(5);
    }
    // No case expects this status, so a misspelt part shows up as a failure.
    std::exit(99);
}

// Its initialiser runs before main, which is how a child plays its part and exits without a single
// test starting. In the ordinary test run it is simply 0.
const int childPart = playChildPart();

struct SelfCase {
    const char* name;
    std::vector<std::string> args;
    std::string standardInput;
    ChildOutcome expected;
};

void PrintTo(const SelfCase& given, std::ostream* out) { *out << given.name; }

class ChildProcessTest : public testing::TestWithParam<SelfCase> {};

TEST_P(ChildProcessTest, ReportsEveryByteAndTheExitStatus) {
    std::vector<std::string> args{"--child-part"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    expectOutcome(lab::runSelfInChild(args, GetParam().standardInput), GetParam().expected);
}

const std::vector<std::string>& awkwardArguments() {
    // These probe the quoting rules. Backslashes count as escapes only before a quote, so an
    // argument that needs quotes and ends in two backslashes must be sent with four before the
    // closing quote. A command shell would expand %PATH%, so its arriving unchanged shows that
    // none was involved.
    static const std::vector<std::string> arguments{
        "plain",        "two words",     "",          "a\"quote",    "back\\slash",
        "trailing\\",   "space then\\ ", "\\\"",      "\\\\\"",      "tab\there",
        "\\\\server\\", "\"\"",          "new\nline", "end quote\"", "blank then backslashes\\\\",
        "%PATH%"};
    return arguments;
}

// Builds exactly what the echo-arguments part prints, a zero byte after each argument, including
// the last.
std::string joinedWithNul(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        joined += argument;
        joined += '\0';
    }
    return joined;
}

std::vector<SelfCase> selfCases() {
    std::vector<std::string> echo{"echo-arguments"};
    // The part's name comes first and is not echoed, so the expected output holds the awkward
    // arguments alone.
    echo.insert(echo.end(), awkwardArguments().begin(), awkwardArguments().end());
    return {
        {"ArgumentsArriveAsGiven", echo, "",
         outcome(End::Exited, 0, joinedWithNul(awkwardArguments()))},
        {"StandardInputHoldsTheTextThenEnds",
         {"copy-input"},
         "first line\nsecond line\n",
         outcome(End::Exited, 7, "first line\nsecond line\n", "to standard error\n")},
        {"MoreThanAMebibyteOnEachPipe",
         {"much-output"},
         "",
         outcome(End::Exited, 0, bigOut(), bigErr())},
        {"ChildThatReadsNoInput",
         {"read-nothing"},
         bigOut() + bigOut() + bigOut(),
         outcome(End::Exited, 5)},
    };
}

INSTANTIATE_TEST_SUITE_P(Children, ChildProcessTest, testing::ValuesIn(selfCases()),
                         [](const testing::TestParamInfo<SelfCase>& named) {
                             return std::string(named.param.name);
                         });

TEST(ChildProcessFailureTest, ArgumentNotUtf8IsRefused) {
    try {
        // The byte 0xFF occurs nowhere in valid UTF-8. Arguments are counted from 1 in the
        // message, so the bad one is number 2.
        static_cast<void>(lab::runSelfInChild({"--child-part", "\xff"}, ""));
        ADD_FAILURE() << "no child process error";
    } catch (const lab::ChildProcessError& error) {
        EXPECT_EQ(std::string(error.what()), "argument 2 for the child is not UTF-8");
    }
}

#endif

}  // namespace
