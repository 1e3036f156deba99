// The peer database's intake: which records of an mDNS message become rows, and what a later
// record changes; the on-link rule for A records; the state machine's reads; the caps on both
// tables, which hosts their eviction takes, and a unit announced amid a flood.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "network/PeerDatabase.h"
#include "network/RtpMidiManagerSql.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"

namespace Quorvane {
namespace {

using namespace Testing;

// Service instance name that most cases announce and then read back; the intake's rows for it are
// looked up by this full name.
const std::string studio = "Studio._apple-midi._udp.local.";
// Host name the service's SRV record points to and the A record names; DnsRecordsA rows are keyed
// by it.
const std::string host = "studio.local.";

// Each read binds one name to the ?; where that name has no row, the cases expect the text "<no
// row>".
const std::string statusOf = "select status from RemoteRtpMidiSession where name = ?;";
// ifnull turns SQL NULL into the text 'NULL', so "no TXT record yet" differs from 0. An SRV record
// alone reads "NULL"; a TXT with both keys reads "1".
const std::string quorvOf = "select ifnull(quorv, 'NULL') from RemoteRtpMidiSession where name = ?;";
// Both TXT keys are joined with '/'. Both keys give "1/2", only f=7 gives "7/" (s stored empty),
// and no TXT at all gives "NULL/NULL".
const std::string keysOf = "select ifnull(f, 'NULL') || '/' || ifnull(s, 'NULL') from RemoteRtpMidiSession where name = ?;";
// SRV target and port joined with ':'. A session known only from PTR and TXT reads "NULL:NULL".
const std::string targetOf = "select ifnull(target, 'NULL') || ':' || ifnull(port, 'NULL') from RemoteRtpMidiSession where name = ?;";
const std::string addressOf = "select address || ' ' || config_port_connected from DnsRecordsA where name = ?;";
// Connect failure count and next attempt time; a host that has never failed reads "0 NULL".
const std::string backOffOf =
    "select connect_failures || ' ' || ifnull(next_attempt_at, 'NULL') from DnsRecordsA where name = ?;";
// Aged an hour and not stamped since: older than half an hour, far from both.
const std::string agedAnHourOf =
    "select timestamp < datetime('now', '-1800 seconds') from RemoteRtpMidiSession where name = ?;";

// A session row aged by this many seconds.
struct AgedSession {
    // Full service name of the session row to age.
    std::string name;
    // How far back the row's timestamp is moved, in seconds.
    int seconds;
};

using Step = std::variant<DnsMessage, std::string, AgedSession>; // a message, SQL run between messages, ageing

// One read after the steps: sql is run with name bound to its single ?, and the resulting text
// must equal value.
struct Expected {
    std::string sql;
    std::string name;
    std::string value;
};

// One intake scenario: steps run in order against a fresh manager, then every expected read is
// checked; what labels failures.
struct IntakeCase {
    const char* what;
    std::vector<Step> steps;
    std::vector<Expected> expected;
};

// Covered here: which records create rows, a PTR being required, later SRV or TXT records updating
// the same row, back-off surviving only an unchanged address, GONE rows being frozen, off-link A
// records being dropped, and names bound as values.
TEST(RtpMidiPeerDatabase, IntakeStoresTheServiceRecordsAsTheTablesSay) {
    // The cases show that a later A record with the same address keeps connect_failures and
    // next_attempt_at. A changed address resets both to "0 NULL" but keeps config_port_connected.
    // A GONE row keeps its SRV target, gets no TXT keys and keeps its aged timestamp.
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
          std::string("update RemoteRtpMidiSession set status = 'GONE';"), AgedSession{studio, 3600},
          messageOf({ptrRecord(studio), srvRecord(studio, "other.local.", 5010), txtRecord(studio, {{"f", "9"}})})},
         {{targetOf, studio, host + ":5004"}, {keysOf, studio, "NULL/NULL"}, {agedAnHourOf, studio, "1"}}},
        {"an A record outside our subnets is not stored",
         {messageOf({ptrRecord(studio), aRecord(host, "192.0.2.5"), aRecord("near.local.", "127.0.0.9")})},
         {{addressOf, host, "<no row>"}, {addressOf, "near.local.", "127.0.0.9 DISCONNECTED"}}},
        {"names are values, never SQL",
         {announcement("x'); drop table DnsRecordsA; --._apple-midi._udp.local.", "a'b.local.", "127.0.0.2", 5004)},
         {{statusOf, "x'); drop table DnsRecordsA; --._apple-midi._udp.local.", "FOUND"},
          {addressOf, "a'b.local.", "127.0.0.2 DISCONNECTED"}}},
    };
    // Each case runs in isolation, so rows from one case cannot satisfy another case's reads.
    for (const IntakeCase& test : cases) {
        // Every failure inside this iteration is reported with the case's description.
        SCOPED_TRACE(test.what);
        RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
        // The database belongs to the manager and is only used while the manager is alive.
        PeerDatabase& database = *manager.peerDatabase();
        for (const Step& step : test.steps) {
            // The step's variant alternative picks the action: an mDNS message, an ageing step or
            // raw SQL.
            if (const auto* message = std::get_if<DnsMessage>(&step)) {
                // Feeds the message through the same intake the network path uses.
                manager.onMdnsMessage(*message);
            } else if (const auto* aged = std::get_if<AgedSession>(&step)) {
                // Moves the session's timestamp back. The GONE case relies on this to show that a
                // later message does not restamp the row: agedAnHourOf still reads "1".
                RowAgeing(database).session(aged->name, aged->seconds);
            } else {
                // The only alternative left is SQL text. It sets up states the intake would not
                // produce by itself, such as back-off values or CONNECTED status.
                runSql(database, std::get<std::string>(step));
            }
        }
        // Streaming the statement into the failure message shows which read differed, since
        // several reads share a case.
        for (const Expected& expected : test.expected) {
            EXPECT_EQ(cell(database, expected.sql, expected.name), expected.value) << expected.sql;
        }
    }
}

