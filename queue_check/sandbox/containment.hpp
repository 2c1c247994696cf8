#pragma once

// What keeps a learner's code from the grader: each compile and each run of a learner's queue
// is started inside a sandbox (bubblewrap's namespaces and a seccomp filter), or where the
// machine refuses user namespaces inside Landlock's rules and the same filter; as root it runs
// as an unprivileged uid of its job's own, and where a cgroup can be made, within memory and
// process-count limits of its own. Linux only; elsewhere nothing is contained, and says so.

#include "cgroups.hpp"
#include "landlock.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace queue_check {

// What confines a learner's compiles and runs.
enum class Mechanism {
    Bubblewrap,  // new user, pid, network, IPC and UTS namespaces, and the seccomp filter
    Landlock,    // Landlock's file rules and the seccomp filter, where namespaces are refused
    None,        // the child runs as the checker runs it, with its limits alone
};

// What this machine and this process give a check, found once (findProtections).
struct Protections {
    Mechanism mechanism = Mechanism::None;
    std::string bubblewrap;    // the bubblewrap program's path, where it is used
    std::string containedRun;  // fifo_contained_run, which reports a sandboxed run's end
    bool seccomp = false;      // the filter is loaded into every learner's child
    int landlockAbi = 0;       // the kernel's Landlock ABI version; 0 where it has none
    bool dropsRoot = false;    // the checker runs as root: each child runs as a job's own uid
    CgroupVersion cgroup = CgroupVersion::None;
    std::string refused;  // why a stronger mechanism could not be had, for the statement

    // Whether a learner's code can reach nothing outside its own run: not the checker, not
    // the other jobs, not the teacher's files.
    [[nodiscard]] bool contained() const;
    // One line saying which protections hold and which do not, where any is missing; ""
    // where every one holds.
    [[nodiscard]] std::string statement() const;
};

// Finds what the machine gives, trying bubblewrap by a run of it, then Landlock.
// FIFO_CHECK_CONTAINMENT=bubblewrap|landlock|none in the environment (for the tests) asks for
// one mechanism; where it cannot be had, or the name is none of these, throws
// lab::LabFailure{4} naming why, as it does where the checker is root and the temporary
// folder cannot be reached by the uids its children run as. `bubblewrapFound` is the path
// configure found, or ""; `containedRun` the path of fifo_contained_run.
Protections findProtections(const std::string& program, const std::string& bubblewrapFound,
                            const std::string& containedRun);

// Where the checker is root, throws lab::LabFailure{4} naming the first of `files`, the
// checker's own that its children read or run, which the uids they run as cannot reach:
// otherwise every learner's file would be reported as not building, or as not running.
void requireReachable(const std::string& program, const std::vector<std::string>& files);

// What a child is started for.
enum class Confined {
    No,       // the program's own runner and program: trusted, never confined
    Compile,  // the compiler on a learner's file: may write its scratch folder
    Run,      // a learner's queue: may write its log folder alone
};

// How one child is confined: what it may see beyond the system's own files.
struct Confinement {
    Confined as = Confined::No;
    const Protections* protections = nullptr;  // where `as` is not No
    std::string scratch;  // the scratch folder: writable for a compile, read-only for a run
    std::vector<std::string> inputs;  // files a compile reads besides (objects it links)
    std::string logs;                 // for a run, the folder its sanitizers write their reports in
    std::string compiler;             // for a compile, the compiler's path (its install is read)
    std::size_t job = 0;              // the job the child belongs to, for its uid
};

// The unprivileged uid (and gid) job `job`'s children run as where the checker is root:
// 65533 for the first, and for each further job the one below it, in the range Debian keeps
// reserved and unused (65000 to 65533), so that no job can signal, trace or share a process
// limit with another, nor with a process of the machine's own (nobody's, 65534, is many a
// daemon's).
uid_t jobUid(std::size_t job);

// Whether `uid` is one jobUid gives, so that what a job's compile left (a scratch folder
// still its own, when its check was killed) is known for the checker's.
bool isJobUid(uid_t uid);

