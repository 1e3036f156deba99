#pragma once

// One multicast DNS socket on one IPv4 interface: bound to 0.0.0.0 on the mDNS port, joined to
// the group on that interface, sending queries to the group and handing every DNS message it
// receives from our link to its listeners. Of the group's datagrams it takes only those that
// arrived on its own interface (Linux's IP_MULTICAST_ALL off; systems without the option are
// left to their own delivery), so while the interfaces keep their addresses a datagram is read
// once however many interfaces have a connection. The membership stays with the interface when
// its address changes: the connection of the old address, which is kept, goes on reading that
// interface beside the one opened on the new address, and each of its datagrams is read twice.
// The socket is closed in processes started from ours.
//
// The socket's completions run on the I/O context it is given, which must outlive this object;
// the connection owns no thread. Whatever a pending completion needs lives in a shared state
// that the completion keeps alive, so a completion that arrives while or after the connection
// is destroyed touches nothing of it. After the destructor has returned no listener is called.
//
// Lines on the standard streams, each once until things recover:
//   set-up:  "MdnsConnection: <step> failed: <error>" on standard error
//   receive: "MdnsConnection::receive asio error: <error>" on standard error, per error, until a
//            receive succeeds
//   send:    "Lost/changed network interface send_to: <error>" on standard output, until a send
//            succeeds

#include <cstdint>
#include <memory>
#include <string>

#include "network/DnsMessage.h"
#include "network/MdnsListener.h"
#include "network/OnLinkSubnets.h"

namespace asio {
class io_context;
}

namespace Quorvane {

// Where multicast DNS lives; tests move it to a port of their own.
struct MdnsGroup {
    std::string address = "224.0.0.251";
    std::uint16_t port = 5353;
};

class MdnsConnection {
public:
    // Sets the socket up on `interfaceAddress` (dotted IPv4; empty: the system's default
    // interface) in this order, the first failing step ending it: "interface address",
    // "multicast group address", "open", "reuse_address", "outbound_interface" (only with an
    // interface address), "bind", "join_group". When that worked, starts receiving. A datagram
    // reaches the listeners only when it comes from the group's port and from a source inside
    // `onLink` and is at most 9,000 bytes long; null takes the interfaces that are up now.
    MdnsConnection(asio::io_context& io, const std::string& interfaceAddress, MdnsGroup group = {},
                   std::shared_ptr<const OnLinkSubnets> onLink = nullptr);
    // Stops receiving, closes the socket and forgets the listeners; waits for a listener call
    // that is running on the I/O thread.
    ~MdnsConnection();

    MdnsConnection(const MdnsConnection&) = delete;
    MdnsConnection& operator=(const MdnsConnection&) = delete;

    // The result of the set-up.
    bool ready() const { return ready_; }

    // Writes the query and sends it to the group; does nothing when not ready. One thread at a
    // time (the query cycle).
    void send(const DnsMessage& message);

    // Not owned; a listener stays registered until removed or the connection is destroyed.
    void addListener(MdnsListener* listener);
    void removeListener(MdnsListener* listener);

private:
    struct State;
    std::shared_ptr<State> state;
    bool ready_ = false;
};

} // namespace Quorvane
