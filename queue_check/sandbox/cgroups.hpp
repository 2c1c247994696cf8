#pragma once

// A cgroup for each compile and each run of a learner's code, holding its memory and its
// number of processes: under the cgroup this process is in, v2 where it has the memory and
// pids controllers, else v1's memory, pids and cpuacct hierarchies. Linux only.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace queue_check {

// Where the per-run memory and process-count limits come from.
enum class CgroupVersion { None, V1, V2 };

// The version of the cgroups this process can make, found once by making one.
CgroupVersion cgroupVersion();

// Kills whatever is left in, and removes, the cgroups of checks that are gone: those killed
// where they could not remove them (by SIGKILL, say).
void removeStaleCgroups();

// One cgroup, made in each hierarchy, for one child; the child joins it itself
// (procsFiles). Invariant: `folders` are the cgroups made, each removed with the object
// once every process in it is killed.
class RunCgroup {
public:
    // Makes the cgroup, holding `memory` bytes and `processes` processes; throws
    // lab::ChildProcessError where it fails.
    RunCgroup(std::size_t memory, std::size_t processes);
    // Kills every process left in it, and removes it.
    ~RunCgroup();
    RunCgroup(const RunCgroup&) = delete;
    RunCgroup& operator=(const RunCgroup&) = delete;
    RunCgroup(RunCgroup&&) = delete;
    RunCgroup& operator=(RunCgroup&&) = delete;

    // The cgroup.procs file of each hierarchy, which the child writes "0" to.
    [[nodiscard]] const std::vector<std::string>& procsFiles() const { return procs; }
    // The processor time of all its processes together.
    [[nodiscard]] std::chrono::nanoseconds processorTime() const;

private:
    std::vector<std::string> folders;
    std::vector<std::string> procs;
};

}  // namespace queue_check