// Gives the folder `path` and all it holds to `uid` (for a compile, its scratch folder), or
// back to the checker (its own uid), so that a run as another uid can execute what was
// built and change none of it. Does nothing where the checker is not root; throws
// lab::ChildProcessError where it fails.
void giveFolder(const std::string& path, uid_t uid);

// Everything one child's confinement needs, made before the fork, so that the child makes
// only system calls between the fork and the exec. Invariant: every pointer held points
// into this object's own strings.
class PreparedConfinement {
public:
    // For `confinement`, starting `program` with `arguments` in `directory`; `memory` is
    // the memory its cgroup may hold, `processes` the processes it may have at once. Makes
    // the child's cgroup where there is one. Throws lab::ChildProcessError where it fails.
    PreparedConfinement(const Confinement& confinement, const std::string& program,
                        const std::vector<std::string>& arguments, const std::string& directory,
                        std::size_t memory, std::size_t processes);
    PreparedConfinement(const PreparedConfinement&) = delete;
    PreparedConfinement& operator=(const PreparedConfinement&) = delete;
    PreparedConfinement(PreparedConfinement&&) = delete;
    PreparedConfinement& operator=(PreparedConfinement&&) = delete;
    // Kills whatever is left in the child's cgroup and removes it.
    ~PreparedConfinement();

    // The program to exec, and its arguments from argv[0]: bubblewrap's, ending in the
    // program's own where the child is sandboxed.
    [[nodiscard]] const char* executable() const { return exec.c_str(); }
    [[nodiscard]] char* const* argv() const { return argumentPointers.data(); }
    // The descriptor bubblewrap reads the seccomp filter from, which the child must hold as
    // `filterDescriptor`; -1 where none is passed.
    [[nodiscard]] int filterSource() const { return filterPipe; }
    static constexpr int filterDescriptor = 5;
    // Whether the child's end is reported on `endDescriptor` (a wait status, as text), which
    // the child must then hold as the write end of a pipe: bubblewrap's own status cannot
    // tell a signal from an exit.
    [[nodiscard]] bool reportsEnd() const { return mechanism == Mechanism::Bubblewrap; }
    static constexpr int endDescriptor = 6;

    // The processor time the child's cgroup has used, all its processes together; zero
    // where it has no cgroup.
    [[nodiscard]] std::chrono::nanoseconds processorTime() const;

    // In the child, after the fork, before the exec: joins the cgroup (still root), drops
    // to the job's uid, sets the process limit, and where Landlock confines it, restricts
    // itself and loads the filter. Only async-signal-safe calls; returns false where a step
    // failed.
    [[nodiscard]] bool applyInChild() const;

private:
    // bubblewrap's arguments before the program's, for `confinement`.
    void addBubblewrap(const Confinement& confinement, const std::string& program,
                       const std::string& directory, const std::vector<std::string>& systemFolders,
                       const std::vector<std::string>& systemFiles);
    // Landlock's rules for `confinement`.
    void addLandlock(const Confinement& confinement, int abi,
                     const std::vector<std::string>& systemFolders,
                     const std::vector<std::string>& systemFiles);
    // In the child: joins the cgroup, drops to the uid and sets the process limit.
    [[nodiscard]] bool becomeUnprivileged() const;

    bool confined = false;
    Mechanism mechanism = Mechanism::None;
    std::string exec;
    std::vector<std::string> arguments;
    std::vector<char*> argumentPointers;
    std::optional<RunCgroup> cgroup;
    uid_t uid = 0;
    bool dropRoot = false;
    std::size_t processLimit = 0;  // RLIMIT_NPROC where no cgroup counts processes; 0: none
    std::optional<landlock::Rules> landlockRules;
    bool loadFilter = false;  // the child loads the filter itself: bubblewrap does not
    int filterPipe = -1;      // bubblewrap's case: a pipe holding the filter, read end
};

}  // namespace queue_check
