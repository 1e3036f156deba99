#pragma once

// One remote session linked to a local one: the invitation handshake in both roles, clock
// synchronisation, liveness, receiver feedback, and the RTP-MIDI stream each way. The session
// has already checked that a packet came from this peer's address and the right one of its two
// ports; the peer checks tokens, SSRCs and its phase, and tells its session what to send,
// deliver and report. Steps run when their packet arrives; the tick only drives timers.
//
// Phase and reported state (RtpMidiPeerStatus) as events move them:
//
//   phase                  event                                   does                        next
//   ---------------------  --------------------------------------  --------------------------  ----------------------
//   (added)                rtpMidiSessionPeerAdd                   IN on control; Establishing InvitingControl
//   InvitingControl        OK on control, our token                IN on data                  InvitingData
//   InvitingControl/Data   1 s without an answer, < 12 IN sent     IN again                    same
//   InvitingControl/Data   1 s after the 12th IN                   NotReached                  Ended
//   InvitingControl/Data   NO, our token                           Rejected                    Ended
//   InvitingData           OK on data, our token and its SSRC      Active; CK count 0          Up
//   any but Up, Ended*     IN on control, new token                OK on control               AwaitingDataInvitation
//   AwaitingDataInvitation IN on data, that token and SSRC         OK on data; Active; CK 0    Up
//   AwaitingDataInvitation 12 s without it                         NotReached                  Ended
//   Up                     IN on control, new token                OK on control; renewal kept Up (old session)
//   Up                     IN on data, neither the session's nor   nothing (no NO: forged)     Up
//                          the renewal's token and SSRC
//   Up, renewal kept       IN on data, the renewal's token, SSRC   OK on data; renewal takes   Up (new session)
//                                                                  over; Active; CK 0
//   Up, renewal kept       12 s without it, or BY with its token   renewal discarded           Up (old session)
//   Up                     CK count 0 / count 1                    CK count 1 / count 2        Up
//   Up                     sync due (burst of 6 at 1 s, then 10 s) CK count 0                  Up
//   Up                     30 s without a packet from the peer     Vanished                    Up
//   Up, Vanished           any packet from the peer                Active                      Up
//   Up                     60 s without a packet from the peer     Dead                        Ended
//   Up                     RTP-MIDI data                           MIDI in; RS now and then    Up
//   any                    BY, the session's token and SSRC        DisconnectedRemote          Ended
//   any                    rtpMidiSessionPeerRemove                BY if the peer knows us;    Ended
//                                                                  Removed
//   any                    rtpMidiSessionFree                      BY if the peer knows us;    Ended
//                                                                  DisconnectedLocal
//   (* Ended by the peer's BY, the timers or a NO still takes a new invitation: the peer restarted.)

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Ipv4Address.h"
#include "network/rtpmidi/BigEndian.h"
#include "network/rtpmidi/RtpMidi.h"
#include "network/rtpmidi/RtpPacket.h"
#include "network/rtpmidi/SessionPackets.h"
#include "network/rtpmidi/SysExJoiner.h"

namespace Quorvane::RtpMidi {

enum class Port { Control, Data };

class PeerLink;

// What a peer needs from its session.
class PeerHost {
public:
    virtual std::int64_t now() const = 0;
    virtual std::uint32_t localSsrc() const = 0;
    virtual const std::string& localName() const = 0;
    virtual std::uint32_t randomNumber() = 0;
    // An empty buffer for a datagram, recycled from datagrams already handed over.
    virtual Bytes spareBuffer() = 0;
    // Queue a datagram for the UDP-send callback; `address` in dotted text.
    virtual void send(const std::string& address, std::uint16_t port, Port from, Bytes bytes) = 0;
    virtual void report(PeerLink& peer, RtpMidiPeerStatus status) = 0;
    virtual void deliver(PeerLink& peer, Bytes message, std::int64_t arrival) = 0;
    virtual bool logs(int level) const = 0;
    // `part`: "session", or one of the rtpMidiPart... kinds for lines the network causes.
    virtual void log(int level, PeerLink* peer, const std::string& text, const char* part) = 0;

protected:
    ~PeerHost() = default;
};

// Timings in clock ticks (100 us).
struct PeerTimings {
    static constexpr std::int64_t second = 10000;
    static constexpr std::int64_t invitationInterval = second;
    static constexpr int invitations = 12;
    static constexpr int syncBurst = 6;
    static constexpr std::int64_t syncBurstInterval = second;
    static constexpr std::int64_t syncInterval = 10 * second;
    static constexpr std::int64_t vanishedAfter = 30 * second;
    static constexpr std::int64_t deadAfter = 60 * second;
    static constexpr std::int64_t feedbackInterval = second;
};

class PeerLink {
public:
    enum class Phase { InvitingControl, InvitingData, AwaitingDataInvitation, Up, Ended };

