// The RTP-MIDI device manager's state machine, one doTick at a time, with rows aged by SQL.
// Sessions that connect open local port pairs on loopback and invite addresses on 127.0.0.x
// where nobody answers; nothing leaves the machine.
//
// The manager compares timestamps with the wall clock at one-second resolution, so a second
// can tick between the ageing and the pass. Every age keeps well clear of each line on both
// sides: 2 s and 8 s against the 5 s line, 100 s and 140 s against 120 s, 340 s past 300 s.

#include <gtest/gtest.h>

#include <string>

#include "network/PeerDatabase.h"
#include "support/ManualClock.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"

namespace Quorvane {
namespace {

using namespace Testing;

const std::string studio = "Studio._apple-midi._udp.local.";
const std::string host = "studio.local.";
const std::string statusOf = "select status from RemoteRtpMidiSession where name = ?;";
const std::string configOf = "select config_port_connected from DnsRecordsA where name = ?;";

class StateMachine : public ::testing::Test {
protected:
    explicit StateMachine(RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(6))
        : manager(std::move(settings)), database(*manager.peerDatabase()) {}

    std::string status(const std::string& name = studio) { return cell(database, statusOf, name); }

    RecordedLog log;
    RecordingRtpMidiManager manager;
    PeerDatabase& database;
    RowAgeing age{database};
};

TEST_F(StateMachine, AFoundSessionIsTakenUpWhileItsHostIsFresh) {
    const std::string late = "Late._apple-midi._udp.local.";
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    manager.onMdnsMessage(announcement(late, "late.local.", "127.0.0.3", 5004));
    age.host(host, 100);
    age.host("late.local.", 140);
    manager.doTick();

    EXPECT_EQ(status(), "DISCONNECTED");
    EXPECT_TRUE(manager.holdsSession("127.0.0.2", 5004));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Discovered session on the network name=Studio address=127.0.0.2 port=5004"));
    // Not taken up; the same pass marks the stale host's rows GONE.
    EXPECT_EQ(status(late), "GONE");
    EXPECT_FALSE(manager.holdsSession("127.0.0.3", 5004));
}

TEST_F(StateMachine, ASessionWithoutBothTxtKeysIsNotTakenUp) {
    manager.onMdnsMessage(messageOf({ptrRecord(studio), srvRecord(studio, host, 5004), txtRecord(studio, {{"f", "1"}}),
                                     aRecord(host, "127.0.0.2")}));
    manager.doTick();
    EXPECT_EQ(status(), "FOUND");
}

TEST_F(StateMachine, AnnouncedSessionsStayUntilTheAnnouncementsStopThenGoAndAreDeleted) {
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    manager.doTick();
    // Re-announced: the row stays fresh.
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    manager.doTick();
    EXPECT_EQ(status(), "DISCONNECTED");

    age.session(studio, 2);
    manager.doTick();
    EXPECT_EQ(status(), "DISCONNECTED");

    age.session(studio, 8);
    manager.doTick();
    EXPECT_EQ(status(), "GONE");
    EXPECT_FALSE(manager.holdsSession("127.0.0.2", 5004));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "remove stale session name=Studio address=127.0.0.2 port=5004"));

    // A GONE row ignores announcements and is deleted 5 s after it went.
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    manager.doTick();
    EXPECT_EQ(status(), "GONE");
    age.session(studio, 8);
    manager.doTick();
    EXPECT_EQ(status(), "<no row>");
}

TEST_F(StateMachine, ConnectAndDisconnectRequestsMoveThroughTheirStates) {
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    // Nothing DISCONNECTED at that key yet: no change.
    manager.connectSession("127.0.0.2", 5004);
    EXPECT_EQ(status(), "FOUND");
    manager.doTick();

    manager.connectSession("127.0.0.2", 5006);
    EXPECT_EQ(status(), "DISCONNECTED");
    manager.connectSession("127.0.0.2", 5004);
    EXPECT_EQ(status(), "CONNECT");
    manager.doTick();
    EXPECT_EQ(status(), "CONNECTING");
    EXPECT_TRUE(log.contains(LogLevel::INFO, "trying to connect name=Studio address=127.0.0.2 port=5004"));

    // Disconnect acts on CONNECTED only; the peer's inactive callback writes DISCONNECTED.
    manager.disconnectSession("127.0.0.2", 5004);
    EXPECT_EQ(status(), "CONNECTING");
    runSql(database, "update RemoteRtpMidiSession set status = 'CONNECTED';");
    manager.disconnectSession("127.0.0.2", 5004);
    EXPECT_EQ(status(), "DISCONNECT");
    manager.doTick();
    EXPECT_EQ(status(), "DISCONNECTED");
    EXPECT_TRUE(log.contains(LogLevel::INFO, "disconnecting name=Studio address=127.0.0.2 port=5004"));
    EXPECT_TRUE(manager.holdsSession("127.0.0.2", 5004));
}

