// Exchanges with a standard RTP-MIDI peer, played from recordings: the peer's datagrams go in,
// our answers are compared byte for byte with tokens, SSRCs and our own timestamps masked.
//
// The recorded peer is "Studio Rack" at 10.0.0.20, control port 5004, data port 5005, SSRC
// 5A 3C 11 F0. Our session is "Velmora"; the clock starts at 1,000,000 ticks (00 0F 42 40).

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/HexBytes.h"
#include "support/RecordedLog.h"
#include "support/RecordedRtpPeer.h"
#include "support/RtpMidiTestHost.h"

namespace Quorvane::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto Control = RtpPort::Control;
constexpr auto Data = RtpPort::Data;
constexpr std::int64_t second = 10000;

const std::string ourName = "56 65 6C 6D 6F 72 61 00";           // "Velmora"
const std::string peerName = "53 74 75 64 69 6F 20 52 61 63 6B 00"; // "Studio Rack"
const std::string peerSsrc = "5A 3C 11 F0";
const std::string eightZeros = "00 00 00 00 00 00 00 00";
const std::string ourFirstTime = "00 00 00 00 00 0F 42 40"; // our clock at activation
const std::string peerTime = "00 00 00 00 3B 9A CA 00";

std::vector<RecordedStep> operator+(std::vector<RecordedStep> first, const std::vector<RecordedStep>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class RecordedExchange : public ::testing::Test {
protected:
    RecordedLog log;
    RtpMidiLibraryUse library;
    RtpMidiTestHost host{"10.0.0.2", 15004, "Velmora"};
    RecordedRtpPeer peer{host, "10.0.0.20", 5004};
    RTP_MIDI_PEER* added = nullptr;

    RecordedStep addThePeer() {
        return act([this] { added = host.addPeer("10.0.0.20", 5004); }, "add the peer");
    }

    // We invite on both ports; the peer accepts both; we start clock synchronisation.
    std::vector<RecordedStep> handshake() {
        return {
            addThePeer(),
            weSend(Control, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName, "IN on the control port"),
            peerSends(Control, "FF FF 4F 4B 00 00 00 02 TOKEN " + peerSsrc + " " + peerName, "OK, control"),
            weSend(Data, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName, "IN on the data port"),
            peerSends(Data, "FF FF 4F 4B 00 00 00 02 TOKEN " + peerSsrc + " " + peerName, "OK, data"),
            weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " + eightZeros, "CK count 0"),
        };
    }

    std::vector<int> states() const { return host.statesOf(added); }
};

TEST_F(RecordedExchange, PeerAcceptsThenSynchronisesItsOwnClock) {
    const auto failures = peer.play(
        handshake() +
        std::vector<RecordedStep>{
            // The peer answers our count 0 with its time; we close the exchange with count 2.
            peerSends(Data,
                      "FF FF 43 4B " + peerSsrc + " 01 00 00 00 " + ourFirstTime + " " + peerTime + " " + eightZeros),
            weSend(Data, "FF FF 43 4B SSRC 02 00 00 00 " + ourFirstTime + " " + peerTime + " T64", "CK count 2"),
            // Then it starts an exchange of its own: we answer count 0 with count 1 and take its
            // count 2 without a word.
            peerSends(Data, "FF FF 43 4B " + peerSsrc + " 00 00 00 00 00 00 00 00 3B 9A CA 10 " + eightZeros + " " +
                                eightZeros),
            weSend(Data, "FF FF 43 4B SSRC 01 00 00 00 00 00 00 00 3B 9A CA 10 T64 " + eightZeros, "CK count 1"),
            peerSends(Data, "FF FF 43 4B " + peerSsrc + " 02 00 00 00 00 00 00 00 3B 9A CA 10 " + ourFirstTime +
                                " 00 00 00 00 3B 9A CA 20"),
        });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 3));
    EXPECT_EQ(rtpMidiPeerState(added), 3);
    EXPECT_STREQ(rtpMidiPeerName(added), "Studio Rack");
    EXPECT_NE(peer.boundToken(), 0u);
    EXPECT_NE(peer.boundSsrc(), 0u);
}

