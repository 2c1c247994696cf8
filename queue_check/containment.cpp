/*
 * Confines the child processes that run a learner's code, using what the machine offers:
 * bubblewrap or Landlock, a seccomp filter, cgroups and a change of uid. `findProtections` probes
 * the machine and chooses; its result reaches the `PreparedConfinement` constructor through a
 * `Confinement`. That constructor does the work that allocates or throws before the child starts,
 * so that `applyInChild`, called between the child's start and its exec, has only system calls
 * left to make. The filter and the cgroup place are function-local statics, worked out at first
 * use and shared by all runs. Processor time has to be read before the `PreparedConfinement` is
 * destroyed, since its destructor clears the cgroups.
 */
#include "containment.hpp"

#include "child_process.hpp"
#include "lab.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <linux/filter.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#if defined(FIFO_HAS_SECCOMP)
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#endif
#endif

namespace queue_check {

namespace {

namespace fs = std::filesystem;

// Landlock's interface, as the kernel's uapi has it: Debian 12's headers lack its newer
// parts, so they are spelt here, and the ABI version is asked of the kernel at run time.
#if defined(__linux__)
#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_add_rule
#define __NR_landlock_add_rule 445
#endif
#ifndef __NR_landlock_restrict_self
#define __NR_landlock_restrict_self 446
#endif
#endif

namespace landlock {
constexpr std::uint64_t execute = 1ULL << 0U;
constexpr std::uint64_t writeFile = 1ULL << 1U;
constexpr std::uint64_t readFile = 1ULL << 2U;
constexpr std::uint64_t readDir = 1ULL << 3U;
constexpr std::uint64_t refer = 1ULL << 13U;     // ABI 2
constexpr std::uint64_t truncate = 1ULL << 14U;  // ABI 3
constexpr std::uint64_t ioctlDev = 1ULL << 15U;  // ABI 5
// What a rule on a file, not a folder, may grant.
constexpr std::uint64_t fileRights = execute | writeFile | readFile | truncate | ioctlDev;
constexpr std::uint64_t bindTcp = 1ULL << 0U;            // ABI 4, network
constexpr std::uint64_t connectTcp = 1ULL << 1U;         // ABI 4, network
constexpr std::uint64_t scopeAbstractUnix = 1ULL << 0U;  // ABI 6
constexpr std::uint64_t scopeSignal = 1ULL << 1U;        // ABI 6
// With this flag landlock_create_ruleset returns the ABI version instead of making a ruleset.
constexpr unsigned createVersion = 1U << 0U;
constexpr int rulePathBeneath = 1;

// Handed to the kernel as raw memory, so the order and width of the fields are fixed. Older ABIs
// know only the first one or two; `attrSize` says how much of it to pass.
struct RulesetAttr {
    std::uint64_t handledFs;
    std::uint64_t handledNet;
    std::uint64_t scoped;
};

#pragma pack(push, 1)
// The kernel declares this structure packed: 12 bytes, where natural alignment would pad it to 16.
// `parent` is an open descriptor of the file or folder the rule is about.
struct PathBeneath {
    std::uint64_t allowed;
    std::int32_t parent;
};
#pragma pack(pop)

// Every file right the kernel's ABI version `abi` knows, each of which is then denied
// unless a rule grants it.
std::uint64_t handledFs(int abi) {
    // Bits 0 to 12, which is 0x1fff. The steps below add to it: ABI 3 gives 0x7fff, and ABI 5 or
    // later 0xffff. A bit the running kernel does not know would make it refuse the whole ruleset,
    // hence the climb by version.
    std::uint64_t handled = (1ULL << 13U) - 1;  // ABI 1: execute to make_sym
    if (abi >= 2) {
        handled |= refer;
    }
    if (abi >= 3) {
        handled |= truncate;
    }
    if (abi >= 5) {
        handled |= ioctlDev;
    }
    return handled;
}

// The size of the ruleset's attributes that ABI `abi` reads.
std::size_t attrSize(int abi) {
    // 24 bytes from ABI 6, 16 for ABI 4 and 5, and 8 before that, when only file rights existed.
    return abi >= 6   ? sizeof(RulesetAttr)
           : abi >= 4 ? 2 * sizeof(std::uint64_t)
                      : sizeof(std::uint64_t);
}

// Returns 0 for a kernel without Landlock, one where it is switched off, and any system but Linux,
// so callers need only test for a value above 0.
int abiVersion() {
#if defined(__linux__)
    const long version =
        ::syscall(__NR_landlock_create_ruleset, nullptr, std::size_t{0}, createVersion);
    return version > 0 ? static_cast<int>(version) : 0;
#else
    return 0;
#endif
}
}  // namespace landlock

// The filter every learner's child runs under, as the kernel loads it: refuses tracing
// and reading other processes, sockets but the local ones, and every call that makes a
// namespace or mounts, which a process inside a sandbox could otherwise use to leave it.
// Built once with libseccomp; empty where the build has no libseccomp.
const std::vector<sock_filter>& seccompProgram() {
    // The lambda runs at the first call only, and later calls return the same vector. The
    // `PreparedConfinement` constructor makes that call before a child that needs the filter is
    // started, so the child finds it built.
    static const std::vector<sock_filter> program = [] {
        std::vector<sock_filter> made;
#if defined(__linux__) && defined(FIFO_HAS_SECCOMP)
        scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
        // Each failure from here on leads to an empty program, which callers read as "no filter":
        // half a filter is never handed out.
        if (filter == nullptr) {
            return made;
        }
        bool built = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0;
        // Adds a rule that fails the call with `error` whatever its arguments. `built` turns false
        // for good once a required rule is rejected; a rejected optional one leaves it as it was.
        const auto refuse = [&](int call, int error, bool required) {
            const int result = seccomp_rule_add(
                filter, SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)), call, 0);
            built = built && (result == 0 || !required);
        };
        for (const int call : {SCMP_SYS(ptrace),
                               SCMP_SYS(process_vm_readv),
                               SCMP_SYS(process_vm_writev),
                               SCMP_SYS(unshare),
                               SCMP_SYS(setns),
                               SCMP_SYS(mount),
                               SCMP_SYS(umount2),
                               SCMP_SYS(pivot_root),
                               SCMP_SYS(chroot),
                               SCMP_SYS(keyctl),
                               SCMP_SYS(add_key),
                               SCMP_SYS(request_key),
                               SCMP_SYS(bpf),
                               SCMP_SYS(perf_event_open),
                               SCMP_SYS(userfaultfd),
                               SCMP_SYS(kcmp),
                               SCMP_SYS(open_by_handle_at),
                               SCMP_SYS(kexec_load),
                               SCMP_SYS(init_module),
                               SCMP_SYS(finit_module),
                               SCMP_SYS(delete_module)}) {
            refuse(call, EPERM, true);
        }
        // Newer calls, which an older libseccomp may not know: io_uring runs sockets and
        // opens outside the filter's sight, and the new mount calls mount.
        for (const int call :
             {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
              SCMP_SYS(open_tree), SCMP_SYS(move_mount), SCMP_SYS(fsopen), SCMP_SYS(fsconfig),
              SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(mount_setattr)}) {
            refuse(call, EPERM, false);
        }
        // clone3's flags are in memory the filter cannot read: refused as though the kernel
        // lacked it, so that the C library falls back to clone, whose flags it can.
        refuse(SCMP_SYS(clone3), ENOSYS, false);
        for (const int flag : {CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC,
                               CLONE_NEWUTS, CLONE_NEWCGROUP}) {
            // One rule for each flag, matching when that bit is set whatever the others are. Rules
            // on the same call are alternatives, so a clone with CLONE_NEWUSER and CLONE_NEWNET
            // together is refused by either one, while a plain fork or thread matches none and
            // goes through.
            const auto bit = static_cast<scmp_datum_t>(static_cast<unsigned>(flag));
            built = built && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                              SCMP_A0_64(SCMP_CMP_MASKED_EQ, bit, bit)) == 0;
        }
        for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)}) {
            // The family is an int, so only the argument's low 32 bits are compared. AF_UNIX stays
            // allowed; every other family fails with EACCES.
            built = built && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 1,
                                              SCMP_A0_32(SCMP_CMP_NE, AF_UNIX)) == 0;
        }
        // Typing into the terminal the checker was started from.
        for (const scmp_datum_t request : {scmp_datum_t{TIOCSTI}, scmp_datum_t{TIOCLINUX}}) {
            // The kernel takes an ioctl request as 32 bits. A 64-bit comparison would miss the
            // same request sent with something in the upper half of the register.
            built = built && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                              SCMP_A1_32(SCMP_CMP_EQ, request)) == 0;
        }
        // libseccomp exports the program only to a descriptor, so a file in memory takes it and
        // nothing touches the disk.
        const int memory = static_cast<int>(::syscall(SYS_memfd_create, "fifo-check-filter", 0U));
        if (built && memory >= 0 && seccomp_export_bpf(filter, memory) == 0) {
            const off_t size = ::lseek(memory, 0, SEEK_END);
            // The export is a bare array of instructions of 8 bytes each: 800 bytes become 100
            // entries. A size that is no whole number of them is not used.
            if (size > 0 && static_cast<std::size_t>(size) % sizeof(sock_filter) == 0) {
                made.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
                if (::pread(memory, made.data(), static_cast<std::size_t>(size), 0) != size) {
                    made.clear();
                }
            }
        }
        if (memory >= 0) {
            ::close(memory);
        }
        seccomp_release(filter);
