#pragma once

// The RTP-MIDI session library: AppleMIDI sessions (invitation, clock synchronisation,
// receiver feedback, end of session) and RTP-MIDI data (RFC 6295) for the program's network
// MIDI links.
//
// The library opens no socket and starts no thread. The host feeds it every datagram its two
// sockets receive, ticks it with its clock and hands it MIDI to send; the library answers
// through the session's callbacks, always on the thread that made the call and before that
// call returns. The host holds one recursive lock around every call into the library;
// callbacks run under it and may call the library again (a callback's own calls are answered
// after it returns, in order). Only the initialise/finalise counting is process-wide and has
// a small lock of its own, so sessions of hosts with different locks can run side by side.
//
// Handles: a session handle stays valid until rtpMidiSessionFree, a peer handle until
// rtpMidiSessionPeerRemove or until its session is freed.

#include <cstddef>
#include <cstdint>

namespace Quorvane {

// Opaque handles.
struct RTP_MIDI_SESSION;
struct RTP_MIDI_PEER;

// ---- Constants ---------------------------------------------------------------------------

// The result of rtpMidiInitialize when the library is ready.
inline constexpr int rtpMidiReady = 1;

// Log levels, numbered as syslog numbers them; a session writes lines at its level and below.
inline constexpr int rtpMidiLogNone = 0;
inline constexpr int rtpMidiLogError = 3;
inline constexpr int rtpMidiLogWarning = 4;
inline constexpr int rtpMidiLogInfo = 6;
inline constexpr int rtpMidiLogDebug = 7;

// The version of this call interface (the callback argument lists below) a host is written
// against; rtpMidiSessionCreate's second argument.
inline constexpr int rtpMidiInterfaceVersion = 1;

// How the MIDI-in callback receives MIDI: one call per whole message, SysEx joined from its
// segments and delivered only as complete F0 ... F7. The only delivery this library has;
// rtpMidiSessionCreate's seventh argument.
inline constexpr int rtpMidiDeliverWholeMessages = 3;

// rtpMidiSessionReceivedUdpPacket: the socket the datagram came in on.
inline constexpr int rtpMidiControlPort = 0;
inline constexpr int rtpMidiDataPort = 2;

// The UDP-send callback's flags: bit 0 an IPv6 destination (never set, the library speaks
// IPv4 only), bit 1 send from the data port (port + 1), else from the control port.
inline constexpr int rtpMidiSendIpv6 = 1;
inline constexpr int rtpMidiSendFromDataPort = 2;

// The peer-update callback's kinds.
inline constexpr int rtpMidiPeerStateChanged = 0;

// Session-creation option flags.
// Answer invitations from any host instead of only from the session's added peers.
inline constexpr std::uint64_t rtpMidiAcceptAnyHost = 1;

// What rtpMidiPeerState answers.
enum class RtpMidiPeerStatus : int {
    Unknown = 0,
    Establishing = 1,       // inviting, or answering an invitation
    Invalid = 2,            // not a peer (null handle)
    Active = 3,             // session up: MIDI flows both ways
    NotReached = 4,         // no answer to the invitation
    Rejected = 5,           // the peer answered NO
    DisconnectedRemote = 6, // the peer ended the session (BY)
    DisconnectedLocal = 7,  // our session was freed with the peer still added
    Vanished = 8,           // no sign of life for about 30 s
    Dead = 9,               // still nothing about 30 s later
    Removed = 10,           // rtpMidiSessionPeerRemove
};

// A status's name in log lines, the library's and its hosts'; "invalid state" for Invalid and
// for any number outside the list.
constexpr const char* rtpMidiPeerStatusText(RtpMidiPeerStatus status) noexcept {
    switch (status) {
    case RtpMidiPeerStatus::Unknown:
        return "unknown";
    case RtpMidiPeerStatus::Establishing:
        return "establishing";
    case RtpMidiPeerStatus::Active:
        return "active";
    case RtpMidiPeerStatus::NotReached:
        return "not reached";
    case RtpMidiPeerStatus::Rejected:
        return "rejected";
    case RtpMidiPeerStatus::DisconnectedRemote:
        return "disconnected remote";
    case RtpMidiPeerStatus::DisconnectedLocal:
        return "disconnected local";
    case RtpMidiPeerStatus::Vanished:
        return "vanished";
    case RtpMidiPeerStatus::Dead:
        return "dead";
    case RtpMidiPeerStatus::Removed:
        return "removed";
    case RtpMidiPeerStatus::Invalid:
        break;
    }
    return "invalid state";
}

// The 80-byte block of session-creation options. `size` must hold 80; reserved bytes zero.
struct RtpMidiSessionOptions {
    std::uint64_t size = 80;
    std::uint64_t flags = 0; // rtpMidiAcceptAnyHost
    std::uint8_t reserved[64] = {};
};
static_assert(sizeof(RtpMidiSessionOptions) == 80);

// The log callback's `part` for lines that datagrams from the network cause, one per kind, so a
// host can limit how many of a kind it writes. Every other line's part is "session".
inline constexpr char rtpMidiPartStrangerInvitation[] = "stranger invitation";
inline constexpr char rtpMidiPartSysExDropped[] = "SysEx dropped";
inline constexpr char rtpMidiPartMalformedMidi[] = "malformed MIDI";
inline constexpr char rtpMidiPartMidiQueueFull[] = "MIDI queue full";

// ---- Callbacks ---------------------------------------------------------------------------

// The host's clock: 100-microsecond ticks since an origin fixed at program start.
using RtpMidiClock = std::int64_t (*)();

// One log line: the user pointer given to rtpMidiInitialize, the line's level, its text (NUL
// terminated, also with its length; text from the network already escaped), the part of the
// library that wrote it, the session and peer it concerns (either may be null) and the clock
// when it was written. Written at once, in the middle of a call: it must not call the library.
using RtpMidiLogCallback = void (*)(void* user, int level, const char* text, std::size_t length, const char* part,
                                    RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, std::int64_t now);

// Send one datagram: destination address text (dotted IPv4) and its length, port, flags
// (rtpMidiSend...), bytes, length, the session's context. Returns 1 when sent, 0 when not.
using RtpMidiUdpSend = int (*)(RTP_MIDI_SESSION* session, const char* address, std::size_t addressLength,
                               std::uint16_t port, int flags, const std::uint8_t* bytes, std::size_t length,
                               void* context);

// One whole MIDI message from a peer: the bytes, their length, the clock at arrival, the
// session's context.
using RtpMidiMidiIn = void (*)(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, const std::uint8_t* bytes,
                               std::size_t length, std::int64_t arrival, void* context);

// Something happened to a peer: kind rtpMidiPeerStateChanged with the new state as `value`.
// `context` is the context given to rtpMidiSessionPeerAdd, or the session's context for a
// peer that invited an rtpMidiAcceptAnyHost session.
using RtpMidiPeerUpdate = void (*)(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, int kind, int value, void* context);

// ---- Calls -------------------------------------------------------------------------------

// Counted: every successful call needs one rtpMidiFinalize. The first call fixes the clock,
// log callback, level and user pointer until the count returns to zero; a call with other
// ones, a null clock or an unknown level is refused (0).
int rtpMidiInitialize(RtpMidiClock clock, RtpMidiLogCallback log, int logLevel, void* user) noexcept;
void rtpMidiFinalize() noexcept;

// A session named `name` (cut at 255 bytes). Null when the library is not initialised, for a
// version or delivery other than the constants above, a non-null `reserved`, a null UDP-send
// callback, or options that are not the 80-byte block with known flags and zero reserved bytes.
RTP_MIDI_SESSION* rtpMidiSessionCreate(const char* name, int interfaceVersion, RtpMidiUdpSend udpSend,
                                       RtpMidiMidiIn midiIn, RtpMidiPeerUpdate peerUpdate, void* reserved, int delivery,
                                       const RtpMidiSessionOptions* options, void* context) noexcept;

// Ends the session: every peer still added gets BY and reports DisconnectedLocal.
void rtpMidiSessionFree(RTP_MIDI_SESSION* session) noexcept;

// One complete MIDI message to every active peer; `flags` must be 0. 0 when no peer is active
// or the bytes are not one complete message (a SysEx must run F0 ... F7, at most 64 KiB).
int rtpMidiSessionSendMidiData(RTP_MIDI_SESSION* session, int flags, const std::uint8_t* bytes,
                               std::size_t length) noexcept;

// A datagram that arrived on the session's control (rtpMidiControlPort) or data
// (rtpMidiDataPort) socket from `address`:`port`.
void rtpMidiSessionReceivedUdpPacket(RTP_MIDI_SESSION* session, const char* address, std::size_t addressLength,
                                     std::uint16_t port, int portFlag, const std::uint8_t* bytes,
                                     std::size_t length) noexcept;

// Timed work: invitation repeats, clock synchronisation, liveness, receiver feedback.
void rtpMidiSessionTick(RTP_MIDI_SESSION* session, std::int64_t now) noexcept;

// Invites the remote session at `address` (dotted IPv4) whose control port is `port` (its data
// port is `port` + 1); `flags` must be 0. Null on refusal.
RTP_MIDI_PEER* rtpMidiSessionPeerAdd(RTP_MIDI_SESSION* session, const char* address, std::size_t addressLength,
                                     std::uint16_t port, int flags, void* context) noexcept;

// Sends BY when the peer knows our session, reports Removed and drops the peer.
void rtpMidiSessionPeerRemove(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer) noexcept;

// The peer's state as an RtpMidiPeerStatus number; Invalid for a null handle.
int rtpMidiPeerState(const RTP_MIDI_PEER* peer) noexcept;

// The name the peer gave in its invitation or answer ("" until then, or for a null handle).
const char* rtpMidiPeerName(const RTP_MIDI_PEER* peer) noexcept;

} // namespace Quorvane