TEST_F(RecordedExchange, PeerSendsDeltaTimesRunningStatusJournalAndThreeSegmentSysEx) {
    const auto failures =
        peer.play(handshake() +
                  std::vector<RecordedStep>{
                      // Marker bit set, J = 1, Z = 1: three notes, the last two by running status after a
                      // one-byte and a two-byte delta time; then a recovery journal (skipped).
                      peerSends(Data, "80 E1 10 00 00 01 86 A0 " + peerSsrc +
                                          " 6B 00 90 3C 64 05 3E 64 83 00 40 64 20 0F FF 00 06 80 05 00 00"),
                      weSend(Control, "FF FF 52 53 SSRC 10 00 00 00", "receiver feedback on the first data"),
                      // A SysEx in three segments: F0 ... F0, F7 ... F0, F7 ... F7.
                      peerSends(Data, "80 61 10 01 00 01 86 A5 " + peerSsrc + " 06 F0 7D 10 11 12 F0"),
                      peerSends(Data, "80 61 10 02 00 01 86 AA " + peerSsrc + " 05 F7 13 14 15 F0"),
                      peerSends(Data, "80 61 10 03 00 01 86 AF " + peerSsrc + " 04 F7 16 17 F7"),
                      // A second later: the next exchange of the opening burst, and feedback up to 10 03.
                      wait(second),
                      weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " + eightZeros, "CK count 0"),
                      weSend(Control, "FF FF 52 53 SSRC 10 03 00 00", "receiver feedback"),
                      // We send a control change; the peer's feedback about it changes nothing.
                      act([this] { EXPECT_EQ(host.send(hex("B0 07 64")), 1); }, "send a control change"),
                      weSend(Data, "80 61 SEQ T32 SSRC 03 B0 07 64", "RTP-MIDI, short header"),
                      peerSends(Control, "FF FF 52 53 " + peerSsrc + " 00 01 00 00"),
                  });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(host.midiIn(), ElementsAre(hex("90 3C 64"), hex("90 3E 64"), hex("90 40 64"),
                                           hex("F0 7D 10 11 12 13 14 15 16 17 F7")));
    EXPECT_THAT(states(), ElementsAre(1, 3));
}

TEST_F(RecordedExchange, PeerRejectsTheInvitation) {
    const auto failures = peer.play({
        addThePeer(),
        weSend(Control, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName),
        peerSends(Control, "FF FF 4E 4F 00 00 00 02 TOKEN " + peerSsrc),
        wait(second),
        wait(second),
    });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 5));
}

TEST_F(RecordedExchange, PeerRejectsOnTheDataPort) {
    const auto failures = peer.play({
        addThePeer(),
        weSend(Control, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName),
        peerSends(Control, "FF FF 4F 4B 00 00 00 02 TOKEN " + peerSsrc + " " + peerName),
        weSend(Data, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName),
        peerSends(Data, "FF FF 4E 4F 00 00 00 02 TOKEN " + peerSsrc),
        wait(second),
    });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 5));
}

// Before the session is up, an invitation on the data port under another token is refused
// there (only one accepted on the control port may precede it), and the handshake goes on.
TEST_F(RecordedExchange, DataPortInvitationBeforeTheSessionIsUpIsRefused) {
    const auto failures = peer.play({
        addThePeer(),
        weSend(Control, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName),
        peerSends(Control, "FF FF 4F 4B 00 00 00 02 TOKEN " + peerSsrc + " " + peerName),
        weSend(Data, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName),
        peerSends(Data, "FF FF 49 4E 00 00 00 02 0F 0F 0F 0F 0B 0B 0B 0B " + peerName),
        weSend(Data, "FF FF 4E 4F 00 00 00 02 0F 0F 0F 0F SSRC", "NO on the data port"),
        peerSends(Data, "FF FF 4F 4B 00 00 00 02 TOKEN " + peerSsrc + " " + peerName),
        weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " + eightZeros, "CK count 0"),
    });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 3));
    EXPECT_THAT(log.matching(LogLevel::WARN, "dropped"),
                ElementsAre("datagram from 10.0.0.20:5005 dropped: invitation on the data port before one on the "
                            "control port; answered NO"));
}

