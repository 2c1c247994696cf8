#include "seccomp_filter.hpp"

#if defined(__linux__) && defined(FIFO_HAS_SECCOMP)
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

namespace queue_check {

#if defined(__linux__)

namespace {

#if defined(FIFO_HAS_SECCOMP)
// A filter's rules, added to one libseccomp context; `built` turns false at the first rule
// that could not be added. Invariant: `filter` is owned, and released with the object.
class Rules {
public:
    // No new privileges is set by whoever loads it, bubblewrap or the child.
    Rules()
        : filter(seccomp_init(SCMP_ACT_ALLOW)),
          built(filter != nullptr && seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0) {}
    ~Rules() {
        if (filter != nullptr) {
            seccomp_release(filter);
        }
    }
    Rules(const Rules&) = delete;
    Rules& operator=(const Rules&) = delete;
    Rules(Rules&&) = delete;
    Rules& operator=(Rules&&) = delete;

    // Refuses `call` with `error` whatever its arguments; a call this libseccomp does not
    // know is no failure where it is not `required`.
    void refuse(int call, int error, bool required = true) {
        const int added = seccomp_rule_add_array(filter, action(error), call, 0, nullptr);
        built = built && (added == 0 || !required);
    }
    // Refuses `call` with `error` where its argument `argument` compares as `compare` says
    // to `first` (for a masked comparison, `second` after the mask `first`).
    void refuseWhere(int call, int error, unsigned argument, scmp_compare compare,
                     scmp_datum_t first, scmp_datum_t second = 0) {
        const scmp_arg_cmp condition{argument, compare, first, second};
        built = built && seccomp_rule_add_array(filter, action(error), call, 1, &condition) == 0;
    }
    // The filter as the kernel takes it; empty where a rule failed.
    [[nodiscard]] std::vector<sock_filter> program() const;

private:
    static std::uint32_t action(int error) {
        return SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error));
    }

    scmp_filter_ctx filter;
    bool built;
};

std::vector<sock_filter> Rules::program() const {
    std::vector<sock_filter> made;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): Linux has syscall only so
    const int memory = static_cast<int>(::syscall(SYS_memfd_create, "fifo-check-filter", 0U));
    if (built && memory >= 0 && seccomp_export_bpf(filter, memory) == 0) {
        const off_t size = ::lseek(memory, 0, SEEK_END);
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
    return made;
}

// Refuses every call that signals, or opens to signal, the sandbox's first two processes or
// all processes at once; a pid is 32 bits to the kernel, so those alone are compared.
void refuseSignalsOutOfTheProgram(Rules& rules) {
    constexpr scmp_datum_t pidBits = 0xffffffffU;
    for (const int call :
         {SCMP_SYS(kill), SCMP_SYS(tkill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo),
          SCMP_SYS(rt_tgsigqueueinfo), SCMP_SYS(pidfd_open)}) {
        for (const scmp_datum_t pid : {scmp_datum_t{1}, scmp_datum_t{2}, pidBits, pidBits - 1}) {
            rules.refuseWhere(call, EPERM, 0, SCMP_CMP_MASKED_EQ, pidBits, pid);
        }
    }
}

std::vector<sock_filter> builtProgram(FilterFor where) {
    Rules rules;
    if (where == FilterFor::Sandbox) {
        refuseSignalsOutOfTheProgram(rules);
    }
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
        rules.refuse(call, EPERM);
    }
    // Newer calls, which an older libseccomp may not know.
    for (const int call :
         {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
          SCMP_SYS(open_tree), SCMP_SYS(move_mount), SCMP_SYS(fsopen), SCMP_SYS(fsconfig),
          SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(mount_setattr)}) {
        rules.refuse(call, EPERM, false);
    }
    // clone3's flags are in memory the filter cannot read: refused as though the kernel
    // lacked it, so that the C library falls back to clone, whose flags it can.
    rules.refuse(SCMP_SYS(clone3), ENOSYS, false);
    for (const int flag : {CLONE_NEWNS, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC,
                           CLONE_NEWUTS, CLONE_NEWCGROUP}) {
        const auto bit = static_cast<scmp_datum_t>(static_cast<unsigned>(flag));
        rules.refuseWhere(SCMP_SYS(clone), EPERM, 0, SCMP_CMP_MASKED_EQ, bit, bit);
    }
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)}) {
        rules.refuseWhere(call, EACCES, 0, SCMP_CMP_NE, AF_UNIX);
    }
    // The kernel reads the request as 32 bits, so the filter compares those alone: a request
    // with bits set above them is still TIOCSTI.
    for (const scmp_datum_t request : {scmp_datum_t{TIOCSTI}, scmp_datum_t{TIOCLINUX}}) {
        rules.refuseWhere(SCMP_SYS(ioctl), EPERM, 1, SCMP_CMP_MASKED_EQ, 0xffffffffU, request);
    }
    return rules.program();
}
#endif

}  // namespace

const std::vector<sock_filter>& seccompProgram(FilterFor where) {
#if defined(FIFO_HAS_SECCOMP)
    static const std::vector<sock_filter> sandbox = builtProgram(FilterFor::Sandbox);
    static const std::vector<sock_filter> host = builtProgram(FilterFor::Host);
#else
    static const std::vector<sock_filter> sandbox;
    static const std::vector<sock_filter> host;
#endif
    return where == FilterFor::Sandbox ? sandbox : host;
}

#endif

}  // namespace queue_check
