#pragma once

// The program's link to one remote RTP-MIDI session: a local RtpMidiSession on the first free
// port pair of its range (15004/15005, 15006/15007, ... 16004/16005 unless told otherwise),
// with the remote session added to it as the library's peer. The library's reports about that
// peer become calls of the owner's callbacks:
//
//   state reported                 the peer does
//   -----------------------------  -----------------------------------------------------------
//   3 (active)                     senderFactory(session); installs a non-null result as the
//                                  session's receiver; then onActive. Again on every report.
//   4..10 (not reached, rejected,  onInactive; the peer and its session stay until the owner
//   disconnected, vanished, dead,  destroys the peer
//   removed)
//   0..2, other kinds              nothing beyond the "Peer update" line
//   any, once destruction began    nothing at all
//
// Destruction, in order: mark the peer closing (under the ExecutionLock, so no report and no
// tick hook starts afterwards and none is still running), clear the session's receiver, call
// onSessionDown, call onInactive, remove the library's peer, destroy the session.
//
// Threads: constructed and destroyed by the owner's thread. Reports, and with them onActive,
// onInactive and senderFactory, run on whichever thread made the library call (the session's
// tick thread, the I/O thread, a sending thread) under the ExecutionLock; the tick hook on the
// session's tick thread under it. onSessionDown and the destructor's onInactive run on the
// destroying thread without the lock, so they may wait for threads that send through the
// session.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "foundation/MidiMessageSender.h"
#include "network/ExecutionLock.h"
#include "network/RtpMidiSession.h"
#include "network/rtpmidi/RtpMidi.h"

namespace asio {
class io_context;
}

namespace Quorvane {

// The library refused to add the remote session as a peer.
class RtpMidiPeerConnectionFailed : public std::exception {
public:
    RtpMidiPeerConnectionFailed(std::string address, std::uint16_t port);
    // "Could not add peer <address>:<port> to session"
    const char* what() const noexcept override { return message.c_str(); }

    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }

private:
    std::string address_;
    std::uint16_t port_;
    std::string message;
};

// The library's calls that read a peer; tests put fakes here to drive reports.
struct RtpMidiPeerQueries {
    int (*state)(const RTP_MIDI_PEER*) = &rtpMidiPeerState;
    const char* (*name)(const RTP_MIDI_PEER*) = &rtpMidiPeerName;
};

// What tests change; the program takes the defaults.
struct RtpMidiPeerSettings {
    // The local port pairs tried, `firstPort` upwards in steps of 2 while the pair's control
    // port is at most `lastPort`.
    std::uint16_t firstPort = 15004;
    std::uint16_t lastPort = 16004;
    DatagramSendStep sendStep;
    RtpMidiPeerQueries queries;
};

class RtpMidiPeer {
public:
    using Callback = std::function<void()>;
    using SenderFactory = std::function<std::shared_ptr<MidiMessageSender>(RtpMidiSession*)>;
    using SessionCallback = std::function<void(RtpMidiSession*)>;

    // `address`: the remote session's IPv4 address in dotted text; `port`: its control port.
    // onActive and onInactive are needed for the link to be of use; the other three may be
    // empty. Throws std::runtime_error "could allocate local rtp midi session" when no pair
    // of the range can be opened, and RtpMidiPeerConnectionFailed when the library refuses
    // the peer; nothing of the peer is left then.
    RtpMidiPeer(asio::io_context& io, std::shared_ptr<ExecutionLock> lock, std::string name, std::string address,
                std::uint16_t port, Callback onActive, Callback onInactive, SenderFactory senderFactory,
                SessionCallback onSessionDown, SessionCallback tickHook, RtpMidiPeerSettings settings = {});
    ~RtpMidiPeer();

    RtpMidiPeer(const RtpMidiPeer&) = delete;
    RtpMidiPeer& operator=(const RtpMidiPeer&) = delete;

    // The library's peer-update callback, given to every session's create call; the context is
    // the RtpMidiPeer that added the peer. Called with the ExecutionLock held.
    static void peerUpdate(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, int kind, int value, void* context);

    RtpMidiSession& localSession() const { return *session; }
    const std::string& name() const { return name_; }

private:
    void report(RTP_MIDI_PEER* peer, int kind);

    Callback onActive;
    Callback onInactive;
    SenderFactory senderFactory;
    SessionCallback onSessionDown;
    SessionCallback tickHook;
    std::string name_;
    const std::shared_ptr<ExecutionLock> lock;
    const RtpMidiPeerQueries queries;
    // Set under the ExecutionLock when destruction begins; reports and ticks then do nothing.
    std::atomic<bool> closing{false};
    std::unique_ptr<RtpMidiSession> session;
    // The last owner removes the library's peer under the ExecutionLock.
    std::shared_ptr<RTP_MIDI_PEER> peerHandle;
};

} // namespace Quorvane
