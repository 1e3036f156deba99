// The RTP-MIDI device manager: construction, threads and shutdown, and the mDNS intake. The
// state machine is in RtpMidiDeviceManagerTick.cpp.

#include "network/RtpMidiDeviceManager.h"

#include <asio/io_context.hpp>
#include <exception>
#include <set>
#include <stdexcept>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/RepeatedLogLine.h"
#include "network/PeerDatabase.h"
#include "network/RemoteRtpMidiSession.h"
#include "network/RtpMidiLibraryLog.h"
#include "network/RtpMidiManagerSql.h"
#include "network/RtpMidiService.h"
#include "network/TickClock.h"
#include "network/rtpmidi/RtpMidi.h"

namespace Quorvane {
namespace {

// Created on first use and never destroyed, so managers released during exit still find it.
struct LiveManagers {
    std::mutex mutex;
    std::set<RtpMidiDeviceManager*> managers;
};

LiveManagers& liveManagers() {
    static auto* live = new LiveManagers;
    return *live;
}

const std::string& txtValue(const DnsTxtAttributes& attributes, const char* key, bool& present) {
    static const std::string empty;
    const std::string* found = attributes.find(key);
    if (found == nullptr) {
        present = false;
        return empty;
    }
    return *found;
}

// Anyone on the network can announce these at any rate: one line per window, the rest counted.
// Never destroyed.
RepeatedLogLine& offLinkARecords() {
    static auto* line = new RepeatedLogLine("mDNS A records outside our subnets not stored",
                                            [](const std::string& text) { makeLogLine(LogLevel::DEBUG) << text; });
    return *line;
}

} // namespace

RtpMidiDeviceManager::RtpMidiDeviceManager(NetworkMode mode, RtpMidiNetworkSettings settingsIn)
    : mode(mode), settings(std::move(settingsIn)), mdnsSockets(settings.mdnsGroup, settings.interfaces) {
    if (mode == NetworkMode::Off) {
        return;
    }
    executionLock = std::make_shared<ExecutionLock>();
    database = std::make_unique<PeerDatabase>(ManagerSql::schema());
    mdnsIo = std::make_unique<asio::io_context>();
    sessionIo = std::make_unique<asio::io_context>();
    if (settings.interfaces) {
        onLink.replace(settings.interfaces());
    }
    {
        std::lock_guard hold(*executionLock);
        if (rtpMidiInitialize(&tickNow, &logRtpMidiLibraryLine, rtpMidiLogInfo, nullptr) != rtpMidiReady) {
            throw std::runtime_error("rtpMidiInitialize failed()");
        }
        libraryInitialised = true;
    }
    running = true;
}

RtpMidiDeviceManager::~RtpMidiDeviceManager() {
    {
        auto& live = liveManagers();
        std::lock_guard lock(live.mutex);
        live.managers.erase(this);
    }
    shutdown();
    mdnsConnections.clear();
}

void RtpMidiDeviceManager::startNetwork(Threads threads) {
    {
        std::lock_guard guard(shutdownMutex);
        if (stopped || started.exchange(true)) {
            return;
        }
        if (mode == NetworkMode::On) {
            // A thread that cannot be started leaves the ones before it to shutdown.
            if (threads == Threads::All) {
                tickThread = std::thread([this] { tickLoop(); });
                queryCycleThread = std::thread([this] { queryCycleLoop(); });
                mdnsRunner = std::thread([this] { runnerLoop(*mdnsIo, "mDNS"); });
            }
            sessionRunner = std::thread([this] { runnerLoop(*sessionIo, "session"); });
        }
    }
    // Outside the shutdown lock: shutdownAll takes the registry's lock first.
    auto& live = liveManagers();
    std::lock_guard lock(live.mutex);
    live.managers.insert(this);
}

void RtpMidiDeviceManager::shutdown() {
    std::lock_guard guard(shutdownMutex);
    if (stopped.exchange(true)) {
        return;
    }
    if (mode == NetworkMode::Off) {
        return;
    }
    {
        std::lock_guard lock(runnerMutex);
        running = false;
        mdnsIo->stop();
        sessionIo->stop();
    }
    pauseEnds.notify_all();
    for (std::thread* thread : {&queryCycleThread, &tickThread, &mdnsRunner, &sessionRunner}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    for (auto& [address, connection] : mdnsConnections) {
        connection->removeListener(this);
    }
    mdnsConnections.clear();
    // What the network caused and was only counted is written before the process goes.
    RepeatedLogLine::summariseAll();
    // Their inactive callbacks return at once: shuttingDown is set.
    sessions.clear();
    connectRetries.clear();
    if (libraryInitialised) {
        std::lock_guard hold(*executionLock);
        rtpMidiFinalize();
        libraryInitialised = false;
    }
}

void RtpMidiDeviceManager::shutdownAll() {
    auto& live = liveManagers();
    // Held across every shutdown, so no manager can go away half-way; no thread of a
    // manager may take this lock.
    std::lock_guard lock(live.mutex);
    for (RtpMidiDeviceManager* manager : live.managers) {
        manager->shutdown();
    }
}

bool RtpMidiDeviceManager::shuttingDown() const { return stopped.load(); }

std::shared_ptr<MidiMessageSender> RtpMidiDeviceManager::onConfigSessionUp(RtpMidiSession*) { return nullptr; }

void RtpMidiDeviceManager::onConfigSessionDown(RtpMidiSession*) {}

void RtpMidiDeviceManager::onConfigSessionTick(RtpMidiSession*) {}

std::chrono::steady_clock::time_point RtpMidiDeviceManager::now() const {
    return settings.clock ? settings.clock() : std::chrono::steady_clock::now();
}

bool RtpMidiDeviceManager::holdsSession(const std::string& address, std::uint16_t port) const {
    const auto parsed = Ipv4Address::parseCanonical(address);
    return parsed && sessions.contains(SessionKey(*parsed, port));
}

// ---- threads ---------------------------------------------------------------------------------

void RtpMidiDeviceManager::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(runnerMutex);
    pauseEnds.wait_for(lock, duration, [this] { return !running; });
}

void RtpMidiDeviceManager::tickLoop() {
    while (running) {
        try {
            doTick();
        } catch (const std::exception& error) {
            defaultLogger().with("error", escapeForLog(error.what())).warn("RTP tick failed");
        } catch (...) {
            defaultLogger().warn("RTP tick failed; unknown exception");
        }
        // Counts of lines the network caused, once their window is over.
        RepeatedLogLine::flushAll();
        pause(std::chrono::milliseconds(500));
    }
}

void RtpMidiDeviceManager::queryCycleLoop() {
    while (running) {
        try {
            if (settings.interfaces) {
                onLink.replace(settings.interfaces());
            }
            mdnsSockets.open(running, *mdnsIo, *this, mdnsConnections, failedMdnsInterfaces);
            MdnsSockets::query(mdnsConnections);
        } catch (const std::exception& error) {
            defaultLogger().with("error", escapeForLog(error.what())).warn("mDNS query cycle failed");
        } catch (...) {
            defaultLogger().warn("mDNS query cycle failed; unknown exception");
        }
        pause(std::chrono::milliseconds(2000));
    }
}

void RtpMidiDeviceManager::runnerLoop(asio::io_context& io, const char* what) {
    while (true) {
        {
            std::lock_guard lock(runnerMutex);
            if (!running) {
                return;
            }
            io.restart();
        }
        // A handler that throws ends this run only: logged, and the context runs again.
        try {
            io.run();
        } catch (const std::exception& error) {
            defaultLogger().with("context", what).with("error", escapeForLog(error.what())).warn("RTP I/O runner failed");
        } catch (...) {
            defaultLogger().with("context", what).warn("RTP I/O runner failed; unknown exception");
        }
        pause(std::chrono::milliseconds(100));
    }
}

// ---- intake ----------------------------------------------------------------------------------

// Anyone can announce an address on loopback; only our own machine's announcements point there.
bool RtpMidiDeviceManager::aRecordOnLink(Ipv4Address target, Ipv4Address source) const {
    return onLink.contains(target) && (!target.isLoopback() || source.isLoopback());
}

void RtpMidiDeviceManager::onMdnsMessage(DnsMessage message, std::uint32_t sourceAddress) {
    if (!running || !database) {
        return;
    }
    bool forUs = false;
    for (const DnsRecord& record : message.records) {
        if (record.name == rtpMidiServiceName) {
            forUs = true;
            break;
        }
    }
    if (!forUs) {
        return;
    }
    // Only a new row can take a table past its cap. A new row may take the rowid of one evicted
    // before (the newest row goes when the older ones are held), so the id is cleared here rather
    // than compared with the last one; only this intake inserts rows.
    database->clearLastInsertRowId();
    for (const DnsRecord& record : message.records) {
        if (record.type == DnsType::A) {
            const auto* address = std::get_if<DnsIpv4Address>(&record.data);
            if (address == nullptr) {
                continue;
            }
            const Ipv4Address target = Ipv4Address::fromBytes(address->bytes);
            // Invitations and discovery go where A records point: only to our own link.
            if (!aRecordOnLink(target, Ipv4Address(sourceAddress))) {
                offLinkARecords().occurred([&] {
                    makeLogLine(LogLevel::DEBUG) << "mDNS A record outside our subnets not stored: "
                                                 << escapeForLog(record.name) << " " << target.text();
                });
                continue;
            }
            database->statement(ManagerSql::aUpsert)
                ->bind(record.name.str())
                .bind(target.text())
                .bind(stateText(ConfigPortState::Disconnected))
                .run();
        } else if (record.type == DnsType::TXT) {
            const auto* attributes = std::get_if<DnsTxtAttributes>(&record.data);
            if (attributes == nullptr) {
                continue;
            }
            bool bothKeys = true;
            const std::string& f = txtValue(*attributes, "f", bothKeys);
            const std::string& s = txtValue(*attributes, "s", bothKeys);
            database->statement(ManagerSql::txtUpsert)
                ->bind(record.name.str())
                .bind(f)
                .bind(s)
                .bind(bothKeys ? 1 : 0)
                .bind(statusText(SessionStatus::Found))
                .run();
        } else if (record.type == DnsType::SRV) {
            const auto* srv = std::get_if<DnsSrvData>(&record.data);
            if (srv == nullptr) {
                continue;
            }
            database->statement(ManagerSql::srvUpsert)
                ->bind(record.name.str())
                .bind(srv->target.str())
                .bind(static_cast<std::int64_t>(srv->port))
                .bind(statusText(SessionStatus::Found))
                .run();
        }
    }
    if (database->lastInsertRowId() != 0) {
        enforceCaps();
    }
}

void RtpMidiDeviceManager::enforceCaps() {
    bool dropped = false;
    const auto maxHosts = static_cast<std::int64_t>(settings.maxHosts);
    if (const std::int64_t hosts = database->hostCount(); hosts > maxHosts) {
        database->statement(ManagerSql::evictHosts)->bind(hosts - maxHosts).run();
        dropped = true;
    }
    const auto maxSessions = static_cast<std::int64_t>(settings.maxSessions);
    if (const std::int64_t rows = database->sessionCount(); rows > maxSessions) {
        std::vector<SessionKey> keys;
        for (const EvictableSessionRow& row : database->evictableSessions(rows - maxSessions)) {
            // A session without a host row has no key; the intake wrote every stored address.
            const auto address = Ipv4Address::parseCanonical(row.address);
            if (row.status == SessionStatus::Disconnected && address) {
                keys.emplace_back(*address, row.port);
            }
            database->statement(ManagerSql::deleteSession)->bind(row.id).run();
        }
        if (!keys.empty()) {
            std::lock_guard lock(evictedMutex);
            evictedSessionKeys.insert(evictedSessionKeys.end(), keys.begin(), keys.end());
        }
        dropped = true;
    }
    if (dropped) {
        const auto current = now();
        if (!capWarned || current - lastCapWarning >= std::chrono::minutes(1)) {
            capWarned = true;
            lastCapWarning = current;
            defaultLogger()
                .with("hosts", settings.maxHosts)
                .with("sessions", settings.maxSessions)
                .warn("RTP peer database full; dropping the oldest rows");
        }
    }
}

// ---- connect and disconnect requests --------------------------------------------------------

void RtpMidiDeviceManager::connectSession(const std::string& address, int port) {
    if (!database || stopped) {
        defaultLogger().with("address", escapeForLog(address)).with("port", port).warn("RTP network is off; not connecting");
        return;
    }
    database->statement(ManagerSql::connectSession)->bind(address).bind(port).run();
}

void RtpMidiDeviceManager::disconnectSession(const std::string& address, int port) {
    if (!database || stopped) {
        defaultLogger()
            .with("address", escapeForLog(address))
            .with("port", port)
            .warn("RTP network is off; not disconnecting");
        return;
    }
    database->statement(ManagerSql::disconnectSession)->bind(address).bind(port).run();
}

} // namespace Quorvane
