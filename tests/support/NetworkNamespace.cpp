#include "support/NetworkNamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

extern char** environ;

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

ScopedNetworkNamespace::ScopedNetworkNamespace(Loopback loopback) {
    original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        reason = std::string("cannot keep the current network namespace: ") + std::strerror(errno);
        return;
    }
    reason = enterOwnNetworkNamespace(loopback);
    if (!reason.empty()) {
        ::close(original);
        original = -1;
    }
}

ScopedNetworkNamespace::~ScopedNetworkNamespace() {
    if (original < 0) {
        return;
    }
    const int returned = ::setns(original, CLONE_NEWNET);
    ::close(original);
    if (returned != 0) {
        // The thread would run every later test in the wrong namespace.
        std::terminate();
    }
}

namespace {

// Runs `ip` with the arguments in the calling thread's namespace: true when it exits with 0.
bool runIp(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::string ScopedNetworkNamespace::addVethPair(const std::string& name, const std::vector<std::string>& addresses) {
    if (original < 0) {
        throw std::logic_error("addVethPair outside a namespace of the test's own");
    }
    std::vector<std::vector<std::string>> commands{{"link", "add", name, "type", "veth", "peer", "name", name + "p"}};
    for (const std::string& address : addresses) {
        commands.push_back({"addr", "add", address, "dev", name});
    }
    commands.push_back({"link", "set", name, "up"});
    commands.push_back({"link", "set", name + "p", "up"});
    for (const auto& command : commands) {
        if (!runIp(command)) {
            std::string line = "ip";
            for (const auto& argument : command) {
                line += " " + argument;
            }
            return "`" + line + "` failed";
        }
    }
    return {};
}

} // namespace Quorvane::Testing