// Shutdown must turn later messages into no-ops, while the database stays readable through the
// manager.
TEST(RtpMidiPeerDatabase, AfterShutdownMessagesAreIgnored) {
    RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
    // Shutdown comes first, so the announcement below reaches a manager that has already stopped.
    manager.shutdown();
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    // No session row: the announcement was dropped, not stored.
    EXPECT_EQ(cell(*manager.peerDatabase(), statusOf, studio), "<no row>");
}

// A failing statement must throw SqlStatementError carrying SQLite's message, the statement text
// and the extended result code, and the records after it must be left unprocessed.
TEST(RtpMidiPeerDatabase, AnSqlErrorEndsTheMessageAndNamesTheStatement) {
    RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
    PeerDatabase& database = *manager.peerDatabase();
    // Every insert into RemoteRtpMidiSession now aborts with the message 'refused', so the SRV
    // record in the message below fails.
    runSql(database, "create trigger refuse before insert on RemoteRtpMidiSession begin select raise(abort, 'refused'); end;");
    // Records are handled in message order: the first A record is stored, the PTR plus SRV then
    // reach the refused session insert, and the last A record is never reached.
    try {
        manager.onMdnsMessage(messageOf({aRecord(host, "127.0.0.2"), ptrRecord(studio), srvRecord(studio, host, 5004),
                                         aRecord("late.local.", "127.0.0.3")}));
        // Reached only if no exception escaped the intake.
        FAIL() << "no error";
    } catch (const SqlStatementError& error) {
        // The trigger's own message must come through in what().
        EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
        // The failing statement's text must be part of the message, so the log shows which write
        // failed.
        EXPECT_NE(std::string(error.what()).find("insert into RemoteRtpMidiSession (name, target, port, status)"),
                  std::string::npos)
            << error.what();
        // 1811 is the primary code 19 (SQLITE_CONSTRAINT) plus 7 shifted left by 8. A value
        // holding only the primary code would read 19 and fail here.
        EXPECT_EQ(error.extendedCode(), 1811); // SQLITE_CONSTRAINT_TRIGGER
    }
    // What came before the failing record stays; what came after is not stored.
    EXPECT_EQ(cell(database, addressOf, host), "127.0.0.2 DISCONNECTED");
    EXPECT_EQ(cell(database, addressOf, "late.local."), "<no row>");
}

// Small caps here mean 500 rounds of unique names overflow both tables many times. Rows held by a
// live connection must survive, and the table-full warning is logged only once.
TEST(RtpMidiPeerDatabase, AFloodOfUniqueNamesStaysWithinTheCapsAndKeepsConnectedRows) {
    // Captures the log lines that matching() searches at the end.
    RecordedLog log;
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
    // With 500 flood hosts against room for 16, nearly every new host forces an eviction.
    settings.maxHosts = 16;
    // Each round can add up to two sessions, so sessions overflow their cap of 32 from early on.
    settings.maxSessions = 32;
    RecordingRtpMidiManager manager(settings);
    PeerDatabase& database = *manager.peerDatabase();

    // Studio is held both ways: its session is CONNECTED and its host's configuration port is
    // CONNECTED.
    manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
    runSql(database, "update RemoteRtpMidiSession set status = 'CONNECTED';");
    runSql(database, "update DnsRecordsA set config_port_connected = 'CONNECTED';");
    // Busy's host keeps a DISCONNECTED configuration port, so only its CONNECTING session can keep
    // that host in the table.
    manager.onMdnsMessage(announcement("Busy._apple-midi._udp.local.", "busy.local.", "127.0.0.3", 5004));
    runSql(database, "update RemoteRtpMidiSession set status = 'CONNECTING' where name like 'Busy%';");

    // Every name is new in each round, so nothing already stored is updated; rows are only added
    // and evicted.
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        manager.onMdnsMessage(announcement("Flood " + n + "._apple-midi._udp.local.", "flood-" + n + ".local.",
                                           "127.0.1." + std::to_string(i % 250 + 1), 5004));
        // A second message per round adds an SRV for "Extra n" on port 5006 that points at the
        // same flood host.
        manager.onMdnsMessage(messageOf({ptrRecord("Extra " + n), srvRecord("Extra " + n + "._apple-midi._udp.local.",
                                                                           "flood-" + n + ".local.", 5006)}));
    }
    // cell binds one value, so the empty string is bound. Every row with a non-empty name is
    // counted; the cap only needs to be an upper bound.
    EXPECT_LE(std::stoi(cell(database, "select count(*) from DnsRecordsA where name != ?;", "")), 16);
    EXPECT_LE(std::stoi(cell(database, "select count(*) from RemoteRtpMidiSession where name != ?;", "")), 32);
    // The CONNECTED session survives every eviction.
    EXPECT_EQ(cell(database, statusOf, studio), "CONNECTED");
    // A CONNECTING session is not evictable either.
    EXPECT_EQ(cell(database, statusOf, "Busy._apple-midi._udp.local."), "CONNECTING");
    // Studio's host is kept, and the configuration-port state set before the flood is unchanged.
    EXPECT_EQ(cell(database, addressOf, host), "127.0.0.2 CONNECTED");
    // busy.local. is still present with a DISCONNECTED port, so only its CONNECTING session kept
    // it from eviction.
    EXPECT_EQ(cell(database, addressOf, "busy.local."), "127.0.0.3 DISCONNECTED");
    // The newest announcement is kept.
    EXPECT_EQ(cell(database, statusOf, "Flood 499._apple-midi._udp.local."), "FOUND");
    // Hundreds of evictions produce exactly one warning, not one per dropped row.
    EXPECT_EQ(log.matching(LogLevel::WARN, "RTP peer database full").size(), 1u);
}

