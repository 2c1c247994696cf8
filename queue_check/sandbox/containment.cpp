/*
 * Works out which kinds of confinement this machine can give and turns the answer into a ready
 * argument list, cgroup, Landlock rules and filter for one child. findProtections fills a
 * Protections value, trying bubblewrap through the same PreparedConfinement a real run uses, so
 * its fields must be set before that trial. A PreparedConfinement is then built in the parent
 * before the fork; the child calls applyInChild and execs what executable and argv give. Where the
 * checker is root, giveFolder moves folders between its uid and a job's, and requireReachable
 * checks beforehand that the job's uid can get to the files it needs.
 */
#include "containment.hpp"

#include "child_process.hpp"
#include "drawing.hpp"
#include "failure.hpp"
#include "seccomp_filter.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace queue_check {

namespace {

namespace fs = std::filesystem;

// The path of an executable `name`, on PATH; "" where none is found.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty item between colons stands for the current folder, as shells read PATH:
        // "/a::/b" is tried as /a, then ".", then /b.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return "";
}

// Where the checker is root, the first folder on the way to `path` that its children's uids
// cannot pass through (one not searchable by others); "" where there is none.
std::string unreachableFolder(const fs::path& path) {
    // Without root the children keep the checker's own uid, so they pass wherever it does.
    if (::geteuid() != 0) {
        return "";
    }
    fs::path walked;
    for (const fs::path& part : path) {
        // The path grows one part at a time: for /home/ta/build it is "/", then /home, /home/ta
        // and /home/ta/build.
        walked /= part;
        struct stat about {};
        // Root passes any folder, so trying to open it would prove nothing; the mode is read
        // instead. With /home/ta at 0750 the bit for others is missing and /home/ta is returned. A
        // part that cannot be examined is passed over.
        if (::stat(walked.c_str(), &about) == 0 && (about.st_mode & S_IXOTH) == 0) {
            return walked.string();
        }
    }
    return "";
}

// Whether bubblewrap (`found.bubblewrap`) runs here as every learner's run is made: "" where it
// does, else why not. A machine that refuses user namespaces refuses it here.
std::string bubblewrapRefusal(Protections& found) {
    std::error_code error;
    // The process id in the name keeps two checkers running at once out of each other's trial
    // folder.
    const fs::path trial =
        fs::temp_directory_path(error) / ("fifo-check-" + std::to_string(::getpid()) + "-sandbox");
    // The error is not looked at here: without the folder, the steps below fail and give the
    // refusal its reason.
    fs::create_directory(trial, error);
    // Removed however the trial ends, an interrupt's unwinding included.
    struct Removed {
        explicit Removed(const fs::path& path) : folder(path) {}
        Removed(const Removed&) = delete;
        Removed& operator=(const Removed&) = delete;
        Removed(Removed&&) = delete;
        Removed& operator=(Removed&&) = delete;
        ~Removed() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
        // A reference is enough, since `trial` is declared before `removed` and so is destroyed
        // after it.
        const fs::path& folder;
    } removed{trial};
    std::string refusal;
    try {
        // As root, the trial runs as the first job's uid, which must own the folder it is given;
        // otherwise this does nothing.
        giveFolder(trial.string(), jobUid(0));
        Confinement confinement;
        confinement.as = Confined::Run;
        confinement.protections = &found;
        confinement.scratch = trial.string();
        // One folder serves as both scratch and logs: it is bound read-only first, then writable
        // over that, so both kinds of bind a run uses are tried.
        confinement.logs = trial.string();
        const std::string truth = fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
        // The limits are 256 << 20 = 268435456 bytes (256 MiB) and 16 processes. A cgroup or pipe
        // that cannot be made throws here, and the catch below turns that into a refusal.
        const PreparedConfinement prepared(confinement, truth, {}, trial.string(),
                                           std::size_t{256} << 20U, 16);
        const int source = prepared.filterSource();
        // What bubblewrap says of a failure, a line or two, which the pipe holds whole.
        lab::Pipe said = lab::makePipe("bubblewrap's standard error");
        const int saidEnd = said.write.get();
        lab::ChildProcess child([&prepared, source, saidEnd] {
            // Standard output and the end descriptor both lead to /dev/null, because the trial is
            // judged by bubblewrap's exit status alone. Standard error goes to the pipe, and the
            // filter, where there is one, to the number that the --seccomp argument names.
            const int nothing = ::open("/dev/null", O_RDWR);  // NOLINT(*-vararg): as POSIX has it
            const bool placed =
                nothing >= 0 && ::dup2(nothing, 1) >= 0 && ::dup2(saidEnd, 2) >= 0 &&
                ::dup2(nothing, PreparedConfinement::endDescriptor) >= 0 &&
                (source < 0 || ::dup2(source, PreparedConfinement::filterDescriptor) >= 0);
            if (placed && prepared.applyInChild()) {
                ::execv(prepared.executable(), prepared.argv());
            }
            ::_exit(127);
        });
        // The parent's copy of the write end has to go: while it is open, the read below would
        // wait for ever where bubblewrap said nothing, instead of finding the end of the pipe.
        said.write.close();
        const lab::ChildProcess::Ended ended =
            child.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20));
        // Running out of the 20 seconds, ending by a signal and any status but 0 all count as a
        // refusal, including the 127 of a child that never got as far as bubblewrap.
        if (ended.atDeadline || !WIFEXITED(ended.waitStatus) ||
            WEXITSTATUS(ended.waitStatus) != 0) {
            std::array<char, 512> bytes{};
            const ssize_t got = ::read(said.read.get(), bytes.data(), bytes.size());
            std::string message(bytes.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
            // Keeps the first line only; with no newline, find gives npos and the whole message
            // stays.
            message = message.substr(0, message.find('\n'));
            refusal = "bubblewrap cannot make a sandbox here" +
                      (message.empty() ? std::string() : ": " + lab::printable(message));
        }
    } catch (const lab::ChildProcessError& failure) {
        // Kept as a reason rather than passed on, so that findProtections can still turn to
        // Landlock.
        refusal = std::string("bubblewrap could not be tried: ") + failure.what();
    }
    return refusal;
}

