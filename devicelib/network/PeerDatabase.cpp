// The peer database's connection and its statement cache.

#include "network/PeerDatabase.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "network/RtpMidiManagerSql.h"

namespace Quorvane {

// The message, code and SQL are all folded into what(), so a log line that prints only what()
// still names the failing statement.
SqlStatementError::SqlStatementError(const std::string& message, int extendedCode, std::string sql)
    : std::runtime_error(message + " (code " + std::to_string(extendedCode) + ") in: " + sql),
      extendedCode_(extendedCode), sql_(std::move(sql)) {}

namespace {

// Only SQLiteCpp's exceptions carry an extended code; any other exception type maps to -1.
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

// tryReset reports failure as a code instead of throwing, and clearBindings is caught, so this
// destructor cannot throw. Only a statement that is both reset and unbound goes back to the cache,
// so the next lease starts from parameter 1 with no old values.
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

// Rewraps any error with this lease's SQL text. Because this never returns, the value-returning
// methods may end inside their catch without a return.
void CachedStatement::fail(const std::exception& error) const {
    throw SqlStatementError(error.what(), extendedCodeOf(error), sql);
}

CachedStatement& CachedStatement::bind(const std::string& text) {
    try {
        // Post-increment: the first bind fills parameter 1, the next fills 2, so the calls must
        // follow the order of the placeholders in the SQL.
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
        // True means a row is ready for integer and text; false means the statement has finished.
        return statement->executeStep();
    } catch (const std::exception& error) {
        fail(error);
    }
}

void CachedStatement::run() {
    // Discards any rows; this is for statements run only for their effect.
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
        // An open failure is wrapped with a fixed text in place of SQL, so it reads like the other
        // errors.
        connection = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    } catch (const std::exception& error) {
        throw SqlStatementError(error.what(), extendedCodeOf(error), "open :memory:");
    }
    // Makes the connection's calls return extended result codes instead of primary ones.
    sqlite3_extended_result_codes(connection->getHandle(), 1);
    // If a statement throws, the constructor ends here; the members are then destroyed in reverse
    // order, idle before connection, so cached statements are still finalised before the
    // connection closes.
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
        // try_emplace adds an empty list for a text seen for the first time, so every text ever
        // asked for keeps a lasting key that a lease can refer to.
        auto entry = idle.try_emplace(sql).first;
        key = &entry->first; // map nodes stay where they are, and none is ever erased
        // Takes the statement given back most recently. A second lease on the same text while the
        // first is held finds the list empty and prepares its own; both are later given back to
        // this one list.
        if (!entry->second.empty()) {
            taken = std::move(entry->second.back());
            entry->second.pop_back();
        }
    }
    // Prepared outside the lock, so a slow prepare does not block other threads' use of the cache.
    if (!taken) {
        try {
            taken = std::make_unique<SQLite::Statement>(*connection, sql);
        } catch (const std::exception& error) {
            throw SqlStatementError(error.what(), extendedCodeOf(error), sql);
        }
    }
    // The lease gets the key's address and not the caller's sql, because the caller's string may
    // not outlive the lease.
    return std::make_unique<CachedStatement>(*this, std::move(taken), *key);
}

// The temporary lease ends with this statement, which gives the statement back to the cache.
void PeerDatabase::execute(const std::string& sql) { statement(sql)->run(); }

std::int64_t PeerDatabase::lastInsertRowId() const { return connection->getLastInsertRowid(); }

void PeerDatabase::clearLastInsertRowId() { sqlite3_set_last_insert_rowid(connection->getHandle(), 0); }

void PeerDatabase::giveBack(const std::string& sql, std::unique_ptr<SQLite::Statement> statement) {
    std::lock_guard lock(cacheMutex);
    // operator[] finds the list whose key the lease was given, since that key is never erased.
    idle[sql].push_back(std::move(statement));
}

// ---- the manager's reads ----------------------------------------------------------------------

namespace {

// Narrowed to 16 bits: a stored 70000 would read as 4464.
std::uint16_t portAt(const CachedStatement& row, int column) { return static_cast<std::uint16_t>(row.integer(column)); }

// Columns: id, name, address, port.
std::vector<SessionRow> sessionRows(PeerDatabase& database, const std::string& sql) {
    std::vector<SessionRow> rows;
    auto select = database.statement(sql);
    while (select->step()) {
        // The name is read before the address is parsed, so it can appear in the warning.
        const std::string name = select->text(1);
        const std::string column = select->text(2);
        // Only canonical text parses; a row that fails is logged with both values escaped and
        // skipped, and the rows after it are still read.
        if (const auto address = Ipv4Address::parseCanonical(column)) {
            rows.push_back({select->integer(0), name, *address, portAt(*select, 3)});
        } else {
            defaultLogger()
                .with("name", escapeForLog(name))
                .with("address", escapeForLog(column))
                .warn("RTP peer database row holds no IPv4 address; skipped");
        }
    }
    return rows;
}

// Columns: name, address.
std::vector<HostRow> hostRows(PeerDatabase& database, const std::string& sql) {
    // Both columns stay as text, with no address check, unlike sessionRows.
    std::vector<HostRow> rows;
    auto select = database.statement(sql);
    while (select->step()) {
        rows.push_back({select->text(0), select->text(1)});
    }
    return rows;
}

SessionStatus sessionStatusOf(const std::string& text, const std::string& sql) {
    // Tries each of the seven statuses in turn; for example, text equal to
    // statusText(SessionStatus::Gone) matches on the last try.
    for (SessionStatus status : {SessionStatus::Found, SessionStatus::Disconnected, SessionStatus::Connect,
                                 SessionStatus::Connecting, SessionStatus::Connected, SessionStatus::Disconnect,
                                 SessionStatus::Gone}) {
        if (text == statusText(status)) {
            return status;
        }
    }
    // Code -1 marks an error that did not come from SQLite; it ends the whole read that asked.
    throw SqlStatementError("unknown session status '" + text + "'", -1, sql);
}

} // namespace