#endif
        // Also reached with nothing built, in which case the vector is still empty.
        return made;
    }();
    return program;
}

// A folder of cgroups each run gets one of: where this process may make them, and with
// which controllers.
struct CgroupPlace {
    CgroupVersion version = CgroupVersion::None;
    // The order matters for v1: the constructor writes the memory limit into the first and the
    // process limit into the second, and `processorTime` reads the last.
    std::vector<std::string> parents;  // v2: one folder; v1: memory, pids and cpuacct
};

// The mount point of each hierarchy, from /proc/self/mountinfo: for cgroup2 under "", and
// for a v1 hierarchy under each controller it holds; with the root it shows.
struct Mounted {
    std::string point;
    // The part of the hierarchy visible at `point`. It is "/" for a whole mount and something
    // longer where only a subtree is mounted, as in a container.
    std::string root;
};

std::string cgroupFolder(const Mounted& mount, const std::string& path) {
    // The cgroup path is from the hierarchy's root; the mount shows it from `root`.
    std::string rest = path;
    // With root "/box", point "/sys/fs/cgroup" and path "/box/job", the prefix goes and the result
    // is "/sys/fs/cgroup/job".
    if (mount.root != "/" && rest.rfind(mount.root, 0) == 0) {
        rest = rest.substr(mount.root.size());
    }
    // `relative_path` drops the leading slash. Without that, joining an absolute path would throw
    // the mount point away.
    return (fs::path(mount.point) / fs::path(rest).relative_path()).string();
}

