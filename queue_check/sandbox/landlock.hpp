#pragma once

// Landlock, the kernel's own rules on what a process may open, where a learner's code cannot
// be given namespaces of its own: its interface spelt here, since Debian 12's headers lack
// its newer parts, and its ABI version asked of the kernel at run time. Linux only.

#include <cstdint>
#include <string>
#include <vector>

namespace queue_check::landlock {

constexpr std::uint64_t execute = 1ULL << 0U;
constexpr std::uint64_t writeFile = 1ULL << 1U;
constexpr std::uint64_t readFile = 1ULL << 2U;
constexpr std::uint64_t readDir = 1ULL << 3U;
// What reading and running take, and what everything does.
constexpr std::uint64_t read = execute | readFile | readDir;
constexpr std::uint64_t everything = ~0ULL;

// The kernel's Landlock ABI version; 0 where it has none (or is no Linux).
int abiVersion();

// Paths, and what may be done beneath each: every other file access is denied, and so are
// TCP (ABI 4) and signals and abstract sockets outside the process's own domain (ABI 6).
// Made before a fork; applied in the child. Invariant: `paths` and `access` are as long.
class Rules {
public:
    explicit Rules(int version) : abi(version) {}

    // Allows `access` beneath `path` (a folder) or on it (a file, for which only the file
    // rights count); a path the machine lacks is left out when applied.
    void allow(std::string path, std::uint64_t granted);

    // In the child, between the fork and the exec: makes the ruleset, adds every path (and
    // the process's own /proc entry, to read), and restricts the process to it. Only
    // system calls; returns false where one failed. The caller has set no_new_privs.
    [[nodiscard]] bool restrictSelf() const;

private:
    int abi;
    std::vector<std::string> paths;
    std::vector<std::uint64_t> access;
};

}  // namespace queue_check::landlock
