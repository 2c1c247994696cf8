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
// The filter, as the kernel loads it: refuses tracing and reading other processes
// (ptrace, process_vm_*), every socket but a local one, typing into a terminal (TIOCSTI),
// io_uring, which acts outside the filter's sight, and every call that makes a namespace or
// mounts, with which a process inside a sandbox could leave it. Built once; empty where the
// build has no libseccomp or the filter cannot be built.
const std::vector<sock_filter>& seccompProgram();
#endif

}  // namespace queue_check