// Whether a cgroup can be made in `parent`, with `files` in it: tried by making one.
bool canMakeCgroupIn(const std::string& parent, const std::vector<std::string>& files) {
    // The process id keeps checkers that run at the same time from colliding on the name.
    const fs::path trial =
        fs::path(parent) / ("fifo-check-" + std::to_string(::getpid()) + "-probe");
    std::error_code error;
    // False without an error also means the folder was there already, which counts as a failure
    // here too.
    if (!fs::create_directory(trial, error)) {
        return false;
    }
    // The kernel fills a new cgroup with control files by itself, but only those of controllers
    // enabled for it. A missing "memory.max" therefore shows that the memory controller is not
    // available at this place, even though the folder could be made.
    const bool holds = std::all_of(files.begin(), files.end(), [&](const std::string& file) {
        return ::access((trial / file).c_str(), W_OK) == 0;
    });
    ::rmdir(trial.c_str());
    // By now the trial cgroup has been taken away by a plain rmdir, which is enough: the control
    // files inside a cgroup do not have to be deleted first.
    return holds;
}

// Joins two views of the same thing: mountinfo says where each hierarchy is mounted,
// /proc/self/cgroup says which cgroup of it this process is in. New cgroups go beneath that one.
// The version stays None when neither v2 nor a full set of v1 controllers passes the trial.
CgroupPlace findCgroupPlace() {
    CgroupPlace place;
#if defined(__linux__)
    std::vector<std::pair<std::string, Mounted>> mounts;  // controller ("" for v2), mount
    std::ifstream mountinfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        // "ID PARENT MAJ:MIN ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER"
        std::istringstream words(line);
        std::string id;
        std::string parent;
        std::string device;
        Mounted mount;
        std::string options;
        words >> id >> parent >> device >> mount.root >> mount.point >> options;
        std::string word;
        // The number of optional fields varies from line to line, so they are skipped up to the
        // lone "-" that ends them.
        while (words >> word && word != "-") {
        }
        std::string type;
        std::string source;
        std::string super;
        words >> type >> source >> super;
        if (type == "cgroup2") {
            mounts.emplace_back("", mount);
        } else if (type == "cgroup") {
            // A v1 mount names its controllers among its super options. "rw,cpu,cpuacct" gives
            // three entries; the one for "rw" does no harm, as nobody looks it up.
            std::istringstream each(super);
            for (std::string option; std::getline(each, option, ',');) {
                mounts.emplace_back(option, mount);
            }
        }
    }
    // Returns the first match, or null. The pointer goes into `mounts`, which must not grow while
    // one is in use.
    const auto mountOf = [&](const std::string& controller) -> const Mounted* {
        for (const auto& [name, mount] : mounts) {
            if (name == controller) {
                return &mount;
            }
        }
        return nullptr;
    };
    std::ifstream membership("/proc/self/cgroup");
    std::string v2Path;
    std::vector<std::pair<std::string, std::string>> v1Paths;  // controller, path
    for (std::string line; std::getline(membership, line);) {
        // Lines read "ID:CONTROLLERS:PATH". Only the first two colons separate, so a path with a
        // colon in it stays whole.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // An empty controller list marks the v2 line, such as "0::/user/job". The loop below then
        // finds nothing to add for it.
        if (controllers.empty()) {
            v2Path = path;
        }
        // Controllers that share a hierarchy are listed together: "4:cpu,cpuacct:/job" gives
        // "/job" to both names.
        std::istringstream each(controllers);
        for (std::string controller; std::getline(each, controller, ',');) {
            v1Paths.emplace_back(controller, path);
        }
    }
    // cgroup v2 where it has the controllers; else v1's memory and pids.
    if (const Mounted* unified = mountOf(""); unified != nullptr && !v2Path.empty()) {
        // On a machine with both versions mounted, the v2 tree may lack the memory or pids
        // controller. The trial then fails and v1 gets its turn.
        const std::string folder = cgroupFolder(*unified, v2Path);
        if (canMakeCgroupIn(folder, {"memory.max", "pids.max", "cgroup.procs"})) {
            place.version = CgroupVersion::V2;
            place.parents = {folder};
            return place;
        }
    }
    std::vector<std::string> parents;
    // Stops at the first controller that is missing, so that `parents` holds three entries only
    // when all were found, in the order the rest of the code counts on.
    for (const char* controller : {"memory", "pids", "cpuacct"}) {
        const Mounted* mount = mountOf(controller);
        const auto path = std::find_if(v1Paths.begin(), v1Paths.end(), [&](const auto& entry) {
            return entry.first == controller;
        });
        if (mount == nullptr || path == v1Paths.end()) {
            break;
        }
        parents.push_back(cgroupFolder(*mount, path->second));
    }
    if (parents.size() == 3 &&
        canMakeCgroupIn(parents[0], {"memory.limit_in_bytes", "cgroup.procs"}) &&
        canMakeCgroupIn(parents[1], {"pids.max", "cgroup.procs"}) &&
        canMakeCgroupIn(parents[2], {"cgroup.procs"})) {
        place.version = CgroupVersion::V1;
        place.parents = parents;
    }
#endif
    return place;
}

// Probed once and then kept, so all runs use the same place and the trial cgroups are not made
// again for each.
const CgroupPlace& cgroupPlace() {
    static const CgroupPlace place = findCgroupPlace();
    return place;
}

// The path of an executable `name`, on PATH; "" where none is found.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry in PATH means the current folder, as a shell takes it.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return "";
}

// Used for cgroup control files, where the kernel judges a value at the moment it is written. The
// flush forces that write to happen here, so a refused limit throws instead of leaving the run
// without it.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    // Catches a file that could not be opened as well, since the stream has been in a failed state
    // since then.
    if (!file.flush()) {
        throw lab::ChildProcessError("cannot write " + path + ": " + std::strerror(errno));
    }
}

