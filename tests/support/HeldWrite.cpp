#include "support/HeldWrite.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <future>
#include <thread>

namespace Quorvane::Testing {
namespace {

// -1 with errno set, or a descriptor on which every write(2) of the calling thread waits to be
// answered.
int notifyWritesOfThisThread() {
#if defined(__x86_64__)
    constexpr unsigned architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned architecture = AUDIT_ARCH_AARCH64;
#else
    errno = ENOSYS;
    return -1;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without privileges a filter needs this; it holds for this thread and what it starts.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

std::filesystem::path targetOf(int descriptor) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
}

} // namespace

WrittenFile theFile(const std::filesystem::path& path) {
    return [file = std::filesystem::weakly_canonical(path)](const std::filesystem::path& written) {
        return written == file;
    };
}

WrittenFile aFileIn(const std::filesystem::path& folder) {
    return [folder = std::filesystem::weakly_canonical(folder)](const std::filesystem::path& written) {
        return written.parent_path() == folder;
    };
}

WriteHold holdAtAWrite(const WrittenFile& held, const std::function<void()>& work,
                       const std::function<void(int descriptor)>& whileHeld) {
    std::promise<int> listening;
    std::future<int> listener = listening.get_future();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const int notified = notifyWritesOfThisThread();
        listening.set_value(notified >= 0 ? notified : -errno);
        work();
        done = true;
    });
    WriteHold hold;
    const int notifications = listener.get();
    if (notifications < 0) {
        hold.unavailable = std::string("no seccomp filter with notifications: ") + std::strerror(-notifications);
        worker.join();
        return hold;
    }
    // Each write of the worker waits here until answered; the descriptor reports a hang-up once
    // the worker's thread, and with it its filter, has ended.
    for (;;) {
        pollfd waiting{notifications, POLLIN, 0};
        if (::poll(&waiting, 1, 100) < 0 && errno != EINTR) {
            break;
        }
        if ((waiting.revents & POLLIN) == 0) {
            if ((waiting.revents & (POLLHUP | POLLERR)) != 0 || done) {
                break;
            }
            continue;
        }
        seccomp_notif call{};
        if (::ioctl(notifications, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
            continue; // the call was interrupted and is gone
        }
        const int descriptor = static_cast<int>(call.data.args[0]);
        if (!hold.held && held(targetOf(descriptor))) {
            hold.held = true;
            whileHeld(descriptor);
        }
        seccomp_notif_resp answer{};
        answer.id = call.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(notifications, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
    worker.join();
    ::close(notifications);
    return hold;
}

} // namespace Quorvane::Testing