// Hosts and sessions of every kind the state machine reads, each field different from the others
// so a read that mixes columns up shows. Times are seconds before now.
const std::vector<std::string> readsFixture = {
    "insert into DnsRecordsA (name, address, config_port_connected, timestamp, next_attempt_at) values "
    "('fresh.local.', '127.0.0.2', 'DISCONNECTED', datetime('now', '-10 seconds'), null), "
    "('stale.local.', '127.0.0.3', 'CONNECTED', datetime('now', '-200 seconds'), null), "
    "('expired.local.', '127.0.0.4', 'DISCONNECTED', datetime('now', '-400 seconds'), null), "
    "('twin.local.', '127.0.0.3', 'DISCONNECTED', datetime('now', '-5 seconds'), datetime('now', '+60 seconds')), "
    "('due.local.', '127.0.0.5', 'DISCONNECTED', datetime('now', '-1 seconds'), datetime('now', '-1 seconds'));",
    "insert into RemoteRtpMidiSession (id, name, target, port, quorv, status, timestamp) values "
    "(7, 'Found._apple-midi._udp.local.', 'fresh.local.', 5004, 1, 'FOUND', datetime('now')), "
    "(8, 'Ask._apple-midi._udp.local.', 'fresh.local.', 5006, 1, 'CONNECT', datetime('now')), "
    "(9, 'Drop._apple-midi._udp.local.', 'twin.local.', 5008, 1, 'DISCONNECT', datetime('now')), "
    "(10, 'Idle._apple-midi._udp.local.', 'twin.local.', 5010, 1, 'DISCONNECTED', datetime('now', '-10 seconds')), "
    "(11, 'Gone._apple-midi._udp.local.', 'stale.local.', 5012, 1, 'GONE', datetime('now', '-10 seconds')), "
    "(12, 'Old._apple-midi._udp.local.', 'expired.local.', 5014, 1, 'GONE', datetime('now', '-1 seconds')), "
    "(13, 'Orphan._apple-midi._udp.local.', 'nowhere.local.', 5016, 1, 'FOUND', datetime('now', '-20 seconds'));",
};