// Kills every process in the cgroup `folder`, until none is left.
void emptyCgroup(const std::string& folder) {
    // Where the kernel has "cgroup.kill", one write ends the whole cgroup at once. The loop below
    // serves kernels without it.
    const std::string kill = (fs::path(folder) / "cgroup.kill").string();
    if (::access(kill.c_str(), W_OK) == 0) {
        std::ofstream(kill) << "1";
    }
    // Killing takes repeated rounds because a process can fork between the reading of the list and
    // the signal, and a killed one stays listed until it is gone. The pauses of 1 ms and the cap
    // of 1000 rounds bound the wait to about a second of sleep.
    for (int round = 0; round < 1000; ++round) {
        std::ifstream procs(fs::path(folder) / "cgroup.procs");
        bool any = false;
        for (long pid = 0; procs >> pid;) {
            any = true;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        if (!any || ::rmdir(folder.c_str()) == 0) {
            return;
        }
        ::usleep(1000);
    }
}

}  // namespace

// Landlock counts only together with a change of uid. Unlike bubblewrap it gives the child no
// process namespace of its own, so under the checker's own uid the child would still be the same
// user as the checker. The seccomp filter is needed in both cases.
bool Protections::contained() const {
    return seccomp &&
           (mechanism == Mechanism::Bubblewrap || (mechanism == Mechanism::Landlock && dropsRoot));
}

// An empty string means there is nothing to tell: bubblewrap, filter and cgroup are all in place.
// Otherwise the sentence is put together clause by clause, for example "a learner's code runs
// under Landlock's rules (ABI 5), not in namespaces (bubblewrap is not installed), with the
// seccomp filter, as uid 65534 and below, with a cgroup's memory and process limits".
std::string Protections::statement() const {
    const bool limited = cgroup != CgroupVersion::None;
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
    // Without a cgroup, processes are limited only where the uid changes, because RLIMIT_NPROC
    // counts per uid; see the constructor's use of `processLimit`.
    said += limited ? ", with a cgroup's memory and process limits"
                    : ", with no cgroup (memory held by rlimits, processes " +
                          std::string(dropsRoot ? "by RLIMIT_NPROC)" : "not counted)");
    if (!contained()) {
        said += dropsRoot ? "; it can read what any user may read" +
                                std::string(seccomp ? "" : ", and reach the network")
                          : "; it can reach this user's files and processes";
    }
    return said;
}

// Counts down from 65534: job 0 gets 65534, job 3 gets 65531. The cap keeps the result at 64534 or
// above, so job 1000 and all later ones share that uid. Separate uids keep jobs from signalling
// each other and keep their RLIMIT_NPROC counts apart.
uid_t jobUid(std::size_t job) {
    return static_cast<uid_t>(65534 - std::min<std::size_t>(job, 1000));
}

void giveFolder(const std::string& path, uid_t uid) {
    // Only root can give files away. For any other user the children run under the checker's own
    // uid, and there is nothing to hand over.
    if (::geteuid() != 0) {
        return;
    }
    // To a compile's uid, all its own; back to the checker, each folder and file readable
    // by every uid, each file runnable, and writable by none but the checker.
    const bool back = uid == ::geteuid();
    // Must not be called on a symbolic link below the top folder: lchown acts on the link itself,
    // but chmod follows it and would change the mode of whatever it points to, perhaps outside the
    // folder.
    const auto give = [uid, back](const fs::path& entry, bool folder) {
        const mode_t mode = folder ? (back ? 0755 : 0700) : (back ? 0755 : 0700);
        if (::lchown(entry.c_str(), uid, uid) != 0 || ::chmod(entry.c_str(), mode) != 0) {
            throw lab::ChildProcessError("cannot give " + entry.string() + " to uid " +
                                         std::to_string(uid) + ": " + std::strerror(errno));
        }
    };
    // The top folder goes first. Mode 0700 under another uid does not stop the walk below, since
    // only root gets this far.
    give(path, true);
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(path, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        // A link changes owner but keeps its target untouched, and a failure to change it is let
        // pass. The iterator does not descend through links to folders either.
        if (entry->is_symlink(error)) {
            static_cast<void>(::lchown(entry->path().c_str(), uid, uid));
            continue;
        }
        give(entry->path(), entry->is_directory(error));
    }
    if (error) {
        throw lab::ChildProcessError("cannot give " + path + " to uid " + std::to_string(uid) +
                                     ": " + error.message());
    }
}

namespace {

// Where the checker is root, the first folder on the way to `path` that its children's uids
// cannot pass through (one not searchable by others); "" where there is none.
std::string unreachableFolder(const fs::path& path) {
    if (::geteuid() != 0) {
        return "";
    }
    fs::path walked;
    // Checks each prefix in turn. For "/root/tmp" that is "/", "/root", "/root/tmp"; with "/root"
    // at mode 0700 the answer is "/root". A part that cannot be examined is passed over.
    for (const fs::path& part : path) {
        walked /= part;
        struct stat about {};
        if (::stat(walked.c_str(), &about) == 0 && (about.st_mode & S_IXOTH) == 0) {
            return walked.string();
        }
    }
    return "";
}

}  // namespace

