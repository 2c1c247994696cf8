#include "cgroups.hpp"

#include "child_process.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace queue_check {

namespace {

namespace fs = std::filesystem;

// A cgroup hierarchy's mount: where it is, and which of the hierarchy's folders it shows.
struct Mounted {
    std::string point;
    std::string root;
};

// Each cgroup mount, from /proc/self/mountinfo, under "" for v2 and for v1 under each
// controller the hierarchy holds.
std::vector<std::pair<std::string, Mounted>> cgroupMounts() {
    std::vector<std::pair<std::string, Mounted>> mounts;
    std::ifstream mountinfo("/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER"
        std::istringstream words(line);
        std::string skipped;
        Mounted mount;
        words >> skipped >> skipped >> skipped >> mount.root >> mount.point >> skipped;
        while (words >> skipped && skipped != "-") {
        }
        std::string type;
        std::string super;
        words >> type >> skipped >> super;
        if (type == "cgroup2") {
            mounts.emplace_back("", mount);
        }
        std::istringstream options(super);
        for (std::string option; type == "cgroup" && std::getline(options, option, ',');) {
            mounts.emplace_back(option, mount);
        }
    }
    return mounts;
}

// This process's cgroup in each hierarchy, from /proc/self/cgroup: "" for v2, else each
// controller.
std::vector<std::pair<std::string, std::string>> ownCgroups() {
    std::vector<std::pair<std::string, std::string>> own;
    std::ifstream membership("/proc/self/cgroup");
    for (std::string line; std::getline(membership, line);) {
        // "ID:CONTROLLERS:PATH", CONTROLLERS empty for v2
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            own.emplace_back("", path);
        }
        std::istringstream each(controllers);
        for (std::string controller; std::getline(each, controller, ',');) {
            own.emplace_back(controller, path);
        }
    }
    return own;
}

// The folder of this process's cgroup in the hierarchy `name` ("" for v2); "" where it has
// none mounted.
std::string ownFolder(const std::string& name) {
    const auto mounts = cgroupMounts();
    const auto own = ownCgroups();
    const auto mount = std::find_if(mounts.begin(), mounts.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    const auto path = std::find_if(own.begin(), own.end(),
                                   [&](const auto& entry) { return entry.first == name; });
    if (mount == mounts.end() || path == own.end()) {
        return "";
    }
    // The path is from the hierarchy's root; the mount shows it from its own root.
    std::string rest = path->second;
    const std::string& root = mount->second.root;
    if (root != "/" && rest.rfind(root, 0) == 0) {
        rest = rest.substr(root.size());
    }
    return (fs::path(mount->second.point) / fs::path(rest).relative_path()).string();
}

// Whether a cgroup can be made in `parent` with `files` in it to write: tried by making one.
bool canMakeCgroupIn(const std::string& parent, std::initializer_list<const char*> files) {
    if (parent.empty()) {
        return false;
    }
    const fs::path trial =
        fs::path(parent) / ("fifo-check-" + std::to_string(::getpid()) + "-probe");
    std::error_code error;
    if (!fs::create_directory(trial, error)) {
        return false;
    }
    const bool holds = std::all_of(files.begin(), files.end(), [&](const char* file) {
        return ::access((trial / file).c_str(), W_OK) == 0;
    });
    ::rmdir(trial.c_str());
    return holds;
}

// The folders each run's cgroup is made in, one a hierarchy: v2's alone, or v1's memory,
// pids and cpuacct, in that order.
struct Place {
    CgroupVersion version = CgroupVersion::None;
    std::vector<std::string> parents;
};

const Place& place() {
    static const Place found = [] {
        Place made;
        const std::string unified = ownFolder("");
        if (canMakeCgroupIn(unified, {"memory.max", "pids.max", "cgroup.procs"})) {
            made.version = CgroupVersion::V2;
            made.parents = {unified};
            return made;
        }
        const std::vector<std::string> parents{ownFolder("memory"), ownFolder("pids"),
                                               ownFolder("cpuacct")};
        if (canMakeCgroupIn(parents[0], {"memory.limit_in_bytes", "cgroup.procs"}) &&
            canMakeCgroupIn(parents[1], {"pids.max", "cgroup.procs"}) &&
            canMakeCgroupIn(parents[2], {"cpuacct.usage", "cgroup.procs"})) {
            made.version = CgroupVersion::V1;
            made.parents = parents;
        }
        return made;
    }();
    return found;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file.flush()) {
        throw lab::ChildProcessError("cannot write " + path + ": " + std::strerror(errno));
    }
}

