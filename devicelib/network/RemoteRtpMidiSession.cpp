// A remote RTP-MIDI session as the manager keeps it: its address, its id and its peer.

#include "network/RemoteRtpMidiSession.h"

#include <atomic>

namespace Quorvane {
namespace {

std::uint64_t nextSessionId() {
    static std::atomic<std::uint64_t> counter{0};
    // Pre-increment from 0, so the first id is 1. The atomic keeps ids distinct across threads.
    return ++counter;
}

} // namespace

RemoteRtpMidiSession::RemoteRtpMidiSession(asio::io_context& io, std::shared_ptr<ExecutionLock> lock,
                                           std::string name, Ipv4Address address, std::uint16_t port,
                                           RtpMidiPeerSettings peerSettings)
    : io(io), lock(std::move(lock)), name_(std::move(name)), address_(address), port_(port),
      peerSettings(std::move(peerSettings)), id_(nextSessionId()) {}

// Resetting in the body destroys the peer before any member, whatever the declaration order.
RemoteRtpMidiSession::~RemoteRtpMidiSession() { peer.reset(); }

void RemoteRtpMidiSession::connect() {
    auto replacement = std::make_unique<RtpMidiPeer>(io, lock, name_, address_.text(), port_, onActive, onInactive,
                                                     senderFactory, detachHook, tickHook, peerSettings);
    // After the swap the old peer sits in replacement and is destroyed only once the new one is
    // stored. If the constructor throws, peer is left untouched.
    peer.swap(replacement);
    replacement.reset();
}

void RemoteRtpMidiSession::dropPeer() { peer.reset(); }

} // namespace Quorvane