// Does not return, so the code after a call to it may take the failed condition as met.
[[noreturn]] void cannotContain(const std::string& program, const std::string& why) {
    throw lab::LabFailure{lab::statusLabFailed, program + ": " + why};
}

}  // namespace

// Bubblewrap gives the child a process namespace of its own, while under Landlock it is the
// separate uid that parts it from the checker's processes. So Landlock with the filter counts when
// the checker is root, and not when it is an ordinary user.
bool Protections::contained() const {
    return seccomp &&
           (mechanism == Mechanism::Bubblewrap || (mechanism == Mechanism::Landlock && dropsRoot));
}

std::string Protections::statement() const {
    const bool limited = cgroup != CgroupVersion::None;
    // Stricter than contained(): Landlock with root dropped is contained, yet still gets a line,
    // as does bubblewrap without a cgroup.
    if (contained() && limited && mechanism == Mechanism::Bubblewrap) {
        return "";
    }
    std::string said = "a learner's code runs ";
    switch (mechanism) {
    case Mechanism::Bubblewrap:
        said += "in bubblewrap's namespaces";
        break;
    case Mechanism::Landlock:
        said +=
            "under Landlock's rules (ABI " + std::to_string(landlockAbi) + "), not in namespaces";
        break;
    case Mechanism::None:
        said += "without a sandbox";
        break;
    }
    if (!refused.empty()) {
        said += " (" + refused + ")";
    }
    said += seccomp ? ", with the seccomp filter" : ", without the seccomp filter (no libseccomp)";
    said += dropsRoot ? ", as uid " + std::to_string(jobUid(0)) + " and below"
                      : ", as this checker's own user";
    // RLIMIT_NPROC counts every process of a uid, so it is used only where the job has a uid of
    // its own; this wording follows the constructor's choice of processLimit.
    said += limited ? ", with a cgroup's memory and process limits"
                    : ", with no cgroup (memory held by rlimits and AddressSanitizer's own limit, "
                      "processes " +
                          std::string(dropsRoot ? "by RLIMIT_NPROC)" : "not counted)");
    if (!contained()) {
        said += dropsRoot ? "; it can read what any user may read" +
                                std::string(seccomp ? "" : ", and reach the network")
                          : "; it can reach this user's files and processes";
    }
    return said;
}

uid_t jobUid(std::size_t job) {
    // Job 0 gives 65533, job 1 gives 65532 and job 533 gives 65000; the minimum holds every later
    // job at 65000, so the result stays within the range isJobUid accepts.
    return static_cast<uid_t>(65533 - std::min<std::size_t>(job, 533));
}

// Both bounds come from jobUid itself; 533 here must stay equal to the cap there.
bool isJobUid(uid_t uid) { return uid <= jobUid(0) && uid >= jobUid(533); }

