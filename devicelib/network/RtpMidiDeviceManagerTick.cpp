// The RTP-MIDI device manager's state machine, one pass every 500 ms on the tick thread. Its
// states, events and log lines are drawn in ARCHITECTURE.md.

#include <exception>
#include <optional>
#include <set>

#include "foundation/Ipv4Address.h"
#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "network/PeerDatabase.h"
#include "network/RemoteRtpMidiSession.h"
#include "network/RtpMidiDeviceManager.h"
#include "network/RtpMidiManagerSql.h"

namespace Quorvane {
namespace {

struct SessionRow {
    std::int64_t id;
    std::string name;
    Ipv4Address address;
    std::uint16_t port;
};

// The intake stores addresses as Ipv4Address::text() writes them; a row holding anything else
// was not written by us and is left alone.
std::optional<Ipv4Address> storedAddress(const std::string& name, const std::string& column) {
    auto address = Ipv4Address::parseCanonical(column);
    if (!address) {
        defaultLogger()
            .with("name", escapeForLog(name))
            .with("address", escapeForLog(column))
            .warn("RTP peer database row holds no IPv4 address; skipped");
    }
    return address;
}

std::vector<SessionRow> sessionRows(PeerDatabase& database, const std::string& sql) {
    std::vector<SessionRow> rows;
    auto select = database.statement(sql);
    while (select->step()) {
        if (const auto address = storedAddress(select->text(1), select->text(2))) {
            rows.push_back({select->integer(0), select->text(1), *address, static_cast<std::uint16_t>(select->integer(3))});
        }
    }
    return rows;
}

Logger sessionLine(const SessionRow& row) {
    return defaultLogger().with("name", escapeForLog(row.name)).with("address", row.address.text()).with("port", row.port);
}

// Session callbacks run at a thread's edge (a session's tick thread, or the peer's destructor):
// whatever they throw is logged here.
template <typename Body>
void guarded(const char* what, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        defaultLogger().with("callback", what).with("error", escapeForLog(error.what())).warn("RTP session callback failed");
    } catch (...) {
        defaultLogger().with("callback", what).warn("RTP session callback failed; unknown exception");
    }
}

std::chrono::seconds backOffAfter(int failures) {
    return std::chrono::seconds(1 << std::min(failures, 4));
}

} // namespace

void RtpMidiDeviceManager::doTick() {
    if (!database) {
        return;
    }
    retireLostConfigPeers();
    eraseEvictedSessionKeys();
    takeUpDiscoveredSessions();
    connectRequestedSessions();
    disconnectRequestedSessions();
    dropStaleDisconnectedSessions();
    connectConfigPorts();
    dropStaleHosts();
    deleteExpiredHosts();
    deleteGoneSessions();
}

void RtpMidiDeviceManager::eraseEvictedSessionKeys() {
    std::vector<SessionKey> keys;
    {
        std::lock_guard lock(evictedMutex);
        keys.swap(evictedSessionKeys);
    }
    for (const auto& key : keys) {
        if (!sessionKeyHeldElsewhere(key.first.text(), key.second, std::string())) {
            sessions.erase(key);
        }
    }
}

// Step 1.
void RtpMidiDeviceManager::takeUpDiscoveredSessions() {
    for (const SessionRow& row : sessionRows(*database, ManagerSql::discoveredSessions())) {
        auto session = std::make_unique<RemoteRtpMidiSession>(*sessionIo, executionLock, row.name, row.address,
                                                              row.port, settings.peers);
        const std::int64_t id = row.id;
        session->onActive = [this, id] {
            guarded("onActive", [&] { database->statement(ManagerSql::setSessionStatusConnected)->bind(id).run(); });
        };
        session->onInactive = [this, id] {
            if (shuttingDown()) {
                return;
            }
            guarded("onInactive", [&] {
                defaultLogger().info("peer is no more");
                database->statement(ManagerSql::setSessionStatusDisconnected)->bind(id).run();
            });
        };
        const SessionKey key(row.address, row.port);
        sessions.erase(key);
        sessions.emplace(key, std::move(session));
        sessionLine(row).info("Discovered session on the network");
        database->statement(ManagerSql::setSessionStatusDisconnected)->bind(id).run();
    }
}

// Step 2. A connect that throws backs off like a configuration port, instead of scanning the
// local port range and logging an error every 500 ms for ever.
void RtpMidiDeviceManager::connectRequestedSessions() {
    const auto rows = sessionRows(*database, ManagerSql::connectRequests());
    std::set<std::int64_t> asked;
    const auto current = now();
    for (const SessionRow& row : rows) {
        asked.insert(row.id);
        auto retry = connectRetries.find(row.id);
        if (retry != connectRetries.end() && current < retry->second.nextAttempt) {
            continue;
        }
        sessionLine(row).info("trying to connect");
        try {
            auto found = sessions.find(SessionKey(row.address, row.port));
            if (found != sessions.end() && found->second) {
                found->second->connect();
                afterSessionConnect(row.id);
                database->statement(ManagerSql::setSessionStatusConnecting)->bind(row.id).run();
            } else {
                database->statement(ManagerSql::setSessionStatusGone)->bind(row.id).run();
            }
            connectRetries.erase(row.id);
        } catch (const std::exception& error) {
            ConnectRetry& state = connectRetries[row.id];
            state.failures += 1;
            state.nextAttempt = current + backOffAfter(state.failures);
            sessionLine(row).with("error", escapeForLog(error.what())).error("failed to connect");
        } catch (...) {
            ConnectRetry& state = connectRetries[row.id];
            state.failures += 1;
            state.nextAttempt = current + backOffAfter(state.failures);
            sessionLine(row).error("failed to connect");
        }
    }
    // Rows that left CONNECT start afresh next time.
    std::erase_if(connectRetries, [&](const auto& entry) { return !asked.contains(entry.first); });
}

