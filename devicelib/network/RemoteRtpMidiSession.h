#pragma once

// The manager's handle on one remote RTP-MIDI session, announced (regular sessions, on the
// SRV port) or a host's configuration port: what is needed to make a peer for it, and the
// peer once `connect` has made one. Each object takes a process-wide id (1, 2, 3 ...), so a
// callback of an older object can tell that the map entry now belongs to a newer one.
//
// Threads: made, connected and destroyed on the manager's tick thread (or by its shutdown
// after the tick thread has ended). The callbacks run where RtpMidiPeer says.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Ipv4Address.h"
#include "network/ExecutionLock.h"
#include "network/RtpMidiPeer.h"

namespace asio {
class io_context;
}

namespace Quorvane {

class RemoteRtpMidiSession {
public:
    RemoteRtpMidiSession(asio::io_context& io, std::shared_ptr<ExecutionLock> lock, std::string name,
                         Ipv4Address address, std::uint16_t port, RtpMidiPeerSettings peerSettings = {});
    // Destroys the peer first.
    ~RemoteRtpMidiSession();
    RemoteRtpMidiSession(const RemoteRtpMidiSession&) = delete;
    RemoteRtpMidiSession& operator=(const RemoteRtpMidiSession&) = delete;

    // Makes a new peer with copies of the callbacks; the previous peer goes once the new one is
    // in place. Throws what RtpMidiPeer throws; the previous peer stays then.
    void connect();
    // Destroys the peer (its onInactive runs); the object stays.
    void dropPeer();
    bool hasPeer() const { return peer != nullptr; }

    const std::string& name() const { return name_; }
    Ipv4Address address() const { return address_; }
    std::uint16_t port() const { return port_; }
    std::uint64_t id() const { return id_; }

    RtpMidiPeer::Callback onActive;
    RtpMidiPeer::Callback onInactive;
    RtpMidiPeer::SenderFactory senderFactory;
    RtpMidiPeer::SessionCallback detachHook;
    RtpMidiPeer::SessionCallback tickHook;

private:
    asio::io_context& io;
    const std::shared_ptr<ExecutionLock> lock;
    const std::string name_;
    const Ipv4Address address_;
    const std::uint16_t port_;
    const RtpMidiPeerSettings peerSettings;
    std::unique_ptr<RtpMidiPeer> peer;
    const std::uint64_t id_;
};

} // namespace Quorvane