// The database is built from the schema alone and filled with hand-made rows, so each read can be
// checked against values chosen to differ in every column.
TEST(RtpMidiPeerDatabase, TheStateMachinesReadsGiveEachColumnToItsField) {
    PeerDatabase database(ManagerSql::schema());
    for (const auto& sql : readsFixture) {
        // Runs each fixture statement; the hosts go in before the sessions that target them.
        database.execute(sql);
    }
    using Sessions = std::vector<SessionRow>;
    // Builds 127.0.0.x from its last octet, as the session reads return addresses in this form.
    const auto ip = [](std::uint8_t last) { return Ipv4Address::fromBytes({127, 0, 0, last}); };
    // Only session 7 is read. Orphan (13) is FOUND too but targets nowhere.local., which has no A
    // row. The name comes back without its "._apple-midi._udp.local." suffix, and the address is
    // fresh.local.'s.
    EXPECT_EQ(database.discoveredSessions(), (Sessions{{7, "Found", ip(2), 5004}}));
    // Status CONNECT selects session 8, joined to fresh.local.'s address on its own port 5006.
    EXPECT_EQ(database.connectRequests(), (Sessions{{8, "Ask", ip(2), 5006}}));
    // Status DISCONNECT selects session 9; its target twin.local. gives 127.0.0.3.
    EXPECT_EQ(database.disconnectRequests(), (Sessions{{9, "Drop", ip(3), 5008}}));
    // Session 10 is DISCONNECTED and stamped ten seconds ago, and it is the only DISCONNECTED row.
    EXPECT_EQ(database.staleDisconnectedSessions(), (Sessions{{10, "Idle", ip(3), 5010}}));
    // This read returns the host name and the address as text. Session 11, GONE and stamped ten
    // seconds ago, is listed; session 12, GONE but stamped one second ago and targeting
    // expired.local., is not.
    EXPECT_EQ(database.goneSessions(), (std::vector<GoneSessionRow>{{11, "stale.local.", "127.0.0.3", 5012}}));

    using Hosts = std::vector<HostRow>;
    // stale.local. at 200 seconds is listed. fresh.local. (10 s), twin.local. (5 s), due.local. (1
    // s) and expired.local. (400 s) are not.
    EXPECT_EQ(database.staleHosts(), (Hosts{{"stale.local.", "127.0.0.3"}}));
    // Only the host stamped 400 seconds ago counts as expired; the one at 200 seconds does not.
    EXPECT_EQ(database.expiredHosts(), (Hosts{{"expired.local.", "127.0.0.4"}}));
    // Only DISCONNECTED hosts qualify. fresh.local. has no next attempt and due.local.'s has
    // passed. twin.local. waits until +60 s, stale.local. is CONNECTED, and expired.local. is left
    // out despite having no next attempt.
    EXPECT_EQ(database.configCandidates(), (Hosts{{"fresh.local.", "127.0.0.2"}, {"due.local.", "127.0.0.5"}}));
    // Ports of all sessions targeting twin.local., whatever their status (DISCONNECT and
    // DISCONNECTED here).
    EXPECT_EQ(database.portsOfHost("twin.local."), (std::vector<std::uint16_t>{5008, 5010}));
    // An unknown host yields an empty list, not an error.
    EXPECT_EQ(database.portsOfHost("nobody.local."), (std::vector<std::uint16_t>{}));

    // stale.local. is still in the stale window; twin.local., stamped five seconds ago, is not.
    EXPECT_TRUE(database.hostStillStale("stale.local."));
    EXPECT_FALSE(database.hostStillStale("twin.local."));
    // Same check for the expired window: the 400-second host qualifies, the 200-second one does
    // not.
    EXPECT_TRUE(database.hostStillExpired("expired.local."));
    EXPECT_FALSE(database.hostStillExpired("stale.local."));
    EXPECT_TRUE(database.addressHeldByFreshName("127.0.0.3", "stale.local."));
    EXPECT_FALSE(database.addressHeldByFreshName("127.0.0.3", "twin.local."));
    EXPECT_TRUE(database.sessionKeyHeldElsewhere("127.0.0.3", 5008, "stale.local."));
    EXPECT_FALSE(database.sessionKeyHeldElsewhere("127.0.0.3", 5012, "stale.local."));
    EXPECT_FALSE(database.sessionKeyHeldElsewhere("127.0.0.3", 5008, "twin.local."));
    EXPECT_TRUE(database.configAttemptOnAddress("127.0.0.3"));
    EXPECT_FALSE(database.configAttemptOnAddress("127.0.0.2"));

    // Counts cover every row, whatever its status or age.
    EXPECT_EQ(database.hostCount(), 5);
    EXPECT_EQ(database.sessionCount(), 7);
    // Announced and gone ones oldest first, then idle ones; no address without an A record.
    using Evictable = std::vector<EvictableSessionRow>;
    // With limit 2, only the first two are returned: Orphan (FOUND, 20 s old, no A row, so empty
    // address) and then Gone (10 s).
    EXPECT_EQ(database.evictableSessions(2),
              (Evictable{{13, SessionStatus::Found, "", 5016}, {11, SessionStatus::Gone, "127.0.0.3", 5012}}));
    // A limit larger than the evictable set returns all five. CONNECT (8) and DISCONNECT (9)
    // sessions never appear, and within FOUND/GONE the order follows age: 20 s, 10 s, 1 s, then
    // now.
    EXPECT_EQ(database.evictableSessions(9), (Evictable{{13, SessionStatus::Found, "", 5016},
                                                        {11, SessionStatus::Gone, "127.0.0.3", 5012},
                                                        {12, SessionStatus::Gone, "127.0.0.4", 5014},
                                                        {7, SessionStatus::Found, "127.0.0.2", 5004},
                                                        {10, SessionStatus::Disconnected, "127.0.0.3", 5010}}));
}

// A table exactly at its cap drops nothing and says nothing; one row more drops the oldest.
TEST(RtpMidiPeerDatabase, TheCapIsReachedOnlyPastItsLastRow) {
    // Records log lines so the full-table warning can be counted.
    RecordedLog log;
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
    // Room for two hosts; the third A record makes the first overflow.
    settings.maxHosts = 2;
    // The session cap is set far out of reach, so only the host table is capped in this test.
    settings.maxSessions = 100;
    RecordingRtpMidiManager manager(settings);
    PeerDatabase& database = *manager.peerDatabase();
    // Each message carries the PTR so that its A record is taken in.
    manager.onMdnsMessage(messageOf({ptrRecord(studio), aRecord("first.local.", "127.0.0.2")}));
    manager.onMdnsMessage(messageOf({ptrRecord(studio), aRecord("second.local.", "127.0.0.3")}));
    // Two hosts in a table capped at two: nothing evicted.
    EXPECT_EQ(cell(database, addressOf, "first.local."), "127.0.0.2 DISCONNECTED");
    // Reaching the cap exactly must not warn.
    EXPECT_TRUE(log.matching(LogLevel::WARN, "RTP peer database full").empty());

    // The third host goes past the cap, so the oldest host, first.local., is evicted.
    manager.onMdnsMessage(messageOf({ptrRecord(studio), aRecord("third.local.", "127.0.0.4")}));
    EXPECT_EQ(cell(database, addressOf, "first.local."), "<no row>");
    EXPECT_EQ(cell(database, addressOf, "second.local."), "127.0.0.3 DISCONNECTED");
    EXPECT_EQ(cell(database, addressOf, "third.local."), "127.0.0.4 DISCONNECTED");
    // The overflow warns exactly once.
    EXPECT_EQ(log.matching(LogLevel::WARN, "RTP peer database full").size(), 1u);
}