// Step 3.
void RtpMidiDeviceManager::disconnectRequestedSessions() {
    for (const SessionRow& row : sessionRows(*database, ManagerSql::disconnectRequests())) {
        sessionLine(row).info("disconnecting");
        auto found = sessions.find(SessionKey(row.address, row.port));
        if (found != sessions.end() && found->second) {
            found->second->dropPeer();
        }
    }
}

// Step 4.
void RtpMidiDeviceManager::dropStaleDisconnectedSessions() {
    for (const SessionRow& row : sessionRows(*database, ManagerSql::staleDisconnectedSessions())) {
        sessionLine(row).info("remove stale session");
        sessions.erase(SessionKey(row.address, row.port));
        database->statement(ManagerSql::setSessionStatusGone)->bind(row.id).run();
    }
}

// Step 6.
void RtpMidiDeviceManager::dropStaleHosts() {
    std::vector<std::pair<std::string, std::string>> hosts;
    {
        auto select = database->statement(ManagerSql::staleHosts);
        while (select->step()) {
            hosts.emplace_back(select->text(0), select->text(1));
        }
    }
    for (const auto& [name, address] : hosts) {
        if (!database->statement(ManagerSql::hostStillStale)->bind(name).step()) {
            continue; // refreshed meanwhile
        }
        defaultLogger().with("name", escapeForLog(name)).with("address", address).info("mDNS A record went stale; dropping its sessions");
        std::vector<std::int64_t> ports;
        {
            auto select = database->statement(ManagerSql::portsOfHost);
            select->bind(name);
            while (select->step()) {
                ports.push_back(select->integer(0));
            }
        }
        if (!database->statement(ManagerSql::addressHeldByFreshName)->bind(address).bind(name).step()) {
            ports.push_back(settings.configPort);
        }
        eraseSessionKeys(name, address, ports);
        database->statement(ManagerSql::resetStaleHost)->bind(name).run();
        database->statement(ManagerSql::staleHostSessionsGone)->bind(name).run();
    }
}

// Step 7.
void RtpMidiDeviceManager::deleteExpiredHosts() {
    std::vector<std::pair<std::string, std::string>> hosts;
    {
        auto select = database->statement(ManagerSql::expiredHosts);
        while (select->step()) {
            hosts.emplace_back(select->text(0), select->text(1));
        }
    }
    for (const auto& [name, address] : hosts) {
        if (!database->statement(ManagerSql::hostStillExpired)->bind(name).step()) {
            continue;
        }
        std::vector<std::int64_t> ports;
        {
            auto select = database->statement(ManagerSql::portsOfHost);
            select->bind(name);
            while (select->step()) {
                ports.push_back(select->integer(0));
            }
        }
        if (!database->statement(ManagerSql::addressHeldByFreshName)->bind(address).bind(name).step()) {
            ports.push_back(settings.configPort);
        }
        eraseSessionKeys(name, address, ports);
        database->statement(ManagerSql::deleteExpiredHostSessions)->bind(name).run();
        database->statement(ManagerSql::deleteExpiredHost)->bind(name).run();
        defaultLogger().with("name", escapeForLog(name)).with("address", address).info("removed stale mDNS A record");
    }
}

// Step 8.
void RtpMidiDeviceManager::deleteGoneSessions() {
    for (const SessionRow& row : sessionRows(*database, ManagerSql::goneSessions)) {
        // Column 1 is the target host's name here.
        if (!sessionKeyHeldElsewhere(row.address.text(), row.port, row.name)) {
            sessions.erase(SessionKey(row.address, row.port));
        }
        database->statement(ManagerSql::deleteSession)->bind(row.id).run();
    }
}

void RtpMidiDeviceManager::eraseSessionKeys(const std::string& name, const std::string& address,
                                            std::vector<std::int64_t> ports) {
    // No session is keyed by an address that does not read.
    const auto key = Ipv4Address::parseCanonical(address);
    if (!key) {
        return;
    }
    for (std::int64_t port : ports) {
        if (sessionKeyHeldElsewhere(address, port, name)) {
            defaultLogger()
                .with("name", escapeForLog(name))
                .with("address", address)
                .with("port", port)
                .info("session key belongs to a still-fresh record; not erasing");
        } else {
            sessions.erase(SessionKey(*key, static_cast<std::uint16_t>(port)));
        }
    }
}

