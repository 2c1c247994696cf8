#include "child_process.hpp"

#include <array>
#include <cstdio>
#include <iostream>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <thread>
#else
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>
#endif

namespace lab {

namespace {

// Bytes written by the child but still in a buffer would be written twice, once by each
// process, or (through cerr's and clog's) after the call's own.
void flushEveryOutputStream() {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    static_cast<void>(std::fflush(nullptr));
}

}  // namespace

std::string ChildOutcome::describe() const {
    switch (end) {
    case End::Exited:
#ifdef _WIN32
        // NTSTATUS codes of a crash (0xC0000005 and the like) read as negative statuses.
        if (status < 0) {
            std::array<char, 16> code{};
            static_cast<void>(
                std::snprintf(code.data(), code.size(), "0x%08lX",
                              static_cast<unsigned long>(static_cast<unsigned>(status))));
            return std::string("ended with exception code ") + code.data();
        }
#endif
        return "exited with status " + std::to_string(status);
    case End::Signalled:
#ifdef _WIN32
        return "was killed by signal " + std::to_string(status);
#else
        return "was killed by signal " + std::to_string(status) + " (" + signalName(status) + ")";
#endif
    case End::Returned:
        return "returned";
    case End::Threw:
        return "threw an exception (" + thrown + ")";
    }
    return "ended in a way this build does not know";
}

#ifdef _WIN32

namespace {

// `what` and `more`, with the reason GetLastError gives; plain pointers, so that nothing runs
// between the failure and its reading.
std::string failure(const char* what, const char* more = "") {
    const DWORD why = GetLastError();
    return std::string(what) + more + " (Windows error " + std::to_string(why) + ")";
}

// One handle, closed when the object goes. Invariant: `handle` is owned, or null.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE owned) : handle(owned) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle = std::exchange(other.handle, nullptr);
        }
        return *this;
    }

    // The handle, still owned here; null once closed.
    [[nodiscard]] HANDLE get() const { return handle; }
    // Closes the handle; a second call does nothing.
    void close() {
        if (handle != nullptr) {
            CloseHandle(handle);
            handle = nullptr;
        }
    }

private:
    HANDLE handle = nullptr;
};

// A pipe of which the child inherits one end, the one `childReads` names, and the caller
// keeps the other to itself.
struct Pipe {
    Handle read;
    Handle write;
};

Pipe makePipe(const char* stream, bool childReads) {
    SECURITY_ATTRIBUTES inherited{};
    inherited.nLength = sizeof inherited;
    inherited.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (CreatePipe(&readEnd, &writeEnd, &inherited, 0) == 0) {
        throw ChildProcessError(failure("cannot make a pipe for the child's ", stream));
    }
    Pipe made{Handle(readEnd), Handle(writeEnd)};
    if (SetHandleInformation(childReads ? writeEnd : readEnd, HANDLE_FLAG_INHERIT, 0) == 0) {
        throw ChildProcessError(failure("cannot keep the child from the pipe for its ", stream));
    }
    return made;
}

// `text`, UTF-8, in UTF-16; `which` names it in the error when it is not UTF-8.
std::wstring widened(const std::string& text, std::size_t which) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) {
        throw ChildProcessError("argument " + std::to_string(which) +
                                " for the child is not UTF-8");
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

// `argument` as CommandLineToArgvW and the C runtime read it back: quoted when it is empty or
// holds a blank or a quote, where each quote's backslashes, and the closing quote's, double.
std::wstring quotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw ChildProcessError(failure("cannot find this program's own path"));
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Reads `from` to its end into `into`; on a failure, leaves why in `error`.
void readAll(HANDLE from, std::string& into, std::string& error, const char* stream) {
    std::array<char, 65536> buffer{};
    while (true) {
        DWORD got = 0;
        if (ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
            if (GetLastError() != ERROR_BROKEN_PIPE) {
                error = failure("cannot read the child's ", stream);
            }
            return;
        }
        if (got == 0) {
            return;
        }
        into.append(buffer.data(), got);
    }
}

// Writes `text` to the child's standard input and closes it; a child that has stopped
// reading (its end closed) is no error.
void feed(Handle& to, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 65536));
        DWORD wrote = 0;
        if (WriteFile(to.get(), text.data() + done, chunk, &wrote, nullptr) == 0) {
            const DWORD why = GetLastError();
            if (why == ERROR_NO_DATA || why == ERROR_BROKEN_PIPE) {
                break;
            }
            throw ChildProcessError(failure("cannot write the child's standard input"));
        }
        done += wrote;
    }
    to.close();
}