std::vector<SessionRow> PeerDatabase::discoveredSessions() {
    // The four session reads differ only in their SQL. Each goes through sessionRows and so drops
    // rows that have no canonical address.
    return sessionRows(*this, ManagerSql::discoveredSessions());
}

std::vector<SessionRow> PeerDatabase::connectRequests() { return sessionRows(*this, ManagerSql::connectRequests()); }

std::vector<SessionRow> PeerDatabase::disconnectRequests() {
    return sessionRows(*this, ManagerSql::disconnectRequests());
}

std::vector<SessionRow> PeerDatabase::staleDisconnectedSessions() {
    return sessionRows(*this, ManagerSql::staleDisconnectedSessions());
}

std::vector<GoneSessionRow> PeerDatabase::goneSessions() {
    std::vector<GoneSessionRow> rows;
    auto select = statement(ManagerSql::goneSessions);
    while (select->step()) {
        // The address stays as unchecked text here, so no row is ever skipped.
        rows.push_back({select->integer(0), select->text(1), select->text(2), portAt(*select, 3)});
    }
    return rows;
}

std::vector<HostRow> PeerDatabase::staleHosts() { return hostRows(*this, ManagerSql::staleHosts); }

std::vector<HostRow> PeerDatabase::expiredHosts() { return hostRows(*this, ManagerSql::expiredHosts); }

std::vector<HostRow> PeerDatabase::configCandidates() { return hostRows(*this, ManagerSql::configCandidates); }

std::vector<std::uint16_t> PeerDatabase::portsOfHost(const std::string& name) {
    std::vector<std::uint16_t> ports;
    auto select = statement(ManagerSql::portsOfHost);
    select->bind(name);
    while (select->step()) {
        ports.push_back(portAt(*select, 0));
    }
    return ports;
}

bool PeerDatabase::hostStillStale(const std::string& name) {
    // True when the query yields at least one row. The lease is a temporary, so it goes back to
    // the cache at the end of this return.
    return statement(ManagerSql::hostStillStale)->bind(name).step();
}

bool PeerDatabase::hostStillExpired(const std::string& name) {
    return statement(ManagerSql::hostStillExpired)->bind(name).step();
}

bool PeerDatabase::addressHeldByFreshName(const std::string& address, const std::string& name) {
    // The address binds to parameter 1 and the name to 2.
    return statement(ManagerSql::addressHeldByFreshName)->bind(address).bind(name).step();
}

bool PeerDatabase::sessionKeyHeldElsewhere(const std::string& address, std::uint16_t port, const std::string& name) {
    // Binding order is address, name, port, which differs from the argument order; the SQL's
    // placeholders must follow the binding order.
    return statement(ManagerSql::sessionKeyHeldElsewhere)->bind(address).bind(name).bind(std::int64_t{port}).step();
}

bool PeerDatabase::configAttemptOnAddress(const std::string& address) {
    return statement(ManagerSql::configAttemptOnAddress)->bind(address).step();
}

std::int64_t PeerDatabase::hostCount() {
    auto count = statement(ManagerSql::countHosts);
    // No row gives 0 rather than an error.
    return count->step() ? count->integer(0) : 0;
}

std::int64_t PeerDatabase::sessionCount() {
    auto count = statement(ManagerSql::countSessions);
    return count->step() ? count->integer(0) : 0;
}

std::vector<EvictableSessionRow> PeerDatabase::evictableSessions(std::int64_t limit) {
    std::vector<EvictableSessionRow> rows;
    auto select = statement(ManagerSql::evictableSessions);
    select->bind(limit);
    while (select->step()) {
        // Each status text goes through sessionStatusOf, so a single unknown status throws and the
        // rows read so far are discarded.
        rows.push_back({select->integer(0), sessionStatusOf(select->text(1), ManagerSql::evictableSessions),
                        select->text(2), portAt(*select, 3)});
    }
    return rows;
}

} // namespace Quorvane
