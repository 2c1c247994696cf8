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
#include <cstdlib>
#include <cstring>
#include <memory>

namespace queue_check {

namespace {

// The watch over the whole check (watchInterrupts), never put back: the check ends soon
// after a signal comes, by that signal (endByInterrupt).
std::unique_ptr<lab::InterruptWatch>& checkWatch() {
    static std::unique_ptr<lab::InterruptWatch> watch;  // NOLINT(*-avoid-non-const-global-*)
    return watch;
}

// How long the processor limit lets a run go, in whole seconds for RLIMIT_CPU: its time,
// rounded up, and a second more, so that a child the checker could not stop (which it
// always kills) still ends by itself.
rlim_t cpuSeconds(const Limits& limits) {
    return static_cast<rlim_t>((limits.time.count() + 999) / 1000 + 1);
}

// In the child, between fork and exec: only async-signal-safe calls, and _exit on failure.
// `descriptors` become 0 to 4, the confinement's filter, where it passes one, 5, and the
// descriptor its end is reported on, 6; -1 is none. The confinement is applied last, after
// the limits, and says what is exec'd.
[[noreturn]] void becomeTheChild(const PreparedConfinement& confinement, char* const* environment,
                                 const char* directory, const Limits& limits,
                                 const std::array<int, 7>& descriptors) {
#if defined(__linux__)
    // Ended with the checker, however the checker ends (even by SIGKILL).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // NOLINT(*-pro-type-vararg): Linux has prctl only so
#endif
    // Each end moves above those it is placed on, so that placing one never closes another
    // that happens to have the number it takes.
    std::array<int, 7> moved{-1, -1, -1, -1, -1, -1, -1};
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        if (descriptors.at(index) < 0) {
            continue;
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX has fcntl only as a variadic
        moved.at(index) = ::fcntl(descriptors.at(index), F_DUPFD_CLOEXEC, 10);
        if (moved.at(index) < 0) {
            ::_exit(127);
        }
    }
    for (std::size_t index = 0; index < moved.size(); ++index) {
        if (moved.at(index) >= 0 && ::dup2(moved.at(index), static_cast<int>(index)) < 0) {
            ::_exit(127);
        }
    }
    const auto limit = [](int resource, rlim_t soft, rlim_t hard) {
        const rlimit value{soft, hard};
        return ::setrlimit(resource, &value) == 0;
    };
    const rlim_t seconds = cpuSeconds(limits);
    if (::chdir(directory) != 0 || !limit(RLIMIT_FSIZE, limits.fileSize, limits.fileSize) ||
        !limit(RLIMIT_CORE, 0, 0) || !limit(RLIMIT_CPU, seconds, seconds + 1)) {
        ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    // The memory limit last, just before the exec: a checker built with AddressSanitizer is
    // still this process until then, and its runtime, which may map memory at any call, would
    // fail under it ("ERROR: Failed to mmap") and end the child as though the program had.
    if (!confinement.applyInChild() ||
        (!limits.sanitized && !limit(RLIMIT_DATA, limits.memory, limits.memory))) {
        ::_exit(127);
    }
    ::execve(confinement.executable(), confinement.argv(), environment);
    ::_exit(127);
}

// The strings' pointers, null-ended, as exec takes them; the strings must outlive them.
std::vector<char*> pointers(const std::string& first, const std::vector<std::string>& strings) {
    std::vector<char*> made;
    // exec's arrays are not const, though it never writes them.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-const-cast)
    if (!first.empty()) {
        made.push_back(const_cast<char*>(first.c_str()));
    }
    for (const std::string& text : strings) {
        made.push_back(const_cast<char*>(text.c_str()));
    }
    // NOLINTEND(cppcoreguidelines-pro-type-const-cast)
    made.push_back(nullptr);
    return made;
}

constexpr std::size_t outIndex = 0;
constexpr std::size_t errIndex = 1;
constexpr std::size_t reportIndex = 2;

// The most a report line may be: a ring of mostReportedSlots slots, each the widest int.
constexpr std::size_t longestReport = 64 + 12 * static_cast<std::size_t>(mostReportedSlots);

// The first report among the whole lines of `soFar`, taken out with the lines before it, which
// go to `stray`; none where no whole line is one, and then `soFar` keeps only a line's start,
// cut (into `stray`) where it is already longer than a report can be.
std::optional<StepReport> firstReport(std::string& soFar, std::string& stray) {
    for (std::size_t lineEnd = soFar.find('\n'); lineEnd != std::string::npos;
         lineEnd = soFar.find('\n')) {
        const std::string line = soFar.substr(0, lineEnd);
        soFar.erase(0, lineEnd + 1);
        if (auto report = decodedReport(line)) {
            return report;
        }
        if (!line.empty()) {
            stray += line + "\n";
        }
    }
    if (soFar.size() > longestReport) {
        stray += soFar.substr(0, 4096) + "...\n";
        soFar.clear();
    }
    return std::nullopt;
}

}  // namespace

Limits runLimits(std::chrono::milliseconds time) {
    Limits limits;
    limits.time = time;
    limits.wall = time * 10 + std::chrono::seconds(10);
    return limits;
}

void watchInterrupts() {
    if (!checkWatch()) {
        checkWatch() = std::make_unique<lab::InterruptWatch>();
    }
}

void watchInterruptsAfresh() {
    checkWatch().reset();
    checkWatch() = std::make_unique<lab::InterruptWatch>();
}

void endByInterrupt() {
    const int signal = lab::InterruptWatch::caught();
    if (signal != 0) {
        lab::raiseWithDefault(signal);
    }
}

std::vector<std::string> childEnvironment(const std::string& sanitizerLog) {
    return {"ASAN_OPTIONS=detect_leaks=0:exitcode=" + std::to_string(addressSanitizerStatus) +
                ":abort_on_error=0:hard_rss_limit_mb=1024:max_allocation_size_mb=1024:"
                "allocator_may_return_null=1:log_path=" +
                sanitizerLog,
            "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=" +
                std::to_string(undefinedSanitizerStatus) + ":log_path=" + sanitizerLog,
            "LC_ALL=C"};
}

SteppedChild::SteppedChild(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& directory, const Limits& given,
                           const std::vector<std::string>& environment, ReadOrder readOrder)
    : limits(given), order(readOrder), wallDeadline(std::chrono::steady_clock::now() + given.wall) {
    // A child that has ended closed its end of the commands: a write then fails with EPIPE,
    // which is no error, rather than ending the checker. Set once for the process, so that
    // checks in several threads never race to set and put it back.
    static const bool pipesIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    static_cast<void>(pipesIgnored);
    lab::InterruptWatch::throwIfCaught();
    // Made before the fork: the child may only call what is safe after it.
    const std::vector<char*> envp = pointers("", environment);
    confinement.emplace(limits.confinement, program, arguments, directory,
                        limits.memory + limits.memory / 4, limits.processes);
    // NOLINTNEXTLINE(*-pro-type-vararg): as POSIX has it
    lab::Descriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (nothing.get() < 0) {
        throw lab::ChildProcessError(std::string("cannot open /dev/null for the child: ") +
                                     std::strerror(errno));
    }
    lab::Pipe toChild = lab::makePipe("the child's commands");
    lab::Pipe outPipe = lab::makePipe("the child's standard output");
    lab::Pipe errPipe = lab::makePipe("the child's standard error");
    lab::Pipe reportPipe = lab::makePipe("the child's reports");
    std::optional<lab::Pipe> endPipe;
    if (confinement->reportsEnd()) {
        endPipe = lab::makePipe("the sandbox's report of the child's end");
    }
    const std::array<int, 7> descriptors{nothing.get(),
                                         outPipe.write.get(),
                                         errPipe.write.get(),
                                         toChild.read.get(),
                                         reportPipe.write.get(),
                                         confinement->filterSource(),
                                         endPipe ? endPipe->write.get() : -1};
    child.emplace(
        [&] { becomeTheChild(*confinement, envp.data(), directory.c_str(), limits, descriptors); });
    commands = std::move(toChild.write);
    if (endPipe) {
        endReport = std::move(endPipe->read);
    }
    std::vector<lab::ChildOutput::Stream> streams(3);
    streams[outIndex].from = std::move(outPipe.read);
    streams[outIndex].cap = limits.keptOutput;
    streams[errIndex].from = std::move(errPipe.read);
    streams[errIndex].cap = limits.keptOutput;
    streams[reportIndex].from = std::move(reportPipe.read);
    output.emplace(std::move(streams));
}

bool SteppedChild::graceAfterTheEnd(std::optional<std::size_t> stream) {
    lab::ChildOutput& read = *output;
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    const auto closed = [&read, stream] {
        return stream ? read[*stream].from.get() < 0 : read.ended();
    };
    read.readUntil(closed, std::min(grace, wallDeadline));
    return !closed();
}

bool SteppedChild::outOfTime() {
    if (!timedOut &&
        (std::max(child->processorTime(), confinement->processorTime()) >= limits.time ||
         std::chrono::steady_clock::now() >= wallDeadline)) {
        timedOut = true;
        child->killGroup();
    }
    return timedOut;
}

std::optional<StepReport> SteppedChild::nextReport(std::string& stray) {
    lab::ChildOutput& read = *output;
    for (;;) {
        reportSoFar += read.take(reportIndex);
        if (auto report = firstReport(reportSoFar, stray)) {
            return report;
        }
        // The report descriptor closed: the child ended, or its code closed it.
        if (read[reportIndex].from.get() < 0) {
            if (!reportSoFar.empty()) {
                stray += reportSoFar + "\n";
                reportSoFar.clear();
            }
            return std::nullopt;
        }
        if (outOfTime()) {
            return std::nullopt;
        }
        if (child->hasEnded()) {
            // What it wrote before it ended is in the pipe now, though the checker may only
            // see the end first, on a loaded machine: read before anything is given up.
            read.drain();
            if (read[reportIndex].bytes.find('\n') != std::string::npos) {
                continue;
            }
            // A process it started holds the descriptor open: what comes now is no report of
            // the run's.
            if (graceAfterTheEnd(reportIndex)) {
                return std::nullopt;
            }
        }
        // Woken every tenth of a second to look at the processor time.
        const auto tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        read.readUntil([&read] { return read[reportIndex].bytes.find('\n') != std::string::npos; },
                       std::min(tick, wallDeadline),
                       order == ReadOrder::ReportsFirst ? std::optional<std::size_t>(reportIndex)
                                                        : std::nullopt);
    }
}

SteppedChild::Step SteppedChild::send(const std::string& command) {
    Step step;
    lab::ChildOutput& read = *output;
    if (read[reportIndex].from.get() < 0 || timedOut) {
        return step;
    }
    const bool sent = lab::writeAll(commands.get(), command + "\n");
    std::optional<StepReport> called = sent ? nextReport(step.stray) : std::nullopt;
    // Everything the call wrote before its first report is in the pipes now: the runner
    // wrote it first.
    read.drain();
    step.out = read.take(outIndex);
    step.err = read.take(errIndex);
    if (called && called->kind == ReportKind::Called && lab::writeAll(commands.get(), "flush\n")) {
        std::optional<StepReport> answer = nextReport(step.stray);
        read.drain();
        step.lateOut = read.take(outIndex);
        step.lateErr = read.take(errIndex);
        if (answer && answer->kind == ReportKind::Answered) {
            step.answer = std::move(answer);
        }
    }
    return step;
}

std::optional<int> SteppedChild::reportedEnd() {
    if (endReport.get() < 0) {
        return std::nullopt;
    }
    // Its writer has ended with the sandbox, or ends a moment after.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        std::array<char, 64> bytes{};
        pollfd ready{endReport.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const ssize_t got = ::read(endReport.get(), bytes.data(), bytes.size());
        if (got <= 0 || text.size() > 64) {
            break;
        }
        text.append(bytes.data(), static_cast<std::size_t>(got));
    }
    endReport.close();
    // One wait status and a line end, and nothing more: anything else is not its report.
    char* after = nullptr;
    errno = 0;
    const long status = std::strtol(text.c_str(), &after, 10);
    if (text.empty() || errno != 0 || status < 0 || status > 0xffff ||
        text != std::to_string(status) + "\n") {
        return std::nullopt;  // the first process was killed before it could say
    }
    return static_cast<int>(status);
}

SteppedChild::End SteppedChild::finish() {
    commands.close();
    lab::ChildOutput& read = *output;
    End end;
    // Everything left, to the end of every descriptor or of the time; a report after the
    // commands end is nothing of the run's.
    while (!read.ended() && !outOfTime()) {
        if (child->hasEnded()) {
            // A process it started may hold the pipes: what they write is not the run's, and
            // they go with the child's group.
            graceAfterTheEnd(std::nullopt);
            break;
        }
        const auto tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        read.readUntil([] { return false; }, std::min(tick, wallDeadline));
        reportSoFar += read.take(reportIndex);
    }
    const lab::ChildProcess::Ended ended =
        child->waitUntil(timedOut ? std::chrono::steady_clock::now() : wallDeadline, limits.time);
    read.drain();
    end.out = read.take(outIndex);
    end.err = read.take(errIndex);
    end.outCut = read[outIndex].cut;
    end.errCut = read[errIndex].cut;
    end.processorTime = std::max(ended.processorTime, confinement->processorTime());
    end.timedOut = timedOut || ended.atDeadline || ended.processorTime >= limits.time;
    const int waitStatus = reportedEnd().value_or(ended.waitStatus);
    if (WIFSIGNALED(waitStatus)) {
        end.signalled = true;
        end.status = WTERMSIG(waitStatus);
    } else {
        end.status = WEXITSTATUS(waitStatus);
    }
    return end;
}

}  // namespace queue_check
