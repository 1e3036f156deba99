// Two library sessions on the in-memory network with the manual clock: the program's side
// ("Velmora" at 10.0.0.2, which adds the peer) and a unit's side ("Unit" at 10.0.0.3:5004,
// which accepts invitations from any host).
//
// Two things a session keeps show to no peer and no caller, so no test here tells their values
// apart: whether a peer was added by the host or invited us (kept on the peer, read by nothing),
// and how many spent datagram buffers wait for reuse (32; one more or less sends the same bytes).

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/HexBytes.h"
#include "support/InMemoryRtpNetwork.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiTestHost.h"

namespace Quorvane::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::int64_t oneSecond = 10000; // session clock ticks

RtpBytes patternedSysEx(std::size_t total, std::uint8_t seed) {
    RtpBytes message(total);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < total; ++i) {
        message[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0x7F);
    }
    message.back() = 0xF7;
    return message;
}

class SessionPair : public ::testing::Test {
protected:
    RecordedLog log;
    RtpMidiLibraryUse library;
    InMemoryRtpNetwork network;
    RtpMidiTestHost& program = network.addHost("10.0.0.2", 15004, "Velmora");
    RtpMidiTestHost& unit = network.addHost("10.0.0.3", 5004, "Unit", true);
    RTP_MIDI_PEER* peer = nullptr;

    void connect() {
        peer = program.addPeer("10.0.0.3", 5004);
        ASSERT_NE(peer, nullptr);
        network.deliverAll();
        ASSERT_EQ(rtpMidiPeerState(peer), 3);
    }
    RTP_MIDI_PEER* unitsPeer() const { return unit.updates().empty() ? nullptr : unit.updates().front().peer; }
    std::vector<int> programStates() const { return program.statesOf(peer); }
    std::vector<int> unitStates() const { return unit.statesOf(unitsPeer()); }

    // A fault rule that drops the n-th RTP datagram the program sends from now on.
    InMemoryRtpNetwork::FaultRule dropProgramsRtp(int n) {
        return [count = 0, n](const NetworkDatagram& d) mutable {
            if (d.fromAddress == "10.0.0.2" && d.kind() == "RTP" && ++count == n) {
                return Fate::Drop;
            }
            return Fate::Deliver;
        };
    }
};

TEST_F(SessionPair, ComesUpAndCarriesSixteenKibibyteSysExBothWays) {
    connect();
    EXPECT_THAT(programStates(), ElementsAre(1, 3));
    EXPECT_THAT(unitStates(), ElementsAre(1, 3));
    EXPECT_STREQ(rtpMidiPeerName(peer), "Unit");
    EXPECT_STREQ(rtpMidiPeerName(unitsPeer()), "Velmora");

    const RtpBytes toUnit = patternedSysEx(16 * 1024, 1);
    const RtpBytes toProgram = patternedSysEx(16 * 1024, 2);
    EXPECT_EQ(program.send(toUnit), 1);
    EXPECT_EQ(unit.send(toProgram), 1);
    network.deliverAll();
    EXPECT_THAT(unit.midiIn(), ElementsAre(toUnit));
    EXPECT_THAT(program.midiIn(), ElementsAre(toProgram));

    // Segmented across 14 packets each way, none with an RTP payload over 1,200 bytes.
    EXPECT_EQ(network.count("RTP"), 28u);
    for (const auto& d : network.traffic()) {
        if (d.kind() == "RTP") {
            EXPECT_LE(d.bytes.size() - 12, 1200u);
        }
    }
}

// The two sides of an active link.
struct Link {
    InMemoryRtpNetwork& network;
    RtpMidiTestHost& program;
    RtpMidiTestHost& unit;
    RTP_MIDI_PEER* peer;
    RTP_MIDI_PEER* unitsPeer;
};

// What happens to an active link, and the states each side reports for it.
struct LifeCase {
    std::string name;
    std::function<void(Link&)> happen;
    std::vector<int> programStates;
    std::vector<int> unitStates;
};

void PrintTo(const LifeCase& c, std::ostream* out) { *out << c.name; }

class PeerLife : public SessionPair, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(PeerLife, ReportsEachStateOnce) {
    connect();
    Link link{network, program, unit, peer, unitsPeer()};
    GetParam().happen(link);
    network.deliverAll();
    EXPECT_THAT(programStates(), ElementsAreArray(GetParam().programStates));
    EXPECT_THAT(unitStates(), ElementsAreArray(GetParam().unitStates));
}

