#pragma once

// The network half of the device manager: the peer database fed by multicast DNS, the state
// machine that makes, connects and drops RTP-MIDI sessions from it, the automatic connection
// to every host's configuration port, and the threads that drive all of it.
//
// Start-up has two phases. The constructor opens the database, creates its schema and
// initialises the RTP-MIDI session library; `startNetwork`, called at the end of the
// most-derived constructor, starts the threads and registers the manager, so no thread calls
// a hook of an object that is still being built. With NetworkMode::Off there is no database,
// no library, no socket and no thread.
//
// Threads (started in this order, joined by shutdown):
//   tick          doTick every 500 ms
//   query cycle   opens mDNS connections on new interfaces, then sends the PTR query; 2000 ms
//   mDNS runner   runs the mDNS I/O context: every onMdnsMessage
//   session runner runs the session I/O context: the RTP-MIDI sockets
// Pauses end as soon as shutdown clears `running`.
//
// Locks, in this order: the live-manager registry's lock (held by shutdownAll across every
// shutdown; no thread of a manager takes it), a manager's shutdown lock, an mDNS connection's
// listener lock, the ExecutionLock. The runner lock, the lost-peer lock and the evicted-key lock
// are short and taken alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Ipv4Address.h"
#include "foundation/MidiMessageSender.h"
#include "network/ExecutionLock.h"
#include "network/MdnsListener.h"
#include "network/MdnsSockets.h"
#include "network/OnLinkSubnets.h"
#include "network/RtpMidiNetworkSettings.h"

namespace asio {
class io_context;
}

namespace Quorvane {

class RtpMidiSession;
class RemoteRtpMidiSession;
class PeerDatabase;

// Off keeps the whole network side quiet: no database, no sockets, no threads. Tests of the
// USB side construct their managers this way.
enum class NetworkMode { On, Off };

class RtpMidiDeviceManager : public MdnsListener {
public:
    // With the network on: opens the database and creates its schema (SqlStatementError on
    // failure) and initialises the session library (std::runtime_error
    // "rtpMidiInitialize failed()"). Starts no thread.
    explicit RtpMidiDeviceManager(NetworkMode mode, RtpMidiNetworkSettings settings = {});
    // Unregisters, then shuts down (nothing happens when that has run already).
    ~RtpMidiDeviceManager() override;

    RtpMidiDeviceManager(const RtpMidiDeviceManager&) = delete;
    RtpMidiDeviceManager& operator=(const RtpMidiDeviceManager&) = delete;

    // Stops this manager's network side: joins its threads, closes its mDNS connections,
    // destroys its sessions and finalises the library. The first call acts; a call that meets
    // one still running waits for it to finish.
    void shutdown();

    // Shuts down every live manager of the process. The program calls it once on its way out,
    // before the process-wide device manager is released.
    static void shutdownAll();

    // Set by this manager's first shutdown and never cleared; other managers of the process
    // go on noticing their lost peers.
    bool shuttingDown() const;

    NetworkMode networkMode() const { return mode; }
    const RtpMidiNetworkSettings& networkSettings() const { return settings; }
    bool isStopped() const { return stopped.load(); }

    // Stores the RTP-MIDI records of an mDNS message (on an mDNS connection's I/O thread) that
    // came from `sourceAddress` (host byte order): an A record is kept only when it points into
    // our subnets, and into 127.0.0.0/8 only when the message came from there too. Ignored once
    // the manager has stopped. Throws SqlStatementError.
    void onMdnsMessage(DnsMessage message, std::uint32_t sourceAddress) override;
    // The same for a message from 127.0.0.1, as the loopback responders send them.
    void onMdnsMessage(DnsMessage message) { onMdnsMessage(std::move(message), 0x7F000001); }

    // Asks for the announced session at (address, SRV port) to be connected, or disconnected;
    // the next tick does it. With the network off: one WARN line.
    void connectSession(const std::string& address, int port);
    void disconnectSession(const std::string& address, int port);

    // A configuration session became active: the sender to install as its receiver, or null.
    virtual std::shared_ptr<MidiMessageSender> onConfigSessionUp(RtpMidiSession* session);
    // The configuration session's peer is going away; its sender has been cleared. Whatever
    // sends through the session must have stopped when this returns.
    virtual void onConfigSessionDown(RtpMidiSession* session);
    // Every tick of the configuration session's thread, under the ExecutionLock.
    virtual void onConfigSessionTick(RtpMidiSession* session);

protected:
    // Which threads startNetwork starts. Tests that drive doTick and the intake themselves
    // start the session runner alone, so their sessions receive.
    enum class Threads { All, SessionRunnerOnly };

