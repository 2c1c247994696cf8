#include "landlock.hpp"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <utility>

// The three calls' numbers, the same on every architecture Linux numbers alike.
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

namespace queue_check::landlock {

namespace {

constexpr std::uint64_t refer = 1ULL << 13U;     // ABI 2
constexpr std::uint64_t truncate = 1ULL << 14U;  // ABI 3
constexpr std::uint64_t ioctlDev = 1ULL << 15U;  // ABI 5
// What a rule on a file, not a folder, may grant.
constexpr std::uint64_t fileRights = execute | writeFile | readFile | truncate | ioctlDev;
constexpr std::uint64_t bindTcp = 1ULL << 0U;            // ABI 4, network
constexpr std::uint64_t connectTcp = 1ULL << 1U;         // ABI 4, network
constexpr std::uint64_t scopeAbstractUnix = 1ULL << 0U;  // ABI 6
constexpr std::uint64_t scopeSignal = 1ULL << 1U;        // ABI 6
constexpr unsigned createVersion = 1U << 0U;
constexpr int rulePathBeneath = 1;

struct RulesetAttr {
    std::uint64_t handledFs;
    std::uint64_t handledNet;
    std::uint64_t scoped;
};

#pragma pack(push, 1)
struct PathBeneath {
    std::uint64_t allowed;
    std::int32_t parent;
};
#pragma pack(pop)

// Every file right ABI `abi` knows, each of which is denied unless a rule grants it.
std::uint64_t handledFs(int abi) {
    std::uint64_t handled = (1ULL << 13U) - 1;  // ABI 1: execute to make_sym
    handled |= abi >= 2 ? refer : 0;
    handled |= abi >= 3 ? truncate : 0;
    handled |= abi >= 5 ? ioctlDev : 0;
    return handled;
}

// The size of the ruleset's attributes that ABI `abi` reads.
std::size_t attrSize(int abi) {
    if (abi >= 6) {
        return sizeof(RulesetAttr);
    }
    return abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
}

}  // namespace

// The kernel has these calls only through syscall, which is variadic.
// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg)

int abiVersion() {
#if defined(__linux__)
    const long version =
        ::syscall(__NR_landlock_create_ruleset, nullptr, std::size_t{0}, createVersion);
    return version > 0 ? static_cast<int>(version) : 0;
#else
    return 0;
#endif
}

void Rules::allow(std::string path, std::uint64_t granted) {
    paths.push_back(std::move(path));
    access.push_back(granted);
}

bool Rules::restrictSelf() const {
#if defined(__linux__)
    RulesetAttr attributes{handledFs(abi), 0, 0};
    attributes.handledNet = abi >= 4 ? bindTcp | connectTcp : 0;
    attributes.scoped = abi >= 6 ? scopeAbstractUnix | scopeSignal : 0;
    const int ruleset =
        static_cast<int>(::syscall(__NR_landlock_create_ruleset, &attributes, attrSize(abi), 0U));
    if (ruleset < 0) {
        return false;
    }
    const auto add = [&](const char* path, std::uint64_t granted) {
        const int parent = ::open(path, O_PATH | O_CLOEXEC);
        if (parent < 0) {
            return true;  // a path this machine lacks is no failure
        }
        struct stat about {};
        const bool folder = ::fstat(parent, &about) == 0 && S_ISDIR(about.st_mode);
        const PathBeneath rule{granted & attributes.handledFs & (folder ? ~0ULL : fileRights),
                               parent};
        const bool added =
            ::syscall(__NR_landlock_add_rule, ruleset, rulePathBeneath, &rule, 0U) == 0;
        ::close(parent);
        return added;
    };
    bool added = true;
    for (std::size_t index = 0; added && index < paths.size(); ++index) {
        added = add(paths[index].c_str(), access[index]);
    }
    // Its own /proc entry alone (the sanitizers read its maps), not the checker's.
    added = added && add("/proc/self/", readFile | readDir);
    const bool restricted = added && ::syscall(__NR_landlock_restrict_self, ruleset, 0U) == 0;
    ::close(ruleset);
    return restricted;
#else
    return false;
#endif
}

// NOLINTEND(cppcoreguidelines-pro-type-vararg)

}  // namespace queue_check::landlock