// When the rows at the cap cannot go, the newest row is the one evicted, and the next new row
// takes its rowid again: it must still count as new. Hosts held by their configuration port,
// sessions by being connected.
TEST(RtpMidiPeerDatabase, TheCapHoldsWhenEachNewRowTakesTheRowidOfTheOneEvictedBefore) {
    // Both caps are filled by held rows before any announcement, so each new row is the only
    // evictable one.
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
    settings.maxHosts = 2;
    settings.maxSessions = 1;
    RecordingRtpMidiManager manager(settings);
    PeerDatabase& database = *manager.peerDatabase();
    // Two hosts with CONNECTED configuration ports fill the host cap of 2 and cannot be evicted.
    runSql(database, "insert into DnsRecordsA (name, address, config_port_connected) values ('held-a.local.', "
                     "'127.0.0.2', 'CONNECTED'), ('held-b.local.', '127.0.0.3', 'CONNECTED');");
    // One CONNECTED session fills the session cap of 1.
    runSql(database, "insert into RemoteRtpMidiSession (name, target, port, status) values "
                     "('Held._apple-midi._udp.local.', 'held-a.local.', 5004, 'CONNECTED');");
    // Both counts bind the empty string to exclude nothing but empty or NULL names, as in the
    // flood test.
    const std::string hosts = "select count(*) from DnsRecordsA where name != ?;";
    const std::string sessions = "select count(*) from RemoteRtpMidiSession where name != ?;";
    // Three rounds: a new host is stored and then evicted each time, so a later row can reuse an
    // earlier row's rowid.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The new host names differ in each round; all use 127.0.0.9.
        manager.onMdnsMessage(messageOf({ptrRecord(studio), aRecord("new-" + std::to_string(i) + ".local.", "127.0.0.9")}));
        // The count stays at the cap in every round, not just the first.
        EXPECT_EQ(cell(database, hosts, ""), "2");
    }
    // Same check for sessions: each new name must be evicted, because the held session cannot be.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each SRV record names a new service targeting studio.local. on port 5006.
        manager.onMdnsMessage(
            messageOf({ptrRecord(studio), srvRecord("New " + std::to_string(i) + "._apple-midi._udp.local.", host, 5006)}));
        EXPECT_EQ(cell(database, sessions, ""), "1");
    }
    // The held rows outlast all six evictions unchanged.
    EXPECT_EQ(cell(database, addressOf, "held-b.local."), "127.0.0.3 CONNECTED");
    EXPECT_EQ(cell(database, statusOf, "Held._apple-midi._udp.local."), "CONNECTED");
}

// Hosts: name, configuration port, timestamp. Sessions: target, status. Evictable are the
// DISCONNECTED hosts whose sessions are all FOUND, GONE or of no status: h6, then h5, h8 and h0
// (same second, rowid order, which is not name order), then h1.
const std::vector<std::string> evictionFixture = {
    "insert into DnsRecordsA (name, config_port_connected, timestamp) values "
    "('h1', 'DISCONNECTED', '2026-01-01 00:00:05'), ('h2', 'DISCONNECTED', '2026-01-01 00:00:01'), "
    "('h3', 'CONNECTED', '2026-01-01 00:00:00'), ('h4', 'DISCONNECTED', '2026-01-01 00:00:03'), "
    "('h5', 'DISCONNECTED', '2026-01-01 00:00:03'), ('h6', 'DISCONNECTED', '2026-01-01 00:00:02'), "
    "('h7', 'CONNECTING', '2026-01-01 00:00:04'), ('h8', 'DISCONNECTED', '2026-01-01 00:00:03'), "
    "('h9', 'DISCONNECTED', '2026-01-01 00:00:00'), ('h10', 'DISCONNECTED', '2026-01-01 00:00:06'), "
    "('h0', 'DISCONNECTED', '2026-01-01 00:00:03');",
    "insert into RemoteRtpMidiSession (name, target, status) values ('s1', 'h1', 'FOUND'), ('s2', 'h2', 'CONNECTED'), "
    "('s2b', 'h2', 'FOUND'), ('s4', 'h4', 'GONE'), ('s4b', 'h4', 'DISCONNECTED'), ('s6', 'h6', 'GONE'), "
    "('s8', 'h8', null), ('s9', 'h9', 'CONNECT'), ('s10', 'h10', 'CONNECTING'), ('s11', 'h3', 'DISCONNECT'), "
    "('s12', null, 'CONNECTED'), ('s13', 'elsewhere', 'CONNECTED');",
};

// The statement the eviction replaced, which looked the sessions up again for every host row.
const std::string rescanningEviction =
    "delete from DnsRecordsA where rowid in (select rowid from DnsRecordsA where config_port_connected = "
    "'DISCONNECTED' and not exists (select 1 from RemoteRtpMidiSession where RemoteRtpMidiSession.target = "
    "DnsRecordsA.name and status not in ('FOUND', 'GONE')) order by timestamp, rowid limit ?);";

