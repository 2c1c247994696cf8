#pragma once

// A call that may end its process, made in a process of its own, with no shell and no file:
// the parent learns every byte the child wrote and how it ended. POSIX forks, so the child
// already holds the caller's objects in the state they had; Windows cannot fork, so there the
// lab starts itself again and hands the child its script on standard input.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include "write_all.hpp"

#include <poll.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#endif

namespace lab {

// What a call made in a process of its own did.
struct ChildOutcome {
    enum class End {
        Exited,     // the process ended with an exit status (std::exit, _exit, a return from main)
        Signalled,  // a signal ended it (POSIX only)
        Returned,   // runInChild's body returned, and the child then exited with status 0
        Threw,      // runInChild's body let an exception out; `thrown` says which
    };

    std::string out;     // every byte the child wrote to descriptor 1
    std::string err;     // every byte it wrote to descriptor 2
    std::string report;  // every byte it wrote to the report descriptor (POSIX only)
    End end = End::Exited;
    int status = 0;      // the exit status, or the signal number when Signalled; 0 otherwise
    std::string thrown;  // what() of the exception when Threw, else empty

    // How the child ended, as a sentence's end: "exited with status 1", "was killed by signal
    // 9 (SIGKILL)", "returned", "threw std::bad_alloc"; a Windows crash code shows in hex.
    [[nodiscard]] std::string describe() const;
};

// A child that could not be started, read or waited for; what() names the step that failed
// and the system's reason.
class ChildProcessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#ifdef _WIN32

// Starts this very program (its module's path, not argv[0]) with `args` after its name, by
// CreateProcessW with no cmd.exe, each argument quoted as CommandLineToArgvW reads it back;
// its standard input is a pipe holding exactly `standardInput`, then end of file, and its
// standard output and standard error are pipes read to their end at once. Waits for it and
// returns what it did (End::Exited, whatever the code). A child that stops reading its input
// early is no error. Throws ChildProcessError when it cannot be started, fed, read or waited
// for, or when an argument is not UTF-8.
ChildOutcome runSelfInChild(const std::vector<std::string>& args, const std::string& standardInput);

#else

// One descriptor, closed when the object goes. Invariant: `descriptor` is owned, or -1.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int owned) : descriptor(owned) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;

    // The descriptor, still owned here; -1 once closed.
    [[nodiscard]] int get() const { return descriptor; }
    // Closes the descriptor; a second call does nothing.
    void close();

private:
    int descriptor = -1;
};

// A pipe whose ends are above 2, so that a child's dup2 onto 0, 1 and 2 overwrites none of
// them however few descriptors the caller holds open, and which a program a child execs
// does not inherit.
struct Pipe {
    Descriptor read;
    Descriptor write;
};

// Makes a pipe; throws ChildProcessError naming `purpose` ("the child's report").
Pipe makePipe(const char* purpose);

// The name the POSIX headers give a signal, "SIGSEGV", or "an unnamed signal".
std::string signalName(int signalNumber);

// A SIGINT, SIGTERM or SIGHUP that came while an InterruptWatch lived, thrown from the wait
// it woke, so that the caller's objects unwind (killing their children) before it ends.
struct Interrupted {
    int signal;
};

// While one lives, SIGINT, SIGTERM and SIGHUP (those not ignored) are noted instead of ending
// the process, and wake every wait of a ChildProcess or ChildOutput, which then throws
// Interrupted. Invariant: at most one lives at a time; each record's `installed` says
// whether its `previous` disposition is to be put back.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch() { restore(); }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    InterruptWatch(InterruptWatch&&) = delete;
    InterruptWatch& operator=(InterruptWatch&&) = delete;

    // Puts back each disposition replaced; a second call does nothing.
    void restore();

    // The first signal noted since the watch began, or 0.
    static int caught();
    // Throws Interrupted where a signal has been noted.
    static void throwIfCaught();
    // Notes `signalNumber` as though it had come, from any thread: every wait then throws
    // Interrupted, so that work on other threads unwinds after a failure of its own.
    static void note(int signalNumber);
    // The descriptor that turns readable when a signal is noted, for a poll; -1 with no watch.
    static int wakeDescriptor();

private:
    struct Saved {
        int number;
        struct sigaction previous;
        bool installed;
    };
    std::array<Saved, 3> records{{{SIGINT, {}, false}, {SIGTERM, {}, false}, {SIGHUP, {}, false}}};
    Pipe wake;
};

// Puts back the default disposition of `signalNumber` and raises it: the process ends as
// the signal would have ended it; returns only where a handler of the caller's returns.
void raiseWithDefault(int signalNumber);

