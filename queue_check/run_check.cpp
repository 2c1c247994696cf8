#include "run_check.hpp"

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace queue_check {

namespace {

// One field of a frame between a job and the checker: its length, a colon, its bytes.
void putField(std::string& frame, const std::string& field) {
    frame += std::to_string(field.size()) + ":" + field;
}

// The field of `from` that starts at `at`, and `at` moved past it; none where it has not all
// come yet. A frame is made only by putField, so that anything else is the checker's fault.
std::optional<std::string> takeField(const std::string& from, std::size_t& at) {
    const std::size_t colon = from.find(':', at);
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::string length = from.substr(at, colon - at);
    if (length.empty() || length.size() > 12 ||
        length.find_first_not_of("0123456789") != std::string::npos) {
        throw lab::LabFailure{lab::statusLabFailed, "a job's report to the checker is garbled"};
    }
    const auto size = static_cast<std::size_t>(std::stoull(length));
    if (from.size() - colon - 1 < size) {
        return std::nullopt;
    }
    at = colon + 1 + size;
    return from.substr(colon + 1, size);
}

[[noreturn]] void wrong(const std::string& program, const std::string& what) {
    throw lab::LabFailure{
        lab::statusBadInput,
        program + ": " + what + "\nusage: " + program +
            " --check-queue PATH [--check-queue PATH]... [--seed N] [--random N]"
            " [--time-limit SECONDS] [--jobs N] [--results FILE] [--junit FILE] [--pictures FOLDER]"
            " [--points GROUP=N,...] [--random-visibility visible|after_due_date]"
            " [--roster CSV] [--all] [--unsandboxed] [SCRIPT]..."};
}

// The whole number in `text`, from `least` to `most`, or a mistake naming `option`.
long long numberIn(const std::string& program, const std::string& option, const std::string& text,
                   long long least, long long most) {
    char* end = nullptr;
    // strtoll reports overflow only through errno and doesn't clear it on success, so a value left
    // by an earlier call would look like an overflow here.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "12x" is refused. Empty text needs its own
    // test, since there the end pointer is at the terminator already.
    if (text.empty() || *end != '\0' || errno != 0 || value < least || value > most) {
        wrong(program, option + " takes a whole number from " + std::to_string(least) + " to " +
                           std::to_string(most) + ", not '" + lab::printable(text) + "'");
    }
    return value;
}

// Every queue.cpp under `folder`, in order: a folder or a link to nothing by that name too,
// which is then a submission that cannot be read, and never left out without a word.
std::vector<std::string> queuesIn(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == "queue.cpp") {
            found.push_back(entry.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void setPoints(const std::string& program, Points& points, const std::string& list) {
    const std::vector<std::pair<const char*, Group>> names{
        {"scenes", Group::Scenes}, {"main", Group::Main},   {"random", Group::Random},
        {"fatal", Group::Fatal},   {"state", Group::State}, {"sanitizers", Group::Sanitizers},
        {"flush", Group::Flush},   {"yours", Group::Yours}};
    std::istringstream items(list);
    std::vector<std::string> given;
    for (std::string item; std::getline(items, item, ',');) {
        const std::size_t equals = item.find('=');
        const std::string name = item.substr(0, equals);
        const auto found = std::find_if(names.begin(), names.end(),
                                        [&name](const auto& entry) { return name == entry.first; });
        if (equals == std::string::npos || found == names.end()) {
            wrong(program,
                  "--points takes GROUP=N,..., each GROUP one of scenes, main, random, "
                  "fatal, state, sanitizers, flush, yours; not '" +
                      lab::printable(item) + "'");
        }
        if (std::find(given.begin(), given.end(), name) != given.end()) {
            wrong(program, "--points names " + lab::printable(name) + " twice");
        }
        given.push_back(name);
        points.of.at(static_cast<std::size_t>(found->second)) = static_cast<double>(
            numberIn(program, "--points " + name, item.substr(equals + 1), 0, 1000000));
    }
}

}  // namespace

namespace {

// Adds the queue or queues `path` names: a file, or every queue.cpp in a folder.
void addQueues(const std::string& program, CheckOptions& options, const std::string& path) {
    namespace fs = std::filesystem;
    // The overloads taking an error_code don't throw, so a path that can't be examined ends in the
    // message below.
    std::error_code error;
    if (fs::is_directory(path, error)) {
        const std::vector<std::string> found = queuesIn(path);
        if (found.empty()) {
            wrong(program,
                  "--check-queue " + lab::printable(path) + ": the folder holds no queue.cpp");
        }
        options.queues.insert(options.queues.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(path, error)) {
        options.queues.push_back(path);
    } else {
        wrong(program, "--check-queue " + lab::printable(path) + ": no such file or folder");
    }
}

// Takes the option `name`, one of checkOptions' names, and its `value`.
void takeOption(const std::string& program, CheckOptions& options, const std::string& name,
                const std::string& value) {
    if (name == "--check-queue") {
        addQueues(program, options, value);
    } else if (name == "--seed") {
        options.seed = static_cast<std::uint32_t>(numberIn(program, name, value, 0, 4294967295LL));
        options.seedGiven = true;
    } else if (name == "--random") {
        options.randomScripts = static_cast<int>(numberIn(program, name, value, 0, 100000));
    } else if (name == "--time-limit") {
        options.runTime = std::chrono::seconds(numberIn(program, name, value, 1, 3600));
    } else if (name == "--jobs") {
        options.jobs = static_cast<int>(numberIn(program, name, value, 1, mostJobs));
    } else if (name == "--results") {
        options.results = value;
    } else if (name == "--junit") {
        options.junit = value;
    } else if (name == "--pictures") {
        options.pictures = value;
    } else if (name == "--points") {
        setPoints(program, options.points, value);
    } else if (name == "--random-visibility") {
        if (value != "visible" && value != "after_due_date") {
            wrong(program, "--random-visibility takes visible or after_due_date, not '" +
                               lab::printable(value) + "'");
        }
        options.randomVisibility = value;
    } else if (name == "--roster") {
        readRoster(program, value);  // a mistake in it stops the check before anything runs
        options.roster = value;
    }
}

}  // namespace

CheckOptions checkOptions(const std::string& program, const std::vector<std::string>& arguments) {
    CheckOptions options;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        const bool option = !argument.empty() && argument[0] == '-' && argument != "-";
        if (!option) {
            options.scripts.push_back(argument);
            continue;
        }
        if (argument == "--all") {
            options.all = true;
            continue;
        }
        if (argument == "--unsandboxed") {
            options.unsandboxed = true;
            continue;
        }
        const std::array<const char*, 11> names{
            "--check-queue", "--seed",  "--random",   "--time-limit", "--jobs",
            "--results",     "--junit", "--pictures", "--points",     "--random-visibility",
            "--roster"};
        if (std::find(names.begin(), names.end(), argument) == names.end()) {
            wrong(program, "unknown option '" + lab::printable(argument) + "'");
        }
        if (at + 1 >= arguments.size()) {
            wrong(program, argument + " needs a value after it");
        }
        takeOption(program, options, argument, arguments[++at]);
    }
    if (options.queues.empty()) {
        wrong(program, "--check-queue needs a learner's queue.cpp");
    }
    // A file named twice (by itself and in its folder) is checked once.
    std::vector<std::string> once;
    for (const std::string& queue : options.queues) {
        if (std::find(once.begin(), once.end(), queue) == once.end()) {
            once.push_back(queue);
        }
    }
    options.queues = once;
    if (!options.roster.empty() && (options.queues.size() < 2 || options.results.empty())) {
        wrong(program,
              "--roster needs a folder of submissions and --results FOLDER, beside "
              "whose summary.csv the gradebook is written");
    }
    return options;
}

// access() doesn't search PATH, so the compiler must be given as a path; a bare name would be
// looked for in the working folder.
void checkCompiler(const std::string& program, const std::string& compiler) {
    if (::access(compiler.c_str(), X_OK) != 0) {
        throw lab::LabFailure{lab::statusBadInput,
                              program +
                                  ": --check-queue builds with the compiler this lab was "
                                  "built with, " +
                                  lab::printable(compiler) + ", which cannot be run here (" +
                                  std::strerror(errno) + ")"};
    }
}

std::string fileText(const std::string& program, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The state of the input stream is tested, not that of the string stream: copying an empty
    // file sets the fail bit on the latter, yet an empty file is a valid result. The folder test
    // is there because opening a folder for reading can succeed on some systems.
    if (!file || std::filesystem::is_directory(path)) {
        throw lab::LabFailure{lab::statusBadInput,
                              program + ": cannot read " + lab::printable(path)};
    }
    return text.str();
}

std::string makeScratch(const std::string& program) {
    std::string pattern = (std::filesystem::temp_directory_path() /
                           ("fifo-check-" + std::to_string(::getpid()) + "-XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw lab::LabFailure{4,
                              program + ": cannot make a scratch folder: " + std::strerror(errno)};
    }
    return pattern;
}

namespace {

// Whether process `pid` is gone: none has the pid, or (Linux) it is a zombie, which never runs
// again: a job killed with its checker becomes init's child, and an init that does not reap
// (a container's, often) leaves it one.
bool isGone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
#if defined(__linux__)
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const std::size_t nameEnd = fields.rfind(')');
    return nameEnd != std::string::npos && fields.compare(nameEnd, 3, ") Z") == 0;
#else
    return false;
#endif
}

}  // namespace

void removeStaleScratch() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    const std::string prefix = "fifo-check-";
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        // "fifo-check-PID-XXXXXX": the check's pid, then mkdtemp's six characters.
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        char* end = nullptr;
        const long pid = std::strtol(rest.c_str(), &end, 10);
        struct stat owner {};
        const bool ours = dash != std::string::npos && end == rest.c_str() + dash && pid > 0 &&
                          ::lstat(entry.path().c_str(), &owner) == 0 && S_ISDIR(owner.st_mode) &&
                          (owner.st_uid == ::geteuid() ||
                           // a root check killed while a job's compile held its folder
                           (::geteuid() == 0 && isJobUid(owner.st_uid)));
        // A check that is gone, killed where it could not clean up.
        if (ours && isGone(static_cast<pid_t>(pid))) {
            removeScratch(entry.path().string());
        }
    }
}

