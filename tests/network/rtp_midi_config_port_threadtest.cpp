// Configuration-port auto-connect against the loopback RTP-MIDI responder on 127.0.0.2, whose
// control port stands in for the configuration port. The test drives doTick itself; the
// manager runs only its session I/O runner, so its sessions receive.

#include <gtest/gtest.h>

#include <string>

#include "network/PeerDatabase.h"
#include "support/LoopbackRtpMidiResponder.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"

namespace Quorvane {
namespace {

using namespace Testing;
using Answer = LoopbackRtpMidiResponder::Answer;

const std::string unit = "unit.local.";
const std::string failuresOf = "select connect_failures from DnsRecordsA where name = ?;";
// Seconds since 1970 by the database's clock: now, and when the unit's next attempt is due.
const std::string nowBesideOf = "select strftime('%s', 'now') from DnsRecordsA where name = ?;";
const std::string dueAtOf = "select strftime('%s', next_attempt_at) from DnsRecordsA where name = ?;";
const std::string retired = "RTP peer lost; retiring config session";

class ConfigPort : public ::testing::Test {
protected:
    explicit ConfigPort(std::size_t maxHosts = 256) : manager(settingsFor(responder, maxHosts)), database(*manager.peerDatabase()) {
        manager.startNetwork(RecordingRtpMidiManager::Threads::SessionRunnerOnly);
        manager.onMdnsMessage(messageOf({ptrRecord("Unit._apple-midi._udp.local."), aRecord(unit, responder.address())}));
    }

    static RtpMidiNetworkSettings settingsFor(const LoopbackRtpMidiResponder& responder, std::size_t maxHosts) {
        RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(4);
        settings.configPort = responder.controlPort();
        settings.maxHosts = maxHosts;
        return settings;
    }

    std::string state(const std::string& name = unit) { return cell(database, configPortStateQuery, name); }
    bool waitForState(const std::string& expected, const std::string& name = unit) {
        return manager.waitUntil([&] { return state(name) == expected; });
    }
    void makeAttemptDue() { runSql(database, "update DnsRecordsA set next_attempt_at = datetime('now');"); }