// Kills every process in the cgroup `folder` until it is empty, and removes it; gives up
// after a second, leaving it, where a process will not go.
void killAndRemove(const std::string& folder) {
    for (int round = 0; round < 1000; ++round) {
        std::ifstream procs(fs::path(folder) / "cgroup.procs");
        for (long pid = 0; procs >> pid;) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        // Removed once the last process has gone; until then, busy.
        if (::rmdir(folder.c_str()) == 0 || errno == ENOENT) {
            return;
        }
        ::usleep(1000);
    }
}

// The pid in a cgroup's name, "fifo-check-PID-N"; 0 where the name is no such.
long pidNamed(const std::string& name) {
    const std::string prefix = "fifo-check-";
    if (name.rfind(prefix, 0) != 0) {
        return 0;
    }
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    return *end == '-' && pid > 0 ? pid : 0;
}

}  // namespace

CgroupVersion cgroupVersion() { return place().version; }

void removeStaleCgroups() {
    for (const std::string& parent : place().parents) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(parent, error)) {
            const long pid = pidNamed(entry.path().filename().string());
            // A check that is gone, killed where it could not remove its cgroups.
            if (pid > 0 && entry.is_directory(error) && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
                errno == ESRCH) {
                killAndRemove(entry.path().string());
            }
        }
    }
}

RunCgroup::RunCgroup(std::size_t memory, std::size_t processes) {
    static std::atomic<unsigned long> made{0};  // NOLINT(*-avoid-non-const-global-*)
    const std::string name =
        "fifo-check-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    for (const std::string& parent : place().parents) {
        const std::string folder = (fs::path(parent) / name).string();
        // One of this name is left by an earlier process that had this pid, and is gone.
        if (fs::exists(folder)) {
            killAndRemove(folder);
        }
        std::error_code error;
        if (!fs::create_directory(folder, error)) {
            throw lab::ChildProcessError("cannot make the cgroup " + folder + ": " +
                                         error.message());
        }
        folders.push_back(folder);
        procs.push_back(folder + "/cgroup.procs");
    }
    if (place().version == CgroupVersion::V2) {
        writeText(folders[0] + "/memory.max", std::to_string(memory));
        if (fs::exists(folders[0] + "/memory.swap.max")) {
            writeText(folders[0] + "/memory.swap.max", "0");
        }
        writeText(folders[0] + "/pids.max", std::to_string(processes));
    } else if (place().version == CgroupVersion::V1) {
        writeText(folders[0] + "/memory.limit_in_bytes", std::to_string(memory));
        writeText(folders[1] + "/pids.max", std::to_string(processes));
    }
}

RunCgroup::~RunCgroup() {
    for (const std::string& folder : folders) {
        killAndRemove(folder);
    }
}

std::chrono::nanoseconds RunCgroup::processorTime() const {
    if (folders.empty()) {
        return std::chrono::nanoseconds(0);
    }
    if (place().version == CgroupVersion::V2) {
        std::ifstream stat(folders[0] + "/cpu.stat");
        for (std::string name; stat >> name;) {
            long long microseconds = 0;
            if (stat >> microseconds && name == "usage_usec") {
                return std::chrono::microseconds(microseconds);
            }
        }
        return std::chrono::nanoseconds(0);
    }
    std::ifstream usage(folders.back() + "/cpuacct.usage");
    long long nanoseconds = 0;
    usage >> nanoseconds;
    return std::chrono::nanoseconds(nanoseconds);
}

}  // namespace queue_check
