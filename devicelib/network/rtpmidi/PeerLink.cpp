// The per-peer state machine of the header's table, and the peer's RTP-MIDI streams.

#include "network/rtpmidi/PeerLink.h"

#include <utility>

#include "foundation/Ipv4Address.h"
#include "network/rtpmidi/LibraryHooks.h"
#include "network/rtpmidi/MidiList.h"
#include "network/rtpmidi/SysExSegmenter.h"

namespace Quorvane::RtpMidi {

namespace {

const char* dropText(SysExDrop drop) {
    switch (drop) {
    case SysExDrop::Cancelled:
        return "cancelled by the sender";
    case SysExDrop::Broken:
        return "broken off";
    case SysExDrop::Gap:
        return "a packet of it was lost";
    case SysExDrop::TooLong:
        return "longer than 64 KiB";
    case SysExDrop::NoStart:
        return "its first segment was lost";
    }
    return "dropped";
}

} // namespace

// Hands what a packet's MIDI list carries to the session, joining SysEx on the way.
class PeerLink::ListDelivery final : public MidiListHandler {
public:
    ListDelivery(PeerLink& peer, std::int64_t arrival) : peer(peer), arrival(arrival) {}

    void message(ByteView bytes) override { peer.host.deliver(peer, Bytes(bytes.begin(), bytes.end()), arrival); }

    void segmentStart(std::uint8_t lead) override {
        if (const auto dropped = peer.joiner.start(lead)) {
            noteDrop(*dropped);
        }
    }

    void segmentData(ByteView data) override { peer.joiner.data(data); }

    void segmentEnd(SegmentEnd how) override {
        auto outcome = peer.joiner.end(how);
        if (outcome.drop) {
            noteDrop(*outcome.drop);
        }
        if (outcome.message) {
            peer.host.deliver(peer, std::move(*outcome.message), arrival);
        }
    }

private:
    void noteDrop(SysExDrop drop) {
        // A cancel is the sender's own decision, not a fault.
        const int level = drop == SysExDrop::Cancelled ? rtpMidiLogDebug : rtpMidiLogWarning;
        peer.note(
            level, [&] { return "SysEx from " + peer.describe() + " dropped: " + dropText(drop); },
            rtpMidiPartSysExDropped);
    }