// While one lives, this process is a subreaper: a process its descendants leave behind (one
// whose parent ended, whatever session or group it moved to) becomes its child rather than
// init's, and each ChildProcess reaped, by its wait or its destructor, is followed by a sweep:
// every child of this process that no live ChildProcess owns is killed (SIGKILL) and reaped,
// again and again until none is left, so that nothing a child started outlives it. A
// ChildProcess made while one lives is spared by every sweep until it is reaped; one made
// before is not. For a process that starts its children from one thread; at most one lives at
// a time, and a forked child is no subreaper. Linux only: the subreaper is Linux's prctl
// (PR_SET_CHILD_SUBREAPER), and a child is found by its parent's pid in /proc; elsewhere it
// does nothing, and what a child leaves outside its own process group goes to init.
class Subreaper {
public:
    // Throws ChildProcessError where the process cannot be made a subreaper.
    Subreaper();
    // Sweeps a last time, and makes the process an ordinary parent again.
    ~Subreaper();
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;
    Subreaper(Subreaper&&) = delete;
    Subreaper& operator=(Subreaper&&) = delete;

    // Kills and reaps every child that no live ChildProcess owns, until none is left; does
    // nothing where no Subreaper lives, or where /proc cannot be read.
    static void sweep() noexcept;
};

// A forked child, the leader of a process group of its own, until it is reaped. Invariant:
// until `reaped`, `pid` is the child's and names its group, which the unreaped child keeps
// from being reused; from then on nothing is signalled by it.
class ChildProcess {
public:
    // Forks; the child makes itself its group's leader, then runs `becomeChild`, which never
    // returns (it execs, or ends by _exit) and makes only async-signal-safe calls, unless this
    // process has a single thread. Throws ChildProcessError where the fork fails.
    explicit ChildProcess(const std::function<void()>& becomeChild);
    // Kills the group and reaps the child, where it is not reaped yet; then sweeps (Subreaper).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    // Sends SIGKILL to every process of the child's group; does nothing once it is reaped.
    void killGroup();

    // The child's process id, which is also its group's; another's once it is reaped.
    [[nodiscard]] pid_t processId() const { return pid; }

    // The processor time the child has used so far; zero where it cannot be read.
    [[nodiscard]] std::chrono::nanoseconds processorTime() const;

    // Whether the child has ended, though it is not reaped yet (a process it started may
    // still hold its pipes open); true once it is reaped.
    [[nodiscard]] bool hasEnded() const;

    // How the child ended.
    struct Ended {
        int waitStatus = 0;
        std::chrono::nanoseconds processorTime{};  // its own, and that of children it reaped
        bool atDeadline = false;  // it was killed when the deadline or the processor limit came
    };

    // Waits until the child ends, or kills its group at `deadline` or once it has used
    // `processorLimit`, and waits for that; then kills whatever it left in its group and
    // reaps it, and sweeps (Subreaper). Throws Interrupted where a watched signal comes first,
    // and ChildProcessError where the wait fails; the child is then left to the destructor.
    Ended waitUntil(std::chrono::steady_clock::time_point deadline,
                    std::chrono::nanoseconds processorLimit = std::chrono::nanoseconds::max());

private:
    pid_t pid = -1;
    bool reaped = false;
};

// What a child writes on the pipes it was given, read as it comes, so that no pipe fills
// and blocks the child; what is read past a stream's cap is counted but not kept.
class ChildOutput {
public:
    // One stream: the parent's read end, and what has been kept of it.
    struct Stream {
        Descriptor from;
        std::string bytes;           // kept since the last take()
        std::size_t cap = SIZE_MAX;  // the most bytes kept over the whole run
        std::size_t keptInAll = 0;
        bool cut = false;  // more came than `cap`
    };

    explicit ChildOutput(std::vector<Stream> read) : streams(std::move(read)) {}

    // Reads what comes until `done()` holds, every stream has ended, or `deadline` passes;
    // returns whether `done()` held. Reads stream `only` alone where one is given, which a
    // child writing more than a pipe holds on another would block on. Throws Interrupted
    // where a watched signal comes, and ChildProcessError where a poll or read fails.
    bool readUntil(const std::function<bool()>& done,
                   std::chrono::steady_clock::time_point deadline,
                   std::optional<std::size_t> only = std::nullopt);
    // Reads, without waiting, all that the streams hold now.
    void drain();
    // Whether every stream has ended.
    [[nodiscard]] bool ended() const;
    // Stream `index`.
    Stream& operator[](std::size_t index) { return streams.at(index); }
    // The bytes kept of stream `index` since the last take, taken out.
    std::string take(std::size_t index);

private:
    // Reads once from each stream that poll found ready.
    void readReady(const std::vector<pollfd>& watched);

    std::vector<Stream> streams;
};

// Flushes every C and C++ output stream, then runs `body` in a forked child whose standard
// input is /dev/null, whose standard output and standard error are pipes, and which gets a
// third pipe's write end as `reportDescriptor`; all three are read to their end at once, so
// no amount of output blocks either side. A body that returns is reported as End::Returned
// (never mistaken for an exit status), one that throws as End::Threw; the child never runs
// the caller's code after `body`. While the child runs, SIGINT, SIGTERM and SIGHUP (those not
// ignored) make the caller kill the child with SIGKILL, reap it, put back the signal's previous
// disposition and raise it again: with the default one, the caller ends by that signal.
// Every disposition is as before once this returns. Throws ChildProcessError when a pipe, the
// fork, a read or the wait fails; the child is then killed and reaped first. Not for use from
// two threads at once.
ChildOutcome runInChild(const std::function<void(int reportDescriptor)>& body);

#endif

}  // namespace lab