void removeScratchOf(long pid) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    const std::string prefix = "fifo-check-" + std::to_string(pid) + "-";
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            found.push_back(entry.path());
        }
    }
    for (const fs::path& scratch : found) {
        removeScratch(scratch.string());
    }
}

namespace {

// Makes `folder`, and every folder in it, its owner's to read, search and change, so that
// what it holds can be removed; leaves links, and what they name, alone.
void openUp(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        return;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        openUp(entry->path());
    }
}

}  // namespace

void removeScratch(const std::string& folder) {
    openUp(folder);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

std::string resultName(const std::string& file) {
    // Percent-encoded, so that no two paths give one name ("a b" and "a_b" stay apart).
    std::string name;
    for (const char character : file) {
        // A plain char may be negative, which isalnum doesn't accept and which would spoil the
        // shift below.
        const auto byte = static_cast<unsigned char>(character);
        const bool kept =
            std::isalnum(byte) != 0 || character == '.' || character == '-' || character == '_';
        if (kept) {
            name += character;
        } else {
            // Writes the byte as two hex digits: '/' is 47, so 47 >> 4 is 2 and 47 & 15 is 15,
            // giving "%2F". The '%' sign isn't among the kept characters and becomes "%25", so an
            // encoded name can't be confused with a literal one.
            const char* digits = "0123456789ABCDEF";
            name += '%';
            name += digits[byte >> 4U];
            name += digits[byte & 15U];
        }
    }
    return name;
}

// With several queues --results and --junit name folders, which are created if needed. With one
// queue they name files, whose folder must exist already. --pictures is a folder in both cases.
void prepareResults(const std::string& program, const CheckOptions& options) {
    namespace fs = std::filesystem;
    const bool several = options.queues.size() > 1;
    const auto ready = [&](const char* option, const std::string& path, bool folder) {
        if (path.empty()) {
            return;
        }
        std::error_code error;
        const fs::path place = folder ? fs::path(path) : fs::path(path).parent_path();
        if (folder) {
            fs::create_directories(place, error);
        }
        // A bare file name such as "out.csv" has an empty parent path, which stands for the
        // working folder.
        const fs::path checked = place.empty() ? fs::path(".") : place;
        // An error from create_directories isn't looked at separately, since this test settles
        // whether the folder is there and writable.
        if (!fs::is_directory(checked, error) || ::access(checked.c_str(), W_OK) != 0) {
            wrong(program, std::string(option) + " " + lab::printable(path) + ": " +
                               (folder ? "cannot make or write the folder"
                                       : "its folder is not there or cannot be written"));
        }
    };
    ready("--results", options.results, several);
    ready("--junit", options.junit, several);
    ready("--pictures", options.pictures, true);
}

void writeFile(const std::string& program, const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Flushing here brings out write errors, such as a full disk, that the destructor would
    // swallow. A failed open shows up here as well, because the stream stays in its failed state.
    if (!file.flush()) {
        throw lab::LabFailure{4, program + ": cannot write " + lab::printable(path)};
    }
}

void appendSummaryRow(const std::string& program, const CheckOptions& options, bool first,
                      const std::string& row) {
    namespace fs = std::filesystem;
    const std::string folder = !options.results.empty() ? options.results : options.junit;
    if (options.queues.size() <= 1 || folder.empty()) {
        return;
    }
    fs::create_directories(folder);
    const fs::path table = fs::path(folder) / "summary.csv";
    std::ofstream csv(
        table, first ? std::ios::binary | std::ios::trunc : std::ios::binary | std::ios::app);
    if (first) {
        csv << "file,built,score,max_score\n";
    }
    csv << row;
    if (!csv.flush()) {
        throw lab::LabFailure{4, program + ": cannot write " + table.string()};
    }
}

std::string encodedRecord(const FileRecord& record) {
    std::string bytes;
    putField(bytes, std::to_string(record.status));
    putField(bytes, record.printed);
    putField(bytes, record.row);
    return bytes;
}

FileRecord decodedRecord(const std::string& bytes) {
    std::size_t at = 0;
    const std::optional<std::string> status = takeField(bytes, at);
    const std::optional<std::string> printed = status ? takeField(bytes, at) : std::nullopt;
    const std::optional<std::string> row = printed ? takeField(bytes, at) : std::nullopt;
    if (!row || at != bytes.size() || status->empty() ||
        status->find_first_not_of("0123456789") != std::string::npos || status->size() > 3) {
        throw lab::LabFailure{lab::statusLabFailed, "a job's report to the checker is garbled"};
    }
    return FileRecord{std::stoi(*status), *printed, *row};
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a "b", c becomes "a ""b"", c". Other text, the empty string included, comes back
// unchanged.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string field = "\"";
    for (const char character : text) {
        field += character == '"' ? "\"\"" : std::string(1, character);
    }
    return field + "\"";
}

namespace {

// The cores this process may run on: its affinity mask, or where that cannot be read (more
// cores than a cpu_set_t holds) the machine's count; at least 1.
std::size_t usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof(cores), &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&cores));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

