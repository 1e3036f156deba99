// The peer database's connection and its statement cache.

#include "network/PeerDatabase.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace Quorvane {

SqlStatementError::SqlStatementError(const std::string& message, int extendedCode, std::string sql)
    : std::runtime_error(message + " (code " + std::to_string(extendedCode) + ") in: " + sql),
      extendedCode_(extendedCode), sql_(std::move(sql)) {}

namespace {

int extendedCodeOf(const std::exception& error) {
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error)) {
        return sqlite->getExtendedErrorCode();
    }
    return -1;
}

} // namespace

CachedStatement::CachedStatement(PeerDatabase& database, std::unique_ptr<SQLite::Statement> statement,
                                 const std::string& sql)
    : database(database), statement(std::move(statement)), sql(sql) {}

CachedStatement::~CachedStatement() {
    // A statement that cannot be reset is not reused: it is finalised here instead.
    if (statement->tryReset() != SQLITE_OK) {
        return;
    }
    try {
        statement->clearBindings();
    } catch (...) {
        return;
    }
    database.giveBack(sql, std::move(statement));
}

void CachedStatement::fail(const std::exception& error) const {
    throw SqlStatementError(error.what(), extendedCodeOf(error), sql);
}

CachedStatement& CachedStatement::bind(const std::string& text) {
    try {
        statement->bind(nextParameter++, text);
    } catch (const std::exception& error) {
        fail(error);
    }
    return *this;
}

CachedStatement& CachedStatement::bind(std::int64_t number) {
    try {
        statement->bind(nextParameter++, static_cast<int64_t>(number));
    } catch (const std::exception& error) {
        fail(error);
    }
    return *this;
}

bool CachedStatement::step() {
    try {
        return statement->executeStep();
    } catch (const std::exception& error) {
        fail(error);
    }
}

void CachedStatement::run() {
    while (step()) {
    }
}

std::int64_t CachedStatement::integer(int column) const {
    try {
        return statement->getColumn(column).getInt64();
    } catch (const std::exception& error) {
        fail(error);
    }
}

std::string CachedStatement::text(int column) const {
    try {
        return statement->getColumn(column).getString();
    } catch (const std::exception& error) {
        fail(error);
    }
}

PeerDatabase::PeerDatabase(const std::vector<std::string>& schema) {
    try {
        connection = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    } catch (const std::exception& error) {
        throw SqlStatementError(error.what(), extendedCodeOf(error), "open :memory:");
    }
    sqlite3_extended_result_codes(connection->getHandle(), 1);
    for (const std::string& sql : schema) {
        execute(sql);
    }
}

PeerDatabase::~PeerDatabase() {
    // Every statement is finalised before the connection closes; leases have ended by now.
    std::lock_guard lock(cacheMutex);
    idle.clear();
}

std::unique_ptr<CachedStatement> PeerDatabase::statement(const std::string& sql) {
    const std::string* key = nullptr;
    std::unique_ptr<SQLite::Statement> taken;
    {
        std::lock_guard lock(cacheMutex);
        auto entry = idle.try_emplace(sql).first;
        key = &entry->first; // map nodes stay where they are, and none is ever erased
        if (!entry->second.empty()) {
            taken = std::move(entry->second.back());
            entry->second.pop_back();
        }
    }
    if (!taken) {
        try {
            taken = std::make_unique<SQLite::Statement>(*connection, sql);
        } catch (const std::exception& error) {
            throw SqlStatementError(error.what(), extendedCodeOf(error), sql);
        }
    }
    return std::make_unique<CachedStatement>(*this, std::move(taken), *key);
}

void PeerDatabase::execute(const std::string& sql) { statement(sql)->run(); }

std::int64_t PeerDatabase::lastInsertRowId() const { return connection->getLastInsertRowid(); }

void PeerDatabase::giveBack(const std::string& sql, std::unique_ptr<SQLite::Statement> statement) {
    std::lock_guard lock(cacheMutex);
    idle[sql].push_back(std::move(statement));
}

} // namespace Quorvane
