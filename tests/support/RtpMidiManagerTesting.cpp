/*
 * Builds loopback network settings for a device manager, and records the manager's
 * configuration-session hooks so a test can wait on them. It also assembles DNS records and
 * messages to feed the intake, and reads or back-dates rows of the peer database. The ageing
 * helpers check every change they make and throw when no row was affected.
 */
#include "support/RtpMidiManagerTesting.h"

#include <stdexcept>

#include "foundation/Ipv4Address.h"
#include "network/PeerDatabase.h"
#include "network/RtpMidiService.h"
#include "support/RtpMidiSessionTesting.h"

namespace Quorvane::Testing {

RtpMidiNetworkSettings loopbackNetworkSettings(std::uint16_t mdnsPort, std::uint16_t configPort,
                                               std::uint16_t firstLocalPort, unsigned pairs) {
    RtpMidiNetworkSettings settings;
    settings.interfaces = [] { return std::vector<InterfaceAddress>{InterfaceAddress::fromText("127.0.0.1", "255.0.0.0")}; };
    settings.mdnsGroup.port = mdnsPort;
    settings.configPort = configPort;
    settings.peers.firstPort = firstLocalPort;
    // The last port is the first port of the last pair: with first port 10004 and 8 pairs it is
    // 10018.
    settings.peers.lastPort = static_cast<std::uint16_t>(firstLocalPort + 2 * (pairs - 1));
    return settings;
}

RtpMidiNetworkSettings freeLoopbackNetworkSettings(unsigned pairs) {
    // One range: the first pair's control port is mDNS, the second's the configuration port.
    const std::uint16_t base = freePortRange(pairs + 2);
    // With 8 pairs, the range of 10 pairs spans base to base+19. mDNS takes base, configuration
    // takes base+2, and the local pairs run from base+4 to base+19.
    return loopbackNetworkSettings(base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 4),
                                   pairs);
}

std::shared_ptr<MidiMessageSender> RecordingRtpMidiManager::onConfigSessionUp(RtpMidiSession*) {
    ++upCount;
    hookCalled();
    return nullptr;
}

void RecordingRtpMidiManager::onConfigSessionDown(RtpMidiSession*) {
    ++downCount;
    hookCalled();
}

void RecordingRtpMidiManager::onConfigSessionTick(RtpMidiSession*) {
    ++tickCount;
    hookCalled();
}

// The waiter checks its condition while holding waitMutex. Taking the mutex once before notifying
// means the waiter is either still before its check, and will see the new count, or already
// waiting, and will be woken.
void RecordingRtpMidiManager::hookCalled() {
    { std::lock_guard lock(waitMutex); }
    hooks.notify_all();
}

bool RecordingRtpMidiManager::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    // Hooks wake it at once; the short slices catch changes made while no session ticks.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(waitMutex);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The condition runs with waitMutex held, so it must not set off a hook on this thread. A
        // wake-up may be spurious or early, and the loop simply checks again until the deadline
        // passes.
        hooks.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

DnsRecord ptrRecord(const std::string& instance) {
    DnsRecord record;
    record.name = std::string(rtpMidiServiceName);
    record.type = DnsType::PTR;
    record.dnsClass = dnsClassIn;
    record.data = instance;
    return record;
}

DnsRecord srvRecord(const std::string& instance, const std::string& target, std::uint16_t port) {
    DnsRecord record;
    record.name = instance;
    record.type = DnsType::SRV;
    record.dnsClass = dnsClassIn;
    DnsSrvData srv;
    srv.port = port;
    srv.target = target;
    record.data = srv;
    return record;
}

DnsRecord txtRecord(const std::string& instance, DnsTxtAttributes attributes) {
    DnsRecord record;
    record.name = instance;
    record.type = DnsType::TXT;
    record.dnsClass = dnsClassIn;
    record.data = std::move(attributes);
    return record;
}

DnsRecord aRecord(const std::string& host, const std::string& dottedAddress) {
    DnsRecord record;
    record.name = host;
    record.type = DnsType::A;
    record.dnsClass = dnsClassIn;
    // value() throws when the text does not parse as a dotted address.
    const std::uint32_t parsed = Ipv4Address::parseCanonical(dottedAddress).value().bits();
    DnsIpv4Address address;
    for (int i = 0; i < 4; ++i) {
        address.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(parsed >> (24 - 8 * i));
    }
    record.data = address;
    return record;
}

DnsMessage messageOf(std::vector<DnsRecord> records) {
    DnsMessage message;
    message.flags = 0x8400;
    message.records = std::move(records);
    message.valid = true;
    return message;
}

DnsMessage announcement(const std::string& instance, const std::string& host, const std::string& address,
                        std::uint16_t port) {
    return messageOf({ptrRecord(instance), srvRecord(instance, host, port), txtRecord(instance, {{"f", "1"}, {"s", "2"}}),
                      aRecord(host, address)});
}

std::string cell(PeerDatabase& database, const std::string& sql, const std::string& name) {
    auto select = database.statement(sql);
    select->bind(name);
    // A query with no matching row returns "<no row>", and only the first column of the first row
    // is read.
    return select->step() ? select->text(0) : "<no row>";
}

void runSql(PeerDatabase& database, const std::string& sql) { database.execute(sql); }

namespace {

// secondsAgo(90) gives "-90 seconds", an SQLite datetime modifier, so datetime('now', ?) becomes
// 90 seconds before now.
std::string secondsAgo(int seconds) { return "-" + std::to_string(seconds) + " seconds"; }

} // namespace

void RowAgeing::host(const std::string& hostName, int seconds) const {
    database.statement("update DnsRecordsA set timestamp = datetime('now', ?) where name = ?;")
        ->bind(secondsAgo(seconds))
        .bind(hostName)
        .run();
    // The update is confirmed by reading the row back. An unknown name updates nothing, so the
    // check throws.
    check("select 1 from DnsRecordsA where name = ? and timestamp <= datetime('now', ?);", hostName, seconds);
}

void RowAgeing::session(const std::string& instanceName, int seconds) const {
    database
        .statement("insert or replace into RemoteRtpMidiSession (id, name, target, port, f, s, quorv, status, timestamp) "
                   "select id, name, target, port, f, s, quorv, status, datetime('now', ?) from RemoteRtpMidiSession "
                   "where name = ?;")
        ->bind(secondsAgo(seconds))
        .bind(instanceName)
        .run();
    // The select reads nothing for an unknown name, so nothing is inserted and this check throws.
    check("select 1 from RemoteRtpMidiSession where name = ? and timestamp <= datetime('now', ?);", instanceName,
          seconds);
}

void RowAgeing::check(const std::string& sql, const std::string& name, int seconds) const {
    // The name is bound first and the age second, matching where both ageing queries place their
    // parameters.
    if (!database.statement(sql)->bind(name).bind(secondsAgo(seconds)).step()) {
        throw std::runtime_error("no row named " + name + " was aged");
    }
}

} // namespace Quorvane::Testing