// The bytes of memory that can be had now without swapping: MemAvailable, which counts the
// caches the kernel would give back, or else the free pages; 0 where neither can be read.
std::uint64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    const std::string field = "MemAvailable:";
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind(field, 0) == 0) {
            std::istringstream words(line.substr(field.size()));
            std::uint64_t kibibytes = 0;
            std::string unit;
            if (words >> kibibytes >> unit && unit == "kB") {
                return kibibytes * 1024;
            }
        }
    }
#if defined(_SC_AVPHYS_PAGES)
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
#endif
    return 0;
}

// The next index the checker hands this job, read from `commands` a byte at a time; none once
// the checker has closed it. Throws Interrupted where a watched signal comes.
std::optional<std::size_t> nextIndex(int commands) {
    std::string line;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(commands, &byte, 1);
        if (got < 0 && errno == EINTR) {
            lab::InterruptWatch::throwIfCaught();
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        if (byte == '\n') {
            return static_cast<std::size_t>(std::stoull(line));
        }
        line += byte;
    }
}

// A job's process, from its fork to its end: takes an index at a time from `commands` and
// sends back on `results` a frame of what work made of it (R and its bytes), or of the
// failure it threw (F, a status and a message).
[[noreturn]] void beJob(std::size_t job, int commands, int results,
                        const std::function<std::string(std::size_t, std::size_t)>& work) {
    try {
        const lab::Subreaper subreaper;
        watchInterruptsAfresh();
        for (std::optional<std::size_t> index = nextIndex(commands); index;
             index = nextIndex(commands)) {
            std::string frame;
            try {
                const std::string bytes = work(*index, job);
                putField(frame, "R");
                putField(frame, bytes);
            } catch (const lab::LabFailure& failure) {
                putField(frame, "F");
                putField(frame, std::to_string(failure.status));
                putField(frame, failure.message);
            } catch (const Interrupted&) {
                throw;
            } catch (const std::exception& failure) {
                putField(frame, "F");
                putField(frame, std::to_string(lab::statusLabFailed));
                putField(frame, failure.what());
            }
            if (!lab::writeAll(results, frame)) {
                break;  // the checker is gone
            }
        }
    } catch (const Interrupted& interrupted) {
        // Its children are killed and its scratch folder gone, as the scopes unwound.
        lab::raiseWithDefault(interrupted.signal);
        ::_exit(128 + interrupted.signal);
    } catch (...) {
        ::_exit(lab::statusLabFailed);
    }
    ::_exit(0);
}

