// The program's side over real UDP sockets on 127.0.0.1, driven by a small host in the test,
// against a unit's side run by the library (the handshake, 16 KiB SysEx each way and the end of
// the session) and against a peer played by hand (forged invitations while the session is up).

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/HexBytes.h"
#include "support/LoopbackRtpHost.h"
#include "support/RecordedLog.h"
#include "support/RecordedRtpPeer.h"

namespace Quorvane::Testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

RtpBytes sysEx(std::size_t total, std::uint8_t seed) {
    RtpBytes message(total);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < total; ++i) {
        message[i] = static_cast<std::uint8_t>((i * 13 + seed) & 0x7F);
    }
    message.back() = 0xF7;
    return message;
}

class LoopbackSession : public ::testing::Test {
protected:
    RecordedLog log;
    RtpMidiLibraryUse library{&steadyRtpTicks, rtpMidiLogInfo};
    LoopbackRtpHost program{"Velmora"};
    LoopbackRtpHost unit{"Unit", true};

    // Drives both hosts until `done` or a deadline far beyond what loopback needs.
    bool driveUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            program.pump(5ms);
            unit.pump(5ms);
            program.tick();
            unit.tick();
        }
        return done();
    }

    int unitState() {
        const auto* peer = unit.host().lastReportedPeer();
        return peer != nullptr ? rtpMidiPeerState(peer) : 0;
    }
};

TEST_F(LoopbackSession, PairComesUpCarriesSysExAndEnds) {
    RTP_MIDI_PEER* peer = program.addPeer(unit.controlPort());
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(driveUntil([&] { return rtpMidiPeerState(peer) == 3 && unitState() == 3; }));
    EXPECT_STREQ(rtpMidiPeerName(peer), "Unit");

    const RtpBytes toUnit = sysEx(16 * 1024, 1);
    const RtpBytes toProgram = sysEx(16 * 1024, 2);
    EXPECT_EQ(program.send(toUnit), 1);
    EXPECT_EQ(unit.send(toProgram), 1);
    ASSERT_TRUE(driveUntil([&] { return !unit.host().midiIn().empty() && !program.host().midiIn().empty(); }));
    EXPECT_THAT(unit.host().midiIn(), ElementsAre(toUnit));
    EXPECT_THAT(program.host().midiIn(), ElementsAre(toProgram));

    program.removePeer(peer);
    ASSERT_TRUE(driveUntil([&] { return unitState() == 6; }));
    EXPECT_THAT(program.host().statesOf(peer), ElementsAre(1, 3, 10));
    EXPECT_EQ(program.failedSends(), 0u);
    EXPECT_EQ(unit.failedSends(), 0u);
}

// A standard peer played by hand on its own two loopback sockets, so that a datagram can leave
// either of them for either of the program's ports and every answer is seen. Loopback delivers
// a datagram before its send returns, so once the program has pumped, what it answered waits.
class HandPlayedPeer {
public:
    enum class Side { Control, Data };

    std::uint16_t controlPort() const { return sockets.port; }