TEST_F(RecordedExchange, SilentPeerIsInvitedTwelveTimesThenNotReached) {
    std::vector<RecordedStep> steps{addThePeer(), weSend(Control, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName)};
    for (int repeat = 1; repeat < 12; ++repeat) {
        steps.push_back(wait(second));
        steps.push_back(weSend(Control, "FF FF 49 4E 00 00 00 02 TOKEN SSRC " + ourName));
    }
    steps.push_back(wait(second));
    steps.push_back(wait(second));
    EXPECT_THAT(peer.play(steps), IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 4));
}

TEST_F(RecordedExchange, PeerEndsTheSession) {
    const auto failures =
        peer.play(handshake() + std::vector<RecordedStep>{
                                    // A BY with another token is not this session's end.
                                    peerSends(Control, "FF FF 42 59 00 00 00 02 01 02 03 04 " + peerSsrc),
                                    peerSends(Control, "FF FF 42 59 00 00 00 02 TOKEN " + peerSsrc),
                                    wait(second), // no more clock synchronisation
                                });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 3, 6));
    // The library names each status as the peer's "Peer update" line does.
    EXPECT_THAT(log.matching(LogLevel::DEBUG, "(\"Studio Rack\") is "),
                ElementsAre("10.0.0.20:5004 (\"Studio Rack\") is active",
                            "10.0.0.20:5004 (\"Studio Rack\") is disconnected remote"));
}

TEST_F(RecordedExchange, StrangersInvitationIsRefusedOnEitherPort) {
    ASSERT_THAT(peer.play(handshake()), IsEmpty());
    const std::string laptopInvitation = "FF FF 49 4E 00 00 00 02 77 88 99 AA 0B 0B 0B 0B 4C 61 70 74 6F 70 00";
    const std::string refusal = "FF FF 4E 4F 00 00 00 02 77 88 99 AA SSRC";
    // Another host, and the peer's own address from another port pair.
    for (const auto& [address, port] :
         {std::pair<std::string, std::uint16_t>{"10.0.0.30", 5004}, {"10.0.0.20", 6004}}) {
        RecordedRtpPeer stranger(host, address, port);
        EXPECT_THAT(stranger.play({
                        peerSends(Control, laptopInvitation),
                        weSend(Control, refusal),
                        peerSends(Data, laptopInvitation),
                        weSend(Data, refusal),
                    }),
                    IsEmpty())
            << address << ":" << port;
    }
    EXPECT_THAT(states(), ElementsAre(1, 3));
    EXPECT_EQ(host.updates().size(), 2u);
    EXPECT_TRUE(log.waitForPart(LogLevel::INFO, "invitation from 10.0.0.30:5004 (\"Laptop\") refused"));
}

TEST_F(RecordedExchange, RestartedPeerInvitesAgain) {
    const std::string newToken = "C0 FF EE 01";
    const std::string newSsrc = "6B 4D 22 01";
    const auto failures =
        peer.play(handshake() +
                  std::vector<RecordedStep>{
                      peerSends(Control, "FF FF 49 4E 00 00 00 02 " + newToken + " " + newSsrc + " " + peerName),
                      weSend(Control, "FF FF 4F 4B 00 00 00 02 " + newToken + " SSRC " + ourName),
                      peerSends(Data, "FF FF 49 4E 00 00 00 02 " + newToken + " " + newSsrc + " " + peerName),
                      weSend(Data, "FF FF 4F 4B 00 00 00 02 " + newToken + " SSRC " + ourName),
                      weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " + eightZeros, "CK count 0"),
                      // Data under the old SSRC belongs to the old session and is dropped.
                      peerSends(Data, "80 61 00 01 00 00 00 00 " + peerSsrc + " 03 90 3C 64"),
                      peerSends(Data, "80 61 00 01 00 00 00 00 " + newSsrc + " 03 90 3E 64"),
                      weSend(Control, "FF FF 52 53 SSRC 00 01 00 00"),
                      // The peer missed our OK and invites on the data port again: the same
                      // answer, and the session goes on as it is.
                      peerSends(Data, "FF FF 49 4E 00 00 00 02 " + newToken + " " + newSsrc + " " + peerName),
                      weSend(Data, "FF FF 4F 4B 00 00 00 02 " + newToken + " SSRC " + ourName),
                  });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 3, 3));
    EXPECT_THAT(host.midiIn(), ElementsAre(hex("90 3E 64")));
}


