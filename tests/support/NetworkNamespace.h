#pragma once

// Network namespaces of a test's own, for tests that run the program's own network settings:
// in a namespace with loopback down no interface is up and nothing can be sent anywhere; with
// loopback up, only 127.0.0.0/8 exists. Creating one needs the right to (root, or a user
// namespace); where it is missing the tests skip with the reason these functions give.

#include <string>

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

} // namespace Quorvane::Testing