// Builds a fresh database for each call, loads the fixture, applies the changes, runs the given
// eviction with its one ? bound to the limit, and returns the names left in rowid order. Limit 0
// evicts nothing, which yields the full list after the changes.
std::vector<std::string> hostsLeftAfter(const std::string& eviction, std::int64_t limit,
                                        const std::vector<std::string>& changes = {}) {
    PeerDatabase database(ManagerSql::schema());
    for (const auto& sql : evictionFixture) {
        database.execute(sql);
    }
    for (const auto& sql : changes) {
        database.execute(sql);
    }
    // The eviction statement's only parameter is the row limit.
    database.statement(eviction)->bind(limit).run();
    std::vector<std::string> names;
    // Rowid order matches insertion order, so expected lists can be built by erasing names from
    // the inserted order.
    auto select = database.statement("select name from DnsRecordsA order by rowid;");
    while (select->step()) {
        names.push_back(select->text(0));
    }
    return names;
}

// Both statements must leave the same hosts for each limit from 0 to 6. There are five evictable
// hosts, so limits 5 and 6 both remove all five.
TEST(RtpMidiPeerDatabase, EvictionTakesTheSameHostsAsTheRescanningStatement) {
    // Names in insertion (rowid) order; h0 was inserted last.
    const std::vector<std::string> all = {"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10", "h0"};
    // h2 and h9 are held by CONNECTED and CONNECT sessions, h4 by its DISCONNECTED s4b, and h10 by
    // CONNECTING. h3 and h7 do not have a DISCONNECTED port. Example: limit 2 removes h6 and h5.
    const std::vector<std::string> order = {"h6", "h5", "h8", "h0", "h1"};
    for (std::int64_t limit = 0; limit <= 6; ++limit) {
        SCOPED_TRACE(limit);
        std::vector<std::string> expected = all;
        // Limits above five stop at the five evictable hosts.
        for (std::size_t i = 0; i < std::min(static_cast<std::size_t>(limit), order.size()); ++i) {
            // std::erase removes by value, keeping the others in rowid order.
            std::erase(expected, order[i]);
        }
        EXPECT_EQ(hostsLeftAfter(ManagerSql::evictHosts, limit), expected);
        EXPECT_EQ(hostsLeftAfter(rescanningEviction, limit), expected);
    }
}

// One change to the eviction fixture and the hosts both evictions must then take, in order.
struct EvictionChangeCase {
    const char* what;
    // Each statement runs in turn after the fixture's inserts.
    std::vector<std::string> changes; // run after the fixture
    // Every host not listed must survive every limit.
    std::vector<std::string> order;   // the hosts eviction then takes, first to last
};

// Eviction reads which hosts it may take from a list the tables' triggers keep. After each kind
// of change that decides whether a host may go, or when, it takes what the rescanning statement
// takes, and in the order written here: held hosts never, the oldest first, ties by rowid.
TEST(RtpMidiPeerDatabase, EvictionFollowsEveryChangeThatDecidesWhichHostGoes) {
    // Example: deleting and reinserting h5 gives it the highest rowid, so the 00:00:03 tie goes
    // h8, h0, h5. Renaming h2 leaves s2 targeting 'h2', so h2x is unheld and, at 00:00:01, oldest.
    // h11 and h12, stamped in 2025, go before the others unless a CONNECTED session holds them.
    const std::vector<EvictionChangeCase> cases = {
        {"nothing changed", {}, {"h6", "h5", "h8", "h0", "h1"}},
        {"a session taken up holds its host",
         {"update RemoteRtpMidiSession set status = 'CONNECTING' where name = 's6';"},
         {"h5", "h8", "h0", "h1"}},
        {"the only holding session back to FOUND lets its host go",
         {"update RemoteRtpMidiSession set status = 'FOUND' where name = 's2';"},
         {"h2", "h6", "h5", "h8", "h0", "h1"}},
        {"one of two holding sessions gone keeps its host",
         {"insert into RemoteRtpMidiSession (name, target, status) values ('s9b', 'h9', 'DISCONNECT');",
          "update RemoteRtpMidiSession set status = 'GONE' where name = 's9';"},
         {"h6", "h5", "h8", "h0", "h1"}},
        {"the holding session deleted lets its host go",
         {"delete from RemoteRtpMidiSession where name = 's4b';"},
         {"h6", "h4", "h5", "h8", "h0", "h1"}},
        {"a session moved to another host takes its hold along",
         {"update RemoteRtpMidiSession set target = 'h1' where name = 's9';"},
         {"h9", "h6", "h5", "h8", "h0"}},
        {"a session without a status given one holds its host",
         {"update RemoteRtpMidiSession set status = 'DISCONNECTED' where name = 's8';"},
         {"h6", "h5", "h0", "h1"}},
        {"a new session taken up holds its host",
         {"insert into RemoteRtpMidiSession (name, target, status) values ('s5', 'h5', 'CONNECTED');"},
         {"h6", "h8", "h0", "h1"}},
        {"configuration ports connected and disconnected; a session still holds h3",
         {"update DnsRecordsA set config_port_connected = 'CONNECTED' where name = 'h5';",
          "update DnsRecordsA set config_port_connected = 'DISCONNECTED' where name in ('h3', 'h7');"},
         {"h6", "h8", "h0", "h7", "h1"}},
        // The re-announcement stamps the wall clock's time: the fixture goes 2,000 years back first.
        {"a re-announced host goes last",
         {"update DnsRecordsA set timestamp = datetime(timestamp, '-2000 years');",
          "insert into DnsRecordsA (name, address, config_port_connected) values ('h6', '127.0.0.6', 'DISCONNECTED') "
          "on conflict (name) do update set address = excluded.address;"},
         {"h5", "h8", "h0", "h1", "h6"}},
        {"a host aged moves forward",
         {"update DnsRecordsA set timestamp = '2025-12-31 23:59:59' where name = 'h1';"},
         {"h1", "h6", "h5", "h8", "h0"}},
        {"a host deleted and announced again as it was goes by its new rowid",
         {"delete from DnsRecordsA where name = 'h5';",
          "insert into DnsRecordsA (name, config_port_connected, timestamp) values ('h5', 'DISCONNECTED', "
          "'2026-01-01 00:00:03');"},
         {"h6", "h8", "h0", "h5", "h1"}},
        {"a host announced after its sessions: held by a taken-up one, not by a found one",
         {"insert into RemoteRtpMidiSession (name, target, status) values ('s14', 'h11', 'CONNECTED'), "
          "('s15', 'h12', 'FOUND');",
          "insert into DnsRecordsA (name, config_port_connected, timestamp) values ('h11', 'DISCONNECTED', "
          "'2025-01-01 00:00:00'), ('h12', 'DISCONNECTED', '2025-01-01 00:00:00');"},
         {"h12", "h6", "h5", "h8", "h0", "h1"}},
        {"a host renamed leaves its sessions' hold behind",
         {"update DnsRecordsA set name = 'h2x' where name = 'h2';"},
         {"h2x", "h6", "h5", "h8", "h0", "h1"}},
    };
    // Each case checks every limit from 0 up to one past its list, so hosts outside the list are
    // shown to stay.
    for (const EvictionChangeCase& test : cases) {
        SCOPED_TRACE(test.what);
        // Names present after the changes, in rowid order; a renamed host keeps its position, a
        // reinserted one moves to the end.
        const std::vector<std::string> all = hostsLeftAfter(ManagerSql::evictHosts, 0, test.changes);
        // The extra limit past the list's length must remove nothing beyond the list.
        for (std::int64_t limit = 0; limit <= static_cast<std::int64_t>(test.order.size()) + 1; ++limit) {
            SCOPED_TRACE(limit);
            std::vector<std::string> expected = all;
            for (std::size_t i = 0; i < std::min(static_cast<std::size_t>(limit), test.order.size()); ++i) {
                std::erase(expected, test.order[i]);
            }
            // The statement under test and the rescanning statement must agree for this case and
            // limit.
            EXPECT_EQ(hostsLeftAfter(ManagerSql::evictHosts, limit, test.changes), expected);
            EXPECT_EQ(hostsLeftAfter(rescanningEviction, limit, test.changes), expected);
        }
    }
}