    void send(Side from, std::uint16_t toPort, const RtpBytes& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(toPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::sendto(socket(from), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    // The next datagram that came to `side`, waiting at most `wait`; empty when none came.
    RtpBytes next(Side side, std::chrono::milliseconds wait) {
        pollfd ready{socket(side), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(wait.count())) != 1) {
            return {};
        }
        RtpBytes bytes(2048);
        const ssize_t length = ::recv(socket(side), bytes.data(), bytes.size(), 0);
        bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return bytes;
    }

private:
    int socket(Side side) const { return side == Side::Control ? sockets.control : sockets.data; }

    LoopbackRtpHost::SocketPair sockets;
};

// The 4 bytes at `at` of a session packet as a number (tokens, SSRCs).
std::uint32_t wordAt(const RtpBytes& bytes, std::size_t at) {
    return bytes.size() < at + 4 ? 0
                                 : (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                       (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// An invitation that crosses the peer's ports, or comes to our data port under a token that is
// not the session's, follows no invitation accepted on the control port: a standard peer never
// sends one, anyone on the LAN can. While the session is up each goes unanswered on both of the
// peer's ports (a NO under our SSRC ends the session at a peer that matches packets by SSRC),
// the session stays up and answers clock synchronisation; a stranger still gets NO, and the
// peer's own new invitation still renews the session.
TEST_F(LoopbackSession, ForgedInvitationsToAnUpSessionGoUnanswered) {
    using Side = HandPlayedPeer::Side;
    constexpr auto patience = std::chrono::milliseconds(5000);
    constexpr auto quiet = std::chrono::milliseconds(0);
    HandPlayedPeer rack;
    const std::string peerSsrc = "5A 3C 11 F0";
    const std::string rackName = "52 61 63 6B 00"; // "Rack"
    const std::uint16_t ourControl = program.controlPort();
    const std::uint16_t ourData = static_cast<std::uint16_t>(ourControl + 1);

    RTP_MIDI_PEER* peer = program.addPeer(rack.controlPort());
    ASSERT_NE(peer, nullptr);
    const RtpBytes invitation = rack.next(Side::Control, patience);
    ASSERT_EQ(invitation.size(), 24u);
    const std::string token = toHexText(RtpBytes(invitation.begin() + 8, invitation.begin() + 12));
    const RtpBytes ok = hex("FF FF 4F 4B 00 00 00 02 " + token + " " + peerSsrc + " " + rackName);
    rack.send(Side::Control, ourControl, ok);
    program.pump(patience);
    ASSERT_EQ(wordAt(rack.next(Side::Data, patience), 0), 0xFFFF494Eu) << "IN on the data port";
    rack.send(Side::Data, ourData, ok);
    program.pump(patience);
    const RtpBytes firstSync = rack.next(Side::Data, patience);
    ASSERT_EQ(wordAt(firstSync, 0), 0xFFFF434Bu) << "CK count 0";
    ASSERT_EQ(rtpMidiPeerState(peer), 3);
    const std::string ourSsrc = toHexText(RtpBytes(firstSync.begin() + 4, firstSync.begin() + 8));

    // Under the peer's own SSRC, which anyone who saw one of its packets knows.
    const RtpBytes forged = hex("FF FF 49 4E 00 00 00 02 0F 0F 0F 0F " + peerSsrc + " 4C 61 70 74 6F 70 00");
    struct Form {
        const char* name;
        Side from;
        std::uint16_t to;
    };
    const std::vector<Form> forms{
        {"the peer's data port to our control port", Side::Data, ourControl},
        {"the peer's control port to our data port", Side::Control, ourData},
        {"the peer's data port to our data port, another token", Side::Data, ourData},
    };
    const RtpBytes clockSync = hex("FF FF 43 4B " + peerSsrc + " 00 00 00 00 00 00 00 00 3B 9A CA 10 00 00 00 00 "
                                   "00 00 00 00 00 00 00 00 00 00 00 00");
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        rack.send(form.from, form.to, forged);
        EXPECT_EQ(program.pump(patience), 1u);
        EXPECT_EQ(rack.next(Side::Control, quiet), RtpBytes{}) << "an answer on the peer's control port";
        EXPECT_EQ(rack.next(Side::Data, quiet), RtpBytes{}) << "an answer on the peer's data port";
        EXPECT_EQ(rtpMidiPeerState(peer), 3);
        rack.send(Side::Data, ourData, clockSync);
        program.pump(patience);
        const RtpBytes answer = rack.next(Side::Data, patience);
        ASSERT_EQ(answer.size(), 36u);
        EXPECT_EQ(toHexText(RtpBytes(answer.begin() + 4, answer.begin() + 8)), ourSsrc);
        EXPECT_EQ(answer[8], 0x01) << "CK count 1";
    }
    // The first is written; the rest of ten seconds are summed up later.
    EXPECT_THAT(log.matching(LogLevel::WARN, "dropped: "),
                ElementsAre("datagram from 127.0.0.1:" + std::to_string(rack.controlPort() + 1) +
                            " dropped: invitation from the other port of a peer whose session is up; no answer sent"));

    HandPlayedPeer stranger;
    stranger.send(Side::Control, ourControl, forged);
    program.pump(patience);
    EXPECT_EQ(rack.next(Side::Control, quiet), RtpBytes{});
    const RtpBytes refusal = stranger.next(Side::Control, patience);
    EXPECT_EQ(refusal, hex("FF FF 4E 4F 00 00 00 02 0F 0F 0F 0F " + ourSsrc))
        << "NO to a stranger, as before";

    const RtpBytes renewal = hex("FF FF 49 4E 00 00 00 02 C0 FF EE 02 6B 4D 22 02 " + rackName);
    rack.send(Side::Control, ourControl, renewal);
    program.pump(patience);
    EXPECT_EQ(wordAt(rack.next(Side::Control, patience), 0), 0xFFFF4F4Bu) << "OK to the renewal on control";
    rack.send(Side::Data, ourData, renewal);
    program.pump(patience);
    const RtpBytes renewed = rack.next(Side::Data, patience);
    EXPECT_EQ(wordAt(renewed, 0), 0xFFFF4F4Bu) << "OK to the renewal on data";
    EXPECT_EQ(wordAt(renewed, 8), 0xC0FFEE02u);
    EXPECT_EQ(rtpMidiPeerState(peer), 3);
    EXPECT_EQ(program.failedSends(), 0u);
}

} // namespace
} // namespace Quorvane::Testing
