// The peer database's intake: which records of an mDNS message become rows, and what a later
// record changes; the on-link rule for A records; the caps on both tables.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "network/PeerDatabase.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"

namespace Quorvane {
namespace {

using namespace Testing;

const std::string studio = "Studio._apple-midi._udp.local.";
const std::string host = "studio.local.";

const std::string statusOf = "select status from RemoteRtpMidiSession where name = ?;";
const std::string quorvOf = "select ifnull(quorv, 'NULL') from RemoteRtpMidiSession where name = ?;";
const std::string keysOf = "select ifnull(f, 'NULL') || '/' || ifnull(s, 'NULL') from RemoteRtpMidiSession where name = ?;";
const std::string targetOf = "select ifnull(target, 'NULL') || ':' || ifnull(port, 'NULL') from RemoteRtpMidiSession where name = ?;";
const std::string addressOf = "select address || ' ' || config_port_connected from DnsRecordsA where name = ?;";
const std::string backOffOf =
    "select connect_failures || ' ' || ifnull(next_attempt_at, 'NULL') from DnsRecordsA where name = ?;";
const std::string timestampOf = "select timestamp from RemoteRtpMidiSession where name = ?;";

using Step = std::variant<DnsMessage, std::string>; // a message, or SQL run between messages

struct Expected {
    std::string sql;
    std::string name;
    std::string value;
};

struct IntakeCase {
    const char* what;
    std::vector<Step> steps;
    std::vector<Expected> expected;
};

TEST(RtpMidiPeerDatabase, IntakeStoresTheServiceRecordsAsTheTablesSay) {
    const std::vector<IntakeCase> cases{
        {"no record named for the service: nothing stored",
         {messageOf({aRecord(host, "127.0.0.2"), srvRecord(studio, host, 5004)})},
         {{statusOf, studio, "<no row>"}, {addressOf, host, "<no row>"}}},
        {"PTR, SRV, TXT and A: all three stored",
         {announcement(studio, host, "127.0.0.2", 5004)},
         {{statusOf, studio, "FOUND"},
          {quorvOf, studio, "1"},
          {keysOf, studio, "1/2"},
          {targetOf, studio, host + ":5004"},
          {addressOf, host, "127.0.0.2 DISCONNECTED"},
          {backOffOf, host, "0 NULL"}}},
        {"an A record before the PTR is stored too",
         {messageOf({aRecord(host, "127.0.0.2"), ptrRecord(studio)})},
         {{addressOf, host, "127.0.0.2 DISCONNECTED"}}},
        {"the same address keeps the back-off",
         {announcement(studio, host, "127.0.0.2", 5004),
          std::string("update DnsRecordsA set connect_failures = 3, next_attempt_at = '2999-01-01 00:00:00';"),
          messageOf({ptrRecord(studio), aRecord(host, "127.0.0.2")})},
         {{backOffOf, host, "3 2999-01-01 00:00:00"}}},
        {"a new address resets the back-off and keeps the configuration state",
         {announcement(studio, host, "127.0.0.2", 5004),
          std::string("update DnsRecordsA set connect_failures = 3, next_attempt_at = '2999-01-01 00:00:00', "
                      "config_port_connected = 'CONNECTED';"),
          messageOf({ptrRecord(studio), aRecord(host, "127.0.0.3")})},
         {{backOffOf, host, "0 NULL"}, {addressOf, host, "127.0.0.3 CONNECTED"}}},
        {"TXT with only f: quorv 0 and an empty s",
         {messageOf({ptrRecord(studio), txtRecord(studio, {{"f", "7"}})})},
         {{quorvOf, studio, "0"}, {keysOf, studio, "7/"}, {statusOf, studio, "FOUND"}, {targetOf, studio, "NULL:NULL"}}},
        {"SRV first, TXT later with both keys: quorv follows the TXT record",
         {messageOf({ptrRecord(studio), srvRecord(studio, host, 5004)}),
          messageOf({ptrRecord(studio), txtRecord(studio, {{"f", "1"}, {"s", "2"}})})},
         {{quorvOf, studio, "1"}, {targetOf, studio, host + ":5004"}}},
        {"SRV alone: quorv NULL",
         {messageOf({ptrRecord(studio), srvRecord(studio, host, 5004)})},
         {{quorvOf, studio, "NULL"}, {keysOf, studio, "NULL/NULL"}}},
        {"TXT first, SRV later: quorv kept, status unchanged",
         {messageOf({ptrRecord(studio), txtRecord(studio, {{"f", "1"}, {"s", "2"}})}),
          std::string("update RemoteRtpMidiSession set status = 'CONNECTED';"),
          messageOf({ptrRecord(studio), srvRecord(studio, host, 5006)})},
         {{quorvOf, studio, "1"}, {statusOf, studio, "CONNECTED"}, {targetOf, studio, host + ":5006"}}},
        {"a GONE row is not touched, and its timestamp keeps aging",
         {messageOf({ptrRecord(studio), srvRecord(studio, host, 5004)}),
          std::string("drop trigger session_timestamp;"),
          std::string("update RemoteRtpMidiSession set status = 'GONE', timestamp = '2000-01-01 00:00:00';"),
          messageOf({ptrRecord(studio), srvRecord(studio, "other.local.", 5010), txtRecord(studio, {{"f", "9"}})})},
         {{targetOf, studio, host + ":5004"}, {keysOf, studio, "NULL/NULL"}, {timestampOf, studio, "2000-01-01 00:00:00"}}},
        {"an A record outside our subnets is not stored",
         {messageOf({ptrRecord(studio), aRecord(host, "192.0.2.5"), aRecord("near.local.", "127.0.0.9")})},
         {{addressOf, host, "<no row>"}, {addressOf, "near.local.", "127.0.0.9 DISCONNECTED"}}},
        {"names are values, never SQL",
         {announcement("x'); drop table DnsRecordsA; --._apple-midi._udp.local.", "a'b.local.", "127.0.0.2", 5004)},
         {{statusOf, "x'); drop table DnsRecordsA; --._apple-midi._udp.local.", "FOUND"},
          {addressOf, "a'b.local.", "127.0.0.2 DISCONNECTED"}}},
    };
    for (const IntakeCase& test : cases) {
        SCOPED_TRACE(test.what);
        RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
        PeerDatabase& database = *manager.peerDatabase();
        for (const Step& step : test.steps) {
            if (const auto* message = std::get_if<DnsMessage>(&step)) {
                manager.onMdnsMessage(*message);
            } else {
                runSql(database, std::get<std::string>(step));
            }
        }
        for (const Expected& expected : test.expected) {
            EXPECT_EQ(cell(database, expected.sql, expected.name), expected.value) << expected.sql;
        }
    }
}

TEST(RtpMidiPeerDatabase, AfterShutdownMessagesAreIgnored) {
    RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
    manager.shutdown();
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    EXPECT_EQ(cell(*manager.peerDatabase(), statusOf, studio), "<no row>");
}

TEST(RtpMidiPeerDatabase, AnSqlErrorEndsTheMessageAndNamesTheStatement) {
    RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
    PeerDatabase& database = *manager.peerDatabase();
    runSql(database, "create trigger refuse before insert on RemoteRtpMidiSession begin select raise(abort, 'refused'); end;");
    try {
        manager.onMdnsMessage(messageOf({aRecord(host, "127.0.0.2"), ptrRecord(studio), srvRecord(studio, host, 5004),
                                         aRecord("late.local.", "127.0.0.3")}));
        FAIL() << "no error";
    } catch (const SqlStatementError& error) {
        EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("insert into RemoteRtpMidiSession (name, target, port, status)"),
                  std::string::npos)
            << error.what();
        EXPECT_EQ(error.extendedCode(), 1811); // SQLITE_CONSTRAINT_TRIGGER
    }
    // What came before the failing record stays; what came after is not stored.
    EXPECT_EQ(cell(database, addressOf, host), "127.0.0.2 DISCONNECTED");
    EXPECT_EQ(cell(database, addressOf, "late.local."), "<no row>");
}

TEST(RtpMidiPeerDatabase, AFloodOfUniqueNamesStaysWithinTheCapsAndKeepsConnectedRows) {
    RecordedLog log;
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
    settings.maxHosts = 16;
    settings.maxSessions = 32;
    RecordingRtpMidiManager manager(settings);
    PeerDatabase& database = *manager.peerDatabase();

    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    runSql(database, "update RemoteRtpMidiSession set status = 'CONNECTED';");
    runSql(database, "update DnsRecordsA set config_port_connected = 'CONNECTED';");
    manager.onMdnsMessage(announcement("Busy._apple-midi._udp.local.", "busy.local.", "127.0.0.3", 5004));
    runSql(database, "update RemoteRtpMidiSession set status = 'CONNECTING' where name like 'Busy%';");

    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        manager.onMdnsMessage(announcement("Flood " + n + "._apple-midi._udp.local.", "flood-" + n + ".local.",
                                           "127.0.1." + std::to_string(i % 250 + 1), 5004));
        manager.onMdnsMessage(messageOf({ptrRecord("Extra " + n), srvRecord("Extra " + n + "._apple-midi._udp.local.",
                                                                           "flood-" + n + ".local.", 5006)}));
    }
    EXPECT_LE(std::stoi(cell(database, "select count(*) from DnsRecordsA where name != ?;", "")), 16);
    EXPECT_LE(std::stoi(cell(database, "select count(*) from RemoteRtpMidiSession where name != ?;", "")), 32);
    EXPECT_EQ(cell(database, statusOf, studio), "CONNECTED");
    EXPECT_EQ(cell(database, statusOf, "Busy._apple-midi._udp.local."), "CONNECTING");
    EXPECT_EQ(cell(database, addressOf, host), "127.0.0.2 CONNECTED");
    EXPECT_EQ(cell(database, addressOf, "busy.local."), "127.0.0.3 DISCONNECTED");
    // The newest announcement is kept.
    EXPECT_EQ(cell(database, statusOf, "Flood 499._apple-midi._udp.local."), "FOUND");
    EXPECT_EQ(log.matching(LogLevel::WARN, "RTP peer database full").size(), 1u);
}

} // namespace
} // namespace Quorvane
