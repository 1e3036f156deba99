// The RTP-MIDI device manager's state machine, one pass every 500 ms on the tick thread. Its
// states, events and log lines are drawn in ARCHITECTURE.md.

#include <exception>
#include <optional>
#include <set>

#include "foundation/Ipv4Address.h"
#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/ThreadEdge.h"
#include "network/CallbackFailureWarning.h"
#include "network/PeerDatabase.h"
#include "network/RemoteRtpMidiSession.h"
#include "network/RtpMidiDeviceManager.h"
#include "network/RtpMidiManagerSql.h"

namespace Quorvane {
namespace {

// Builds a logger carrying the row's escaped name, its address text and its port, so every session
// line of the state machine has the same fields.
Logger sessionLine(const SessionRow& row) {
    return defaultLogger().with("name", escapeForLog(row.name)).with("address", row.address.text()).with("port", row.port);
}

// Session callbacks run at a thread's edge (a session's tick thread, or the peer's destructor):
// whatever they throw is logged, and that thread goes on.
auto sessionCallbackFailed(const char* callback) {
    // Each callback name passed here goes into the warning, so a logged failure shows whether
    // onActive or onInactive threw.
    return callbackFailureWarning(callback, "RTP session callback failed");
}

// The delay doubles with each failure and stops at 16 s. Failures is at least 1 when called, so 1
// gives 2 s, 2 gives 4 s, 3 gives 8 s, and 4 or more give 16 s.
std::chrono::seconds backOffAfter(int failures) {
    return std::chrono::seconds(1 << std::min(failures, 4));
}

} // namespace

// Returns at once with the network off, since only then is there no database. The steps run in
// this order on one thread, and each sees the session map as the earlier steps left it. Lost
// config peers are retired before connectConfigPorts, so their keys are free when the same pass
// retries their hosts. An exception from any step ends this pass; tickLoop logs it and the next
// pass starts again from the top.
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

// The list is swapped out under its lock, so the intake can go on appending while this thread
// erases. A key is erased only when no other stored row still holds it.
void RtpMidiDeviceManager::eraseEvictedSessionKeys() {
    std::vector<SessionKey> keys;
    {
        std::lock_guard lock(evictedMutex);
        keys.swap(evictedSessionKeys);
    }
    for (const auto& key : keys) {
        if (!database->sessionKeyHeldElsewhere(key.first.text(), key.second, std::string())) {
            sessions.erase(key);
        }
    }
}

// Step 1.
void RtpMidiDeviceManager::takeUpDiscoveredSessions() {
    // Each discovered row gets a fresh session in the map. Only after that is the row set
    // DISCONNECTED, so a later connect request always finds a session under its key.
    for (const SessionRow& row : database->discoveredSessions()) {
        auto session = std::make_unique<RemoteRtpMidiSession>(*sessionIo, executionLock, row.name, row.address,
                                                              row.port, settings.peers);
        const std::int64_t id = row.id;
        // The callbacks run on session threads, not the tick thread. They capture the row id
        // rather than the row, and catchAtEdge logs anything they throw.
        session->onActive = [this, id] {
            catchAtEdge(sessionCallbackFailed("onActive"),
                        [&] { database->statement(ManagerSql::setSessionStatusConnected)->bind(id).run(); });
        };
        // Shutdown clears the session map while shuttingDown is already true, so this returns
        // before touching the database during teardown.
        session->onInactive = [this, id] {
            if (shuttingDown()) {
                return;
            }
            catchAtEdge(sessionCallbackFailed("onInactive"), [&] {
                defaultLogger().info("peer is no more");
                database->statement(ManagerSql::setSessionStatusDisconnected)->bind(id).run();
            });
        };
        const SessionKey key(row.address, row.port);
        // emplace does not replace an existing key, so an older session at the same address and
        // port is destroyed first.
        sessions.erase(key);
        sessions.emplace(key, std::move(session));
        sessionLine(row).info("Discovered session on the network");
        database->statement(ManagerSql::setSessionStatusDisconnected)->bind(id).run();
    }
}

// Step 2. A connect that throws backs off like a configuration port, instead of scanning the
// local port range and logging an error every 500 ms for ever.
void RtpMidiDeviceManager::connectRequestedSessions() {
    // Example: a connect throws at time t, so failures becomes 1 and the next try is at t+2 s. The
    // ticks at t+0.5 s to t+1.5 s skip the row. A second throw then sets failures to 2 and the
    // next try to 4 s later. Every requested id goes into asked, skipped ones too, so a row that
    // is still waiting keeps its back-off.
    const auto rows = database->connectRequests();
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
            // If no session is found under the row's key, nothing can connect it, so the row is
            // marked GONE instead.
            auto found = sessions.find(SessionKey(row.address, row.port));
            if (found != sessions.end() && found->second) {
                found->second->connect();
                afterSessionConnect(row.id);
                database->statement(ManagerSql::setSessionStatusConnecting)->bind(row.id).run();
            } else {
                database->statement(ManagerSql::setSessionStatusGone)->bind(row.id).run();
            }
            // Reached both after a connect and after marking the row GONE, so either outcome
            // clears the row's back-off.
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
    // No row status is written here. A request whose key has no session in the map is only logged.
    for (const SessionRow& row : database->disconnectRequests()) {
        sessionLine(row).info("disconnecting");
        auto found = sessions.find(SessionKey(row.address, row.port));
        if (found != sessions.end() && found->second) {
            found->second->dropPeer();
        }
    }
}

// Step 4.
void RtpMidiDeviceManager::dropStaleDisconnectedSessions() {
    // Each stale row leaves the map and becomes GONE, and deleteGoneSessions later in the same
    // pass deletes the row.
    for (const SessionRow& row : database->staleDisconnectedSessions()) {
        sessionLine(row).info("remove stale session");
        sessions.erase(SessionKey(row.address, row.port));
        database->statement(ManagerSql::setSessionStatusGone)->bind(row.id).run();
    }
}

// Step 6.
void RtpMidiDeviceManager::dropStaleHosts() {
    // The stale list is checked again per host, because the intake on the mDNS runner may refresh
    // a record between the query and this step.
    for (const HostRow& host : database->staleHosts()) {
        if (!database->hostStillStale(host.name)) {
            continue; // refreshed meanwhile
        }
        defaultLogger()
            .with("name", escapeForLog(host.name))
            .with("address", host.address)
            .info("mDNS A record went stale; dropping its sessions");
        std::vector<std::uint16_t> ports = database->portsOfHost(host.name);
        // The config port is added only when no other fresh name announces this address, so a
        // shared address keeps its configuration session.
        if (!database->addressHeldByFreshName(host.address, host.name)) {
            ports.push_back(settings.configPort);
        }
        eraseSessionKeys(host.name, host.address, ports);
        database->statement(ManagerSql::resetStaleHost)->bind(host.name).run();
        // The host is reset and its sessions are marked GONE; deleteGoneSessions removes those
        // rows in the same pass.
        database->statement(ManagerSql::staleHostSessionsGone)->bind(host.name).run();
    }
}

// Step 7.
void RtpMidiDeviceManager::deleteExpiredHosts() {
    // Same as dropStaleHosts, except that the host and its session rows are deleted here instead
    // of being reset.
    for (const HostRow& host : database->expiredHosts()) {
        if (!database->hostStillExpired(host.name)) {
            continue;
        }
        std::vector<std::uint16_t> ports = database->portsOfHost(host.name);
        if (!database->addressHeldByFreshName(host.address, host.name)) {
            ports.push_back(settings.configPort);
        }
        eraseSessionKeys(host.name, host.address, ports);
        database->statement(ManagerSql::deleteExpiredHostSessions)->bind(host.name).run();
        database->statement(ManagerSql::deleteExpiredHost)->bind(host.name).run();
        defaultLogger().with("name", escapeForLog(host.name)).with("address", host.address).info("removed stale mDNS A record");
    }
}

// Step 8.
void RtpMidiDeviceManager::deleteGoneSessions() {
    // The row's target is passed as the name to leave out, so only a different fresh record can
    // keep the session key alive.
    for (const GoneSessionRow& row : database->goneSessions()) {
        // A row whose address does not read keys no session; the row goes all the same.
        const auto address = Ipv4Address::parseCanonical(row.address);
        if (address && !database->sessionKeyHeldElsewhere(row.address, row.port, row.target)) {
            sessions.erase(SessionKey(*address, row.port));
        }
        database->statement(ManagerSql::deleteSession)->bind(row.id).run();
    }
}

void RtpMidiDeviceManager::eraseSessionKeys(const std::string& name, const std::string& address,
                                            const std::vector<std::uint16_t>& ports) {
    // No session is keyed by an address that does not read.
    const auto key = Ipv4Address::parseCanonical(address);
    if (!key) {
        return;
    }
    for (std::uint16_t port : ports) {
        if (database->sessionKeyHeldElsewhere(address, port, name)) {
            defaultLogger()
                .with("name", escapeForLog(name))
                .with("address", address)
                .with("port", port)
                .info("session key belongs to a still-fresh record; not erasing");
        } else {
            sessions.erase(SessionKey(*key, port));
        }
    }
}

// ---- configuration ports ---------------------------------------------------------------------

// Step 0.
void RtpMidiDeviceManager::retireLostConfigPeers() {
    // A lost peer is retired only if the session under its key still has the same id.
    // connectConfigPorts may already have put a newer session there, and that one must stay.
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
    // The first record of each address only.
    std::vector<HostRow> candidates;
    {
        // configCandidates may list several names for one address. Only the first row per address
        // is used, so each address gets at most one configuration session.
        std::set<std::string> addresses;
        for (HostRow& host : database->configCandidates()) {
            if (addresses.insert(host.address).second) {
                candidates.push_back(std::move(host));
            }
        }
    }
    const std::uint16_t port = settings.configPort;
    for (const HostRow& candidate : candidates) {
        // Named copies: the callbacks capture them.
        const std::string name = candidate.name;
        const std::string& stored = candidate.address;
        // Stored by the intake as text() writes it; anything else is on no link of ours.
        const auto parsed = Ipv4Address::parseCanonical(stored);
        // The address is skipped while it has a session on the config port and the database shows
        // an attempt on that address.
        if (parsed && sessions.contains(SessionKey(*parsed, port)) && database->configAttemptOnAddress(stored)) {
            continue;
        }
        // The interfaces may have changed since the record came in.
        if (!parsed || !onLink.contains(*parsed)) {
            makeLogLine(LogLevel::DEBUG) << "Not auto connecting to an address outside our subnets: "
                                         << escapeForLog(stored);
            continue;
        }
        const Ipv4Address address = *parsed;
        const SessionKey key(address, port);
        // The callbacks and the catch path share this state. connected stops a working session
        // from being backed off, and failureRecorded.exchange lets only the first failure write
        // configBackOff.
        auto attempt = std::make_shared<ConfigAttemptState>();
        const Logger line = defaultLogger().with("name", escapeForLog(name)).with("address", stored).with("port", port);
        try {
            // The old session under the key is destroyed before the row is marked as connecting
            // and the new session is made.
            sessions.erase(key);
            database->statement(ManagerSql::configConnecting)->bind(name).run();
            auto session = std::make_unique<RemoteRtpMidiSession>(*sessionIo, executionLock, name, address, port,
                                                                  settings.peers);
            const std::uint64_t id = session->id();
            session->onActive = [this, name, attempt] {
                attempt->connected = true;
                catchAtEdge(sessionCallbackFailed("onActive"),
                            [&] { database->statement(ManagerSql::configConnected)->bind(name).run(); });
            };
            // The callback does not change the session map itself. It queues the address and
            // session id under lostPeersMutex, and the tick thread's retireLostConfigPeers erases
            // the entry.
            session->onInactive = [this, name, address, attempt, id] {
                if (shuttingDown()) {
                    return;
                }
                catchAtEdge(sessionCallbackFailed("onInactive"), [&] {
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
            // These hooks forward to the virtual methods, so a derived manager supplies the sender
            // and sees detach and tick.
            session->senderFactory = [this](RtpMidiSession* local) { return onConfigSessionUp(local); };
            session->detachHook = [this](RtpMidiSession* local) { onConfigSessionDown(local); };
            session->tickHook = [this](RtpMidiSession* local) { onConfigSessionTick(local); };
            // If connect throws, the session is destroyed by the unwind and never enters the map.
            // The row was already marked as connecting, so recordConfigFailure writes the
            // disconnect and back-off.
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

// Called from inside connectConfigPorts' catch handlers, this catches its own database errors.
// Otherwise one failed write would end doTick's pass before the remaining candidates and steps
// run.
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