void giveFolder(const std::string& path, uid_t uid) {
    if (::geteuid() != 0) {
        return;
    }
    // To a compile's uid, all its own; back to the checker, each folder and file readable
    // by every uid, each file runnable, and writable by none but the checker.
    const bool back = uid == ::geteuid();
    // A link is given, not what it leads to: it has no mode of its own.
    const auto give = [uid, back](const fs::path& entry, bool link = false) {
        const mode_t mode = back ? 0755 : 0700;
        // The owner is changed first and the mode after, as root may still do. chmod follows
        // links, so on a link it would change the mode of whatever it leads to, perhaps outside
        // the folder; lchown changes the link itself.
        if (::lchown(entry.c_str(), uid, uid) != 0 ||
            (!link && ::chmod(entry.c_str(), mode) != 0)) {
            throw lab::ChildProcessError("cannot give " + entry.string() + " to uid " +
                                         std::to_string(uid) + ": " + std::strerror(errno));
        }
    };
    // The folder itself is given separately, because the iterator yields only what lies below it.
    give(path);
    std::error_code error;
    // The iterator does not descend through links to folders, which keeps the walk inside `path`.
    // Where it cannot be opened, or a step fails, `error` ends the loop.
    for (auto entry = fs::recursive_directory_iterator(path, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        give(entry->path(), entry->is_symlink(error));
    }
    // A walk cut short would leave some entries with the wrong owner, so it is a failure and not a
    // partial success.
    if (error) {
        throw lab::ChildProcessError("cannot give " + path + " to uid " + std::to_string(uid) +
                                     ": " + error.message());
    }
}

void requireReachable(const std::string& program, const std::vector<std::string>& files) {
    if (::geteuid() != 0) {
        return;
    }
    for (const std::string& file : files) {
        // The folders on the way are checked before the file, since without search permission on
        // them the file's own mode does not matter.
        std::string stops = unreachableFolder(fs::path(file).parent_path());
        struct stat about {};
        // The file needs its read bit for others. One that does not exist passes this check and is
        // left to fail where it is used.
        if (stops.empty() && ::stat(file.c_str(), &about) == 0 && (about.st_mode & S_IROTH) == 0) {
            stops = file;
        }
        if (!stops.empty()) {
            cannotContain(program, "a learner's code runs as uid " + std::to_string(jobUid(0)) +
                                       " and below, which cannot reach the checker's own " +
                                       lab::printable(file) + ": " + lab::printable(stops) +
                                       " is not " + (stops == file ? "readable" : "searchable") +
                                       " by others; build the checker in a folder they can "
                                       "reach, or open that one to them");
        }
    }
}

Protections findProtections(const std::string& program, const std::string& bubblewrapFound,
                            const std::string& containedRun) {
    Protections found;
    found.containedRun = containedRun;
    const char* asked = std::getenv("FIFO_CHECK_CONTAINMENT");
    const std::string wanted = asked != nullptr ? asked : "";
    // Unset and empty mean the same: take the best mechanism that works.
    if (!wanted.empty() && wanted != "bubblewrap" && wanted != "landlock" && wanted != "none") {
        cannotContain(program, "FIFO_CHECK_CONTAINMENT takes bubblewrap, landlock or none, not '" +
                                   lab::printable(wanted) + "'");
    }
#if defined(__linux__)
    // These fields are filled before bubblewrap is tried, since the trial's PreparedConfinement
    // reads them to choose its uid, cgroup and process limit.
    found.dropsRoot = ::geteuid() == 0;
    found.seccomp = !seccompProgram(FilterFor::Host).empty();
    found.landlockAbi = landlock::abiVersion();
    found.cgroup = cgroupVersion();
    removeStaleCgroups();
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    // Empty unless the checker is root, so an ordinary user's private temporary folder is
    // accepted.
    if (const std::string closed = unreachableFolder(temporary); !closed.empty()) {
        cannotContain(program, "a learner's code runs as uid " + std::to_string(jobUid(0)) +
                                   " and below, which cannot reach the temporary folder " +
                                   lab::printable(temporary.string()) + ": " +
                                   lab::printable(closed) +
                                   " is not searchable by others; set TMPDIR to a folder they "
                                   "can reach");
    }
    // Only the mechanism is given up: the filter, the job's uid and the cgroup found above still
    // apply to each confined child.
    if (wanted == "none") {
        found.refused = "asked for by FIFO_CHECK_CONTAINMENT";
        return found;
    }
    if (wanted == "landlock") {
        found.refused = "bubblewrap left out by FIFO_CHECK_CONTAINMENT";
    } else {
        // The path found at configure time comes first; where it is empty or no longer executable,
        // PATH is searched.
        found.bubblewrap = !bubblewrapFound.empty() && ::access(bubblewrapFound.c_str(), X_OK) == 0
                               ? bubblewrapFound
                               : onPath("bwrap");
        // Set before the trial because PreparedConfinement builds bubblewrap's arguments only for
        // this mechanism; it is set back to None below if the trial is refused.
        found.mechanism = Mechanism::Bubblewrap;
        found.refused =
            found.bubblewrap.empty() ? "bubblewrap is not installed" : bubblewrapRefusal(found);
        if (found.refused.empty()) {
            return found;
        }
        found.mechanism = Mechanism::None;
        // Asked for by name, bubblewrap has no fallback; with nothing asked for, the search goes
        // on to Landlock.
        if (wanted == "bubblewrap") {
            cannotContain(program,
                          "FIFO_CHECK_CONTAINMENT asks for bubblewrap, and " + found.refused);
        }
    }
    if (found.landlockAbi > 0) {
        // `refused` keeps its text, so the statement can say why bubblewrap was not used.
        found.mechanism = Mechanism::Landlock;
    } else if (wanted == "landlock") {
        cannotContain(program,
                      "FIFO_CHECK_CONTAINMENT asks for Landlock, which this kernel does not have");
    } else {
        // Adds to the first reason, for example "bubblewrap is not installed, and this kernel has
        // no Landlock".
        found.refused += ", and this kernel has no Landlock";
    }
#else
    static_cast<void>(bubblewrapFound);
    found.refused = "only Linux has the sandbox";
#endif
    return found;
}

PreparedConfinement::PreparedConfinement(const Confinement& confinement, const std::string& program,
                                         const std::vector<std::string>& programArguments,
                                         const std::string& directory, std::size_t memory,
                                         std::size_t processes)
    : exec(program) {
    const Protections* protections = confinement.protections;
    // With no protections given, the child counts as unconfined, and applyInChild then does
    // nothing.
    confined = confinement.as != Confined::No && protections != nullptr;
    // The program is argv[0] unless addBubblewrap replaces the whole list below.
    arguments.push_back(program);
    if (confined) {
        mechanism = protections->mechanism;
        uid = jobUid(confinement.job);
        dropRoot = protections->dropsRoot;
        // The cgroup counts processes where there is one. Otherwise the limit falls to
        // RLIMIT_NPROC, and only with a job's own uid: on the checker's user it would count that
        // user's other processes too.
        if (protections->cgroup != CgroupVersion::None) {
            cgroup.emplace(memory, processes);
        } else if (dropRoot) {
            processLimit = processes;
        }
        // What the child may read: the system's programs and libraries, the loader's cache,
        // and the compiler's own install where it is outside them.
        std::vector<std::string> systemFolders{"/usr",   "/bin",   "/sbin",  "/lib",
                                               "/lib32", "/lib64", "/libx32"};
        const std::vector<std::string> systemFiles{"/etc/ld.so.cache", "/etc/ld.so.conf",
                                                   "/etc/ld.so.conf.d", "/etc/alternatives"};
        std::error_code error;
        const fs::path real =
            confinement.compiler.empty() ? fs::path() : fs::canonical(confinement.compiler, error);
        // rfind with position 0 tests for a prefix. A compiler whose real path is /opt/gcc/bin/g++
        // adds /opt/gcc, two levels up; one under /usr/ is covered already.
        if (!error && !real.empty() && real.string().rfind("/usr/", 0) != 0) {
            systemFolders.push_back(real.parent_path().parent_path().string());
        }
        if (mechanism == Mechanism::Bubblewrap) {
            addBubblewrap(confinement, program, directory, systemFolders, systemFiles);
        } else if (mechanism == Mechanism::Landlock) {
            addLandlock(confinement, protections->landlockAbi, systemFolders, systemFiles);
        }
#if defined(__linux__)
        // Where bubblewrap does not load the filter, the child does, sandbox or none.
        loadFilter = mechanism != Mechanism::Bubblewrap && !seccompProgram(FilterFor::Host).empty();
#endif
    }
    // The program's own arguments go last in either case, so under bubblewrap they follow the
    // program's name at the end of its command line.
    arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
    for (std::string& argument : arguments) {
        // Pointers are taken only once the list is complete: another insertion could move the
        // strings and leave these dangling.
        argumentPointers.push_back(argument.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argumentPointers.push_back(nullptr);
}

void PreparedConfinement::addBubblewrap(const Confinement& confinement, const std::string& program,
                                        const std::string& directory,
                                        const std::vector<std::string>& systemFolders,
                                        const std::vector<std::string>& systemFiles) {
    // The child now execs bubblewrap; the program moves into the arguments.
    exec = confinement.protections->bubblewrap;
    const std::string& first = confinement.protections->containedRun;
    arguments = {exec,
                 "--unshare-user",
                 "--unshare-pid",
                 "--unshare-net",
                 "--unshare-ipc",
                 "--unshare-uts",
                 "--unshare-cgroup-try",
                 "--cap-drop",
                 "ALL",
                 "--die-with-parent",
                 "--new-session"};
    const auto add = [this](std::initializer_list<std::string> words) {
        arguments.insert(arguments.end(), words);
    };
    for (const std::string& folder : systemFolders) {
        struct stat link {};
        std::error_code error;
        // Folders such as /lib32 are missing on many machines, and a plain --ro-bind of a missing
        // folder would make bubblewrap fail.
        if (::lstat(folder.c_str(), &link) != 0) {
            continue;
        }
        // Where /bin is a link to usr/bin, the same link is made in the sandbox and leads to the
        // /usr bound there.
        if (S_ISLNK(link.st_mode)) {
            add({"--symlink", fs::read_symlink(folder, error).string(), folder});
        } else {
            add({"--ro-bind", folder, folder});
        }
    }
    for (const std::string& file : systemFiles) {
        add({"--ro-bind-try", file, file});
    }
    // --size applies to the --tmpfs after it: 16 << 20 = 16777216 bytes, 16 MiB. bubblewrap works
    // through these in order, so /tmp must come before the binds below: a scratch folder under
    // /tmp would otherwise be hidden by the empty one.
    add({"--proc", "/proc", "--dev", "/dev", "--size", std::to_string(16U << 20U), "--tmpfs",
         "/tmp"});
    const bool compiling = confinement.as == Confined::Compile;
    add({compiling ? "--bind" : "--ro-bind", confinement.scratch, confinement.scratch});
    // Bound after the scratch folder, so an input lying inside it stays read-only even for a
    // compile.
    for (const std::string& input : confinement.inputs) {
        add({"--ro-bind", input, input});
    }
    // Also after the scratch folder: a log folder inside it becomes writable while the rest stays
    // read-only.
    if (!compiling && !confinement.logs.empty()) {
        add({"--bind", confinement.logs, confinement.logs});
    }
    // The root bubblewrap makes, and the folders it makes there for its binds, read-only
    // too: a run may fill nothing but its small /tmp and its log folder.
    add({"--ro-bind", first, first, "--remount-ro", "/", "--chdir", directory});
#if defined(__linux__)
    const std::vector<sock_filter>& filter = seccompProgram(FilterFor::Sandbox);
    if (!filter.empty()) {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            throw lab::ChildProcessError(std::string("cannot make the filter's pipe: ") +
                                         std::strerror(errno));
        }
        // The filter's bytes, as the kernel reads them.
        const std::string bytes(
            reinterpret_cast<const char*>(filter.data()),  // NOLINT(*-reinterpret-cast)
            filter.size() * sizeof(sock_filter));
        // Nobody reads the pipe yet, so the filter must fit in it whole. The kernel takes at most
        // 4096 instructions of 8 bytes, 32768 bytes, below a Linux pipe's usual 65536.
        const bool written = lab::writeAll(ends[1], bytes);
        ::close(ends[1]);
        if (!written) {
            ::close(ends[0]);
            // The read end is closed by hand before this throw, since the destructor does not run
            // for an object whose constructor throws.
            throw lab::ChildProcessError("cannot write the seccomp filter");
        }
        // From here the destructor closes it. The write end is closed already, so bubblewrap finds
        // the end of the filter when it has read it.
        filterPipe = ends[0];
        add({"--seccomp", std::to_string(filterDescriptor)});
    }
#endif
    // The command line ends as: -- fifo_contained_run 6 PROGRAM, then the program's arguments. The
    // 6 is the descriptor on which the wait status is written.
    add({"--", first, std::to_string(endDescriptor), program});
}

void PreparedConfinement::addLandlock(const Confinement& confinement, int abi,
                                      const std::vector<std::string>& systemFolders,
                                      const std::vector<std::string>& systemFiles) {
    landlock::Rules& rules = landlockRules.emplace(abi);
    for (const std::string& path : systemFolders) {
        rules.allow(path, landlock::read);
    }
    for (const std::string& path : systemFiles) {
        rules.allow(path, landlock::read);
    }
    const bool compiling = confinement.as == Confined::Compile;
    // The same split as bubblewrap's binds: a compile may write its scratch folder, a run may only
    // read it.
    rules.allow(confinement.scratch, compiling ? landlock::everything : landlock::read);
    for (const std::string& input : confinement.inputs) {
        rules.allow(input, landlock::read);
    }
    // Within one set of Landlock rules, rights add up along a path, so a log folder inside the
    // read-only scratch folder is still writable.
    if (!compiling && !confinement.logs.empty()) {
        rules.allow(confinement.logs, landlock::everything);
    }
    rules.allow("/dev/null", landlock::readFile | landlock::writeFile);
    rules.allow("/dev/urandom", landlock::readFile);
    rules.allow("/dev/random", landlock::readFile);
}

PreparedConfinement::~PreparedConfinement() {
    // Closes the parent's end only; the cgroup, a member, is removed by its own destructor
    // afterwards.
    if (filterPipe >= 0) {
        ::close(filterPipe);
    }
}

std::chrono::nanoseconds PreparedConfinement::processorTime() const {
    // Every process in the child's cgroup: a sandbox's first process is bubblewrap's, which
    // spends next to none of it.
    return cgroup ? cgroup->processorTime() : std::chrono::nanoseconds(0);
}

// The child's calls are the kernel's own, several of them variadic.
// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg)

bool PreparedConfinement::becomeUnprivileged() const {
#if defined(__linux__)
    for (const std::string& procs : cgroup ? cgroup->procsFiles() : std::vector<std::string>{}) {
        // Writing "0" to cgroup.procs moves the writing process itself, so the child needs no
        // process id. Under v1 there is one file for each hierarchy, and each must be joined.
        const int file = ::open(procs.c_str(), O_WRONLY | O_CLOEXEC);
        const bool joined = file >= 0 && ::write(file, "0", 1) == 1;
        if (file >= 0) {
            ::close(file);
        }
        // A child that missed even one hierarchy would run without that limit, so it gives up
        // instead.
        if (!joined) {
            return false;
        }
    }
    // The raw calls, which change this one thread: the child has no other, and the C
    // library's own would signal threads it no longer has.
    const auto userId = static_cast<long>(uid);
    // Groups go first and the uid last: once the uid is no longer root's, the process may not
    // change its groups. Setting the real, effective and saved ids together leaves no way back to
    // root.
    if (dropRoot && (::syscall(SYS_setgroups, 0L, nullptr) != 0 ||
                     ::syscall(SYS_setresgid, userId, userId, userId) != 0 ||
                     ::syscall(SYS_setresuid, userId, userId, userId) != 0)) {
        return false;
    }
    // Soft and hard limits are equal, so the unprivileged child cannot raise its own. It is set
    // after the uid changes, because the kernel counts by real uid; a processLimit of 0 sets
    // nothing.
    const rlimit most{static_cast<rlim_t>(processLimit), static_cast<rlim_t>(processLimit)};
    return processLimit == 0 || ::setrlimit(RLIMIT_NPROC, &most) == 0;
#else
    return true;
#endif
}

bool PreparedConfinement::applyInChild() const {
    if (!confined) {
        return true;
    }
#if defined(__linux__)
    // The order is the point: the cgroup is joined while still root, the uid dropped before
    // anything of the learner's runs, and the sandbox entered as that uid.
    if (!becomeUnprivileged() || ::prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0 ||
        (landlockRules && !landlockRules->restrictSelf())) {
        // False must keep the caller from the exec, as the trial does by ending with 127.
        // no_new_privs comes before Landlock and the filter because the kernel asks it of an
        // unprivileged process for both.
        return false;
    }
    // Loaded last, as the filter governs every system call after it, and the steps above need
    // calls it might refuse.
    if (loadFilter) {
        const std::vector<sock_filter>& filter = seccompProgram(FilterFor::Host);
        const sock_fprog program{static_cast<unsigned short>(filter.size()),
                                 const_cast<sock_filter*>(filter.data())};  // NOLINT(*-const-cast)
        return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }
#endif
    // Under bubblewrap the child gets here with no filter loaded: bubblewrap reads it from
    // filterDescriptor and loads it inside the sandbox.
    return true;
}

// NOLINTEND(cppcoreguidelines-pro-type-vararg)

}  // namespace queue_check
