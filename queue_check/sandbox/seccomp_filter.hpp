#pragma once

// The seccomp filter every learner's compile and run is made under, built with libseccomp
// (Debian's libseccomp-dev) where the build found it. Linux only.

#include <cstddef>
#include <vector>

#if defined(__linux__)
#include <linux/filter.h>
#endif

namespace queue_check {

#if defined(__linux__)
// Where the filter is loaded.
enum class FilterFor {
    Sandbox,  // a bubblewrap sandbox's program, pid 3 of its pid namespace, or a descendant
    Host,     // a child in the checker's own pid namespace (Landlock's case, or none)
};

// The filter, as the kernel loads it: refuses tracing and reading other processes
// (ptrace, process_vm_*), every socket but a local one, typing into a terminal (TIOCSTI),
// io_uring, which acts outside the filter's sight, and every call that makes a namespace or
// mounts, with which a process inside a sandbox could leave it. In a sandbox it refuses too
// every signal to pids 1 and 2, bubblewrap's and the first process that reports how the
// program ended, and to every process at once: the pid namespace keeps the rest of the
// machine out of reach, but not those two, whose end would cut the run short at a moment
// of the kernel's choosing. Built once each; empty where the build has no libseccomp or the
// filter cannot be built.
const std::vector<sock_filter>& seccompProgram(FilterFor where);
#endif

}  // namespace queue_check