// The started child until it is waited for: if anything fails first, it is ended and waited
// for, so that no reader is left blocked on it.
class RunningChild {
public:
    explicit RunningChild(HANDLE started) : process(started) {}
    ~RunningChild() {
        if (!waited) {
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), INFINITE);
        }
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    RunningChild(RunningChild&&) = delete;
    RunningChild& operator=(RunningChild&&) = delete;

    // Waits for the child to end and returns its exit code; throws if it cannot.
    DWORD wait() {
        if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
            throw ChildProcessError(failure("cannot wait for the child"));
        }
        waited = true;
        DWORD code = 0;
        if (GetExitCodeProcess(process.get(), &code) == 0) {
            throw ChildProcessError(failure("cannot learn the child's exit code"));
        }
        return code;
    }

private:
    Handle process;
    bool waited = false;
};

// Joins every thread started, whichever way the scope is left.
struct Joined {
    std::vector<std::thread>& threads;
    ~Joined() {
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    Joined(const Joined&) = delete;
    Joined& operator=(const Joined&) = delete;
    Joined(Joined&&) = delete;
    Joined& operator=(Joined&&) = delete;
};

}  // namespace

ChildOutcome runSelfInChild(const std::vector<std::string>& args,
                            const std::string& standardInput) {
    const std::wstring self = modulePath();
    // No path holds a quote, and CommandLineToArgvW reads the first word without escapes.
    std::wstring commandLine = L"\"" + self + L"\"";
    for (std::size_t index = 0; index < args.size(); ++index) {
        commandLine += L" " + quotedArgument(widened(args[index], index + 1));
    }

    Pipe input = makePipe("standard input", true);
    Pipe output = makePipe("standard output", false);
    Pipe error = makePipe("standard error", false);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.read.get();
    startup.hStdOutput = output.write.get();
    startup.hStdError = error.write.get();
    PROCESS_INFORMATION started{};
    flushEveryOutputStream();

    std::vector<std::thread> readers;
    const Joined joined{readers};
    if (CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &started) == 0) {
        throw ChildProcessError(failure("cannot start the child"));
    }
    CloseHandle(started.hThread);
    RunningChild child(started.hProcess);
    input.read.close();
    output.write.close();
    error.write.close();

    ChildOutcome outcome;
    std::string outError;
    std::string errError;
    readers.emplace_back(readAll, output.read.get(), std::ref(outcome.out), std::ref(outError),
                         "standard output");
    readers.emplace_back(readAll, error.read.get(), std::ref(outcome.err), std::ref(errError),
                         "standard error");
    feed(input.write, standardInput);
    const DWORD code = child.wait();
    for (std::thread& reader : readers) {
        reader.join();
    }
    if (!outError.empty() || !errError.empty()) {
        throw ChildProcessError(outError.empty() ? errError : outError);
    }
    outcome.end = ChildOutcome::End::Exited;
    outcome.status = static_cast<int>(code);
    return outcome;
}

#else  // POSIX