    RecordedLog log;
    ProgramRtpMidiLibrary library;
    LoopbackRtpMidiResponder responder{"127.0.0.2"};
    RecordingRtpMidiManager manager;
    PeerDatabase& database;
};

TEST_F(ConfigPort, AnActiveSessionReachesTheHooksAndADroppedOneReconnectsWithoutBackOff) {
    manager.doTick();
    EXPECT_TRUE(log.waitForPart(LogLevel::INFO, "Auto connecting to device on the network name=unit.local. address=127.0.0.2"));
    ASSERT_TRUE(responder.waitForActive());
    ASSERT_TRUE(waitForState("CONNECTED"));
    EXPECT_EQ(manager.ups(), 1);
    EXPECT_TRUE(manager.waitUntil([&] { return manager.ticks() > 0; }));

    responder.sayGoodbye();
    ASSERT_TRUE(waitForState("DISCONNECTED"));
    EXPECT_EQ(cell(database, failuresOf, unit), "0");
    EXPECT_EQ(cell(database, "select ifnull(next_attempt_at, 'NULL') from DnsRecordsA where name = ?;", unit), "NULL");

    // The next pass retires the lost session (its peer goes: the down hook) and connects again.
    manager.doTick();
    EXPECT_EQ(log.matching(LogLevel::INFO, retired).size(), 1u);
    EXPECT_EQ(manager.downs(), 1);
    EXPECT_TRUE(manager.holdsSession(responder.address(), responder.controlPort()));
    ASSERT_TRUE(waitForState("CONNECTED"));
    EXPECT_EQ(manager.ups(), 2);
}

TEST_F(ConfigPort, APeerThatNeverBecomesActiveBacksOffTwoFourEightSixteenSixteenSeconds) {
    responder.answer(Answer::Refuse);
    int failures = 0;
    for (const int expected : {2, 4, 8, 16, 16}) {
        // The back-off is written between these two readings of the clock, which seconds may
        // separate under load: the delay is checked against both.
        const long before = std::stol(cell(database, nowBesideOf, unit));
        manager.doTick();
        // The back-off writes the count and the next attempt together; the state comes first.
        ++failures;
        ASSERT_TRUE(manager.waitUntil([&] {
            return state() == "DISCONNECTED" && cell(database, failuresOf, unit) == std::to_string(failures);
        })) << "attempt before a delay of " << expected;
        const long after = std::stol(cell(database, nowBesideOf, unit));
        const long dueAt = std::stol(cell(database, dueAtOf, unit));
        EXPECT_GE(dueAt, before + expected);
        EXPECT_LE(dueAt, after + expected);
        // Not due yet: nothing is attempted.
        manager.doTick();
        EXPECT_EQ(state(), "DISCONNECTED");
        EXPECT_FALSE(manager.holdsSession(responder.address(), responder.controlPort()));
        makeAttemptDue();
    }
    EXPECT_EQ(cell(database, failuresOf, unit), "5");
    EXPECT_EQ(manager.ups(), 0);
}

TEST_F(ConfigPort, TwoNamesOnOneAddressStartOneAttempt) {
    responder.answer(Answer::Silent);
    manager.onMdnsMessage(messageOf({ptrRecord("Twin._apple-midi._udp.local."), aRecord("twin.local.", responder.address())}));
    manager.doTick();
    EXPECT_EQ(state(), "CONNECTING");
    EXPECT_EQ(state("twin.local."), "DISCONNECTED");
    manager.doTick();
    EXPECT_EQ(state("twin.local."), "DISCONNECTED");
    EXPECT_EQ(log.matching(LogLevel::INFO, "Auto connecting to device on the network").size(), 1u);
}

TEST_F(ConfigPort, AStaleLostPeerEntryLeavesTheNewerAttempt) {
    responder.answer(Answer::Refuse);
    manager.doTick();
    ASSERT_TRUE(manager.waitUntil([&] { return cell(database, failuresOf, unit) == "1"; }));
    // The next attempt stays unanswered, so only the first attempt's losses are reported:
    // one when it was refused, one when the pass below destroys its peer.
    responder.answer(Answer::Silent);
    makeAttemptDue();
    manager.doTick();
    EXPECT_EQ(state(), "CONNECTING");
    manager.doTick();
    EXPECT_EQ(log.matching(LogLevel::INFO, retired).size(), 1u);
    EXPECT_TRUE(manager.holdsSession(responder.address(), responder.controlPort()));
    EXPECT_EQ(state(), "CONNECTING");
    EXPECT_EQ(cell(database, failuresOf, unit), "1");
}

TEST_F(ConfigPort, AnAttemptThatThrowsIsChargedOnce) {
    // Every local pair of the range taken: the session cannot be made.
    std::vector<std::unique_ptr<BoundUdpPort>> taken;
    const auto& peers = manager.networkSettings().peers;
    for (unsigned port = peers.firstPort; port <= peers.lastPort + 1u; ++port) {
        taken.push_back(std::make_unique<BoundUdpPort>(static_cast<std::uint16_t>(port)));
    }
    manager.doTick();
    EXPECT_EQ(log.matching(LogLevel::WARN, "config-port connect failed; backing off name=unit.local.").size(), 1u);
    EXPECT_EQ(state(), "DISCONNECTED");
    EXPECT_EQ(cell(database, failuresOf, unit), "1");
    EXPECT_FALSE(manager.holdsSession(responder.address(), responder.controlPort()));
}


TEST_F(ConfigPort, AnAddressNoLongerOnOurLinkIsNotConnected) {
    // A record stored while another interface was up: its address is outside our subnets now.
    runSql(database, "insert into DnsRecordsA (name, address, config_port_connected) values "
                     "('far.local.', '10.9.9.9', 'DISCONNECTED');");
    manager.doTick();
    EXPECT_FALSE(manager.holdsSession("10.9.9.9", responder.controlPort()));
    EXPECT_EQ(state("far.local."), "DISCONNECTED");
    // The unit on our link is connected as usual.
    EXPECT_TRUE(manager.holdsSession(responder.address(), responder.controlPort()));
}

TEST_F(ConfigPort, APeerActiveBeforeItsRowMovesToConnectingStaysConnected) {
    const std::string studio = "Studio._apple-midi._udp.local.";
    const std::string statusOf = "select status from RemoteRtpMidiSession where name = ?;";
    LoopbackRtpMidiResponder studioResponder{"127.0.0.3", "Studio"};
    manager.onMdnsMessage(announcement(studio, "studio.local.", "127.0.0.3", studioResponder.controlPort()));
    manager.doTick();
    ASSERT_EQ(cell(database, statusOf, studio), "DISCONNECTED");
    manager.connectSession("127.0.0.3", studioResponder.controlPort());
    ASSERT_EQ(cell(database, statusOf, studio), "CONNECT");

    // The peer comes up on the session runner between the connect and the tick's next update.
    int seamCalls = 0;
    manager.betweenConnectAndConnecting = [&](std::int64_t) {
        ++seamCalls;
        EXPECT_TRUE(manager.waitUntil([&] { return cell(database, statusOf, studio) == "CONNECTED"; }));
    };
    manager.doTick();
    EXPECT_EQ(seamCalls, 1);
    EXPECT_EQ(cell(database, statusOf, studio), "CONNECTED");
}

class CappedConfigPort : public ConfigPort {
protected:
    CappedConfigPort() : ConfigPort(8) {}
};

TEST_F(CappedConfigPort, AFloodNeverEvictsTheUnitWhoseConfigurationPortIsConnected) {
    manager.doTick();
    ASSERT_TRUE(waitForState("CONNECTED"));
    ASSERT_TRUE(responder.waitForActive());

    // The unit's row is the oldest and carries no session; half the flood's hosts carry one
    // that was taken up but has no live peer.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        const std::string host = "flood-" + n + ".local.";
        manager.onMdnsMessage(
            announcement("Flood " + n + "._apple-midi._udp.local.", host, "127.0.1." + std::to_string(i + 1), 5004));
        if (i % 2 == 0) {
            database.statement("update RemoteRtpMidiSession set status = 'DISCONNECTED' where target = ?;")
                ->bind(host)
                .run();
        }
    }
    EXPECT_EQ(state(), "CONNECTED");
    EXPECT_TRUE(manager.holdsSession(responder.address(), responder.controlPort()));
    EXPECT_EQ(manager.downs(), 0);
    EXPECT_TRUE(responder.send({0xF0, 0x7D, 0x01, 0xF7}));
}

} // namespace
} // namespace Quorvane