// Chooses in the order bubblewrap, Landlock, nothing, unless FIFO_CHECK_CONTAINMENT names one. A
// mechanism asked for by name is never replaced by another: if it cannot be had, this throws.
// Without a request, a missing sandbox is no error, only recorded in `refused` for `statement` to
// tell.
Protections findProtections(const std::string& program, const std::string& bubblewrapFound,
                            const std::string& containedRun) {
    Protections found;
    found.containedRun = containedRun;
    const char* asked = std::getenv("FIFO_CHECK_CONTAINMENT");
    const std::string wanted = asked != nullptr ? asked : "";
    if (!wanted.empty() && wanted != "bubblewrap" && wanted != "landlock" && wanted != "none") {
        throw lab::LabFailure{lab::statusLabFailed,
                              program +
                                  ": FIFO_CHECK_CONTAINMENT takes bubblewrap, landlock or "
                                  "none, not '" +
                                  lab::printable(wanted) + "'"};
    }
#if defined(__linux__)
    found.dropsRoot = ::geteuid() == 0;
    // Found out here, before any run, because otherwise each child would fail later on a folder it
    // cannot enter, with a far less helpful message.
    if (std::error_code error; wanted != "none" && found.dropsRoot) {
        const fs::path temporary = fs::temp_directory_path(error);
        const std::string closed = unreachableFolder(temporary);
        if (!closed.empty()) {
            throw lab::LabFailure{
                lab::statusLabFailed,
                program + ": a learner's code runs as uid " + std::to_string(jobUid(0)) +
                    " and below, which cannot reach the temporary folder " +
                    lab::printable(temporary.string()) + ": " + lab::printable(closed) +
                    " is not searchable by others; set TMPDIR to a folder they can reach"};
        }
    }
    // These facts are filled in before the trial below, which reads them through
    // `confinement.protections` and so uses the same cgroup, uid and filter as a real run.
    found.seccomp = !seccompProgram().empty();
    found.landlockAbi = landlock::abiVersion();
    found.cgroup = cgroupPlace().version;
    // "none" leaves out only bubblewrap and Landlock. `PreparedConfinement` still acts on the uid,
    // cgroup and filter recorded above.
    if (wanted == "none") {
        found.refused = "asked for by FIFO_CHECK_CONTAINMENT";
        return found;
    }
    std::string bubblewrapRefused;
    if (wanted != "landlock") {
        // The path handed in wins if it can be executed; PATH is searched only after that.
        const std::string path =
            ::access(bubblewrapFound.c_str(), X_OK) == 0 && !bubblewrapFound.empty()
                ? bubblewrapFound
                : onPath("bwrap");
        if (path.empty()) {
            bubblewrapRefused = "bubblewrap is not installed";
        } else {
            // Set before the trial has succeeded, because the `PreparedConfinement` made for it
            // takes both the path and the mechanism from `found`. Each failure below puts the
            // mechanism back to None.
            found.bubblewrap = path;
            found.mechanism = Mechanism::Bubblewrap;
            // Tried once as every run is made: a machine that refuses user namespaces
            // refuses it here.
            std::error_code error;
            const fs::path trial = fs::temp_directory_path(error) /
                                   ("fifo-check-" + std::to_string(::getpid()) + "-sandbox");
            fs::create_directory(trial, error);
            try {
                giveFolder(trial.string(), jobUid(0));
                Confinement confinement;
                confinement.as = Confined::Run;
                confinement.protections = &found;
                confinement.scratch = trial.string();
                confinement.logs = trial.string();
                const std::string truth =
                    fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
                // Small limits are enough for a program that does nothing: 256 MiB, which is
                // 268435456 bytes, and 16 processes.
                const PreparedConfinement prepared(confinement, truth, {}, trial.string(),
                                                   std::size_t{256} << 20, 16);
                const int source = prepared.filterSource();
                // Runs in the child, up to the exec. Exit code 126 stands for a failed preparation
                // and 127 for a failed exec; the caller below treats both as a refusal, like any
                // other nonzero code.
                lab::ChildProcess child([&prepared, source] {
                    // /dev/null stands in for output, errors and the end descriptor. `dup2` makes
                    // copies without close-on-exec, which is also how the filter's pipe, opened
                    // with O_CLOEXEC, gets across the exec under the number bubblewrap was told.
                    const int devNull = ::open("/dev/null", O_RDWR);
                    if (devNull < 0 || ::dup2(devNull, 1) < 0 || ::dup2(devNull, 2) < 0 ||
                        ::dup2(devNull, PreparedConfinement::endDescriptor) < 0 ||
                        (source >= 0 &&
                         ::dup2(source, PreparedConfinement::filterDescriptor) < 0) ||
                        !prepared.applyInChild()) {
                        ::_exit(126);
                    }
                    ::execv(prepared.executable(), prepared.argv());
                    ::_exit(127);
                });
                const lab::ChildProcess::Ended ended =
                    child.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20));
                // A trial that hangs for 20 seconds or dies by a signal counts the same as one
                // that reports failure.
                if (ended.atDeadline || !WIFEXITED(ended.waitStatus) ||
                    WEXITSTATUS(ended.waitStatus) != 0) {
                    found.mechanism = Mechanism::None;
                    bubblewrapRefused = "bubblewrap cannot make its namespaces here";
                }
            } catch (const lab::ChildProcessError& failure) {
                // Reached when the folder, the cgroup, the pipe or the child itself could not be
                // made. The checker goes on, to Landlock if that is allowed.
                found.mechanism = Mechanism::None;
                bubblewrapRefused = std::string("bubblewrap could not be tried: ") + failure.what();
            }
            // `prepared` went out of scope with the try block, so its cgroup has been dealt with
            // before the folder goes. Failure to delete is ignored.
            fs::remove_all(trial, error);
        }
    }
    // Left out when bubblewrap was asked for by name, so that the check further down can report
    // why it is not available.
    if (found.mechanism == Mechanism::None && wanted != "bubblewrap" && found.landlockAbi > 0) {
        found.mechanism = Mechanism::Landlock;
    }
    found.refused = bubblewrapRefused;
    if (wanted == "landlock" && found.mechanism != Mechanism::Landlock) {
        throw lab::LabFailure{lab::statusLabFailed,
                              program +
                                  ": FIFO_CHECK_CONTAINMENT asks for Landlock, which this "
                                  "kernel does not have"};
    }
    if (wanted == "landlock") {
        found.refused = "bubblewrap left out by FIFO_CHECK_CONTAINMENT";
    }
    if (wanted == "bubblewrap" && found.mechanism != Mechanism::Bubblewrap) {
        throw lab::LabFailure{lab::statusLabFailed, program +
                                                        ": FIFO_CHECK_CONTAINMENT asks for "
                                                        "bubblewrap, and " +
                                                        bubblewrapRefused};
    }
    if (found.mechanism == Mechanism::None && found.refused.empty()) {
        found.refused = "this kernel has no Landlock";
    }