namespace {

// `what` and `more`, with the reason errno gives; plain pointers, so that nothing runs between
// the failure and its reading.
std::string failure(const char* what, const char* more = "") {
    const int why = errno;
    return std::string(what) + more + ": " + std::strerror(why);
}

// The first watched signal that came while an InterruptWatch lived, or 0, and the write end
// of the pipe that wakes every poll. Globals because a signal handler sees nothing else; one
// watch lives at a time, so one pair serves.
volatile std::sig_atomic_t caughtSignal = 0;   // NOLINT(*-avoid-non-const-global-variables)
volatile std::sig_atomic_t wakeWriteEnd = -1;  // NOLINT(*-avoid-non-const-global-variables)
volatile std::sig_atomic_t wakeReadEnd = -1;   // NOLINT(*-avoid-non-const-global-variables)

extern "C" void noteSignal(int signalNumber) {
    const int savedErrno = errno;
    if (caughtSignal == 0) {
        caughtSignal = signalNumber;
    }
    // The byte stays in the pipe: every wait, in any thread, wakes to it. A full pipe already
    // holds one, so a failed write loses nothing.
    const char byte = 0;
    if (write(wakeWriteEnd, &byte, 1) < 0) {
        errno = savedErrno;  // g++ warns of a result cast away, in a build that fortifies
    }
    errno = savedErrno;
}

// The signals watched blocked in this thread for the scope's life, so that none arrives
// between the fork and the child putting back the caller's dispositions.
class BlockedSignals {
public:
    BlockedSignals() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&blocked, number);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    }
    ~BlockedSignals() { unblock(); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;
    BlockedSignals(BlockedSignals&&) = delete;
    BlockedSignals& operator=(BlockedSignals&&) = delete;

    // Puts back the caller's mask, so that a signal held since takes its course; a second call
    // does nothing.
    void unblock() {
        if (blocking) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            blocking = false;
        }
    }

private:
    sigset_t previous{};
    bool blocking = true;
};

// The signals a forked child must not inherit handled as the parent handles them: each put
// back to its default, or kept ignored. Async-signal-safe.
void defaultWatchedSignals() {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) == 0 && now.sa_handler == noteSignal) {
            signal(number, SIG_DFL);
        }
    }
}

// A descriptor's poll entry, or none where it has ended (-1: poll skips it).
pollfd watching(int descriptor) { return pollfd{descriptor, POLLIN, 0}; }

// Whether a Subreaper lives in this process, and the children that live ChildProcesses made
// while it lives own, which its sweeps spare. Touched from one thread (Subreaper's rule).
bool& subreaping() {
    static bool living = false;  // NOLINT(*-avoid-non-const-global-variables)
    return living;
}

std::vector<pid_t>& ownedChildren() {
    static std::vector<pid_t> owned;  // NOLINT(*-avoid-non-const-global-variables)
    return owned;
}

void disown(pid_t child) {
    std::vector<pid_t>& owned = ownedChildren();
    owned.erase(std::remove(owned.begin(), owned.end(), child), owned.end());
}

#if defined(__linux__)

// The parent's pid of process `pid`, from /proc/PID/stat ("PID (NAME) STATE PPID ..."; the name
// may hold blanks and parentheses, so the fields are read after its last ')'); 0 where the
// process is gone or the file cannot be read.
pid_t parentOf(const char* pid) {
    const std::string path = std::string("/proc/") + pid + "/stat";
    // NOLINTNEXTLINE(*-pro-type-vararg): as POSIX has it
    const Descriptor stat(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::array<char, 1024> text{};
    const ssize_t got = stat.get() < 0 ? -1 : read(stat.get(), text.data(), text.size() - 1);
    if (got <= 0) {
        return 0;
    }
    const std::string fields(text.data(), static_cast<std::size_t>(got));
    const std::size_t nameEnd = fields.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 4 >= fields.size()) {
        return 0;
    }
    return static_cast<pid_t>(std::strtol(fields.c_str() + nameEnd + 4, nullptr, 10));
}

// The children of this process that no live ChildProcess owns, a zombie among them.
std::vector<pid_t> strayChildren() {
    std::vector<pid_t> strays;
    const std::vector<pid_t>& owned = ownedChildren();
    // No child at all, the common case after a run, needs no look through /proc.
    siginfo_t info{};
    if (owned.empty() && waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
        errno == ECHILD) {
        return strays;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
    if (!processes) {
        return strays;
    }
    const pid_t self = getpid();
    while (const dirent* entry = readdir(processes.get())) {
        const char* name = entry->d_name;  // NOLINT(*-array-to-pointer-decay): as POSIX has it
        char* end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (pid <= 0 || *end != '\0' || std::find(owned.begin(), owned.end(), pid) != owned.end()) {
            continue;
        }
        if (parentOf(name) == self) {
            strays.push_back(static_cast<pid_t>(pid));
        }
    }
    return strays;
}

#endif

}  // namespace

Subreaper::Subreaper() {
#if defined(__linux__)
    // NOLINTNEXTLINE(*-pro-type-vararg): Linux has prctl only so
    if (prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) != 0) {
        throw ChildProcessError(failure("cannot make the checker a subreaper"));
    }