// A new invitation from the peer's address (one forged packet is enough to send one) leaves the
// session in effect up until the new one is made on the data port too.
class Renewal : public RecordedExchange {
protected:
    const std::string newToken = "C0 FF EE 02";
    const std::string newSsrc = "6B 4D 22 02";
    const std::string intruder = "49 6E 74 72 75 64 65 72 00"; // "Intruder"

    std::vector<RecordedStep> renewalOnControlOnly() {
        return {
            peerSends(Control, "FF FF 49 4E 00 00 00 02 " + newToken + " " + newSsrc + " " + intruder),
            weSend(Control, "FF FF 4F 4B 00 00 00 02 " + newToken + " SSRC " + ourName, "OK to the renewal"),
        };
    }
    // The peer's clock sync under the session's SSRC is still answered, and its MIDI delivered.
    std::vector<RecordedStep> sessionStillWorks() {
        return {
            peerSends(Data, "FF FF 43 4B " + peerSsrc + " 00 00 00 00 00 00 00 00 3B 9A CA 10 " + eightZeros + " " +
                                eightZeros),
            weSend(Data, "FF FF 43 4B SSRC 01 00 00 00 00 00 00 00 3B 9A CA 10 T64 " + eightZeros, "CK count 1"),
            peerSends(Data, "80 61 00 07 00 00 00 00 " + peerSsrc + " 03 90 3C 64"),
            weSend(Control, "FF FF 52 53 SSRC 00 07 00 00", "receiver feedback"),
        };
    }
    RecordedStep renewalOnData() {
        return peerSends(Data, "FF FF 49 4E 00 00 00 02 " + newToken + " " + newSsrc + " " + intruder);
    }
    // The data port's invitation of a renewal that has ended follows no accepted one on the
    // control port: it goes unanswered, under the limited line of dropped datagrams.
    bool unansweredOnDataWasLogged() {
        return log.contains(LogLevel::WARN, "datagram from 10.0.0.20:5005 dropped: session packet with a foreign "
                                            "token or SSRC, or out of turn; no answer sent");
    }
};

TEST_F(Renewal, SessionStaysUpWhileARenewalIsPendingAndAfterItsEnd) {
    const auto failures = peer.play(handshake() + renewalOnControlOnly() + sessionStillWorks() +
                                    std::vector<RecordedStep>{
                                        // The renewal's own BY ends only the renewal.
                                        peerSends(Control, "FF FF 42 59 00 00 00 02 " + newToken + " " + newSsrc),
                                        renewalOnData(),
                                    });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_TRUE(unansweredOnDataWasLogged());
    EXPECT_THAT(states(), ElementsAre(1, 3));
    EXPECT_EQ(rtpMidiPeerState(added), 3);
    EXPECT_STREQ(rtpMidiPeerName(added), "Studio Rack");
    EXPECT_THAT(host.midiIn(), ElementsAre(hex("90 3C 64")));
}

TEST_F(Renewal, RenewalNotCompletedInTwelveSecondsIsDiscarded) {
    const auto failures = peer.play(handshake() + renewalOnControlOnly() +
                                    std::vector<RecordedStep>{
                                        wait(12 * second),
                                        weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " +
                                                         eightZeros, "CK count 0"),
                                        renewalOnData(),
                                    } +
                                    sessionStillWorks());
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_TRUE(unansweredOnDataWasLogged());
    EXPECT_THAT(states(), ElementsAre(1, 3));
    EXPECT_TRUE(log.waitForPart(LogLevel::INFO, "did not complete its new invitation"));
}

