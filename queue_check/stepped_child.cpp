#include "stepped_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace queue_check {

const std::array<const char*, 4> childEnvironment{
    "ASAN_OPTIONS=detect_leaks=0:exitcode=86:abort_on_error=0:hard_rss_limit_mb=1024:"
    "max_allocation_size_mb=1024:allocator_may_return_null=1",
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86", "LC_ALL=C", nullptr};

namespace {

// The interrupting signal that came, or 0: set by the handler, read where a wait is woken.
volatile std::sig_atomic_t interruption = 0;  // NOLINT(*-avoid-non-const-global-variables)

extern "C" void noteInterrupt(int signal) { interruption = signal; }

void throwIfInterrupted() {
    if (interruption != 0) {
        throw Interrupted{interruption};
    }
}

[[noreturn]] void failed(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// A pipe whose two ends close on exec, so that no child inherits another's.
std::array<int, 2> makePipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        failed("a pipe for the child");
    }
    return ends;
}

// The processor time a run may use: its time limit, rounded up, and a second more, so that
// a child the checker could not stop (which it always kills) still ends by itself.
std::size_t cpuSeconds(const Limits& limits) {
    return static_cast<std::size_t>((limits.time.count() + 999) / 1000 + 1);
}

// In the child, between fork and exec: only async-signal-safe calls, and _exit on failure.
[[noreturn]] void becomeTheChild(const std::string& program, char* const* arguments,
                                 const char* const* environment, const std::string& directory,
                                 const Limits& limits, const std::array<int, 5>& descriptors) {
    ::setpgid(0, 0);
#if defined(__linux__)
    // Ended with the checker, however the checker ends (even by SIGKILL).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // NOLINT(*-pro-type-vararg): Linux has prctl only so
#endif
    // Each end moves above the five first, so that placing one never closes another that
    // happens to have the number it takes.
    std::array<int, 5> moved{};
    std::size_t index = 0;
    for (const int descriptor : descriptors) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX has fcntl only as a variadic
        const int above = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
        if (above < 0) {
            ::_exit(127);
        }
        moved.at(index++) = above;
    }
    int target = 0;
    for (const int descriptor : moved) {
        if (::dup2(descriptor, target++) < 0) {
            ::_exit(127);
        }
    }
    const auto limit = [](int resource, std::size_t bytes) {
        const rlimit value{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        return ::setrlimit(resource, &value) == 0;
    };
    if (::chdir(directory.c_str()) != 0 ||
        (!limits.sanitized && !limit(RLIMIT_DATA, limits.memory)) ||
        !limit(RLIMIT_FSIZE, limits.fileSize) || !limit(RLIMIT_CORE, 0) ||
        !limit(RLIMIT_CPU, cpuSeconds(limits))) {
        ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): execve's array is not const
    ::execve(program.c_str(), arguments, const_cast<char* const*>(environment));
    ::_exit(127);
}

}  // namespace

