#pragma once

// The subnets of our up IPv4 interfaces as last listed: a multicast DNS datagram is taken only
// from a source inside one of them (loopback's 127.0.0.0/8 included), so announcements from
// beyond the link never reach the peer database. Written by the query cycle once per pass,
// read by the receive handlers on the I/O thread.

#include <mutex>
#include <vector>

#include "network/InterfaceAddresses.h"

namespace Quorvane {

class OnLinkSubnets {
public:
    OnLinkSubnets() = default;
    explicit OnLinkSubnets(std::vector<InterfaceAddress> interfaces) : interfaces(std::move(interfaces)) {}

    OnLinkSubnets(const OnLinkSubnets&) = delete;
    OnLinkSubnets& operator=(const OnLinkSubnets&) = delete;

    void replace(std::vector<InterfaceAddress> current) {
        std::lock_guard lock(mutex);
        interfaces = std::move(current);
    }

    bool contains(Ipv4Address address) const {
        std::lock_guard lock(mutex);
        for (const auto& entry : interfaces) {
            if (entry.onSubnet(address)) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex mutex;
    std::vector<InterfaceAddress> interfaces;
};

} // namespace Quorvane
