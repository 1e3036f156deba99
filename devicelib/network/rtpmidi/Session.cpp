// A local session: routing, the outbox and its hand-over to the host's callbacks.

#include "network/rtpmidi/Session.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <utility>

#include "foundation/Ipv4Address.h"
#include "network/rtpmidi/MidiList.h"
#include "network/rtpmidi/RtpPacket.h"
#include "network/rtpmidi/SessionPackets.h"
#include "network/rtpmidi/SysExSegmenter.h"

namespace Quorvane::RtpMidi {

namespace {

// A non-zero number: zero stands for "none yet" in tokens and SSRCs.
std::uint32_t nonZero(std::random_device& source) {
    std::uint32_t number = 0;
    while (number == 0) {
        number = static_cast<std::uint32_t>(source());
    }
    return number;
}

} // namespace

Session::Session(SessionSetup setupIn) : setup(std::move(setupIn)), ssrc(nonZero(random)) {
    setup.name = limitName(setup.name.substr(0, setup.name.find('\0')));
}

Session::~Session() = default;

Session::CallScope::CallScope(RTP_MIDI_SESSION& session) : session(session) { ++session.depth; }

Session::CallScope::~CallScope() { Session::leave(session); }

void Session::leave(RTP_MIDI_SESSION& session) {
    if (--session.depth > 0 || session.handingOver) {
        return;
    }
    session.handingOver = true;
    while (!session.outbox.empty()) {
        Notice notice = std::move(session.outbox.front());
        session.outbox.pop_front();
        session.handOver(notice);
    }
    session.handingOver = false;
    session.retired.clear();
    if (session.closing) {
        delete &session;
    }
}

void Session::handOver(Notice& notice) {
    auto* self = static_cast<RTP_MIDI_SESSION*>(this);
    try {
        if (auto* datagram = std::get_if<Datagram>(&notice)) {
            --queuedDatagrams;
            const int flags = datagram->from == Port::Data ? rtpMidiSendFromDataPort : 0;
            const int sent = setup.udpSend(self, datagram->address.data(), datagram->address.size(), datagram->port,
                                           flags, datagram->bytes.data(), datagram->bytes.size(), setup.context);
            if (spareBuffers.size() < SessionLimits::spareBuffers) {
                datagram->bytes.clear();
                spareBuffers.push_back(std::move(datagram->bytes));
            }
            if (sent != 1) {
                note(rtpMidiLogDebug, nullptr, [&] {
                    return "the host could not send to " + datagram->address + ":" + std::to_string(datagram->port);
                });
            }
        } else if (auto* arrival = std::get_if<MidiArrival>(&notice)) {
            --queuedMessages;
            if (setup.midiIn != nullptr) {
                setup.midiIn(self, arrival->peer, arrival->bytes.data(), arrival->bytes.size(), arrival->arrival,
                             setup.context);
            }
        } else if (auto* update = std::get_if<PeerReport>(&notice)) {
            if (setup.peerUpdate != nullptr) {
                setup.peerUpdate(self, update->peer, rtpMidiPeerStateChanged, update->status, update->peer->context());
            }
        }
    } catch (const std::exception& error) {
        noteFailure("a session callback threw", error.what());
    } catch (...) {
        noteFailure("a session callback threw", nullptr);
    }
}

void Session::noteFailure(const char* what, const char* detail) noexcept {
    try {
        log(rtpMidiLogError, nullptr, detail != nullptr ? std::string(what) + ": " + detail : std::string(what),
            "session");
    } catch (...) {
        // Out of memory while logging: nothing more to do.
    }
}

std::uint32_t Session::randomNumber() { return nonZero(random); }

Bytes Session::spareBuffer() {
    if (spareBuffers.empty()) {
        return Bytes();
    }
    Bytes buffer = std::move(spareBuffers.back());
    spareBuffers.pop_back();
    return buffer;
}

void Session::send(const std::string& address, std::uint16_t port, Port from, Bytes bytes) {
    if (queuedDatagrams >= SessionLimits::queuedDatagrams) {
        note(rtpMidiLogError, nullptr,
             [&] { return "outgoing queue full; datagram to " + address + ":" + std::to_string(port) + " dropped"; });
        return;
    }
    ++queuedDatagrams;
    outbox.emplace_back(Datagram{address, port, from, std::move(bytes)});
}

void Session::report(PeerLink& peer, RtpMidiPeerStatus status) {
    outbox.emplace_back(PeerReport{static_cast<RTP_MIDI_PEER*>(&peer), static_cast<int>(status)});
}

void Session::deliver(PeerLink& peer, Bytes message, std::int64_t arrival) {
    if (queuedMessages >= SessionLimits::queuedMessages) {
        note(
            rtpMidiLogError, &peer,
            [&] { return "incoming MIDI queue full; message from " + peer.describe() + " dropped"; },
            rtpMidiPartMidiQueueFull);
        return;
    }
    ++queuedMessages;
    outbox.emplace_back(MidiArrival{static_cast<RTP_MIDI_PEER*>(&peer), std::move(message), arrival});
}

void Session::log(int level, PeerLink* peer, const std::string& text, const char* part) {
    setup.hooks.write(level, part, static_cast<RTP_MIDI_SESSION*>(this), static_cast<RTP_MIDI_PEER*>(peer), text);
}

RTP_MIDI_PEER* Session::addPeer(Ipv4Address address, std::uint16_t controlPort, void* context) {
    if (closing) {
        return nullptr;
    }
    if (findPeer(address, controlPort, Port::Control) != nullptr) {
        note(rtpMidiLogError, nullptr,
             [&] { return address.endpointText(controlPort) + " is already a peer of this session"; });
        return nullptr;
    }
    if (peers.size() >= SessionLimits::peers) {
        note(rtpMidiLogError, nullptr, [&] { return "no room for another peer"; });
        return nullptr;
    }
    peers.push_back(
        std::make_unique<RTP_MIDI_PEER>(static_cast<PeerHost&>(*this), address, controlPort, true, context));
    RTP_MIDI_PEER* peer = peers.back().get();
    note(rtpMidiLogInfo, peer, [&] { return "inviting " + peer->describe(); });
    peer->invite();
    return peer;
}

void Session::removePeer(RTP_MIDI_PEER* peer) {
    const auto found = std::find_if(peers.begin(), peers.end(), [peer](const auto& p) { return p.get() == peer; });
    if (found == peers.end()) {
        note(rtpMidiLogError, nullptr, [&] { return "asked to remove a peer this session does not have"; });
        return;
    }
    peer->leave(RtpMidiPeerStatus::Removed);
    retired.push_back(std::move(*found));
    peers.erase(found);
}

void Session::close() {
    if (closing) {
        return;
    }
    closing = true;
    for (auto& peer : peers) {
        peer->leave(RtpMidiPeerStatus::DisconnectedLocal);
        retired.push_back(std::move(peer));
    }
    peers.clear();
}

void Session::tick(std::int64_t now) {
    if (closing) {
        return;
    }
    for (auto& peer : peers) {
        peer->tick(now);
    }
    summariseDrops(now);
}

bool Session::sendMidi(ByteView message) {
    if (closing) {
        return false;
    }
    if (!isOneCompleteMessage(message) || message.size() > SessionLimits::sentMessageBytes) {
        note(rtpMidiLogWarning, nullptr, [&] {
            return "refused to send " + std::to_string(message.size()) +
                   " bytes that are not one complete MIDI message of at most 64 KiB";
        });
        return false;
    }
    const auto active = static_cast<std::size_t>(
        std::count_if(peers.begin(), peers.end(), [](const auto& peer) { return peer->isActive(); }));
    if (active == 0) {
        return false;
    }
    const std::size_t needed = packetsFor(message, maxSentListBytes) * active;
    if (queuedDatagrams + needed > SessionLimits::queuedDatagrams) {
        note(rtpMidiLogError, nullptr, [&] {
            return "outgoing queue full; MIDI message of " + std::to_string(message.size()) + " bytes refused";
        });
        return false;
    }
    for (auto& peer : peers) {
        peer->sendMidi(message);
    }
    return true;
}

RTP_MIDI_PEER* Session::findPeer(Ipv4Address address, std::uint16_t port, Port on) const {
    for (const auto& peer : peers) {
        if (peer->address() == address && (on == Port::Control ? peer->controlPort() : peer->dataPort()) == port) {
            return peer.get();
        }
    }
    return nullptr;
}

bool Session::isOtherPortOfAnUpPeer(Ipv4Address address, std::uint16_t port, Port on) const {
    const RTP_MIDI_PEER* peer = findPeer(address, port, on == Port::Control ? Port::Data : Port::Control);
    return peer != nullptr && peer->phase() == PeerLink::Phase::Up;
}

void Session::receive(std::string_view addressText, std::uint16_t port, int portFlag, ByteView bytes) {
    if (closing) {
        return;
    }
    if (portFlag != rtpMidiControlPort && portFlag != rtpMidiDataPort) {
        note(rtpMidiLogError, nullptr,
             [&] { return "datagram with unknown port flag " + std::to_string(portFlag) + " ignored"; });
        return;
    }
    std::optional<Ipv4Address> address;
    if (!lastSenderText.empty() && addressText == lastSenderText) {
        address = lastSender;
    } else if ((address = Ipv4Address::parse(addressText))) {
        lastSenderText = addressText;
        lastSender = *address;
    }
    if (!address) {
        dropped("not from an IPv4 address", [&] { return printable(addressText) + ":" + std::to_string(port); });
        return;
    }
    const Port on = portFlag == rtpMidiDataPort ? Port::Data : Port::Control;
    if (isSessionPacket(bytes)) {
        receiveSessionPacket(*address, port, on, bytes);
        return;
    }
    RTP_MIDI_PEER* peer = findPeer(*address, port, on);
    if (on != Port::Data) {
        dropped("not a session packet on the control port", *address, port);
        return;
    }
    if (peer == nullptr) {
        dropped("not from a peer", *address, port);
        return;
    }
    const auto packet = decodeRtpMidi(bytes);
    if (!packet) {
        dropped("not an RTP-MIDI packet", *address, port);
        return;
    }
    if (!peer->handleData(*packet)) {
        dropped("not for this session (SSRC) or the session is not up", *address, port);
    }
}

void Session::receiveSessionPacket(Ipv4Address address, std::uint16_t port, Port on, ByteView bytes) {
    RTP_MIDI_PEER* peer = findPeer(address, port, on);
    const auto command = static_cast<SessionCommand>(*sessionCommandOf(bytes));
    switch (command) {
    case SessionCommand::Invitation:
    case SessionCommand::Accepted:
    case SessionCommand::Rejected:
    case SessionCommand::End: {
        const auto packet = decodeInvitation(bytes);
        if (!packet) {
            dropped("malformed session packet", address, port);
            return;
        }
        if (peer == nullptr && command == SessionCommand::Invitation) {
            if (isOtherPortOfAnUpPeer(address, port, on)) {
                // A standard peer never crosses its ports; a NO from us would end its session.
                dropped("invitation from the other port of a peer whose session is up; no answer sent", address,
                        port);
                return;
            }
            if (setup.acceptAnyHost && on == Port::Control && port != 0xFFFF && peers.size() < SessionLimits::peers) {
                peers.push_back(std::make_unique<RTP_MIDI_PEER>(static_cast<PeerHost&>(*this), address, port, false,
                                                                setup.context));
                peer = peers.back().get();
                peer->answerInvitations();
            } else {
                answerStranger(address, port, on, *packet);
                return;
            }
        }
        if (peer == nullptr) {
            dropped("session packet not from a peer", address, port);
            return;
        }
        switch (peer->handleInvitation(*packet, on)) {
        case PeerLink::SessionPacketOutcome::taken:
            break;
        case PeerLink::SessionPacketOutcome::ignored:
            dropped("session packet with a foreign token or SSRC, or out of turn; no answer sent", address, port);
            break;
        case PeerLink::SessionPacketOutcome::refused:
            dropped("invitation on the data port before one on the control port; answered NO", address, port);
            break;
        }
        return;
    }
    case SessionCommand::ClockSync: {
        const auto packet = decodeClockSync(bytes);
        if (!packet || peer == nullptr || !peer->handleClockSync(*packet, on)) {
            dropped("clock synchronisation not from a peer's session", address, port);
        }
        return;
    }
    case SessionCommand::Feedback: {
        const auto packet = decodeFeedback(bytes);
        if (!packet || peer == nullptr || on != Port::Control || !peer->handleFeedback(*packet)) {
            dropped("receiver feedback not from a peer's session", address, port);
        }
        return;
    }
    }
    dropped("unknown session command", address, port);
}

void Session::answerStranger(Ipv4Address address, std::uint16_t port, Port on, const Invitation& invitation) {
    note(
        rtpMidiLogInfo, nullptr,
        [&] {
            return "invitation from " + address.endpointText(port) + " (\"" + printable(invitation.name) +
                   "\") refused: not a peer of this session";
        },
        rtpMidiPartStrangerInvitation);
    Invitation answer;
    answer.command = SessionCommand::Rejected;
    answer.token = invitation.token;
    answer.ssrc = ssrc;
    send(address.text(), port, on, encodeInvitation(answer));
}

void Session::dropped(const char* why, Ipv4Address address, std::uint16_t port) {
    dropped(why, [&] { return address.endpointText(port); });
}

void Session::dropped(const char* why, const std::function<std::string()>& sender) {
    const std::int64_t time = now();
    if (dropsUnreported == 0 && (!dropReported || time - lastDropReportAt >= SessionLimits::dropSummaryInterval)) {
        note(rtpMidiLogWarning, nullptr, [&] { return "datagram from " + sender() + " dropped: " + why; });
        dropReported = true;
        lastDropReportAt = time;
        return;
    }
    ++dropsUnreported;
}

void Session::summariseDrops(std::int64_t time) {
    if (dropsUnreported > 0 && time - lastDropReportAt >= SessionLimits::dropSummaryInterval) {
        note(rtpMidiLogWarning, nullptr,
             [&] { return std::to_string(dropsUnreported) + " more datagrams dropped in the last 10 s"; });
        dropsUnreported = 0;
        lastDropReportAt = time;
    }
}

} // namespace Quorvane::RtpMidi