TEST_F(StateMachine, AConnectRowWithoutASessionObjectBecomesGone) {
    manager.onMdnsMessage(messageOf({ptrRecord(studio), srvRecord(studio, host, 5004), aRecord(host, "127.0.0.2")}));
    runSql(database, "update RemoteRtpMidiSession set status = 'CONNECT';");
    manager.doTick();
    EXPECT_EQ(status(), "GONE");
}

TEST_F(StateMachine, AStaleHostDropsItsSessionsUnlessAFreshNameSharesTheAddressAndPort) {
    const std::string twin = "Twin._apple-midi._udp.local.";
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    manager.onMdnsMessage(announcement(twin, "twin.local.", "127.0.0.2", 5004));
    manager.doTick();
    ASSERT_TRUE(manager.holdsSession("127.0.0.2", 5004));
    const std::uint16_t configPort = manager.networkSettings().configPort;
    ASSERT_TRUE(manager.holdsSession("127.0.0.2", configPort));

    age.host(host, 140);
    manager.doTick();
    EXPECT_TRUE(log.contains(LogLevel::INFO, "mDNS A record went stale; dropping its sessions name=studio.local. address=127.0.0.2"));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "session key belongs to a still-fresh record; not erasing name=studio.local. "
                                             "address=127.0.0.2 port=5004"));
    EXPECT_TRUE(manager.holdsSession("127.0.0.2", 5004));
    EXPECT_TRUE(manager.holdsSession("127.0.0.2", configPort));
    EXPECT_EQ(status(), "GONE");
    EXPECT_EQ(status(twin), "DISCONNECTED");
    EXPECT_EQ(cell(database, configOf, host), "DISCONNECTED");
    // The next pass finds no attempt on the address any more: the twin takes the configuration
    // session over.
    EXPECT_EQ(cell(database, configOf, "twin.local."), "DISCONNECTED");
    manager.doTick();
    EXPECT_EQ(cell(database, configOf, "twin.local."), "CONNECTING");
    EXPECT_TRUE(manager.holdsSession("127.0.0.2", configPort));

    // Without the twin the keys go, and at 300 s the host's rows are deleted.
    age.host("twin.local.", 140);
    manager.doTick();
    EXPECT_FALSE(manager.holdsSession("127.0.0.2", 5004));
    EXPECT_FALSE(manager.holdsSession("127.0.0.2", configPort));
    age.host(host, 340);
    manager.doTick();
    EXPECT_EQ(cell(database, configOf, host), "<no row>");
    EXPECT_EQ(status(), "<no row>");
    EXPECT_TRUE(log.contains(LogLevel::INFO, "removed stale mDNS A record name=studio.local. address=127.0.0.2"));
}

// Made before the fixture's manager, which reads it.
struct ClockFirst {
    ManualClock clock;
};

class RegularConnectFailures : public ClockFirst, public StateMachine {
protected:
    static RtpMidiNetworkSettings withOneBusyPair(const ManualClock& clock) {
        RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
        settings.clock = clock.source();
        return settings;
    }
    RegularConnectFailures() : StateMachine(withOneBusyPair(clock)) {}
};

TEST_F(RegularConnectFailures, AConnectThatThrowsBacksOffInsteadOfRetryingEveryTick) {
    // The one local pair of the range is taken: every connect throws.
    BoundUdpPort control(manager.networkSettings().peers.firstPort);
    BoundUdpPort data(static_cast<std::uint16_t>(manager.networkSettings().peers.firstPort + 1));
    ASSERT_TRUE(control.bound() && data.bound());
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    manager.doTick();
    manager.connectSession("127.0.0.2", 5004);
    const std::string failed = "failed to connect name=Studio address=127.0.0.2 port=5004 error=could allocate local rtp midi session";

    const std::vector<std::pair<int, std::size_t>> ticks{
        // seconds advanced before the tick, failures logged after it
        {0, 1}, {1, 1}, {1, 2}, {3, 2}, {1, 3}, {7, 3}, {1, 4}, {16, 5}, {15, 5}, {1, 6}};
    for (const auto& [seconds, failures] : ticks) {
        clock.advance(std::chrono::seconds(seconds));
        manager.doTick();
        EXPECT_EQ(log.count(LogLevel::ERROR, failed), failures) << "after " << seconds << " s";
        EXPECT_EQ(status(), "CONNECT");
    }
}

} // namespace
} // namespace Quorvane