#endif
    ownedChildren().clear();
    subreaping() = true;
}

Subreaper::~Subreaper() {
    sweep();
#if defined(__linux__)
    prctl(PR_SET_CHILD_SUBREAPER, 0UL, 0UL, 0UL, 0UL);  // NOLINT(*-pro-type-vararg): as above
#endif
    subreaping() = false;
    ownedChildren().clear();
}

void Subreaper::sweep() noexcept {
#if defined(__linux__)
    if (!subreaping()) {
        return;
    }
    try {
        // Each child killed and reaped has given its own children to this process by then:
        // they are the next round's.
        for (std::vector<pid_t> strays = strayChildren(); !strays.empty();
             strays = strayChildren()) {
            for (const pid_t stray : strays) {
                kill(stray, SIGKILL);
            }
            for (const pid_t stray : strays) {
                while (waitpid(stray, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // No memory for the list: the next sweep, or this process's end, is left to do it.
        return;
    }
#endif
}

Descriptor::Descriptor(Descriptor&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        descriptor = std::exchange(other.descriptor, -1);
    }
    return *this;
}

void Descriptor::close() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

Pipe makePipe(const char* purpose) {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        throw ChildProcessError(failure("cannot make a pipe for ", purpose));
    }
    const Descriptor first(ends[0]);
    const Descriptor second(ends[1]);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): POSIX has fcntl only as a variadic
    Pipe made{Descriptor(fcntl(first.get(), F_DUPFD_CLOEXEC, 3)),
              Descriptor(fcntl(second.get(), F_DUPFD_CLOEXEC, 3))};
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    if (made.read.get() < 0 || made.write.get() < 0) {
        throw ChildProcessError(failure("cannot set up the pipe for ", purpose));
    }
    return made;
}

std::string signalName(int signalNumber) {
    static const std::array<std::pair<int, const char*>, 20> names{{
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"},
        {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},   {SIGSTOP, "SIGSTOP"},
    }};
    for (const auto& [number, name] : names) {
        if (number == signalNumber) {
            return name;
        }
    }
    return "an unnamed signal";
}

InterruptWatch::InterruptWatch() : wake(makePipe("waking on a signal")) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX has fcntl only as a variadic
    if (fcntl(wake.write.get(), F_SETFL, O_NONBLOCK) != 0) {
        throw ChildProcessError(failure("cannot set up the pipe for waking on a signal"));
    }
    caughtSignal = 0;
    wakeWriteEnd = wake.write.get();
    wakeReadEnd = wake.read.get();
    struct sigaction ours {};
    ours.sa_handler = noteSignal;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR, and its loop looks
    for (Saved& saved : records) {
        sigaction(saved.number, nullptr, &saved.previous);
        // One ignored stays so (a run in the background, or under nohup).
        const bool ignored =
            (saved.previous.sa_flags & SA_SIGINFO) == 0 && saved.previous.sa_handler == SIG_IGN;
        if (!ignored) {
            sigaction(saved.number, &ours, nullptr);
            saved.installed = true;
        }
    }
}

void InterruptWatch::restore() {
    for (Saved& saved : records) {
        if (saved.installed) {
            sigaction(saved.number, &saved.previous, nullptr);
            saved.installed = false;
        }
    }
    wakeWriteEnd = -1;
    wakeReadEnd = -1;
}

int InterruptWatch::caught() { return caughtSignal; }

void InterruptWatch::throwIfCaught() {
    if (caughtSignal != 0) {
        throw Interrupted{caughtSignal};
    }
}

int InterruptWatch::wakeDescriptor() { return wakeReadEnd; }

void InterruptWatch::note(int signalNumber) { noteSignal(signalNumber); }

