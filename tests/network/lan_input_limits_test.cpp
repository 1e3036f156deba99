// What a host on the network can make us store and write: A records that point into loopback,
// floods of A records from beyond our link, invitations from strangers, and the session
// library's other lines that datagrams cause (lost SysEx segments, malformed MIDI lists).

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/RepeatedLogLine.h"
#include "network/PeerDatabase.h"
#include "network/RtpMidiLibraryLog.h"
#include "network/rtpmidi/SessionPackets.h"
#include "support/InMemoryRtpNetwork.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiTestHost.h"

namespace Quorvane {
namespace {

using namespace Testing;

// Every A record below is sent together with a PTR record to this service.
const std::string announcedStudio = "Studio._apple-midi._udp.local.";
// cell gives "<no row>" when nothing was stored for the name.
const std::string storedAddressOf = "select address from DnsRecordsA where name = ?;";

// Our link: loopback, one LAN and one point-to-point address.
RtpMidiNetworkSettings loopbackAndLan() {
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
    settings.interfaces = [] {
        return std::vector<InterfaceAddress>{InterfaceAddress::fromText("127.0.0.1", "255.0.0.0"),
                                             InterfaceAddress::fromText("192.168.7.1", "255.255.255.0"),
                                             InterfaceAddress::fromText("10.1.2.3", "255.255.255.255")};
    };
    return settings;
}

TEST(LanInput, AnARecordIntoLoopbackCountsOnlyWhenItCameFromLoopback) {
    struct Case {
        const char* what;
        std::uint32_t source;
        const char* target;
        const char* stored;
    };
    const Case cases[] = {
        {"loopback from loopback", 0x7F000001, "127.0.0.2", "127.0.0.2"},
        {"loopback from another loopback address", 0x7FFFFFFE, "127.0.0.9", "127.0.0.9"},
        {"loopback from the LAN", 0xC0A80714, "127.0.0.2", "<no row>"},
        {"loopback from just above 127.0.0.0/8", 0x80000001, "127.0.0.2", "<no row>"},
        {"loopback from just below 127.0.0.0/8", 0x7EFFFFFF, "127.0.0.2", "<no row>"},
        {"the LAN from the LAN", 0xC0A80714, "192.168.7.30", "192.168.7.30"},
        {"the LAN from loopback", 0x7F000001, "192.168.7.30", "192.168.7.30"},
        {"beyond our subnets from loopback", 0x7F000001, "192.0.2.5", "<no row>"},
        {"the point-to-point address itself", 0xC0A80714, "10.1.2.3", "10.1.2.3"},
        {"beside the point-to-point address", 0xC0A80714, "10.1.2.2", "<no row>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh manager per row, so a row stored by one case cannot satisfy the next.
        RecordingRtpMidiManager manager(loopbackAndLan());
        manager.onMdnsMessage(messageOf({ptrRecord(announcedStudio), aRecord("studio.local.", test.target)}), test.source);
        EXPECT_EQ(cell(*manager.peerDatabase(), storedAddressOf, "studio.local."), test.stored);
    }
}

TEST(LanInput, AFloodOfARecordsFromBeyondOurLinkWritesOneLineAndTheirCount) {
    RecordedLog log;
    RecordingRtpMidiManager manager(loopbackAndLan());
    // Closes any open repeat window and discards earlier lines, so the flood starts a window of
    // its own.
    RepeatedLogLine::summariseAll();
    log.clear();
    for (int n = 0; n < 300; ++n) {
        const std::string host = "h" + std::to_string(n) + ".local.";
        // Even n sends a target beyond our subnets from loopback; odd n sends a loopback target
        // from the LAN. Both kinds are refused and share one window, so only h0's line is written
        // and 299 are counted.
        const std::uint32_t source = n % 2 == 0 ? 0x7F000001 : 0xC0A80714;
        manager.onMdnsMessage(messageOf({ptrRecord(announcedStudio), aRecord(host, n % 2 == 0 ? "192.0.2.5" : "127.0.0.2")}),
                              source);
    }
    EXPECT_EQ(log.textsAt(LogLevel::DEBUG),
              std::vector<std::string>{"mDNS A record outside our subnets not stored: h0.local. 192.0.2.5"});
    RepeatedLogLine::summariseAll();
    EXPECT_EQ(log.textsAt(LogLevel::DEBUG).back(),
              "mDNS A records outside our subnets not stored: 299 more like this suppressed");
    EXPECT_EQ(log.textsAt(LogLevel::DEBUG).size(), 2u);
}

// The session library initialised with the program's log callback and the tests' manual clock,
// every call to the callback counted by its part.
struct CountedLibraryLines {
    // Static because the library takes a plain function pointer with no state to reach; the
    // constructor empties it for each test.
    static inline std::vector<std::string> parts;

    // Records the part, using an empty string for null, then forwards to the program's own
    // callback, so the lines are still logged as they would be in the program.
    static void count(void* user, int level, const char* text, std::size_t length, const char* part,
                      RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, std::int64_t now) {
        parts.emplace_back(part != nullptr ? part : "");
        logRtpMidiLibraryLine(user, level, text, length, part, session, peer, now);
    }

    CountedLibraryLines() {
        parts.clear();
        // Uses the tests' manual clock and info level. It throws rather than letting a test run
        // against a library that did not initialise.
        if (rtpMidiInitialize(&RtpMidiManualClock::now, &count, rtpMidiLogInfo, nullptr) != rtpMidiReady) {
            throw std::runtime_error("rtpMidiInitialize refused");
        }
    }
    // Pairs with the rtpMidiInitialize in the constructor.
    ~CountedLibraryLines() { rtpMidiFinalize(); }

    static std::size_t of(const char* part) {
        std::size_t found = 0;
        for (const auto& seen : parts) {
            found += seen == part ? 1 : 0;
        }
        return found;
    }
};

// Members are built in declaration order, so the library is initialised before the network and its
// hosts, and finalised only after they are destroyed.
struct LibraryLines : ::testing::Test {
    LibraryLines() {
        RepeatedLogLine::summariseAll();
        log.clear();
    }

    RecordedLog log;
    CountedLibraryLines library;
    InMemoryRtpNetwork network;
    RtpMidiTestHost& program = network.addHost("10.0.0.2", 15004, "Velmora");
    RtpMidiTestHost& unit = network.addHost("10.0.0.3", 5004, "Unit", true);

    void connect() {
        // addPeer gives nullptr on failure. deliverAll then runs the exchange until no datagram is
        // left in flight.
        ASSERT_NE(program.addPeer("10.0.0.3", 5004), nullptr);
        network.deliverAll();
    }

    std::vector<std::string> infoLines(const std::string& part) const { return log.matching(LogLevel::INFO, part); }
};

TEST_F(LibraryLines, AFloodOfInvitationsFromAStrangerWritesOneLineAndTheirCount) {
    RtpMidi::Invitation invitation;
    invitation.token = 0x01020304;
    invitation.ssrc = 0x0A0B0C0D;
    invitation.name = "Stranger";
    const RtpBytes bytes = RtpMidi::encodeInvitation(invitation);
    for (int n = 0; n < 300; ++n) {
        // Each invitation comes from a different source port (6000, 6002, ...), yet all share one
        // window. The single written line names port 6000.
        network.inject({"192.0.2.7", static_cast<std::uint16_t>(6000 + 2 * n), "10.0.0.2", 15004, bytes});
    }
    // Each is still answered.
    EXPECT_EQ(network.count("NO"), 300u);
    // The library reports all 300 to the callback; holding lines back happens only in the
    // program's logging.
    EXPECT_EQ(CountedLibraryLines::of(rtpMidiPartStrangerInvitation), 300u);
    EXPECT_EQ(infoLines("refused: not a peer of this session"),
              std::vector<std::string>{"invitation from 192.0.2.7:6000 (\"Stranger\") refused: not a peer of this session"});
    RepeatedLogLine::summariseAll();
    EXPECT_EQ(infoLines("RTP-MIDI invitations from strangers refused"),
              std::vector<std::string>{"RTP-MIDI invitations from strangers refused: 299 more like this suppressed"});
}

TEST_F(LibraryLines, AFloodOfSysExWithLostSegmentsWritesOneLineAndTheirCount) {
    connect();
    // The third RTP datagram of every message is lost.
    network.setFaultRule([count = 0](const NetworkDatagram& d) mutable {
        // The counter lives in the mutable lambda and advances only on the unit's RTP datagrams.
        // The 3rd, 11th, 19th and so on are dropped.
        return d.fromAddress == "10.0.0.3" && d.kind() == "RTP" && ++count % 8 == 3 ? Fate::Drop : Fate::Deliver;
    });
    // 4000 bytes framed by 0xF0 and 0xF7, with 0x11 data bytes in between.
    RtpBytes sysEx(4000, 0x11);
    sysEx.front() = 0xF0;
    sysEx.back() = 0xF7;
    for (int n = 0; n < 50; ++n) {
        ASSERT_EQ(unit.send(sysEx), 1);
        network.deliverAll();
    }
    const std::size_t caused = CountedLibraryLines::of(rtpMidiPartSysExDropped);
    // At least 20 rather than an exact count, since how many messages lose a segment depends on
    // how they are split. The summary must then count every report after the first.
    ASSERT_GE(caused, 20u);
    EXPECT_EQ(infoLines("SysEx from 10.0.0.3").size(), 1u);
    RepeatedLogLine::summariseAll();
    EXPECT_EQ(infoLines("RTP-MIDI SysEx dropped"),
              std::vector<std::string>{"RTP-MIDI SysEx dropped: " + std::to_string(caused - 1) +
                                       " more like this suppressed"});
}

TEST_F(LibraryLines, AFloodOfMalformedMidiListsWritesOneLineAndTheirCount) {
    connect();
    // A genuine data packet from the unit, kept back to be forged.
    NetworkDatagram genuine;
    // The first RTP datagram from the unit is captured by reference and never delivered.
    network.setFaultRule([&](const NetworkDatagram& d) {
        if (d.kind() == "RTP" && d.fromAddress == "10.0.0.3") {
            genuine = d;
            return Fate::Drop;
        }
        return Fate::Deliver;
    });
    ASSERT_EQ(unit.send({0x90, 0x41, 0x7F}), 1);
    network.deliverAll();
    // Cleared so the forged datagrams below are delivered.
    network.clearFaultRule();
    ASSERT_EQ(genuine.kind(), "RTP");

    // Bytes 2 and 3 hold the RTP sequence number, big-endian. Each forgery gets its own number,
    // starting at the genuine one, which never arrived.
    const std::uint16_t sequence = static_cast<std::uint16_t>(genuine.bytes[2] << 8 | genuine.bytes[3]);
    for (int n = 0; n < 200; ++n) {
        NetworkDatagram forged = genuine;
        const auto next = static_cast<std::uint16_t>(sequence + n);
        forged.bytes[2] = static_cast<std::uint8_t>(next >> 8);
        forged.bytes[3] = static_cast<std::uint8_t>(next);
        // Byte 13 follows the 12-byte RTP header and one list-length byte, where the 0x90 status
        // was.
        forged.bytes[13] = 0x41; // a data byte with no status before it
        network.inject(forged);
    }
    EXPECT_EQ(CountedLibraryLines::of(rtpMidiPartMalformedMidi), 200u);
    EXPECT_EQ(infoLines("malformed MIDI list from 10.0.0.3").size(), 1u);
    RepeatedLogLine::summariseAll();
    EXPECT_EQ(infoLines("RTP-MIDI malformed MIDI lists"),
              std::vector<std::string>{"RTP-MIDI malformed MIDI lists: 199 more like this suppressed"});
}

// Each kind has its own window, and the library's other lines are never held back.
TEST(RtpMidiLibraryLog, OnlyTheNetworkCausedKindsAreLimitedEachOnItsOwn) {
    RecordedLog log;
    RepeatedLogLine::summariseAll();
    log.clear();
    // Calls the program's callback directly with a null user, session and peer and time 0, so no
    // library is needed.
    const auto write = [](const char* part, const std::string& text) {
        logRtpMidiLibraryLine(nullptr, rtpMidiLogWarning, text.c_str(), text.size(), part, nullptr, nullptr, 0);
    };
    // Three rounds of six lines: four limited kinds, one other part, and a null part.
    for (int n = 0; n < 3; ++n) {
        write(rtpMidiPartStrangerInvitation, "stranger " + std::to_string(n));
        write(rtpMidiPartSysExDropped, "sysex " + std::to_string(n));
        write(rtpMidiPartMalformedMidi, "list " + std::to_string(n));
        write(rtpMidiPartMidiQueueFull, "queue " + std::to_string(n));
        write("session", "session " + std::to_string(n));
        write(nullptr, "none " + std::to_string(n));
    }
    // Each limited kind is written only for n = 0, while "session" and null-part lines pass every
    // round in their original order. Though passed as warnings, they appear at INFO.
    EXPECT_EQ(log.textsAt(LogLevel::INFO),
              (std::vector<std::string>{"stranger 0", "sysex 0", "list 0", "queue 0", "session 0", "none 0",
                                        "session 1", "none 1", "session 2", "none 2"}));
    // Cleared so only the summaries remain.
    log.clear();
    RepeatedLogLine::summariseAll();
    const auto summaries = log.textsAt(LogLevel::INFO);
    // Each of the four limited kinds has its own summary counting its 2 suppressed lines,
    // queue-full included.
    for (const char* line : {"RTP-MIDI invitations from strangers refused: 2 more like this suppressed",
                             "RTP-MIDI SysEx dropped: 2 more like this suppressed",
                             "RTP-MIDI malformed MIDI lists: 2 more like this suppressed",
                             "RTP-MIDI messages dropped on a full queue: 2 more like this suppressed"}) {
        EXPECT_EQ(std::count(summaries.begin(), summaries.end(), line), 1) << line;
    }
    // Exactly four, so the unlimited parts leave no summary.
    EXPECT_EQ(summaries.size(), 4u);
}

} // namespace
} // namespace Quorvane