// One job: its process, and the checker's ends of the pipes to it. Invariant: `process`, where
// there is one, is unreaped, and `commands` and `results` are its pipes; `checking` is the
// index it was handed and has not answered.
struct Job {
    std::size_t number = 0;
    std::optional<lab::ChildProcess> process;
    lab::Descriptor commands;
    lab::Descriptor results;
    std::string received;  // the bytes of a frame not whole yet
    std::optional<std::size_t> checking;
};

// Kills the job's process, reaps it (its orphans swept), and removes its scratch folders.
void endJob(Job& job) {
    if (job.process) {
        const pid_t pid = job.process->processId();
        job.process.reset();
        removeScratchOf(pid);
    }
    job.commands.close();
    job.results.close();
}

// Every job of inOrder, each stopped however the scope is left.
struct Jobs {
    std::vector<Job> all;  // made at its size once: a Job cannot move
    explicit Jobs(std::size_t count) : all(count) {}
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;
    Jobs(Jobs&&) = delete;
    Jobs& operator=(Jobs&&) = delete;
    ~Jobs() {
        // Every one killed first, so that none waits for another to be reaped.
        for (Job& job : all) {
            if (job.process) {
                job.process->killGroup();
            }
        }
        for (Job& job : all) {
            endJob(job);
        }
    }
};