#else
    static_cast<void>(bubblewrapFound);
    found.refused = "only Linux has the sandbox";
#endif
    return found;
}

// Turns a `Confinement` into ready-made argument, path and access lists plus cgroups with their
// limits set. Throws `ChildProcessError` if a cgroup, a limit or the filter's pipe cannot be made.
// `memory` is in bytes. With `Confined::No` or no protections, only the plain command line is
// prepared.
PreparedConfinement::PreparedConfinement(const Confinement& confinement, const std::string& program,
                                         const std::vector<std::string>& programArguments,
                                         const std::string& directory, std::size_t memory,
                                         std::size_t processes)
    : exec(program) {
    const Protections* protections = confinement.protections;
    confined = confinement.as != Confined::No && protections != nullptr;
    arguments.push_back(program);
    if (confined) {
        mechanism = protections->mechanism;
        uid = jobUid(confinement.job);
        dropRoot = protections->dropsRoot;
        const CgroupPlace& place = cgroupPlace();
        // Atomic, so that runs prepared on several threads at once still get different cgroup
        // names within this process.
        static std::atomic<unsigned long> made{0};  // NOLINT(*-avoid-non-const-global-*)
        const std::string name =
            "fifo-check-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        // Under v2 this makes a single folder, under v1 one for each of the three hierarchies, all
        // with the same name.
        if (protections->cgroup != CgroupVersion::None && place.version == protections->cgroup) {
            for (const std::string& parent : place.parents) {
                const std::string folder = (fs::path(parent) / name).string();
                std::error_code error;
                if (!fs::create_directory(folder, error)) {
                    throw lab::ChildProcessError("cannot make the cgroup " + folder + ": " +
                                                 error.message());
                }
                cgroups.push_back(folder);
                cgroupProcs.push_back((fs::path(folder) / "cgroup.procs").string());
            }
            if (place.version == CgroupVersion::V2) {
                writeText(cgroups[0] + "/memory.max", std::to_string(memory));
                // Without this, v2 would let the child push pages out to swap and use more than
                // `memory` in all.
                writeText(cgroups[0] + "/memory.swap.max", "0");
                writeText(cgroups[0] + "/pids.max", std::to_string(processes));
            } else {
                writeText(cgroups[0] + "/memory.limit_in_bytes", std::to_string(memory));
                writeText(cgroups[1] + "/pids.max", std::to_string(processes));
            }
        } else if (dropRoot) {
            // RLIMIT_NPROC counts all processes of a uid. It is usable here because the child gets
            // a uid of its own; under the checker's own uid it would count that user's other
            // programs as well, so no limit is set then.
            processLimit = processes;
        }
        // What the child may read: the system's programs and libraries, the loader's cache,
        // and the compiler's own install where it is outside them.
        std::vector<std::string> systemFolders{"/usr",   "/bin",   "/sbin",  "/lib",
                                               "/lib32", "/lib64", "/libx32"};
        std::vector<std::string> systemFiles{"/etc/ld.so.cache", "/etc/ld.so.conf",
                                             "/etc/ld.so.conf.d", "/etc/alternatives"};
        if (!confinement.compiler.empty()) {
            std::error_code error;
            const fs::path real = fs::canonical(confinement.compiler, error);
            // "/opt/cc/bin/c++" adds "/opt/cc", the folder above "bin", so that the compiler's
            // headers and helper programs come along. The link is resolved first, since the name
            // given may lie in /usr and lead elsewhere. The slash in "/usr/" keeps a name like
            // "/usrlocal" from passing as part of it.
            if (!error && real.string().rfind("/usr/", 0) != 0) {
                systemFolders.push_back(real.parent_path().parent_path().string());
            }
        }
        const bool compiling = confinement.as == Confined::Compile;
        if (mechanism == Mechanism::Bubblewrap) {
            exec = protections->bubblewrap;
            // Replaces the plain command line set above. The user namespace lets an ordinary uid
            // make the others; "--die-with-parent" ends the sandbox with its parent, and
            // "--new-session" cuts it off from the terminal.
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
                // Looks at the entry itself and not at what it points to. Where /bin is a link to
                // "usr/bin", the same link is made inside the sandbox; a folder this machine
                // lacks, often /lib32 or /libx32, is skipped, as binding it would make bubblewrap
                // fail.
                struct stat link {};
                if (::lstat(folder.c_str(), &link) != 0) {
                    continue;
                }
                if (S_ISLNK(link.st_mode)) {
                    std::error_code error;
                    add({"--symlink", fs::read_symlink(folder, error).string(), folder});
                } else {
                    add({"--ro-bind", folder, folder});
                }
            }
            for (const std::string& file : systemFiles) {
                add({"--ro-bind-try", file, file});
            }
            // bubblewrap carries out its options in order, and "--size" applies to the "--tmpfs"
            // that follows: 16777216 bytes. The empty /tmp has to come before the binds below,
            // because a scratch folder inside /tmp would otherwise be covered by it.
            add({"--proc", "/proc", "--dev", "/dev", "--size", std::to_string(16U << 20U),
                 "--tmpfs", "/tmp"});
            // A compile writes its results here; a run may only read them.
            add({compiling ? "--bind" : "--ro-bind", confinement.scratch, confinement.scratch});
            // After the scratch folder, so that an input lying inside it stays read-only even for
            // a compile.
            for (const std::string& input : confinement.inputs) {
                add({"--ro-bind", input, input});
            }
            // Writable for a run. Where logs and scratch are the same folder, as in the trial,
            // this later bind wins.
            if (!compiling && !confinement.logs.empty()) {
                add({"--bind", confinement.logs, confinement.logs});
            }
            add({"--chdir", directory});
            // Bound by name because the helper is what bubblewrap starts inside the sandbox, and
            // it may lie outside the system folders.
            add({"--ro-bind", protections->containedRun, protections->containedRun});
#if defined(__linux__)
            const std::vector<sock_filter>& filter = seccompProgram();
            if (!filter.empty()) {
                std::array<int, 2> ends{};
                // Close-on-exec keeps the pipe out of other programs this process starts.
                if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
                    throw lab::ChildProcessError(std::string("cannot make the filter's pipe: ") +
                                                 std::strerror(errno));
                }
                // The whole filter is written before anything reads it, so it has to fit in the
                // pipe. The kernel takes at most 4096 instructions of 8 bytes, 32768 bytes, and a
                // Linux pipe holds 65536 by default.
                const std::size_t bytes = filter.size() * sizeof(sock_filter);
                const bool written = lab::writeAll(
                    ends[1], std::string(reinterpret_cast<const char*>(filter.data()), bytes));
                ::close(ends[1]);
                if (!written) {
                    ::close(ends[0]);
                    throw lab::ChildProcessError("cannot write the seccomp filter");
                }
                // The write end is closed already, so bubblewrap sees the end of the filter after
                // its last byte. What it reads is gone from the pipe, which makes this object good
                // for one start only.
                filterPipe = ends[0];
                add({"--seccomp", std::to_string(filterDescriptor)});
            }
#endif
            // Everything after "--" is the command run inside: the helper, the number of the end
            // descriptor, then the program, with its arguments added at the end of the
            // constructor.
            add({"--", protections->containedRun, std::to_string(endDescriptor), program});
        } else if (mechanism == Mechanism::Landlock) {
            landlockAbi = protections->landlockAbi;
            const std::uint64_t handled = landlock::handledFs(landlockAbi);
            // Execute is included because the system folders hold both programs and the loader.
            const std::uint64_t read = landlock::execute | landlock::readFile | landlock::readDir;
            for (const std::string& folder : systemFolders) {
                // `landlockPaths` and `landlockAccess` are parallel lists: each path pushed must
                // be followed by its access, since `applyInChild` pairs them by index.
                landlockPaths.push_back(folder);
                landlockAccess.push_back(read);
            }
            for (const std::string& file : systemFiles) {
                landlockPaths.push_back(file);
                landlockAccess.push_back(read);
            }
            landlockPaths.push_back(confinement.scratch);
            // A compile gets every right the ABI handles, creating and deleting included; a run
            // may read and execute only.
            landlockAccess.push_back(compiling ? handled : read);
            for (const std::string& input : confinement.inputs) {
                landlockPaths.push_back(input);
                landlockAccess.push_back(read);
            }
            if (!compiling && !confinement.logs.empty()) {
                landlockPaths.push_back(confinement.logs);
                landlockAccess.push_back(handled);
            }
            landlockPaths.emplace_back("/dev/null");
            // Programs commonly open /dev/null for both. As no rule covers /dev as a whole, the
            // devices not named here stay closed.
            landlockAccess.push_back(landlock::readFile | landlock::writeFile);
            for (const char* random : {"/dev/urandom", "/dev/random"}) {
                landlockPaths.emplace_back(random);
                landlockAccess.push_back(landlock::readFile);
            }
        }
    }
    // Where bubblewrap does not load the filter, the child does, sandbox or none.
    loadFilter = confined && mechanism != Mechanism::Bubblewrap && !seccompProgram().empty();
    // Last in either layout, so the arguments follow the program whether it is run directly or
    // behind bubblewrap.
    arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
    // The pointers lead into the strings of `arguments`, so the list must be complete by now:
    // adding to it or changing a string later could leave them dangling.
    for (std::string& argument : arguments) {
        argumentPointers.push_back(argument.data());
    }
    // execv finds the end of the arguments by this null.
    argumentPointers.push_back(nullptr);
}