TEST_F(Renewal, RenewalCompletedJustInTimeTakesOver) {
    const auto failures = peer.play(handshake() + renewalOnControlOnly() +
                                    std::vector<RecordedStep>{
                                        wait(12 * second - 1),
                                        weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " +
                                                         eightZeros, "CK count 0"),
                                        renewalOnData(),
                                        weSend(Data, "FF FF 4F 4B 00 00 00 02 " + newToken + " SSRC " + ourName),
                                        weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " +
                                                         eightZeros, "CK count 0 on the renewed session"),
                                        // The old session's clock sync is no longer answered.
                                        peerSends(Data, "FF FF 43 4B " + peerSsrc + " 00 00 00 00 " + eightZeros +
                                                            " " + eightZeros + " " + eightZeros),
                                    });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_THAT(states(), ElementsAre(1, 3, 3));
    EXPECT_STREQ(rtpMidiPeerName(added), "Intruder");
}

// MIDI that arrives while the host is still taking earlier MIDI waits in one queue of at most
// 4096 messages; what comes beyond it is dropped, one error line each. A list of 2000 clocks
// (F8, then 00 F8 for each after it: 3999 bytes) fills it twice, so a host that feeds two more
// packets from its first MIDI-in callback gets 2000 + 2000 + 97 messages, and 1903 lines.
TEST_F(RecordedExchange, MidiBeyondTheIncomingQueueIsDroppedWithALineEach) {
    const auto clocks = [](const std::string& sequence) {
        std::string text = "80 61 " + sequence + " 00 01 86 A0 " + peerSsrc + " 8F 9F F8";
        for (int i = 1; i < 2000; ++i) {
            text += " 00 F8";
        }
        return text;
    };
    bool fed = false;
    host.onMidiIn([&](const RtpBytes&) {
        if (!fed) {
            fed = true;
            host.receive("10.0.0.20", 5005, Data, hex(clocks("10 01")));
            host.receive("10.0.0.20", 5005, Data, hex(clocks("10 02")));
        }
    });
    const auto failures = peer.play(handshake() + std::vector<RecordedStep>{
                                                      peerSends(Data, clocks("10 00"), "2000 clocks"),
                                                      weSend(Control, "FF FF 52 53 SSRC 10 00 00 00",
                                                             "receiver feedback on the first data"),
                                                  });
    EXPECT_THAT(failures, IsEmpty());
    EXPECT_EQ(host.midiIn().size(), 4097u);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "incoming MIDI queue full").size(), 1903u);
    EXPECT_THAT(states(), ElementsAre(1, 3));
}

// Receiver feedback is a control-port packet: there it shows the peer is still there, like any
// packet of its session; on the data port it is dropped, and logged, like any stranger's packet.
// The peer below sends nothing else, so only its feedback can keep it from vanishing.
class ReceiverFeedback : public RecordedExchange {
protected:
    const std::string feedback = "FF FF 52 53 " + peerSsrc + " 00 01 00 00";
    std::vector<RecordedStep> steps = handshake();
    std::int64_t upFor = 0; // ticks since the session came up, as far as the steps go

    // Time passes to `until` ticks after the session came up, with a tick at each clock
    // synchronisation due on the way (after 1 to 5 s, then every 10 s) and one at `until`.
    void quietUntil(std::int64_t until) {
        for (std::int64_t sync : {1, 2, 3, 4, 5, 15, 25, 35, 45, 55}) {
            if (sync * second > upFor && sync * second <= until) {
                steps.push_back(wait(sync * second - upFor));
                steps.push_back(weSend(Data, "FF FF 43 4B SSRC 00 00 00 00 T64 " + eightZeros + " " + eightZeros,
                                       "CK count 0 at " + std::to_string(sync) + " s"));
                upFor = sync * second;
            }
        }
        if (until > upFor) {
            steps.push_back(wait(until - upFor));
            upFor = until;
        }
    }
    void statesAre(std::vector<int> expected, std::string note) {
        steps.push_back(act([this, expected] { EXPECT_EQ(states(), expected); }, std::move(note)));
    }
};