    // `added`: the host added this peer and we invite it; otherwise it invited us.
    PeerLink(PeerHost& host, Ipv4Address address, std::uint16_t controlPort, bool added, void* context);
    virtual ~PeerLink() = default;
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    Ipv4Address address() const { return address_; }
    std::uint16_t controlPort() const { return controlPort_; }
    std::uint16_t dataPort() const { return static_cast<std::uint16_t>(controlPort_ + 1); }
    bool added() const { return added_; }
    void* context() const { return context_; }
    RtpMidiPeerStatus status() const { return status_; }
    Phase phase() const { return phase_; }
    const std::string& name() const { return name_; }
    // Session up and the peer heard from lately: MIDI goes to it.
    bool isActive() const { return phase_ == Phase::Up && status_ == RtpMidiPeerStatus::Active; }
    std::string describe() const;

    // Starts inviting (added peers).
    void invite();
    // Starts as the answering side (a peer that invited an rtpMidiAcceptAnyHost session).
    void answerInvitations();

    // What became of an invitation, OK, NO or BY from this peer.
    enum class SessionPacketOutcome {
        taken,
        ignored, // not for this link (token, SSRC, phase): nothing changed, nothing sent
        refused, // an invitation on the data port that follows none on the control port: NO sent
    };
    SessionPacketOutcome handleInvitation(const Invitation& packet, Port port);
    // A packet from this peer; false when it is not for this link (token, SSRC, phase) and
    // changed nothing.
    bool handleClockSync(const ClockSync& packet, Port port);
    bool handleFeedback(const Feedback& packet);
    bool handleData(const RtpMidiPacket& packet);

    void tick(std::int64_t now);

    // Puts one complete MIDI message on the way to an Active peer.
    void sendMidi(ByteView message);

    // Ends the link from our side: Removed or DisconnectedLocal.
    void leave(RtpMidiPeerStatus reason);

private:
    class ListDelivery;

    // A log line whose text is only built when its level is written.
    template <typename Text>
    void note(int level, Text&& text, const char* part = "session") {
        if (host.logs(level)) {
            host.log(level, this, text(), part);
        }
    }

    SessionPacketOutcome answerInvitation(const Invitation& packet, Port port);
    bool takeAcceptance(const Invitation& packet, Port port);
    bool takeRejection(const Invitation& packet);
    bool takeEnd(const Invitation& packet);
    void takeRenewal(const Invitation& packet, std::int64_t now);
    void completeRenewal();

    void sendInvitation(Port port);
    void sendSessionPacket(SessionCommand command, std::uint32_t token, Port port);
    void sendToPeer(Port port, Bytes bytes);
    void becomeActive();
    void startClockSync(std::int64_t now);
    void heard(std::int64_t now);
    void sendFeedbackIfDue(std::int64_t now);
    void end(RtpMidiPeerStatus status);
    void setStatus(RtpMidiPeerStatus status);
    void resetReceiving();
    bool remoteKnowsUs() const;

    PeerHost& host;
    const Ipv4Address address_;
    const std::string addressText; // formatted once: every datagram to the peer carries it
    const std::uint16_t controlPort_;
    const bool added_;
    void* const context_;

    std::string name_;
    RtpMidiPeerStatus status_ = RtpMidiPeerStatus::Unknown;
    Phase phase_ = Phase::Ended;
    // The initiator token of the session in effect: ours when we invited, the peer's when it did.
    std::uint32_t token = 0;
    std::uint32_t remoteSsrc = 0;
    bool remoteSsrcKnown = false;

    // A new invitation from the peer while the session is up, not yet made on the data port.
    struct Renewal {
        std::uint32_t token;
        std::uint32_t ssrc;
        std::string name;
        std::int64_t startedAt;
    };
    std::optional<Renewal> renewal;

    // Invitation timers.
    std::int64_t phaseStartedAt = 0;
    std::int64_t lastInvitationAt = 0;
    int invitationsSent = 0;

    // Liveness and clock synchronisation.
    std::int64_t lastHeard = 0;
    std::int64_t nextSyncAt = 0;
    int syncsStarted = 0;

    // Receiving.
    bool sequenceKnown = false;
    std::uint16_t expectedSequence = 0;
    SysExJoiner joiner;
    bool feedbackDue = false;
    bool feedbackSent = false;
    std::uint16_t lastReceivedSequence = 0;
    std::int64_t lastFeedbackAt = 0;

    // Sending.
    std::uint16_t nextSequence = 0;
};

} // namespace Quorvane::RtpMidi

// The handle the host holds for a peer.
struct Quorvane::RTP_MIDI_PEER final : Quorvane::RtpMidi::PeerLink {
    using PeerLink::PeerLink;
};
