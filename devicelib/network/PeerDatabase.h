#pragma once

// The RTP-MIDI device manager's in-memory SQLite database: one ":memory:" connection opened
// read-write with extended result codes, and a cache of prepared statements that belongs to
// that connection. Any thread may run statements: SQLite is built serialized, and a cached
// statement has one user at a time (a lease), so two threads running the same text each get a
// statement of their own. The cache is emptied before the connection closes.
//
// Errors while preparing, binding or stepping come out as SqlStatementError, which carries the
// SQL text (SQLiteCpp's own exception has none) so that the log line can name the statement.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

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

    // The row id of the connection's last successful insert (an upsert that updates leaves it).
    std::int64_t lastInsertRowId() const;

private:
    friend class CachedStatement;
    void giveBack(const std::string& sql, std::unique_ptr<SQLite::Statement> statement);

    std::unique_ptr<SQLite::Database> connection;
    std::mutex cacheMutex;
    // Idle statements by their text; a statement in use is held by its lease alone.
    std::unordered_map<std::string, std::vector<std::unique_ptr<SQLite::Statement>>> idle;
};

} // namespace Quorvane
