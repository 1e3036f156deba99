#pragma once

// The RTP-MIDI device manager's in-memory SQLite database: one ":memory:" connection opened
// read-write with extended result codes, and a cache of prepared statements that belongs to
// that connection. Any thread may run statements: SQLite is built serialized, and a cached
// statement has one user at a time (a lease), so two threads running the same text each get a
// statement of their own. The cache is emptied before the connection closes.
//
// Errors while preparing, binding or stepping come out as SqlStatementError, which carries the
// SQL text (SQLiteCpp's own exception has none) so that the log line can name the statement.
//
// The manager reads its rows through the named reads at the end, one row type per query; only
// they know the columns' positions.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Ipv4Address.h"
#include "network/RtpMidiStates.h"

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace Quorvane {

class SqlStatementError : public std::runtime_error {
public:
    // what(): "<SQLite's message> (code <extended code>) in: <sql>"
    SqlStatementError(const std::string& message, int extendedCode, std::string sql);
    int extendedCode() const { return extendedCode_; }
    const std::string& sql() const { return sql_; }

private:
    int extendedCode_;
    std::string sql_;
};

class PeerDatabase;

// One statement taken from the cache until the lease ends; reset and unbound on its way back.
// Parameters are bound left to right from 1; columns are read from 0, NULL reading as 0 or "".
class CachedStatement {
public:
    // `sql` is the cache's key, which lives as long as the database.
    CachedStatement(PeerDatabase& database, std::unique_ptr<SQLite::Statement> statement, const std::string& sql);
    ~CachedStatement();
    CachedStatement(CachedStatement&&) = delete;
    CachedStatement& operator=(CachedStatement&&) = delete;

    CachedStatement& bind(const std::string& text);
    CachedStatement& bind(std::int64_t number);
    CachedStatement& bind(int number) { return bind(static_cast<std::int64_t>(number)); }

    // One row: true when a row was read.
    bool step();
    // Runs to completion.
    void run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;

private:
    [[noreturn]] void fail(const std::exception& error) const;

    PeerDatabase& database;
    std::unique_ptr<SQLite::Statement> statement;
    const std::string& sql;
    int nextParameter = 1;
};

// A session with its host's address: discovered sessions, connect and disconnect requests,
// stale disconnected sessions. `name` is the instance's display name. Rows whose address column
// does not hold an address as Ipv4Address::text() writes it are not ours and are not read.
struct SessionRow {
    std::int64_t id = 0;
    std::string name;
    Ipv4Address address;
    std::uint16_t port = 0;

    friend bool operator==(const SessionRow&, const SessionRow&) = default;
};

// A GONE session due for deletion, with its host's name and address.
struct GoneSessionRow {
    std::int64_t id = 0;
    std::string target;
    std::string address;
    std::uint16_t port = 0;

    friend bool operator==(const GoneSessionRow&, const GoneSessionRow&) = default;
};

// A host's A record.
struct HostRow {
    std::string name;
    std::string address;

    friend bool operator==(const HostRow&, const HostRow&) = default;
};

// A session the cap may drop; `address` is empty when its host has no A record.
struct EvictableSessionRow {
    std::int64_t id = 0;
    SessionStatus status = SessionStatus::Found;
    std::string address;
    std::uint16_t port = 0;

    friend bool operator==(const EvictableSessionRow&, const EvictableSessionRow&) = default;
};

class PeerDatabase {
public:
    // Opens ":memory:" and runs `schema` statement by statement. Throws SqlStatementError.
    explicit PeerDatabase(const std::vector<std::string>& schema);
    ~PeerDatabase();
    PeerDatabase(const PeerDatabase&) = delete;
    PeerDatabase& operator=(const PeerDatabase&) = delete;

    // A prepared statement for `sql`, from the cache or newly prepared. `sql` is the manager's
    // own text, never outside input: values go in through bind.
    std::unique_ptr<CachedStatement> statement(const std::string& sql);

    // Runs `sql` (no parameters) to completion; for tests and the schema.
    void execute(const std::string& sql);

    // The row id of the connection's last successful insert (an upsert that updates leaves it);
    // 0 when nothing was inserted since clearLastInsertRowId. Inserts by triggers do not count.
    std::int64_t lastInsertRowId() const;
    void clearLastInsertRowId();

    // ---- the manager's reads, one per query ----
    // FOUND sessions with both TXT keys whose host is fresh.
    std::vector<SessionRow> discoveredSessions();
    std::vector<SessionRow> connectRequests();
    std::vector<SessionRow> disconnectRequests();
    // DISCONNECTED sessions not refreshed for 5 s.
    std::vector<SessionRow> staleDisconnectedSessions();
    // GONE sessions not refreshed for 5 s.
    std::vector<GoneSessionRow> goneSessions();
    // Hosts stale for 120 s that still have a configuration attempt or a live session.
    std::vector<HostRow> staleHosts();
    // Hosts stale for 300 s.
    std::vector<HostRow> expiredHosts();
    // Fresh hosts whose configuration port is DISCONNECTED and whose next attempt is due.
    std::vector<HostRow> configCandidates();
    // The ports of every session of the host, whatever their status.
    std::vector<std::uint16_t> portsOfHost(const std::string& name);
    bool hostStillStale(const std::string& name);
    bool hostStillExpired(const std::string& name);
    // A fresh record of another name has this address.
    bool addressHeldByFreshName(const std::string& address, const std::string& name);
    // A fresh record of another name with this address has a session on this port.
    bool sessionKeyHeldElsewhere(const std::string& address, std::uint16_t port, const std::string& name);
    // A record with this address is CONNECTING or CONNECTED on its configuration port.
    bool configAttemptOnAddress(const std::string& address);
    std::int64_t hostCount();
    std::int64_t sessionCount();
    // At most `limit` sessions the cap may drop, in the order it drops them.
    std::vector<EvictableSessionRow> evictableSessions(std::int64_t limit);

private:
    friend class CachedStatement;
    void giveBack(const std::string& sql, std::unique_ptr<SQLite::Statement> statement);

    std::unique_ptr<SQLite::Database> connection;
    std::mutex cacheMutex;
    // Idle statements by their text; a statement in use is held by its lease alone.
    std::unordered_map<std::string, std::vector<std::unique_ptr<SQLite::Statement>>> idle;
};

} // namespace Quorvane