// Clears the cgroups even if the child itself has ended, as processes it started may still be
// alive in them.
PreparedConfinement::~PreparedConfinement() {
    if (filterPipe >= 0) {
        ::close(filterPipe);
    }
    for (const std::string& folder : cgroups) {
        emptyCgroup(folder);
    }
}

std::chrono::nanoseconds PreparedConfinement::processorTime() const {
    // The processor time of every process in the child's cgroup: the sandbox's own first
    // process is bubblewrap, which spends none of it.
    if (cgroups.empty()) {
        // Zero stands for "not known" here and when the file cannot be read, so it does not prove
        // that the child used no time.
        return std::chrono::nanoseconds(0);
    }
    if (cgroupPlace().version == CgroupVersion::V2) {
        std::ifstream stat(cgroups[0] + "/cpu.stat");
        // The file is a list of names and numbers. "usage_usec 1500" gives 1500 microseconds,
        // returned as 1500000 nanoseconds.
        for (std::string name; stat >> name;) {
            long long microseconds = 0;
            if (stat >> microseconds && name == "usage_usec") {
                return std::chrono::microseconds(microseconds);
            }
        }
        return std::chrono::nanoseconds(0);
    }
    // The last folder is cpuacct's, by the order in `CgroupPlace::parents`. Its file holds a
    // single count, already in nanoseconds.
    std::ifstream usage(cgroups.back() + "/cpuacct.usage");
    long long nanoseconds = 0;
    usage >> nanoseconds;
    return std::chrono::nanoseconds(nanoseconds);
}

