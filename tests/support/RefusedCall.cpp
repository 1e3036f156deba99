/*
 * Installs a seccomp filter on the calling thread that answers one system call with a chosen errno
 * and lets every other call through. The result is a reason when the filter cannot be installed,
 * and empty on success.
 */
#include "support/RefusedCall.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace Quorvane::Testing {

std::string refuseOnThisThread(long call, int error) {
#if defined(__x86_64__)
    constexpr unsigned architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned architecture = AUDIT_ARCH_AARCH64;
#else
    // On other architectures nothing is installed, and the call keeps working.
    return "no seccomp filter for this architecture";
#endif
    // The first jump goes to ALLOW when the architecture does not match. The second falls through
    // to the errno return only when the call number matches. For ftruncate with EPERM, a matching
    // call returns SECCOMP_RET_ERRNO with EPERM kept in the low data bits.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without privileges a filter needs this; it holds for this thread and what it starts.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::string("no_new_privs: ") + std::strerror(errno);
    }
    // The flags are 0, not TSYNC, so the filter binds only this thread and the threads it starts
    // later.
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
        return std::string("no seccomp filter: ") + std::strerror(errno);
    }
    return "";
}

} // namespace Quorvane::Testing