void watchInterrupts() {
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait returns EINTR, and the check unwinds
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // One ignored stays so (a check run in the background, or under nohup).
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

void endByInterrupt() {
    const int signal = interruption;
    if (signal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

SteppedChild::SteppedChild(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& directory, const Limits& limits,
                           const char* const* environment)
    : deadline(std::chrono::steady_clock::now() + limits.time), kept(limits.keptOutput) {
    throwIfInterrupted();
    // Made before the fork: the child may only call what is safe after it.
    // execv's arguments are not const, though it never writes them.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-const-cast)
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // NOLINTEND(cppcoreguidelines-pro-type-const-cast)
    argv.push_back(nullptr);
    const int nothing =
        ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // NOLINT(*-pro-type-vararg): as POSIX has it
    if (nothing < 0) {
        failed("/dev/null for the child's standard input");
    }
    const auto toChild = makePipe();
    const auto outPipe = makePipe();
    const auto errPipe = makePipe();
    const auto reportPipe = makePipe();
    child = ::fork();
    if (child < 0) {
        failed("fork for the child");
    }
    if (child == 0) {
        becomeTheChild(program, argv.data(), environment, directory, limits,
                       {nothing, outPipe[1], errPipe[1], toChild[0], reportPipe[1]});
    }
    ::setpgid(child, child);  // as the child does, whichever runs first
    ::close(nothing);
    ::close(toChild[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(reportPipe[1]);
    commands = toChild[1];
    out = outPipe[0];
    err = errPipe[0];
    reports = reportPipe[0];
}

SteppedChild::~SteppedChild() {
    if (!reaped && child > 0) {
        killGroup();
        ::waitpid(child, &waitStatus, 0);
    }
    closeIfOpen(commands);
    closeIfOpen(out);
    closeIfOpen(err);
    closeIfOpen(reports);
}

void SteppedChild::killGroup() {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);  // in case it died before joining its group
}

int SteppedChild::millisecondsLeft() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

void SteppedChild::keep(bool fromOut, const char* bytes, std::size_t size) {
    Gathered& into = fromOut ? outSoFar : errSoFar;
    std::size_t& total = fromOut ? outKept : errKept;
    const std::size_t room = total >= kept ? 0 : kept - total;
    into.bytes.append(bytes, std::min(room, size));
    into.cut = into.cut || size > room;
    total += std::min(room, size);
}

bool SteppedChild::readFrom(int& descriptor) {
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
        return true;
    }
    if (got <= 0) {
        closeIfOpen(descriptor);
        return false;
    }
    const auto size = static_cast<std::size_t>(got);
    if (&descriptor == &reports) {
        reportSoFar.append(buffer.data(), size);
    } else {
        keep(&descriptor == &out, buffer.data(), size);
    }
    return true;
}

bool SteppedChild::gatherUntilReport() {
    for (;;) {
        if (reportSoFar.find('\n') != std::string::npos) {
            return true;
        }
        if (out < 0 && err < 0 && reports < 0) {
            return false;  // poll would wait out the time on no descriptor at all
        }
        std::array<pollfd, 3> watched{{{out, POLLIN, 0}, {err, POLLIN, 0}, {reports, POLLIN, 0}}};
        const int left = millisecondsLeft();
        if (left == 0) {
            timedOut = true;
            return false;
        }
        const int ready = ::poll(watched.data(), watched.size(), left);
        if (ready < 0 && errno != EINTR) {
            failed("poll on the child's output");
        }
        throwIfInterrupted();
        const std::array<int*, 3> descriptors{&out, &err, &reports};
        for (std::size_t index = 0; ready > 0 && index < watched.size(); ++index) {
            int& descriptor = *descriptors.at(index);
            const bool readable = (watched.at(index).revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            // The report descriptor closed: the child ended, with or without a last line.
            if (descriptor >= 0 && readable && !readFrom(descriptor) && index == 2) {
                return reportSoFar.find('\n') != std::string::npos;
            }
        }
    }
}

SteppedChild::Step SteppedChild::send(const std::string& command) {
    Step step;
    if (reports < 0 || timedOut) {
        return step;
    }
    const std::string line = command + "\n";
    // A child that has ended closed its end: the write fails with EPIPE, which is no error.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const ssize_t wrote = ::write(commands, line.data(), line.size());
    std::signal(SIGPIPE, previous);
    if (wrote == static_cast<ssize_t>(line.size()) && gatherUntilReport()) {
        const std::size_t lineEnd = reportSoFar.find('\n');
        step.reported = true;
        step.report = reportSoFar.substr(0, lineEnd);
        reportSoFar.erase(0, lineEnd + 1);
    }
    // What came before the report was flushed during the call; with no report, it is the
    // call's too, up to its end.
    step.out = std::move(outSoFar.bytes);
    step.err = std::move(errSoFar.bytes);
    outSoFar.bytes.clear();
    errSoFar.bytes.clear();
    return step;
}

SteppedChild::End SteppedChild::finish() {
    closeIfOpen(commands);
    // Everything left, to the end of every descriptor or of the time.
    while ((out >= 0 || err >= 0 || reports >= 0) && !timedOut) {
        gatherUntilReport();
        reportSoFar.clear();  // a report after the commands end is nothing of the run's
    }
    End end;
    end.timedOut = timedOut;
    if (timedOut) {
        killGroup();
    }
    while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
        killGroup();  // an interrupt: the child goes now, and the check unwinds after
    }
    reaped = true;
    throwIfInterrupted();
    killGroup();  // whatever it left behind in its group
    end.out = std::move(outSoFar.bytes);
    end.err = std::move(errSoFar.bytes);
    end.outCut = outSoFar.cut;
    end.errCut = errSoFar.cut;
    if (WIFSIGNALED(waitStatus)) {
        end.signalled = true;
        end.status = WTERMSIG(waitStatus);
    } else {
        end.status = WEXITSTATUS(waitStatus);
    }
    return end;
}

}  // namespace queue_check
