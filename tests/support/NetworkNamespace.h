#pragma once

// Network namespaces of a test's own, for tests that run the program's own network settings:
// in a namespace with loopback down no interface is up and nothing can be sent anywhere; with
// loopback up, only 127.0.0.0/8 exists. Creating one needs the right to (root, or a user
// namespace); where it is missing the tests skip with the reason these functions give.

#include <string>
#include <vector>

namespace Quorvane::Testing {

enum class Loopback { Down, Up };

// Moves the calling thread (and every thread it starts from now on) into a new network
// namespace. "" when that worked, else why not.
std::string enterOwnNetworkNamespace(Loopback loopback);

// The same for a forked child before it calls exec: only async-signal-safe calls. 0, or the
// errno of the step that failed.
int enterOwnNetworkNamespaceInChild(Loopback loopback) noexcept;

// "" when this process may create network namespaces (tried in a forked child), else why not.
std::string networkNamespaceUnavailableReason();

// The calling thread in a network namespace of its own while this lives, then back in the one it
// was in. Threads started meanwhile and sockets opened meanwhile stay in the new one, which ends
// with the last of them. Declare it before anything that opens sockets or starts threads.
class ScopedNetworkNamespace {
public:
    explicit ScopedNetworkNamespace(Loopback loopback);
    ~ScopedNetworkNamespace();

    ScopedNetworkNamespace(const ScopedNetworkNamespace&) = delete;
    ScopedNetworkNamespace& operator=(const ScopedNetworkNamespace&) = delete;

    // "" when the thread is in its own namespace; else why not, and it stayed where it was.
    const std::string& unavailableReason() const { return reason; }

    // A veth pair inside the namespace, `name` and `name` + "p", both up, `addresses` (such as
    // "10.55.0.1/24") on `name` in that order, by the `ip` command. "" when that worked, else
    // the command that failed.
    std::string addVethPair(const std::string& name, const std::vector<std::string>& addresses);

private:
    int original = -1;
    std::string reason;
};

} // namespace Quorvane::Testing
