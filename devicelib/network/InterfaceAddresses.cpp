/*
 * Lists up IPv4 interfaces from getifaddrs with host-order netmasks and interface indexes, and
 * parses dotted texts into the same record, throwing on text that is not canonical.
 */
#include "network/InterfaceAddresses.h"

#include "foundation/StandardStreams.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace Quorvane {
namespace {

std::uint32_t hostOrder(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

Ipv4Address parseDotted(const std::string& text) {
    const auto parsed = Ipv4Address::parseCanonical(text);
    if (!parsed) {
        throw std::invalid_argument("not an IPv4 address: " + text);
    }
    return *parsed;
}

} // namespace

// Both texts must be canonical; the stored text is the parsed address's own text.
InterfaceAddress InterfaceAddress::fromText(const std::string& address, const std::string& netmask) {
    const Ipv4Address parsed = parseDotted(address);
    return {parsed.text(), parsed, parseDotted(netmask).bits()};
}

std::vector<InterfaceAddress> listUpInterfaces() {
    ifaddrs* first = nullptr;
    // On failure the list pointer stays unset, so there is nothing to free.
    if (::getifaddrs(&first) != 0) {
        const std::string error = std::system_category().message(errno);
        printStandardOutputLine("getifaddrs failed: " + error);
        return {};
    }
    std::vector<InterfaceAddress> found;
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        // Entries without an address, of another family, or on a down interface are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) {
            continue;
        }
        const Ipv4Address address(hostOrder(entry->ifa_addr));
        // An address without a netmask counts as a subnet of its own.
        const std::uint32_t netmask = entry->ifa_netmask ? hostOrder(entry->ifa_netmask) : 0xFFFFFFFFu;
        // An address's label ("eth0:1") names its interface too.
        found.push_back({address.text(), address, netmask, ::if_nametoindex(entry->ifa_name)});
    }
    ::freeifaddrs(first);
    return found;
}

std::vector<std::string> listInterfaceAddresses() {
    std::vector<std::string> texts;
    // Moves the text out of each temporary record.
    for (auto& entry : listUpInterfaces()) {
        texts.push_back(std::move(entry.text));
    }
    return texts;
}

} // namespace Quorvane