    PeerLink& peer;
    const std::int64_t arrival;
};

PeerLink::PeerLink(PeerHost& host, Ipv4Address address, std::uint16_t controlPort, bool added, void* context)
    : host(host), address_(address), addressText(address.text()), controlPort_(controlPort), added_(added),
      context_(context), nextSequence(static_cast<std::uint16_t>(host.randomNumber())) {}

std::string PeerLink::describe() const {
    std::string text = address_.endpointText(controlPort_);
    if (!name_.empty()) {
        text += " (\"" + printable(name_) + "\")";
    }
    return text;
}

void PeerLink::invite() {
    token = host.randomNumber();
    phase_ = Phase::InvitingControl;
    phaseStartedAt = host.now();
    invitationsSent = 0;
    setStatus(RtpMidiPeerStatus::Establishing);
    sendInvitation(Port::Control);
}

void PeerLink::answerInvitations() { setStatus(RtpMidiPeerStatus::Establishing); }

PeerLink::SessionPacketOutcome PeerLink::handleInvitation(const Invitation& packet, Port port) {
    auto outcome = [](bool taken) { return taken ? SessionPacketOutcome::taken : SessionPacketOutcome::ignored; };
    switch (packet.command) {
    case SessionCommand::Invitation:
        return answerInvitation(packet, port);
    case SessionCommand::Accepted:
        return outcome(takeAcceptance(packet, port));
    case SessionCommand::Rejected:
        return outcome(takeRejection(packet));
    case SessionCommand::End:
        return outcome(takeEnd(packet));
    default:
        return SessionPacketOutcome::ignored;
    }
}

PeerLink::SessionPacketOutcome PeerLink::answerInvitation(const Invitation& packet, Port port) {
    const std::int64_t now = host.now();
    const bool sameSession = remoteSsrcKnown && packet.token == token && packet.ssrc == remoteSsrc &&
                             (phase_ == Phase::AwaitingDataInvitation || phase_ == Phase::Up);
    if (port == Port::Control) {
        if (phase_ == Phase::Up && !sameSession) {
            takeRenewal(packet, now);
            return SessionPacketOutcome::taken;
        }
        if (!sameSession) {
            // A new invitation: the peer started its side of the session (again).
            token = packet.token;
            remoteSsrc = packet.ssrc;
            remoteSsrcKnown = true;
            if (!packet.name.empty()) {
                name_ = packet.name;
            }
            resetReceiving();
            phase_ = Phase::AwaitingDataInvitation;
            phaseStartedAt = now;
            note(rtpMidiLogInfo, [&] { return "invitation from " + describe() + " accepted"; });
        }
        sendSessionPacket(SessionCommand::Accepted, token, Port::Control);
        heard(now);
        return SessionPacketOutcome::taken;
    }
    if (phase_ == Phase::Up && renewal && packet.token == renewal->token && packet.ssrc == renewal->ssrc) {
        completeRenewal();
        return SessionPacketOutcome::taken;
    }
    if (!sameSession) {
        if (phase_ == Phase::Up) {
            // A standard peer invites on the data port only after its invitation on the control
            // port was accepted, so this one is forged or stale. It goes unanswered: a NO under
            // our SSRC would end the working session at a peer that matches packets by SSRC.
            return SessionPacketOutcome::ignored;
        }
        // The data port's invitation belongs to an invitation on the control port first.
        sendSessionPacket(SessionCommand::Rejected, packet.token, Port::Data);
        return SessionPacketOutcome::refused;
    }
    sendSessionPacket(SessionCommand::Accepted, token, Port::Data);
    heard(now);
    if (phase_ == Phase::AwaitingDataInvitation) {
        becomeActive();
    }
    return SessionPacketOutcome::taken;
}

void PeerLink::takeRenewal(const Invitation& packet, std::int64_t now) {
    // Anyone can send a packet from the peer's address: the session in effect stays up, and
    // keeps answering clock sync, until the new one has been invited on the data port too.
    if (!renewal || renewal->token != packet.token || renewal->ssrc != packet.ssrc) {
        renewal = Renewal{packet.token, packet.ssrc, packet.name, now};
        note(rtpMidiLogInfo, [&] { return "new invitation from " + describe() + " accepted; the session stays up until it completes"; });
    }
    sendSessionPacket(SessionCommand::Accepted, packet.token, Port::Control);
}

void PeerLink::completeRenewal() {
    token = renewal->token;
    remoteSsrc = renewal->ssrc;
    if (!renewal->name.empty()) {
        name_ = renewal->name;
    }
    renewal.reset();
    resetReceiving();
    sendSessionPacket(SessionCommand::Accepted, token, Port::Data);
    becomeActive();
}

bool PeerLink::takeAcceptance(const Invitation& packet, Port port) {
    if (packet.token != token) {
        return false;
    }
    if (port == Port::Control && phase_ == Phase::InvitingControl) {
        remoteSsrc = packet.ssrc;
        remoteSsrcKnown = true;
        name_ = packet.name;
        heard(host.now());
        phase_ = Phase::InvitingData;
        phaseStartedAt = host.now();
        invitationsSent = 0;
        sendInvitation(Port::Data);
        return true;
    }
    if (!remoteSsrcKnown || packet.ssrc != remoteSsrc) {
        return false;
    }
    if (port == Port::Data && phase_ == Phase::InvitingData) {
        if (!packet.name.empty()) {
            name_ = packet.name;
        }
        heard(host.now());
        becomeActive();
        return true;
    }
    // A repeated answer to an invitation already taken changes nothing.
    return phase_ == Phase::InvitingData || phase_ == Phase::Up;
}

bool PeerLink::takeRejection(const Invitation& packet) {
    if (packet.token != token || (phase_ != Phase::InvitingControl && phase_ != Phase::InvitingData) ||
        (remoteSsrcKnown && packet.ssrc != remoteSsrc)) {
        return false;
    }
    note(rtpMidiLogInfo, [&] { return "invitation to " + describe() + " rejected"; });
    end(RtpMidiPeerStatus::Rejected);
    return true;
}

bool PeerLink::takeEnd(const Invitation& packet) {
    if (renewal && packet.token == renewal->token && packet.ssrc == renewal->ssrc) {
        // The peer gave up the new session before it completed: the one in effect stays.
        renewal.reset();
        return true;
    }
    if (packet.token != token || (remoteSsrcKnown && packet.ssrc != remoteSsrc)) {
        return false;
    }
    if (phase_ == Phase::Ended) {
        return true;
    }
    note(rtpMidiLogInfo, [&] { return describe() + " ended the session"; });
    end(RtpMidiPeerStatus::DisconnectedRemote);
    return true;
}

bool PeerLink::handleClockSync(const ClockSync& packet, Port port) {
    if (phase_ != Phase::Up || packet.ssrc != remoteSsrc || packet.count > 2) {
        return false;
    }
    const std::int64_t now = host.now();
    heard(now);
    if (packet.count == 2) {
        return true;
    }
    ClockSync answer = packet;
    answer.ssrc = host.localSsrc();
    answer.count = static_cast<std::uint8_t>(packet.count + 1);
    answer.timestamps[packet.count + 1u] = static_cast<std::uint64_t>(now);
    if (packet.count == 0) {
        answer.timestamps[2] = 0;
    }
    sendToPeer(port, encodeClockSync(answer));
    return true;
}

bool PeerLink::handleFeedback(const Feedback& packet) {
    if (phase_ != Phase::Up || packet.ssrc != remoteSsrc) {
        return false;
    }
    // We keep no journal, so there is nothing to trim; the packet only shows the peer is there.
    heard(host.now());
    return true;
}

bool PeerLink::handleData(const RtpMidiPacket& packet) {
    if (phase_ != Phase::Up || packet.ssrc != remoteSsrc) {
        return false;
    }
    const std::int64_t now = host.now();
    if (sequenceKnown) {
        const auto ahead = static_cast<std::int16_t>(packet.sequence - expectedSequence);
        if (ahead < 0) {
            note(rtpMidiLogDebug, [&] { return "late or repeated packet from " + describe() + " skipped"; });
            heard(now);
            return true;
        }
        if (ahead > 0 && joiner.gap()) {
            note(
                rtpMidiLogWarning,
                [&] { return "SysEx from " + describe() + " dropped: " + std::to_string(ahead) + " packet(s) lost"; },
                rtpMidiPartSysExDropped);
        }
    }
    sequenceKnown = true;
    expectedSequence = static_cast<std::uint16_t>(packet.sequence + 1);
    heard(now);

    ListDelivery delivery(*this, now);
    if (!readMidiList(packet.list, packet.firstHasDeltaTime, delivery)) {
        note(
            rtpMidiLogWarning, [&] { return "malformed MIDI list from " + describe() + "; rest of the packet skipped"; },
            rtpMidiPartMalformedMidi);
    }
    lastReceivedSequence = packet.sequence;
    feedbackDue = true;
    sendFeedbackIfDue(now);
    return true;
}

void PeerLink::tick(std::int64_t now) {
    switch (phase_) {
    case Phase::InvitingControl:
    case Phase::InvitingData:
        if (now - lastInvitationAt >= PeerTimings::invitationInterval) {
            if (invitationsSent >= PeerTimings::invitations) {
                note(rtpMidiLogInfo, [&] { return describe() + " did not answer the invitation"; });
                end(RtpMidiPeerStatus::NotReached);
            } else {
                sendInvitation(phase_ == Phase::InvitingControl ? Port::Control : Port::Data);
            }
        }
        break;
    case Phase::AwaitingDataInvitation:
        if (now - phaseStartedAt >= PeerTimings::invitationInterval * PeerTimings::invitations) {
            note(rtpMidiLogInfo, [&] { return describe() + " did not invite on its data port"; });
            end(RtpMidiPeerStatus::NotReached);
        }
        break;
    case Phase::Up: {
        if (renewal && now - renewal->startedAt >= PeerTimings::invitationInterval * PeerTimings::invitations) {
            note(rtpMidiLogInfo, [&] { return describe() + " did not complete its new invitation; the session stays as it was"; });
            renewal.reset();
        }
        const std::int64_t quiet = now - lastHeard;
        if (quiet >= PeerTimings::deadAfter) {
            note(rtpMidiLogWarning, [&] { return describe() + " is dead: nothing heard for 60 s"; });
            end(RtpMidiPeerStatus::Dead);
            return;
        }
        if (quiet >= PeerTimings::vanishedAfter && status_ == RtpMidiPeerStatus::Active) {
            note(rtpMidiLogWarning, [&] { return describe() + " vanished: nothing heard for 30 s"; });
            setStatus(RtpMidiPeerStatus::Vanished);
        }
        if (now >= nextSyncAt) {
            startClockSync(now);
        }
        sendFeedbackIfDue(now);
        break;
    }
    case Phase::Ended:
        break;
    }
}

void PeerLink::sendMidi(ByteView message) {
    if (!isActive()) {
        return;
    }
    const auto timestamp = static_cast<std::uint32_t>(host.now());
    const std::uint32_t ssrc = host.localSsrc();
    const std::size_t packets = packetsFor(message, maxSentListBytes);
    for (std::size_t i = 0; i < packets; ++i) {
        const ListPiece piece = listFor(message, i, maxSentListBytes);
        Bytes datagram = host.spareBuffer();
        datagram.reserve(14 + piece.size());
        appendRtpMidiHeader(datagram, nextSequence++, timestamp, ssrc, piece.size());
        if (!piece.whole) {
            datagram.push_back(piece.lead);
        }
        datagram.insert(datagram.end(), piece.data.begin(), piece.data.end());
        if (!piece.whole) {
            datagram.push_back(piece.tail);
        }
        sendToPeer(Port::Data, std::move(datagram));
    }
}

void PeerLink::leave(RtpMidiPeerStatus reason) {
    if (remoteKnowsUs()) {
        sendSessionPacket(SessionCommand::End, token, Port::Control);
    }
    end(reason);
}

bool PeerLink::remoteKnowsUs() const {
    return phase_ == Phase::InvitingData || phase_ == Phase::AwaitingDataInvitation || phase_ == Phase::Up;
}

void PeerLink::sendInvitation(Port port) {
    lastInvitationAt = host.now();
    ++invitationsSent;
    sendSessionPacket(SessionCommand::Invitation, token, port);
}

void PeerLink::sendSessionPacket(SessionCommand command, std::uint32_t packetToken, Port port) {
    Invitation packet;
    packet.command = command;
    packet.token = packetToken;
    packet.ssrc = host.localSsrc();
    packet.name = host.localName();
    sendToPeer(port, encodeInvitation(packet));
}

void PeerLink::sendToPeer(Port port, Bytes bytes) {
    host.send(addressText, port == Port::Control ? controlPort_ : dataPort(), port, std::move(bytes));
}

void PeerLink::becomeActive() {
    const std::int64_t now = host.now();
    phase_ = Phase::Up;
    lastHeard = now;
    syncsStarted = 0;
    note(rtpMidiLogInfo, [&] { return "session with " + describe() + " is up"; });
    setStatus(RtpMidiPeerStatus::Active);
    startClockSync(now);
}

void PeerLink::startClockSync(std::int64_t now) {
    ClockSync packet;
    packet.ssrc = host.localSsrc();
    packet.count = 0;
    packet.timestamps = {static_cast<std::uint64_t>(now), 0, 0};
    sendToPeer(Port::Data, encodeClockSync(packet));
    ++syncsStarted;
    nextSyncAt =
        now + (syncsStarted < PeerTimings::syncBurst ? PeerTimings::syncBurstInterval : PeerTimings::syncInterval);
}

void PeerLink::heard(std::int64_t now) {
    lastHeard = now;
    if (phase_ == Phase::Up && status_ == RtpMidiPeerStatus::Vanished) {
        note(rtpMidiLogInfo, [&] { return describe() + " is back"; });
        setStatus(RtpMidiPeerStatus::Active);
    }
}

void PeerLink::sendFeedbackIfDue(std::int64_t now) {
    if (!feedbackDue || (feedbackSent && now - lastFeedbackAt < PeerTimings::feedbackInterval)) {
        return;
    }
    feedbackDue = false;
    feedbackSent = true;
    lastFeedbackAt = now;
    sendToPeer(Port::Control, encodeFeedback(Feedback{host.localSsrc(), lastReceivedSequence}));
}

void PeerLink::end(RtpMidiPeerStatus status) {
    phase_ = Phase::Ended;
    renewal.reset();
    resetReceiving();
    setStatus(status);
}

void PeerLink::setStatus(RtpMidiPeerStatus status) {
    status_ = status;
    note(rtpMidiLogDebug, [&] { return describe() + " is " + rtpMidiPeerStatusText(status); });
    host.report(*this, status);
}

void PeerLink::resetReceiving() {
    sequenceKnown = false;
    joiner.reset();
    feedbackDue = false;
    feedbackSent = false;
}

} // namespace Quorvane::RtpMidi
