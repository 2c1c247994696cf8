#pragma once

// A call that may end its process, made in a process of its own, with no shell and no file:
// the parent learns every byte the child wrote and how it ended. POSIX forks, so the child
// already holds the caller's objects in the state they had; Windows cannot fork, so there the
// lab starts itself again and hands the child its script on standard input.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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