// Starts a process for `job`, which ends with this process (PR_SET_PDEATHSIG) and holds no
// descriptor of another job's.
void startJob(Job& job, std::vector<Job>& all,
              const std::function<std::string(std::size_t, std::size_t)>& work) {
    lab::Pipe commands = lab::makePipe("a job's indices");
    lab::Pipe results = lab::makePipe("a job's results");
    const pid_t checker = ::getpid();
    // Bytes left in a buffer would be the job's to write too.
    std::cout.flush();
    std::cerr.flush();
    static_cast<void>(std::fflush(nullptr));
    job.process.emplace([&] {
#if defined(__linux__)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // NOLINT(*-pro-type-vararg): Linux has prctl only so
        if (::getppid() != checker) {
            ::_exit(lab::statusLabFailed);  // the checker ended before the line above
        }
#endif
        for (Job& other : all) {
            other.commands.close();
            other.results.close();
        }
        commands.write.close();
        results.read.close();
        // Only the checker writes on its standard output; the job's children have their own.
        ::dup2(2, 1);
        beJob(job.number, commands.read.get(), results.write.get(), work);
    });
    job.commands = std::move(commands.write);
    job.results = std::move(results.read);
    job.received.clear();
    job.checking.reset();
}

// What came back for an index: what the job handed, or the failure its work threw.
struct Outcome {
    Handed handed;
    std::optional<lab::LabFailure> failure;
};