// Sessions (id, status, target, timestamp): FOUND and GONE ones go first, oldest first and by id
// within a second (ids 3 and 4; their names sort the other way), then DISCONNECTED ones even when
// older (ids 10, 2, 12). Taken-up sessions and ones without a status stay; a session whose host is
// unknown or unnamed goes without an address.
const std::vector<std::string> sessionEvictionFixture = {
    "insert into DnsRecordsA (name, address, config_port_connected) values ('h1', '127.0.0.11', 'CONNECTED'), "
    "('h2', '127.0.0.12', 'DISCONNECTED');",
    "insert into RemoteRtpMidiSession (id, name, target, port, status, timestamp) values "
    "(1, 'sa', 'h1', 5001, 'FOUND', '2026-01-01 00:00:05'), (2, 'sb', 'h2', 5002, 'DISCONNECTED', '2026-01-01 00:00:01'), "
    "(3, 'sz', null, 5003, 'GONE', '2026-01-01 00:00:03'), (4, 'sc', 'nowhere', 5004, 'FOUND', '2026-01-01 00:00:03'), "
    "(5, 'sd', 'h1', 5005, 'CONNECTED', '2026-01-01 00:00:00'), (6, 'se', 'h2', 5006, 'CONNECT', '2026-01-01 00:00:00'), "
    "(7, 'sf', 'h2', 5007, 'CONNECTING', '2026-01-01 00:00:00'), (8, 'sg', 'h1', 5008, 'DISCONNECT', '2026-01-01 00:00:00'), "
    "(9, 'sh', 'h1', 5009, null, '2026-01-01 00:00:00'), (10, 'si', 'h1', 5010, 'DISCONNECTED', '2026-01-01 00:00:00'), "
    "(11, 'sj', 'h2', 5011, 'GONE', '2026-01-01 00:00:02'), (12, 'sk', null, 5012, 'DISCONNECTED', '2026-01-01 00:00:01');",
};