void raiseWithDefault(int signalNumber) {
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

ChildProcess::ChildProcess(const std::function<void()>& becomeChild) {
    BlockedSignals blocked;
    // NOLINTNEXTLINE(cppcoreguidelines-prefer-member-initializer): the signals are blocked first
    pid = fork();
    if (pid < 0) {
        throw ChildProcessError(failure("cannot fork the child"));
    }
    if (pid == 0) {
        subreaping() = false;  // the kernel's subreaper is not inherited either
        setpgid(0, 0);
        defaultWatchedSignals();
        blocked.unblock();
        becomeChild();
        _exit(127);
    }
    setpgid(pid, pid);  // as the child does, whichever runs first
    if (subreaping()) {
        try {
            ownedChildren().push_back(pid);
        } catch (...) {
            killGroup();
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            throw;
        }
    }
}

ChildProcess::~ChildProcess() {
    if (!reaped) {
        killGroup();
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
        disown(pid);
        Subreaper::sweep();
    }
}

void ChildProcess::killGroup() {
    if (!reaped) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);  // in case it died before it made its group
    }
}

std::chrono::nanoseconds ChildProcess::processorTime() const {
    clockid_t clock{};
    timespec used{};
    if (reaped || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

bool ChildProcess::hasEnded() const {
    siginfo_t info{};
    return reaped ||
           (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid);
}

ChildProcess::Ended ChildProcess::waitUntil(std::chrono::steady_clock::time_point deadline,
                                            std::chrono::nanoseconds processorLimit) {
    Ended ended;
    std::chrono::milliseconds pause(1);
    for (;;) {
        // Waited for without reaping, so that the group it leads cannot be another's yet.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno != EINTR) {
                throw ChildProcessError(failure("cannot wait for the child"));
            }
        } else if (info.si_pid == pid) {
            break;
        }
        InterruptWatch::throwIfCaught();
        if (!ended.atDeadline &&
            (std::chrono::steady_clock::now() >= deadline || processorTime() >= processorLimit)) {
            killGroup();
            ended.atDeadline = true;
        }
        // A short sleep, then longer ones, that a watched signal cuts short.
        std::array<pollfd, 1> wake{watching(InterruptWatch::wakeDescriptor())};
        poll(wake.data(), wake.size(), static_cast<int>(pause.count()));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    killGroup();  // whatever it left behind in its group
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw ChildProcessError(failure("cannot reap the child"));
        }
    }
    reaped = true;
    disown(pid);
    Subreaper::sweep();
    ended.waitStatus = status;
    const auto time = [](const timeval& value) {
        return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
    };
    ended.processorTime = time(usage.ru_utime) + time(usage.ru_stime);
    return ended;
}

bool ChildOutput::ended() const {
    return std::all_of(streams.begin(), streams.end(),
                       [](const Stream& stream) { return stream.from.get() < 0; });
}

std::string ChildOutput::take(std::size_t index) {
    std::string taken = std::move(streams.at(index).bytes);
    streams.at(index).bytes.clear();
    return taken;
}