// Must be called in the child, before the exec, because each step changes the calling process for
// good. On false some steps may already have taken effect, so the caller has to exit and not run
// the program.
bool PreparedConfinement::applyInChild() const {
    if (!confined) {
        return true;
    }
#if defined(__linux__)
    // The order is the point: the cgroup is joined while still root, the uid dropped before
    // anything of the learner's runs, and the sandbox entered as that uid.
    for (const std::string& procs : cgroupProcs) {
        // Writing "0" moves the process that writes, so no process id is needed. Under v1 this is
        // done once for each hierarchy.
        const int file = ::open(procs.c_str(), O_WRONLY | O_CLOEXEC);
        if (file < 0 || ::write(file, "0", 1) != 1) {
            return false;
        }
        ::close(file);
    }
    if (dropRoot) {
        const auto id = static_cast<long>(uid);
        // Groups first, then gid, then uid: once the uid is gone, the process may no longer change
        // the other two. Setting the real, effective and saved ids together leaves no way back to
        // root. The raw calls act on the calling thread alone, without the C library's work of
        // passing the change on to other threads.
        if (::syscall(SYS_setgroups, 0L, nullptr) != 0 ||
            ::syscall(SYS_setresgid, id, id, id) != 0 ||
            ::syscall(SYS_setresuid, id, id, id) != 0) {
            return false;
        }
    }
    if (processLimit > 0) {
        // The hard limit is set along with the soft one, so the child cannot raise it again. It
        // comes after the change of uid, so it is the new uid's processes that count.
        const rlimit most{static_cast<rlim_t>(processLimit), static_cast<rlim_t>(processLimit)};
        if (::setrlimit(RLIMIT_NPROC, &most) != 0) {
            return false;
        }
    }
    // NOLINTNEXTLINE(*-pro-type-vararg): Linux has prctl only so
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0) {
        // Without this flag the kernel would refuse both the Landlock ruleset and the filter to a
        // process that is not privileged. It also makes exec ignore setuid bits, so bubblewrap has
        // to manage through user namespaces.
        return false;
    }
    if (mechanism == Mechanism::Landlock) {
        landlock::RulesetAttr attributes{landlock::handledFs(landlockAbi), 0, 0};
        if (landlockAbi >= 4) {
            // Handled but granted by no rule below, so TCP bind and connect are denied on every
            // port.
            attributes.handledNet = landlock::bindTcp | landlock::connectTcp;
        }
        if (landlockAbi >= 6) {
            // Keeps signals and connections to abstract Unix sockets within the sandbox; neither
            // goes through a file path, so the file rules would not cover them.
            attributes.scoped = landlock::scopeAbstractUnix | landlock::scopeSignal;
        }
        const int ruleset = static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attributes,
                                                       landlock::attrSize(landlockAbi), 0U));
        if (ruleset < 0) {
            return false;
        }
        // Adds one rule for `path` and what lies beneath it. Returns false only when the kernel
        // turns the rule down.
        const auto allow = [&](const char* path, std::uint64_t access) {
            // O_PATH gets a descriptor that just names the place, so no permission to read the
            // file is needed.
            const int parent = ::open(path, O_PATH | O_CLOEXEC);
            if (parent < 0) {
                return true;  // a path this machine lacks is no failure
            }
            struct stat about {};
            const bool folder = ::fstat(parent, &about) == 0 && S_ISDIR(about.st_mode);
            // The kernel rejects a rule with rights the ruleset does not handle, or with folder
            // rights on a file. For /etc/ld.so.cache the wish is execute, read file and read
            // folder, bits 1 + 4 + 8 = 13; `fileRights` takes away the 8 and leaves 5.
            landlock::PathBeneath rule{
                access & attributes.handledFs & (folder ? ~0ULL : landlock::fileRights), parent};
            const bool added = ::syscall(__NR_landlock_add_rule, ruleset, landlock::rulePathBeneath,
                                         &rule, 0U) == 0;
            ::close(parent);
            return added;
        };
        // The rules are added before the ruleset is put in force below; from then on only what
        // they grant can be opened.
        for (std::size_t index = 0; index < landlockPaths.size(); ++index) {
            if (!allow(landlockPaths[index].c_str(), landlockAccess[index])) {
                return false;
            }
        }
        // Its own /proc entry alone (the sanitizers read its maps), not the checker's.
        if (!allow("/proc/self/", landlock::readFile | landlock::readDir) ||
            ::syscall(__NR_landlock_restrict_self, ruleset, 0U) != 0) {
            return false;
        }
        ::close(ruleset);
    }
#if defined(FIFO_HAS_SECCOMP)
    if (loadFilter) {
        // Not done for bubblewrap, which needs unshare, mount and pivot_root to set itself up, all
        // of which the filter refuses; it loads the filter itself from the pipe. This call only
        // fetches the program, as the constructor has already had it built.
        const std::vector<sock_filter>& filter = seccompProgram();
        sock_fprog program{static_cast<unsigned short>(filter.size()),
                           const_cast<sock_filter*>(filter.data())};  // NOLINT(*-const-cast)
        // NOLINTNEXTLINE(*-pro-type-vararg): Linux has prctl only so
        if (filter.empty() || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            return false;
        }
    }
#endif
#endif
    return true;
}

}  // namespace queue_check