// Reads the evictable-sessions statement directly for limits 0 to 8. Seven sessions qualify, so
// limits 7 and 8 return the same seven rows.
TEST(RtpMidiPeerDatabase, SessionEvictionTakesFoundAndGoneFirstThenDisconnectedOldestFirst) {
    // Rows are id, status, address, port. A NULL or unknown target gives an empty address, hence
    // the double space. Times: 11 at :02, 3 and 4 at :03, 1 at :05; then DISCONNECTED 10 at :00,
    // and 2 and 12 both at :01.
    const std::vector<std::string> order = {"11 GONE 127.0.0.12 5011", "3 GONE  5003",
                                            "4 FOUND  5004",           "1 FOUND 127.0.0.11 5001",
                                            "10 DISCONNECTED 127.0.0.11 5010", "2 DISCONNECTED 127.0.0.12 5002",
                                            "12 DISCONNECTED  5012"};
    PeerDatabase database(ManagerSql::schema());
    for (const auto& sql : sessionEvictionFixture) {
        database.execute(sql);
    }
    // Limit 0 must return no rows at all.
    for (std::int64_t limit = 0; limit <= 8; ++limit) {
        SCOPED_TRACE(limit);
        std::vector<std::string> rows;
        // A new statement for each limit, so no earlier bind or step carries over.
        auto oldest = database.statement(ManagerSql::evictableSessions);
        oldest->bind(limit);
        while (oldest->step()) {
            // Columns are joined with spaces, so an empty address shows as two spaces.
            rows.push_back(oldest->text(0) + " " + oldest->text(1) + " " + oldest->text(2) + " " + oldest->text(3));
        }
        // A limit past seven still yields only the seven evictable sessions.
        const auto taken = std::min(static_cast<std::size_t>(limit), order.size());
        EXPECT_EQ(rows, std::vector<std::string>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(taken)));
    }
}

// Past a cap every new row evicts: both evictions must walk an index in their own order rather
// than sort every row. An edit that makes an order differ from its index shows up here.
TEST(RtpMidiPeerDatabase, EvictionsReadTheirRowsInIndexOrder) {
    // Each eviction paired with the plan line SQLite must show for it. Host eviction reads
    // EvictableHosts through a covering index; sessions go through their own eviction-order index.
    const std::vector<std::pair<std::string, std::string>> evictions = {
        {ManagerSql::evictHosts, "SCAN EvictableHosts USING COVERING INDEX evictable_host_age"},
        {ManagerSql::evictableSessions, "SCAN RemoteRtpMidiSession USING INDEX session_eviction_order"},
    };
    // Only the schema is needed; the plan does not depend on the rows.
    PeerDatabase database(ManagerSql::schema());
    for (const auto& [eviction, walk] : evictions) {
        SCOPED_TRACE(eviction);
        std::string plan;
        auto explain = database.statement("explain query plan " + eviction);
        // Fills the statement's limit parameter.
        explain->bind(1);
        while (explain->step()) {
            // Column 3 of EXPLAIN QUERY PLAN output is the readable detail text.
            plan += explain->text(3) + "\n";
        }
        // The expected index walk must appear in the plan.
        EXPECT_NE(plan.find(walk), std::string::npos) << plan;
        // A temporary B-tree would mean SQLite sorts the rows instead of reading them in index
        // order.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
}

// Fed straight into the intake: 1,200 distinct units before it and 200 after take both tables
// past their caps (256 hosts, 1,024 sessions) on every announcement, and the oldest rows go; the
// unit announced amid them keeps its rows and the next pass of the state machine takes it up.
TEST(RtpMidiPeerDatabase, AUnitAnnouncedAmidAFloodOfDistinctNamesIsTakenUp) {
    // Collects the INFO line that the tick logs for the discovered session.
    RecordedLog log;
    // Default caps apply: 256 hosts and 1,024 sessions.
    RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
    PeerDatabase& database = *manager.peerDatabase();
    // Studio's announcement comes just before flood 1200, with 200 flood units after it, so it
    // lies within the newest 256 hosts and 1,024 sessions.
    for (int i = 0; i < 1400; ++i) {
        if (i == 1200) {
            manager.onMdnsMessage(announcement(studio, host, "127.0.0.2", 5004));
        }
        const std::string n = std::to_string(i);
        // i/250 gives the third octet and i%250+1 the fourth, so all 1,400 addresses differ.
        // Example: 1145 gives 127.1.4.146.
        manager.onMdnsMessage(announcement("Flood " + n + "._apple-midi._udp.local.", "flood-" + n + ".local.",
                                           "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), 5004));
    }
    // There are 1,401 hosts and 256 kept: flood 1145 to 1199 (55), Studio, and flood 1200 to 1399
    // (200).
    EXPECT_EQ(cell(database, "select count(*) from DnsRecordsA where name != ?;", ""), "256");
    EXPECT_EQ(cell(database, "select count(*) from RemoteRtpMidiSession where name != ?;", ""), "1024");
    // flood-1144 is the newest host outside those 256.
    EXPECT_EQ(cell(database, addressOf, "flood-1144.local."), "<no row>") << "the oldest hosts went";
    EXPECT_EQ(cell(database, addressOf, "flood-1145.local."), "127.1.4.146 DISCONNECTED");

    // One state-machine pass must find Studio's FOUND session and take it up.
    manager.doTick();
    // The manager now holds a session for Studio's address and SRV port.
    EXPECT_TRUE(manager.holdsSession("127.0.0.2", 5004));
    // After the pass the session row reads DISCONNECTED rather than FOUND.
    EXPECT_EQ(cell(database, statusOf, studio), "DISCONNECTED");
    EXPECT_EQ(cell(database, addressOf, host), "127.0.0.2 DISCONNECTED");
    // The discovery is logged once, with the instance name stripped of its service suffix.
    EXPECT_EQ(log.matching(LogLevel::INFO, "Discovered session on the network name=Studio address=127.0.0.2 port=5004").size(), 1u);
}

} // namespace
} // namespace Quorvane
