#pragma once

// The IPv4 addresses of the network interfaces that are up, each with its netmask: where the
// multicast DNS connections are opened, and which subnets count as our link when a datagram
// arrives.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Ipv4Address.h"

namespace Quorvane {

// Netmask in host byte order; `text` is the address as dotted decimal, where the multicast DNS
// connections are opened. An interface with two addresses is listed twice, with one index.
struct InterfaceAddress {
    std::string text;
    Ipv4Address address;
    std::uint32_t netmask = 0;
    // The system's number of the interface that holds the address; 0 when unknown.
    unsigned interfaceIndex = 0;

    // True when `other` lies in this address's subnet.
    bool onSubnet(Ipv4Address other) const { return (other.bits() & netmask) == (address.bits() & netmask); }

    // From dotted texts as text() writes them; throws std::invalid_argument "not an IPv4
    // address: <text>" for one that does not read so.
    static InterfaceAddress fromText(const std::string& address, const std::string& netmask);
};

// Where the interface list comes from; tests hand in fixed lists.
using InterfaceSource = std::function<std::vector<InterfaceAddress>()>;

// Every IPv4 address of every interface that is up, loopback included, in the order the system
// gives them; duplicates stay. When the system cannot list them: an empty list and one line on
// standard output that names the error.
std::vector<InterfaceAddress> listUpInterfaces();

// The dotted texts of listUpInterfaces().
std::vector<std::string> listInterfaceAddresses();

} // namespace Quorvane
