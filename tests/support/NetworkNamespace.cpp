#include "support/NetworkNamespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Quorvane::Testing {

int enterOwnNetworkNamespaceInChild(Loopback loopback) noexcept {
    if (::unshare(CLONE_NEWNET) != 0) {
        return errno;
    }
    if (loopback == Loopback::Down) {
        return 0; // a new namespace's loopback starts down
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    ifreq request{};
    std::memcpy(request.ifr_name, "lo", 3);
    int result = ::ioctl(fd, SIOCGIFFLAGS, &request);
    if (result == 0) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        result = ::ioctl(fd, SIOCSIFFLAGS, &request);
    }
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

std::string enterOwnNetworkNamespace(Loopback loopback) {
    if (const int error = enterOwnNetworkNamespaceInChild(loopback); error != 0) {
        return std::string("no network namespace of our own: ") + std::strerror(error);
    }
    return {};
}

std::string networkNamespaceUnavailableReason() {
    const pid_t child = ::fork();
    if (child < 0) {
        return std::string("cannot fork to try a network namespace: ") + std::strerror(errno);
    }
    if (child == 0) {
        ::_exit(enterOwnNetworkNamespaceInChild(Loopback::Up) & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "the network namespace probe did not end normally";
    }
    if (const int error = WEXITSTATUS(status); error != 0) {
        return std::string("no network namespace of our own: ") + std::strerror(error);
    }
    return {};
}

} // namespace Quorvane::Testing
