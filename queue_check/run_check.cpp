#include "run_check.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace queue_check {

namespace {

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
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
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
                          owner.st_uid == ::geteuid();
        // A check that is gone, killed where it could not clean up: no process has its pid.
        if (ours && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            fs::remove_all(entry.path(), error);
        }
    }
}

std::string resultName(const std::string& file) {
    // Percent-encoded, so that no two paths give one name ("a b" and "a_b" stay apart).
    std::string name;
    for (const char character : file) {
        const auto byte = static_cast<unsigned char>(character);
        const bool kept =
            std::isalnum(byte) != 0 || character == '.' || character == '-' || character == '_';
        if (kept) {
            name += character;
        } else {
            const char* digits = "0123456789ABCDEF";
            name += '%';
            name += digits[byte >> 4U];
            name += digits[byte & 15U];
        }
    }
    return name;
}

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
        const fs::path checked = place.empty() ? fs::path(".") : place;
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
    if (!file.flush()) {
        throw lab::LabFailure{4, program + ": cannot write " + lab::printable(path)};
    }
}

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

// What inOrder's threads share, all of it under `mutex`; a work's own results are handed
// over by its `ended`, which is set only once the work has returned.
struct Pool {
    std::mutex mutex;
    std::condition_variable changed;  // at each work that ends, and each thread
    std::size_t next = 0;             // the next index to hand out; none once `failure` is set
    std::vector<bool> ended;          // each index's work, returned
    std::size_t running = 0;          // threads started that have not ended
    std::exception_ptr failure;       // the first exception, from a work or a done
};

void noteFailure(Pool& pool, const std::exception_ptr& failure) {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (!pool.failure) {
        pool.failure = failure;
    }
    pool.changed.notify_all();
}

// One of inOrder's threads: takes the next index until there are none or one has failed.
void runWorks(Pool& pool, std::size_t count, const std::function<void(std::size_t)>& work) {
    for (;;) {
        std::size_t index = 0;
        {
            const std::lock_guard<std::mutex> lock(pool.mutex);
            if (pool.failure || pool.next == count) {
                break;
            }
            index = pool.next++;
        }
        try {
            work(index);
        } catch (...) {
            noteFailure(pool, std::current_exception());
            break;
        }
        const std::lock_guard<std::mutex> lock(pool.mutex);
        pool.ended[index] = true;
        pool.changed.notify_all();
    }
    const std::lock_guard<std::mutex> lock(pool.mutex);
    --pool.running;
    pool.changed.notify_all();
}

// Waits for every thread of `pool` to end, after a failure having each wait for a child
// unwind as an interrupt would make it, and joins them.
void stopAndJoin(Pool& pool, std::vector<std::thread>& threads) {
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (pool.failure && lab::InterruptWatch::caught() == 0) {
        // Any watched signal does; the check ends by the failure, not by it.
        lab::InterruptWatch::note(SIGTERM);
    }
    pool.changed.wait(lock, [&pool] { return pool.running == 0; });
    lock.unlock();
    for (std::thread& thread : threads) {
        thread.join();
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

void inOrder(std::size_t count, std::size_t jobs, const std::function<void(std::size_t)>& work,
             const std::function<void(std::size_t)>& done) {
    jobs = std::min(jobs, count);
    if (jobs <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            work(index);
            done(index);
        }
        return;
    }
    Pool pool;
    pool.ended.assign(count, false);
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    try {
        for (std::size_t started = 0; started < jobs; ++started) {
            {
                const std::lock_guard<std::mutex> lock(pool.mutex);
                ++pool.running;
            }
            try {
                threads.emplace_back(runWorks, std::ref(pool), count, std::cref(work));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(pool.mutex);
                --pool.running;
                throw;
            }
        }
        std::unique_lock<std::mutex> lock(pool.mutex);
        for (std::size_t index = 0; index < count; ++index) {
            // Woken now and then to look for an interrupt, which no notify brings.
            while (!pool.changed.wait_for(lock, std::chrono::milliseconds(100), [&pool, index] {
                return pool.failure || pool.ended[index] || lab::InterruptWatch::caught() != 0;
            })) {
            }
            if (pool.failure || lab::InterruptWatch::caught() != 0) {
                break;
            }
            lock.unlock();
            done(index);
            lock.lock();
        }
    } catch (...) {
        noteFailure(pool, std::current_exception());
    }
    stopAndJoin(pool, threads);
    if (pool.failure) {
        std::rethrow_exception(pool.failure);
    }
    // Every work had ended, and no wait was left to throw it.
    lab::InterruptWatch::throwIfCaught();
}

}  // namespace queue_check