INSTANTIATE_TEST_SUITE_P(
    SessionPair, PeerLife,
    ::testing::Values(
        LifeCase{"UnitEndsTheSession", [](Link& t) { t.unit.removePeer(t.unitsPeer); }, {1, 3, 6}, {1, 3, 10}},
        LifeCase{"ProgramRemovesThePeer", [](Link& t) { t.program.removePeer(t.peer); }, {1, 3, 10}, {1, 3, 6}},
        LifeCase{"ProgramFreesItsSession", [](Link& t) { t.program.freeSession(); }, {1, 3, 7}, {1, 3, 6}},
        LifeCase{"NetworkGoesSilent",
                 [](Link& t) {
                     t.network.setFaultRule([](const NetworkDatagram&) { return Fate::Drop; });
                     t.network.advance(30 * oneSecond);
                 },
                 {1, 3, 8},
                 {1, 3, 8}},
        LifeCase{"NetworkStaysSilent",
                 [](Link& t) {
                     t.network.setFaultRule([](const NetworkDatagram&) { return Fate::Drop; });
                     t.network.advance(60 * oneSecond);
                     // Dead is final: a network that comes back changes nothing.
                     t.network.clearFaultRule();
                     t.network.advance(20 * oneSecond);
                 },
                 {1, 3, 8, 9},
                 {1, 3, 8, 9}},
        LifeCase{"NetworkComesBack",
                 [](Link& t) {
                     t.network.setFaultRule([](const NetworkDatagram&) { return Fate::Drop; });
                     t.network.advance(31 * oneSecond);
                     t.network.clearFaultRule();
                     t.network.advance(10 * oneSecond);
                 },
                 {1, 3, 8, 3},
                 {1, 3, 8, 3}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionPair, PeersThatNeverBecomeActive) {
    // Nobody at 10.0.0.9; a host at 10.0.0.4 that takes invitations only from its own peers.
    network.addHost("10.0.0.4", 5004, "Closed");
    RTP_MIDI_PEER* nobody = program.addPeer("10.0.0.9", 5004);
    RTP_MIDI_PEER* closed = program.addPeer("10.0.0.4", 5004);
    network.deliverAll();
    network.advance(13 * oneSecond);
    EXPECT_THAT(program.statesOf(nobody), ElementsAre(1, 4));
    EXPECT_THAT(program.statesOf(closed), ElementsAre(1, 5));
    EXPECT_EQ(network.count("IN"), 12u + 1u);
    EXPECT_EQ(program.send(RtpBytes{0xF8}), 0);
}

TEST_F(SessionPair, LostMiddleSegmentDropsThatMessageAndTheNextArrivesWhole) {
    connect();
    network.setFaultRule(dropProgramsRtp(3));
    const RtpBytes lost = patternedSysEx(16 * 1024, 3);
    const RtpBytes next = patternedSysEx(16 * 1024, 4);
    EXPECT_EQ(program.send(lost), 1);
    EXPECT_EQ(program.send(next), 1);
    network.deliverAll();
    EXPECT_THAT(unit.midiIn(), ElementsAre(next));
    EXPECT_EQ(log.matching(LogLevel::WARN, "dropped: 1 packet(s) lost").size(), 1u);
}

TEST_F(SessionPair, DuplicatedAndReorderedPacketsNeverDeliverTwiceOrBroken) {
    // Every datagram twice, handshake included: the same states, each message once.
    network.setFaultRule([](const NetworkDatagram&) { return Fate::Duplicate; });
    connect();
    const RtpBytes first = patternedSysEx(4000, 5);
    EXPECT_EQ(program.send(first), 1);
    EXPECT_EQ(program.send({0x90, 0x40, 0x7F}), 1);
    network.deliverAll();
    EXPECT_THAT(unit.midiIn(), ElementsAre(first, RtpBytes{0x90, 0x40, 0x7F}));
    EXPECT_THAT(programStates(), ElementsAre(1, 3));
    EXPECT_THAT(unitStates(), ElementsAre(1, 3));

    // The second segment overtaken by the third: that message cannot be whole and is dropped.
    unit.clearMidiIn();
    network.setFaultRule([count = 0](const NetworkDatagram& d) mutable {
        return d.fromAddress == "10.0.0.2" && d.kind() == "RTP" && ++count == 2 ? Fate::HoldBack : Fate::Deliver;
    });
    const RtpBytes next = patternedSysEx(4000, 6);
    EXPECT_EQ(program.send(first), 1);
    EXPECT_EQ(program.send(next), 1);
    network.deliverAll();
    EXPECT_THAT(unit.midiIn(), ElementsAre(next));
}

TEST_F(SessionPair, PacketsFromAWrongAddressPortOrSsrcChangeNothing) {
    connect();
    EXPECT_EQ(unit.send({0x90, 0x40, 0x7F}), 1);
    network.deliverAll();
    // A genuine data packet from the unit, kept back to be forged.
    NetworkDatagram genuine;
    network.setFaultRule([&](const NetworkDatagram& d) {
        if (d.kind() != "RTP") {
            return Fate::Deliver;
        }
        genuine = d;
        return Fate::Drop;
    });
    EXPECT_EQ(unit.send({0x90, 0x41, 0x7F}), 1);
    network.deliverAll();
    network.clearFaultRule();
    ASSERT_EQ(genuine.kind(), "RTP");
    program.clearMidiIn();
    network.clearTraffic();

    auto forged = [&](std::string address, std::uint16_t port, std::function<void(RtpBytes&)> change = {}) {
        NetworkDatagram d = genuine;
        d.fromAddress = std::move(address);
        d.fromPort = port;
        if (change) {
            change(d.bytes);
        }
        network.inject(d);
    };
    forged("10.0.0.99", 5005);                                   // another host
    forged("10.0.0.3", 5004);                                    // the unit's control port
    forged("10.0.0.3", 6005);                                    // another port pair
    forged("10.0.0.3", 5005, [](RtpBytes& b) { b[8] ^= 0xFF; }); // another SSRC
    forged("10.0.0.3", 5004, [](RtpBytes& b) {                   // BY with a foreign token
        b = hex("FF FF 42 59 00 00 00 02 01 02 03 04 00 00 00 00");
    });
    forged("10.0.0.99", 5005, [](RtpBytes& b) { // a stranger's clock sync
        b = hex("FF FF 43 4B 01 02 03 04 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 "
                "00 00 00 00 00 00 00 00");
    });

    EXPECT_THAT(program.midiIn(), IsEmpty());
    EXPECT_THAT(programStates(), ElementsAre(1, 3));
    for (const auto& d : network.traffic()) {
        EXPECT_NE(d.fromAddress, "10.0.0.2") << "answered a forged " << d.kind();
    }
    EXPECT_FALSE(log.matching(LogLevel::WARN, "dropped").empty());

    // The link is as it was: the unit's next message arrives.
    EXPECT_EQ(unit.send({0x90, 0x42, 0x7F}), 1);
    network.deliverAll();
    EXPECT_THAT(program.midiIn(), ElementsAre(RtpBytes{0x90, 0x42, 0x7F}));
}

TEST_F(SessionPair, SendRefusesWhatIsNotOneCompleteMessage) {
    EXPECT_EQ(program.send({0x90, 0x40, 0x7F}), 0); // no active peer yet
    connect();
    EXPECT_EQ(program.send({0x90, 0x40}), 0);
    EXPECT_EQ(program.send({0x90, 0x40, 0x7F, 0x90}), 0);
    EXPECT_EQ(program.send({0xF0, 0x01, 0x02}), 0);
    EXPECT_EQ(program.send({}), 0);
    EXPECT_EQ(program.send(patternedSysEx(64 * 1024 + 1, 7)), 0);
    const RtpBytes note{0x90, 0x40, 0x7F};
    EXPECT_EQ(rtpMidiSessionSendMidiData(program.session(), 1, note.data(), note.size()), 0);
    EXPECT_EQ(program.send(patternedSysEx(64 * 1024, 7)), 1);
    network.deliverAll();
    EXPECT_EQ(unit.midiIn().size(), 1u);
}

TEST_F(SessionPair, CallbacksMayCallTheLibraryAgain) {
    // The unit echoes every message from inside its MIDI-in callback.
    unit.onMidiIn([&](const RtpBytes& message) {
        EXPECT_EQ(rtpMidiSessionSendMidiData(unit.session(), 0, message.data(), message.size()), 1);
    });
    connect();
    EXPECT_EQ(program.send({0xB0, 0x07, 0x64}), 1);
    network.deliverAll();
    EXPECT_THAT(program.midiIn(), ElementsAre(RtpBytes{0xB0, 0x07, 0x64}));

    // A callback's own sends wait in the bounded queue: four 64 KiB messages fit, a fifth not.
    std::vector<int> accepted;
    const RtpBytes big = patternedSysEx(64 * 1024, 8);
    unit.onMidiIn([&](const RtpBytes&) {
        for (int i = 0; i < 5; ++i) {
            accepted.push_back(rtpMidiSessionSendMidiData(unit.session(), 0, big.data(), big.size()));
        }
    });
    EXPECT_EQ(program.send({0xF8}), 1);
    network.deliverAll();
    EXPECT_THAT(accepted, ElementsAre(1, 1, 1, 1, 0));
    EXPECT_EQ(program.midiIn().size(), 1u + 4u);

    // The program frees its session from inside a MIDI-in callback, with more to hand over; a
    // send from the peer's last report, while the session winds down, is refused.
    RTP_MIDI_SESSION* freed = program.session();
    std::vector<int> sentWhileClosing;
    program.onMidiIn([&](const RtpBytes&) { program.freeSession(); });
    program.onPeerUpdate([&](const PeerUpdate&) {
        const RtpBytes note{0x90, 0x41, 0x7F};
        sentWhileClosing.push_back(rtpMidiSessionSendMidiData(freed, 0, note.data(), note.size()));
    });
    unit.onMidiIn(nullptr);
    EXPECT_EQ(unit.send({0x90, 0x40, 0x7F}), 1);
    network.deliverAll();
    EXPECT_THAT(programStates().back(), 7);
    EXPECT_THAT(sentWhileClosing, ElementsAre(0));
    EXPECT_THAT(unitStates().back(), 6);
}

TEST_F(SessionPair, PeerRemovedFromInsideItsOwnUpdate) {
    program.onPeerUpdate([&](const PeerUpdate& update) {
        if (update.state == 3) {
            program.removePeer(update.peer);
        }
    });
    peer = program.addPeer("10.0.0.3", 5004);
    network.deliverAll();
    EXPECT_THAT(programStates(), ElementsAre(1, 3, 10));
    EXPECT_THAT(unitStates(), ElementsAre(1, 3, 6));
}

TEST_F(SessionPair, LongSessionNamesAreCut) {
    RtpMidiTestHost& wordy = network.addHost("10.0.0.5", 5004, std::string(300, 'n'), true);
    RTP_MIDI_PEER* named = program.addPeer("10.0.0.5", 5004);
    network.deliverAll();
    EXPECT_EQ(std::string(rtpMidiPeerName(named)), std::string(255, 'n'));
    EXPECT_EQ(wordy.statesOf(wordy.lastReportedPeer()).back(), 3);
}

// Every session draws its own SSRC, every invitation its own token and every stream its own
// first sequence number: a number shared by all would let one session's packets pass for
// another's. Tokens and SSRCs are 32 bits and must differ pairwise; first sequence numbers are
// 16 bits, so only all three alike counts as shared (by chance one run in four billion).
TEST_F(SessionPair, SessionsInvitationsAndStreamsDrawTheirOwnNumbers) {
    network.addHost("10.0.0.4", 5004, "Unit 2", true);
    network.addHost("10.0.0.5", 5004, "Unit 3", true);
    connect();
    for (const char* address : {"10.0.0.4", "10.0.0.5"}) {
        ASSERT_NE(program.addPeer(address, 5004), nullptr);
    }
    network.deliverAll();
    EXPECT_EQ(program.send({0x90, 0x40, 0x7F}), 1);
    network.deliverAll();

    const auto word = [](const RtpBytes& b, std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    std::map<std::string, std::uint32_t> ssrcs;            // session address -> SSRC of its IN or OK
    std::map<std::string, std::uint32_t> tokens;           // invited address -> token of our IN
    std::map<std::string, std::uint16_t> firstSequences;   // address -> sequence of our first RTP
    for (const auto& d : network.traffic()) {
        if (d.kind() == "IN" || d.kind() == "OK") {
            ssrcs.emplace(d.fromAddress, word(d.bytes, 12));
        }
        if (d.kind() == "IN" && d.fromAddress == "10.0.0.2" && d.toPort == 5004) {
            tokens.emplace(d.toAddress, word(d.bytes, 8));
        }
        if (d.kind() == "RTP" && d.fromAddress == "10.0.0.2") {
            firstSequences.emplace(d.toAddress, static_cast<std::uint16_t>(d.bytes[2] << 8 | d.bytes[3]));
        }
    }
    ASSERT_EQ(ssrcs.size(), 4u);
    ASSERT_EQ(tokens.size(), 3u);
    ASSERT_EQ(firstSequences.size(), 3u);
    const auto pairwiseDifferentAndNonZero = [](const auto& numbers) {
        std::set<std::uint32_t> seen;
        for (const auto& [address, number] : numbers) {
            if (number == 0 || !seen.insert(number).second) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(pairwiseDifferentAndNonZero(ssrcs)) << "SSRCs of four sessions";
    EXPECT_TRUE(pairwiseDifferentAndNonZero(tokens)) << "tokens of one session's three invitations";
    std::set<std::uint16_t> sequences;
    for (const auto& [address, sequence] : firstSequences) {
        sequences.insert(sequence);
    }
    EXPECT_GT(sequences.size(), 1u) << "first sequence numbers of one session's three streams";
}

} // namespace
} // namespace Quorvane::Testing
