#pragma once

// The multicast DNS side of one query-cycle pass: the connection step opens a connection on
// every up IPv4 interface that has none, and the query step sends the RTP-MIDI PTR query on
// every connection. The owner (the RTP-MIDI device manager) keeps the running flag, the I/O
// context, the connection map and the set of failed interfaces, and calls both steps from its
// query-cycle thread only.
//
// Set-up failures are reported once per interface until it succeeds: the connection writes its
// standard-error line on every attempt, the step logs
//   WARN "mDNS socket setup failed on interface; will retry" interface=<address>
//   WARN "Could not open mDNS socket on interface; skipping it" interface=<address> error=<text>
// and the next pass tries again. Connections are never removed here: one whose interface has
// gone keeps failing its sends.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "network/InterfaceAddresses.h"
#include "network/MdnsConnection.h"
#include "network/MdnsListener.h"
#include "network/OnLinkSubnets.h"

namespace asio {
class io_context;
}

namespace Quorvane {

// Interface address text to its connection.
using MdnsConnections = std::unordered_map<std::string, std::shared_ptr<MdnsConnection>>;
// Interface address texts whose set-up failure has been reported.
using FailedMdnsInterfaces = std::unordered_set<std::string>;

class MdnsSockets {
public:
    explicit MdnsSockets(MdnsGroup group = {}, InterfaceSource interfaces = listUpInterfaces);

    // The connection step: nothing when `running` is false; else lists the interfaces, takes
    // their subnets as our link, and for each address not yet in `connections` (in the listed
    // order, so a repeated address gets one connection) opens a connection on `io`, registers
    // `listener` with it and stores it. An interface gets one connection: an address whose
    // interface (by its index, when known) has a connection on another listed address is
    // skipped, since a second socket joined on the same interface would read every datagram
    // again.
    void open(const std::atomic<bool>& running, asio::io_context& io, MdnsListener& listener,
              MdnsConnections& connections, FailedMdnsInterfaces& failed);

    // The query step: every connection sends mdnsQuery().
    static void query(const MdnsConnections& connections);

private:
    const MdnsGroup group;
    const InterfaceSource interfaces;
    // Shared with every connection opened here; refreshed on every pass.
    const std::shared_ptr<OnLinkSubnets> onLink = std::make_shared<OnLinkSubnets>();
};

} // namespace Quorvane
