#pragma once

// What the RTP-MIDI device manager's network side is told: where it looks for interfaces and
// multicast DNS, which port of a host it auto-connects to, which local ports its sessions take,
// how large its peer database may grow. The defaults are the program's; tests confine the
// network to loopback and to ports of their own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "network/InterfaceAddresses.h"
#include "network/MdnsConnection.h"
#include "network/RtpMidiPeer.h"

namespace Quorvane {

struct RtpMidiNetworkSettings {
    // The interfaces whose subnets count as our link and get an mDNS connection.
    InterfaceSource interfaces = listUpInterfaces;
    MdnsGroup mdnsGroup;
    // Every host with a fresh A record is connected on this port on its own.
    std::uint16_t configPort = 5002;
    // Local port pairs of the sessions, and the test seams of the peers.
    RtpMidiPeerSettings peers;
    // Past a cap the oldest rows that are not connecting or connected go first.
    std::size_t maxHosts = 256;
    std::size_t maxSessions = 1024;
    // The clock of the connect back-off of regular sessions and of the cap warnings; empty:
    // the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
};

} // namespace Quorvane