TEST_F(ReceiverFeedback, OnTheControlPortItCountsAsHearingFromThePeer) {
    quietUntil(20 * second);
    steps.push_back(peerSends(Control, feedback, "feedback at 20 s"));
    quietUntil(30 * second);
    statesAre({1, 3}, "active at 30 s");
    quietUntil(50 * second - 1);
    statesAre({1, 3}, "active until 30 s after the feedback");
    quietUntil(50 * second);
    statesAre({1, 3, 8}, "vanished then");
    EXPECT_THAT(peer.play(steps), IsEmpty());
    EXPECT_TRUE(log.matching(LogLevel::WARN, "receiver feedback").empty());
}

TEST_F(ReceiverFeedback, OnTheDataPortItIsDroppedWithItsLine) {
    quietUntil(20 * second);
    steps.push_back(peerSends(Data, feedback, "feedback at 20 s, on the data port"));
    quietUntil(30 * second - 1);
    statesAre({1, 3}, "active until 30 s");
    quietUntil(30 * second);
    statesAre({1, 3, 8}, "vanished at 30 s");
    EXPECT_THAT(peer.play(steps), IsEmpty());
    EXPECT_THAT(log.matching(LogLevel::WARN, "receiver feedback"),
                ElementsAre("datagram from 10.0.0.20:5005 dropped: receiver feedback not from a peer's session"));
}

// Dropped datagrams: the first is logged with its sender, those after it counted, and the count
// written at the first tick 10 s after that line, even when it is one; no count, no line.
TEST_F(RecordedExchange, DropsAfterALineAreCountedAndSummedUpTenSecondsLater) {
    const RtpBytes notASessionPacket = hex("80 61 00 01");
    host.receive("10.0.0.9", 5004, Control, notASessionPacket);
    RtpMidiManualClock::advance(second);
    host.receive("10.0.0.9", 5004, Control, notASessionPacket);
    RtpMidiManualClock::advance(9 * second - 1);
    host.tick();
    EXPECT_THAT(log.matching(LogLevel::WARN, "dropped"),
                ElementsAre("datagram from 10.0.0.9:5004 dropped: not a session packet on the control port"));
    RtpMidiManualClock::advance(1);
    host.tick();
    EXPECT_THAT(log.matching(LogLevel::WARN, "dropped"),
                ElementsAre("datagram from 10.0.0.9:5004 dropped: not a session packet on the control port",
                            "1 more datagrams dropped in the last 10 s"));
    // Nothing more is dropped: nothing more is written.
    RtpMidiManualClock::advance(10 * second);
    host.tick();
    EXPECT_EQ(log.matching(LogLevel::WARN, "dropped").size(), 2u);
}

// A session that takes any host keeps at most 16 peers and needs a data port after the control
// port: a 17th inviter, and one on control port 65535, are answered NO; 65534 is taken.
TEST(AnyHostSession, TakesSixteenInvitersAndNoneWithoutADataPort) {
    RecordedLog log;
    RtpMidiLibraryUse library;
    RtpMidiTestHost host{"10.0.0.2", 15004, "Velmora", true};
    const auto answerTo = [&](const std::string& address, std::uint16_t port) {
        const RtpBytes laptopInvites = hex("FF FF 49 4E 00 00 00 02 0A 0B 0C 0D 01 02 03 04 4C 61 70 74 6F 70 00");
        host.receive(address, port, Control, laptopInvites);
        std::string answers;
        for (const auto& sent : host.takeSent()) {
            if (sent.toAddress == address && sent.toPort == port && sent.bytes.size() > 4) {
                answers += std::string(sent.bytes.begin() + 2, sent.bytes.begin() + 4);
            }
        }
        return answers;
    };
    EXPECT_EQ(answerTo("10.0.0.30", 65535), "NO");
    EXPECT_EQ(answerTo("10.0.0.31", 65534), "OK");
    for (int i = 2; i <= 16; ++i) {
        EXPECT_EQ(answerTo("10.0.1." + std::to_string(i), 5004), "OK") << "inviter " << i;
    }
    EXPECT_EQ(answerTo("10.0.1.17", 5004), "NO");
    EXPECT_TRUE(log.contains(LogLevel::INFO,
                             "invitation from 10.0.1.17:5004 (\"Laptop\") refused: not a peer of this session"));
}

} // namespace
} // namespace Quorvane::Testing
