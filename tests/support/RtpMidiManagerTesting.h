#pragma once

// RTP-MIDI device managers for tests: settings that keep the network side on loopback and on
// ports of the test's own, a subclass that records the configuration-session hooks and opens
// the state machine to the test, records to feed the intake, SQL to read rows and the ageing of rows.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "network/DnsMessage.h"
#include "network/RtpMidiDeviceManager.h"
#include "network/RtpMidiNetworkSettings.h"
#include "support/Patience.h"

namespace Quorvane::Testing {

// Interfaces: loopback alone (127.0.0.1/8). mDNS on `mdnsPort` of 224.0.0.251, the
// configuration port as given, local session pairs from `firstLocalPort` (`pairs` of them).
RtpMidiNetworkSettings loopbackNetworkSettings(std::uint16_t mdnsPort, std::uint16_t configPort,
                                               std::uint16_t firstLocalPort, unsigned pairs);

// The same with every port picked free now (the mDNS and configuration ports included).
RtpMidiNetworkSettings freeLoopbackNetworkSettings(unsigned pairs = 8);

// Records the configuration-session hooks; opens doTick, the database and the start step.
class RecordingRtpMidiManager : public RtpMidiDeviceManager {
public:
    explicit RecordingRtpMidiManager(RtpMidiNetworkSettings settings, NetworkMode mode = NetworkMode::On)
        : RtpMidiDeviceManager(mode, std::move(settings)) {}
    ~RecordingRtpMidiManager() override { shutdown(); }

    using RtpMidiDeviceManager::doTick;
    using RtpMidiDeviceManager::holdsSession;
    using RtpMidiDeviceManager::peerDatabase;
    using RtpMidiDeviceManager::sessionCount;
    using RtpMidiDeviceManager::startNetwork;
    using RtpMidiDeviceManager::Threads;

    std::shared_ptr<MidiMessageSender> onConfigSessionUp(RtpMidiSession* session) override;
    void onConfigSessionDown(RtpMidiSession* session) override;
    void onConfigSessionTick(RtpMidiSession* session) override;

    // Called between a requested session's connect and its row's move to CONNECTING.
    std::function<void(std::int64_t rowId)> betweenConnectAndConnecting;
    void afterSessionConnect(std::int64_t rowId) override {
        if (betweenConnectAndConnecting) {
            betweenConnectAndConnecting(rowId);
        }
    }

    int ups() const { return upCount.load(); }
    int downs() const { return downCount.load(); }
    int ticks() const { return tickCount.load(); }

    // True once `condition` holds; checked again after every hook call (a configuration session
    // ticks every 1 ms while it lives) and at least every 20 ms. False at the timeout.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = patience);

private:
    void hookCalled();

    std::mutex waitMutex;
    std::condition_variable hooks;
    std::atomic<int> upCount{0};
    std::atomic<int> downCount{0};
    std::atomic<int> tickCount{0};
};

// Records for the intake.
DnsRecord ptrRecord(const std::string& instance);
DnsRecord srvRecord(const std::string& instance, const std::string& target, std::uint16_t port);
DnsRecord txtRecord(const std::string& instance, DnsTxtAttributes attributes);
DnsRecord aRecord(const std::string& host, const std::string& dottedAddress);
DnsMessage messageOf(std::vector<DnsRecord> records);
// PTR, SRV, TXT ("f" and "s") and A for one instance on one host: the usual announcement.
DnsMessage announcement(const std::string& instance, const std::string& host, const std::string& address,
                        std::uint16_t port);

// The first column of the first row of `sql` with `name` bound, as text; "<no row>" without a
// row (NULL reads as ""; write ifnull(x, 'NULL') to see it).
std::string cell(PeerDatabase& database, const std::string& sql, const std::string& name);

// Whether the configuration port of a unit (by its record name) is connected.
inline const std::string configPortStateQuery = "select config_port_connected from DnsRecordsA where name = ?;";
// Runs `sql` with no parameters.
void runSql(PeerDatabase& database, const std::string& sql);
// Moves rows' timestamps into the past with the schema's triggers in place; every test that
// ages rows goes through it. Throws std::runtime_error when there is no row of that name.
// The manager reads ages against the wall clock in whole seconds, and a second may tick before
// it reads: keep each age more than a second away from every line it compares with (5, 120 and
// 300 s), on both sides.
class RowAgeing {
public:
    explicit RowAgeing(PeerDatabase& database) : database(database) {}

    // The host's A record, by a plain update of its timestamp: the record's trigger fires only
    // when the address is written.
    void host(const std::string& hostName, int seconds) const;
    // The session row, taken out and put back with the same id and every other column as it
    // was: the row's trigger would stamp any update with the current time.
    void session(const std::string& instanceName, int seconds) const;

private:
    void check(const std::string& sql, const std::string& name, int seconds) const;

    PeerDatabase& database;
};

} // namespace Quorvane::Testing