    // The second phase of construction: starts the threads, then registers the manager. The
    // most-derived constructor calls it last. Nothing happens with the network off (but the
    // registration), or after shutdown.
    void startNetwork(Threads threads = Threads::All);

    // One pass of the state machine; the tick thread's work. Tests call it directly.
    void doTick();
    // Runs in doTick after a requested session's connect and before its row moves on to
    // CONNECTING: its peer may report on the session runner in between. A seam for tests.
    virtual void afterSessionConnect(std::int64_t /*rowId*/) {}

    // For tests: the database (null with the network off), and the session map's keys (false
    // for an address that does not read as one).
    PeerDatabase* peerDatabase() const { return database.get(); }
    bool holdsSession(const std::string& address, std::uint16_t port) const;
    std::size_t sessionCount() const { return sessions.size(); }

private:
    using SessionKey = std::pair<Ipv4Address, std::uint16_t>;
    using SessionMap = std::map<SessionKey, std::unique_ptr<RemoteRtpMidiSession>>;

    struct LostConfigPeer {
        Ipv4Address address;
        std::uint64_t id;
    };
    // One configuration attempt, shared by its callbacks and connectConfigPorts.
    struct ConfigAttemptState {
        std::atomic<bool> connected{false};
        std::atomic<bool> failureRecorded{false};
    };
    // The back-off of a regular session whose connect threw; tick thread only.
    struct ConnectRetry {
        int failures = 0;
        std::chrono::steady_clock::time_point nextAttempt;
    };

    std::chrono::steady_clock::time_point now() const;

    // Intake.
    bool aRecordOnLink(Ipv4Address target, Ipv4Address source) const;
    void enforceCaps();

    // The steps of doTick.
    void retireLostConfigPeers();
    void eraseEvictedSessionKeys();
    void takeUpDiscoveredSessions();
    void connectRequestedSessions();
    void disconnectRequestedSessions();
    void dropStaleDisconnectedSessions();
    void connectConfigPorts();
    void dropStaleHosts();
    void deleteExpiredHosts();
    void deleteGoneSessions();
    // Erases each (address, port) unless another fresh name holds it.
    void eraseSessionKeys(const std::string& name, const std::string& address, const std::vector<std::uint16_t>& ports);
    void recordConfigFailure(const std::string& name, const std::shared_ptr<ConfigAttemptState>& attempt);

    // Threads.
    void tickLoop();
    void queryCycleLoop();
    void runnerLoop(asio::io_context& io, const char* what);
    // Waits `duration` or until shutdown clears `running`.
    void pause(std::chrono::milliseconds duration);

    const NetworkMode mode;
    const RtpMidiNetworkSettings settings;

    MdnsConnections mdnsConnections;
    std::shared_ptr<ExecutionLock> executionLock;
    std::unique_ptr<PeerDatabase> database;
    SessionMap sessions;
    std::mutex lostPeersMutex;
    std::vector<LostConfigPeer> lostConfigPeers;
    // Keys of DISCONNECTED sessions whose rows the intake dropped past the cap.
    std::mutex evictedMutex;
    std::vector<SessionKey> evictedSessionKeys;
    std::unique_ptr<asio::io_context> mdnsIo;
    std::unique_ptr<asio::io_context> sessionIo;
    std::atomic<bool> running{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> started{false};
    bool libraryInitialised = false;
    // Held by shutdown from start to end, so a second caller waits for the first.
    std::mutex shutdownMutex;
    // Guards `running` against the restart and stop of the I/O contexts.
    std::mutex runnerMutex;
    std::condition_variable pauseEnds;
    FailedMdnsInterfaces failedMdnsInterfaces;
    MdnsSockets mdnsSockets;
    OnLinkSubnets onLink;
    // Tick thread only.
    std::map<std::int64_t, ConnectRetry> connectRetries;
    // Intake only (the mDNS runner).
    std::chrono::steady_clock::time_point lastCapWarning{};
    bool capWarned = false;

    std::thread mdnsRunner;
    std::thread sessionRunner;
    std::thread queryCycleThread;
    std::thread tickThread;
};

} // namespace Quorvane