// Takes every whole frame `job` has sent into `outcomes`.
void takeFrames(Job& job, std::vector<std::optional<Outcome>>& outcomes) {
    for (;;) {
        std::size_t at = 0;
        const std::optional<std::string> kind = takeField(job.received, at);
        if (!kind || !job.checking) {
            return;
        }
        Outcome outcome;
        if (*kind == "R") {
            outcome.handed.bytes = takeField(job.received, at);
            if (!outcome.handed.bytes) {
                return;
            }
        } else {
            const std::optional<std::string> status = takeField(job.received, at);
            const std::optional<std::string> message =
                status ? takeField(job.received, at) : std::nullopt;
            if (!message) {
                return;
            }
            outcome.failure = lab::LabFailure{std::stoi(*status), *message};
        }
        job.received.erase(0, at);
        outcomes[*job.checking] = std::move(outcome);
        job.checking.reset();
    }
}

// How a job's process ended, from its wait status, as a sentence's end.
std::string howItEnded(int waitStatus) {
    lab::ChildOutcome outcome;
    if (WIFSIGNALED(waitStatus)) {
        outcome.end = lab::ChildOutcome::End::Signalled;
        outcome.status = WTERMSIG(waitStatus);
    } else {
        outcome.status = WEXITSTATUS(waitStatus);
    }
    return outcome.describe();
}

// Reaps `job`'s process, which has ended or is ending (its end of the pipe closed), hands its
// index back as a death, and starts another where indices are left.
void buryJob(Job& job, std::vector<Job>& all, std::vector<std::optional<Outcome>>& outcomes,
             bool indicesLeft, const std::function<std::string(std::size_t, std::size_t)>& work) {
    const pid_t pid = job.process->processId();
    const lab::ChildProcess::Ended ended =
        job.process->waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    job.process.reset();
    removeScratchOf(pid);
    if (job.checking) {
        outcomes[*job.checking] = Outcome{Handed{std::nullopt, howItEnded(ended.waitStatus)}, {}};
        job.checking.reset();
    }
    job.commands.close();
    job.results.close();
    if (indicesLeft) {
        startJob(job, all, work);
    }
}

