// The first program a sandbox runs: starts the program it is given, waits for it, and writes
// how it ended, its wait status, on a descriptor the program never holds. bubblewrap, which
// starts it, ends with a status of its own making (128 and a signal's number for a run a
// signal ended), which a learner's exit with that status could not be told from.
//
// usage: fifo_contained_run DESCRIPTOR PROGRAM [ARGUMENT]...

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        return 125;
    }
    char* end = nullptr;
    const long descriptor = std::strtol(argv[1], &end, 10);
    if (*end != '\0' || descriptor < 3 || descriptor > 1000) {
        return 125;
    }
    const int status = static_cast<int>(descriptor);
    // Not dumpable: the program runs as the same uid, and could otherwise open this
    // process's descriptor through /proc and write an end of its own making first.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): Linux has prctl only so
    if (::prctl(PR_SET_DUMPABLE, 0L, 0L, 0L, 0L) != 0) {
        return 125;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        return 125;
    }
    if (child == 0) {
        // A session of its own, so that a signal to its own group never reaches this one.
        ::close(status);
        if (::setsid() < 0) {
            ::_exit(127);
        }
        ::execv(argv[2], argv + 2);  // NOLINT(*-pointer-arithmetic): exec's own array
        ::_exit(127);
    }
    int waited = 0;
    while (::waitpid(child, &waited, 0) < 0) {
        if (errno != EINTR) {
            return 125;
        }
    }
    const std::string line = std::to_string(waited) + "\n";
    const bool written =
        ::write(status, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return written ? 0 : 125;
}