bool RtpMidiDeviceManager::sessionKeyHeldElsewhere(const std::string& address, std::int64_t port,
                                                   const std::string& name) {
    return database->statement(ManagerSql::sessionKeyHeldElsewhere)->bind(address).bind(name).bind(port).step();
}

// ---- configuration ports ---------------------------------------------------------------------

// Step 0.
void RtpMidiDeviceManager::retireLostConfigPeers() {
    std::vector<LostConfigPeer> lost;
    {
        std::lock_guard lock(lostPeersMutex);
        lost.swap(lostConfigPeers);
    }
    for (const LostConfigPeer& peer : lost) {
        auto found = sessions.find(SessionKey(peer.address, settings.configPort));
        if (found != sessions.end() && found->second && found->second->id() == peer.id) {
            defaultLogger()
                .with("address", peer.address.text())
                .with("port", settings.configPort)
                .info("RTP peer lost; retiring config session");
            sessions.erase(found);
        }
    }
}

// Step 5.
void RtpMidiDeviceManager::connectConfigPorts() {
    std::vector<std::pair<std::string, std::string>> candidates;
    {
        std::set<std::string> addresses;
        auto select = database->statement(ManagerSql::configCandidates);
        while (select->step()) {
            std::string address = select->text(1);
            if (addresses.insert(address).second) {
                candidates.emplace_back(select->text(0), std::move(address));
            }
        }
    }
    const std::uint16_t port = settings.configPort;
    for (const auto& candidate : candidates) {
        // Named copies: the callbacks capture them (structured bindings cannot be captured everywhere).
        const std::string name = candidate.first;
        const std::string& stored = candidate.second;
        // Stored by the intake as text() writes it; anything else is on no link of ours.
        const auto parsed = Ipv4Address::parseCanonical(stored);
        if (parsed && sessions.contains(SessionKey(*parsed, port)) &&
            database->statement(ManagerSql::configAttemptOnAddress)->bind(stored).step()) {
            continue;
        }
        // The interfaces may have changed since the record came in.
        if (!parsed || !onLink.contains(*parsed)) {
            makeLogLine(LogLevel::DEBUG) << "Not auto connecting to an address outside our subnets: " << stored;
            continue;
        }
        const Ipv4Address address = *parsed;
        const SessionKey key(address, port);
        auto attempt = std::make_shared<ConfigAttemptState>();
        const Logger line = defaultLogger().with("name", escapeForLog(name)).with("address", stored).with("port", port);
        try {
            sessions.erase(key);
            database->statement(ManagerSql::configConnecting)->bind(name).run();
            auto session = std::make_unique<RemoteRtpMidiSession>(*sessionIo, executionLock, name, address, port,
                                                                  settings.peers);
            const std::uint64_t id = session->id();
            session->onActive = [this, name, attempt] {
                attempt->connected = true;
                guarded("onActive", [&] { database->statement(ManagerSql::configConnected)->bind(name).run(); });
            };
            session->onInactive = [this, name, address, attempt, id] {
                if (shuttingDown()) {
                    return;
                }
                guarded("onInactive", [&] {
                    defaultLogger().info("peer is no more");
                    {
                        std::lock_guard lock(lostPeersMutex);
                        lostConfigPeers.push_back({address, id});
                    }
                    database->statement(ManagerSql::configDisconnected)->bind(name).run();
                    if (!attempt->connected && !attempt->failureRecorded.exchange(true)) {
                        database->statement(ManagerSql::configBackOff)->bind(name).run();
                    }
                });
            };
            session->senderFactory = [this](RtpMidiSession* local) { return onConfigSessionUp(local); };
            session->detachHook = [this](RtpMidiSession* local) { onConfigSessionDown(local); };
            session->tickHook = [this](RtpMidiSession* local) { onConfigSessionTick(local); };
            session->connect();
            sessions.emplace(key, std::move(session));
            line.info("Auto connecting to device on the network");
        } catch (const std::exception& error) {
            line.with("error", escapeForLog(error.what())).warn("config-port connect failed; backing off");
            recordConfigFailure(name, attempt);
        } catch (...) {
            line.warn("config-port connect failed; backing off (unknown exception)");
            recordConfigFailure(name, attempt);
        }
    }
}

void RtpMidiDeviceManager::recordConfigFailure(const std::string& name,
                                               const std::shared_ptr<ConfigAttemptState>& attempt) {
    try {
        database->statement(ManagerSql::configDisconnected)->bind(name).run();
        if (!attempt->connected && !attempt->failureRecorded.exchange(true)) {
            database->statement(ManagerSql::configBackOff)->bind(name).run();
        }
    } catch (const std::exception& error) {
        defaultLogger()
            .with("name", escapeForLog(name))
            .with("error", escapeForLog(error.what()))
            .warn("could not record config-port connect failure");
    } catch (...) {
        defaultLogger().with("name", escapeForLog(name)).warn("could not record config-port connect failure");
    }
}

} // namespace Quorvane