// Reads all that `job` has sent by now, and takes its frames; returns whether the pipe has
// ended (or cannot be read) and nothing is left in it.
bool readJob(Job& job, std::vector<std::optional<Outcome>>& outcomes) {
    std::array<char, 65536> buffer{};
    for (;;) {
        pollfd ready{job.results.get(), POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || (ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return false;
        }
        const ssize_t got = ::read(job.results.get(), buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            return false;
        }
        if (got <= 0) {
            return true;
        }
        job.received.append(buffer.data(), static_cast<std::size_t>(got));
        takeFrames(job, outcomes);
    }
}

// Waits until a job has sent something or ended, or a watched signal comes (then throws
// Interrupted); reads what came, and buries each job whose process ended.
void awaitJobs(std::vector<Job>& all, std::vector<std::optional<Outcome>>& outcomes,
               bool indicesLeft, const std::function<std::string(std::size_t, std::size_t)>& work) {
    std::vector<pollfd> watched;
    watched.reserve(all.size() + 1);
    for (const Job& job : all) {
        watched.push_back(pollfd{job.process ? job.results.get() : -1, POLLIN, 0});
    }
    watched.push_back(pollfd{lab::InterruptWatch::wakeDescriptor(), POLLIN, 0});
    // Woken now and then to see whether a job's process has ended: a process it left may
    // hold its end of the pipe open (where no exec closed it).
    if (::poll(watched.data(), watched.size(), 100) < 0 && errno != EINTR) {
        throw lab::LabFailure{lab::statusLabFailed, std::string("the checker cannot wait for its "
                                                                "jobs: ") +
                                                        std::strerror(errno)};
    }
    lab::InterruptWatch::throwIfCaught();
    for (std::size_t index = 0; index < all.size(); ++index) {
        Job& job = all[index];
        if (!job.process) {
            continue;
        }
        const bool readable = (watched[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        bool ended = readable && readJob(job, outcomes);
        if (!ended && job.process->hasEnded()) {
            readJob(job, outcomes);  // what it sent before it ended
            ended = true;
        }
        if (ended) {
            buryJob(job, all, outcomes, indicesLeft, work);
        }
    }
}

}  // namespace

std::size_t defaultJobs(std::size_t files) {
    std::size_t jobs = std::min(usableCores(), static_cast<std::size_t>(mostJobs));
    const std::uint64_t memory = availableMemory();
    if (memory > 0) {
        // Where the memory cannot be read, the cores alone.
        jobs = std::min<std::uint64_t>(jobs, memory / memoryPerJob);
    }
    return std::max<std::size_t>(1, std::min(jobs, files));
}

void inOrder(std::size_t count, std::size_t jobs,
             const std::function<std::string(std::size_t index, std::size_t job)>& work,
             const std::function<void(std::size_t index, const Handed& handed)>& done) {
    jobs = std::max<std::size_t>(1, std::min(jobs, count));
    if (count == 0) {
        return;
    }
    // A job that has died closed its end of the indices: a write then fails with EPIPE, and
    // its end is seen by the next wait, rather than ending the checker. As SteppedChild does,
    // set once for the process and never put back.
    static const bool pipesIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    static_cast<void>(pipesIgnored);
    // Declared before the jobs, so that its last sweep comes after their ends.
    const lab::Subreaper subreaper;
    Jobs running(jobs);
    for (std::size_t number = 0; number < jobs; ++number) {
        running.all[number].number = number;
        startJob(running.all[number], running.all, work);
    }
    // Each index's outcome, from the end of its work to its turn.
    std::vector<std::optional<Outcome>> outcomes(count);
    std::size_t next = 0;
    for (std::size_t turn = 0; turn < count;) {
        for (Job& job : running.all) {
            if (job.process && !job.checking && next < count) {
                // A process that died before it read this hands it back by its end.
                static_cast<void>(lab::writeAll(job.commands.get(), std::to_string(next) + "\n"));
                job.checking = next++;
            }
        }
        if (!outcomes[turn]) {
            awaitJobs(running.all, outcomes, next < count, work);
            continue;
        }
        const Outcome outcome = std::move(*outcomes[turn]);
        outcomes[turn].reset();
        if (outcome.failure) {
            throw *outcome.failure;
        }
        done(turn, outcome.handed);
        ++turn;
    }
    // No index left: each process ends once it reads the end of its commands.
    for (Job& job : running.all) {
        job.commands.close();
    }
    for (Job& job : running.all) {
        if (job.process) {
            job.process->waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        }
        endJob(job);
    }
    // Every work had ended, and no wait was left to throw it.
    lab::InterruptWatch::throwIfCaught();
}

double totalScore(const QueueReport& report, const Points& points, double* most) {
    double total = 0;
    double possible = 0;
    for (const GroupScore& group : scores(report, points)) {
        total += group.score;
        possible += group.most;
    }
    if (most != nullptr) {
        *most = possible;
    }
    return total;
}

std::string summaryLine(const QueueReport& report, const Points& points) {
    double most = 0;
    const double total = totalScore(report, points, &most);
    const auto parting = std::count_if(report.scripts.begin(), report.scripts.end(),
                                       [](const ScriptResult& script) { return !script.agrees(); });
    if (!report.uncheckable().empty()) {
        return lab::printable(report.file) + ": " + report.uncheckable() + "\n";
    }
    return lab::printable(report.file) + ": " + pointsText(total) + " of " + pointsText(most) +
           (report.built ? ", " + std::to_string(parting) + " of " +
                               std::to_string(report.scripts.size()) + " scripts part"
                         : ", did not build") +
           "\n";
}

std::string summaryRow(const QueueReport& report, const Points& points) {
    double most = 0;
    const double total = totalScore(report, points, &most);
    // A file that could not be checked has no score, not one of 0.
    const bool scored = report.uncheckable().empty();
    return csvField(report.file) + "," + (report.built ? "yes" : "no") + "," +
           (scored ? pointsText(total) : "") + "," + (scored ? pointsText(most) : "") + "\n";
}

}  // namespace queue_check