void ChildOutput::readReady(const std::vector<pollfd>& watched) {
    std::array<char, 65536> buffer{};
    for (std::size_t index = 0; index < streams.size(); ++index) {
        Stream& stream = streams[index];
        if (stream.from.get() < 0 || (watched[index].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t got = read(stream.from.get(), buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got < 0) {
            throw ChildProcessError(failure("cannot read the child's output"));
        }
        if (got == 0) {
            stream.from.close();
            continue;
        }
        const auto size = static_cast<std::size_t>(got);
        const std::size_t room = stream.keptInAll >= stream.cap ? 0 : stream.cap - stream.keptInAll;
        stream.bytes.append(buffer.data(), std::min(room, size));
        stream.keptInAll += std::min(room, size);
        stream.cut = stream.cut || size > room;
    }
}

bool ChildOutput::readUntil(const std::function<bool()>& done,
                            std::chrono::steady_clock::time_point deadline,
                            std::optional<std::size_t> only) {
    for (;;) {
        if (done()) {
            return true;
        }
        InterruptWatch::throwIfCaught();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (ended() || left.count() <= 0) {
            return false;
        }
        std::vector<pollfd> watched;
        for (std::size_t index = 0; index < streams.size(); ++index) {
            const bool read = !only || *only == index;
            watched.push_back(watching(read ? streams[index].from.get() : -1));
        }
        watched.push_back(watching(InterruptWatch::wakeDescriptor()));
        // The wait is cut at a second at most, so that a deadline moved on is seen.
        const int wait = static_cast<int>(std::min<long long>(left.count() + 1, 1000));
        if (poll(watched.data(), watched.size(), wait) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ChildProcessError(failure("cannot poll the child's pipes"));
        }
        readReady(watched);
    }
}

void ChildOutput::drain() {
    for (;;) {
        std::vector<pollfd> watched;
        for (const Stream& stream : streams) {
            watched.push_back(watching(stream.from.get()));
        }
        const int ready = poll(watched.data(), watched.size(), 0);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        readReady(watched);
    }
}

namespace {

// The child's side of runInChild, from the fork to its end: it never returns into the
// caller's code. `ending` tells the parent how `body` ended: 'R' it returned, 'T' and a text
// it threw, 'E' and a text the child could not set itself up.
[[noreturn]] void beChild(const std::function<void(int)>& body, std::array<Pipe*, 4> pipes) {
    auto& [output, error, report, ending] = pipes;
    for (Pipe* const each : {output, error, report, ending}) {
        each->read.close();
    }
    // Where /dev/null opens as 1 or 2, the dup2 onto it that follows is what is meant.
    const int nothing = open("/dev/null", O_RDONLY);  // NOLINT(*-pro-type-vararg): as POSIX has it
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(output->write.get(), 1) < 0 ||
        dup2(error->write.get(), 2) < 0) {
        writeAll(ending->write.get(), failure("E cannot give the child its standard streams"));
        _exit(127);
    }
    if (nothing > 2) {
        close(nothing);
    }
    output->write.close();
    error->write.close();
    std::string how = "R";
    try {
        body(report->write.get());
    } catch (const std::exception& thrown) {
        how = std::string("T") + thrown.what();
    } catch (...) {
        how = "Tnot a std::exception";
    }
    flushEveryOutputStream();
    writeAll(ending->write.get(), how);
    _exit(0);
}

// How the child ended, from its wait status and what it said on the ending pipe.
void recordTheEnd(ChildOutcome& outcome, int status, const std::string& how) {
    if (!how.empty() && how.front() == 'E') {
        throw ChildProcessError(how.substr(2));
    }
    if (WIFSIGNALED(status)) {
        outcome.end = ChildOutcome::End::Signalled;
        outcome.status = WTERMSIG(status);
    } else if (!how.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.end = how.front() == 'R' ? ChildOutcome::End::Returned : ChildOutcome::End::Threw;
        outcome.thrown = how.substr(1);
    } else {
        outcome.end = ChildOutcome::End::Exited;
        outcome.status = WEXITSTATUS(status);
    }
}

}  // namespace

ChildOutcome runInChild(const std::function<void(int reportDescriptor)>& body) {
    flushEveryOutputStream();
    Pipe output = makePipe("the child's standard output");
    Pipe error = makePipe("the child's standard error");
    Pipe report = makePipe("the child's report");
    Pipe ending = makePipe("the child's ending");
    InterruptWatch watch;
    ChildOutcome outcome;
    std::string how;
    int status = 0;
    try {
        ChildProcess child([&] { beChild(body, {&output, &error, &report, &ending}); });
        for (Pipe* const each : {&output, &error, &report, &ending}) {
            each->write.close();
        }
        std::vector<ChildOutput::Stream> streams(4);
        streams[0].from = std::move(output.read);
        streams[1].from = std::move(error.read);
        streams[2].from = std::move(report.read);
        streams[3].from = std::move(ending.read);
        ChildOutput read(std::move(streams));
        const auto never = std::chrono::steady_clock::time_point::max();
        read.readUntil([] { return false; }, never);
        outcome.out = read.take(0);
        outcome.err = read.take(1);
        outcome.report = read.take(2);
        how = read.take(3);
        status = child.waitUntil(never).waitStatus;
        // A signal to the whole process group (Ctrl-C) may reach the child too: its death must
        // not be reported as the call's when the caller got the same signal.
        InterruptWatch::throwIfCaught();
    } catch (const Interrupted& interrupted) {
        // The child is killed and reaped already, as the scope it lived in ended.
        watch.restore();
        raise(interrupted.signal);
        throw ChildProcessError("the child was killed, as signal " +
                                std::to_string(interrupted.signal) + " (" +
                                signalName(interrupted.signal) + ") came while it ran");
    }
    recordTheEnd(outcome, status, how);
    return outcome;
}

#endif

}  // namespace lab
