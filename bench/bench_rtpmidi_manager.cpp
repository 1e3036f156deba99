// The RTP-MIDI device manager's database work: the intake of a four-record announcement beside
// one prepared single-row insert; announcements of new units into tables at their caps beside
// the same into empty tables (target: at most 3 times as long), once with rows that can all be
// evicted and once beside connected units that hold the oldest rows (the same target at the
// default caps, and flat as the held rows grow from 64 to 4,096 hosts); and a pass of the state machine
// over tables filled to their caps with idle rows beside one over a tenth of that. No thread of
// the manager runs, except in the loopback flood, a measurement without a target: distinct
// units announced over loopback as fast as one socket sends, and how many the manager took in.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "network/PeerDatabase.h"
#include "support/DnsResponseWriter.h"
#include "support/LoopbackMdnsResponder.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

void BM_IntakeAnnouncement(benchmark::State& state) {
    RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(1));
    const DnsMessage message = announcement("Velmora Studio Rack 12._apple-midi._udp.local.",
                                            "velmora-studio-rack-12.local.", "127.0.0.2", 5004);
    for (auto _ : state) {
        manager.onMdnsMessage(message);
    }
}
BENCHMARK(BM_IntakeAnnouncement);

void BM_SinglePreparedInsert(benchmark::State& state) {
    PeerDatabase database({"create table t(name unique, value);"});
    const std::string insert = "insert into t (name, value) values (?, ?) on conflict (name) do update set value=excluded.value;";
    const std::string name = "velmora-studio-rack-12.local.";
    for (auto _ : state) {
        database.statement(insert)->bind(name).bind(std::string("127.0.0.2")).run();
    }
}
BENCHMARK(BM_SinglePreparedInsert);

std::string unitName(std::int64_t i) { return "Flood " + std::to_string(i) + "._apple-midi._udp.local."; }
std::string hostName(std::int64_t i) { return "flood-" + std::to_string(i) + ".local."; }

DnsMessage unitAnnouncement(std::int64_t i) {
    return announcement(unitName(i), hostName(i), "127.1." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250 + 1),
                        5004);
}

std::int64_t firstNumber(PeerDatabase& database, const std::string& sql) {
    auto select = database.statement(sql);
    return select->step() ? select->integer(0) : 0;
}

// Hosts and sessions that eviction may take: announced, neither auto-connecting nor taken up.
void holdEvictableRows(PeerDatabase& database, std::int64_t hosts, std::int64_t sessions) {
    database.execute("begin;");
    for (std::int64_t i = 0; i < hosts; ++i) {
        database.statement("insert into DnsRecordsA (name, address, config_port_connected) values (?, ?, 'DISCONNECTED');")
            ->bind("held-" + std::to_string(i) + ".local.")
            .bind("127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1))
            .run();
    }
    for (std::int64_t i = 0; i < sessions; ++i) {
        database
            .statement("insert into RemoteRtpMidiSession (name, target, port, f, s, quorv, status) "
                       "values (?, ?, ?, '1', '2', 1, 'FOUND');")
            ->bind("Held " + std::to_string(i) + "._apple-midi._udp.local.")
            .bind("held-" + std::to_string(i % hosts) + ".local.")
            .bind(static_cast<std::int64_t>(5004 + 2 * (i / hosts)))
            .run();
    }
    database.execute("commit;");
}

// Each iteration announces a new unit to a manager with empty tables (emptied again untimed),
// then another to one whose tables hold the given rows at the default caps (256 hosts, 1,024
// sessions), so that every announcement there evicts.
void BM_NewUnitIntoHeldRows(benchmark::State& state) {
    QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {});
    const auto hosts = state.range(0);
    const auto sessions = state.range(1);
    RecordingRtpMidiManager empty(freeLoopbackNetworkSettings(1));
    RecordingRtpMidiManager held(freeLoopbackNetworkSettings(1));
    holdEvictableRows(*held.peerDatabase(), hosts, sessions);
    using Clock = std::chrono::steady_clock;
    Clock::duration emptyTime{};
    Clock::duration heldTime{};
    std::int64_t next = 0;
    for (auto _ : state) {
        const DnsMessage first = unitAnnouncement(next++);
        const DnsMessage second = unitAnnouncement(next++);
        const auto start = Clock::now();
        empty.onMdnsMessage(first);
        const auto middle = Clock::now();
        held.onMdnsMessage(second);
        const auto end = Clock::now();
        emptyTime += middle - start;
        heldTime += end - middle;
        state.PauseTiming();
        empty.peerDatabase()->execute("delete from RemoteRtpMidiSession; delete from DnsRecordsA;");
        state.ResumeTiming();
    }
    const auto perSecond = [&](Clock::duration d) {
        return static_cast<double>(state.iterations()) / std::chrono::duration<double>(d).count();
    };
    state.counters["empty_per_s"] = perSecond(emptyTime);
    state.counters["held_per_s"] = perSecond(heldTime);
    state.counters["ratio"] = std::chrono::duration<double>(heldTime).count() / std::chrono::duration<double>(emptyTime).count();
    PeerDatabase& database = *held.peerDatabase();
    if (firstNumber(database, "select count(*) from DnsRecordsA;") > 256 ||
        firstNumber(database, "select count(*) from RemoteRtpMidiSession;") > 1024) {
        state.SkipWithError("the caps did not hold");
    }
    QuorvaneConfig::setLogCallback(nullptr);
}
BENCHMARK(BM_NewUnitIntoHeldRows)->Args({256, 256})->Args({256, 1024});

// Rows of `hosts` connected units, older than any other: each host has one session taken up
// (status CONNECTED, as the manager writes it once the peer is active), and every other host has
// its configuration port connected too (CONNECTED, as written once that session is active). So
// half the hosts are held by their session alone and half by both; no session can be evicted.
// Then evictable hosts and sessions as above, up to the default caps where the held rows leave
// room.
void holdConnectedUnits(PeerDatabase& database, std::int64_t hosts) {
    database.execute("begin;");
    for (std::int64_t i = 0; i < hosts; ++i) {
        const std::string name = "connected-" + std::to_string(i) + ".local.";
        database.statement("insert into DnsRecordsA (name, address, config_port_connected) values (?, ?, ?);")
            ->bind(name)
            .bind("127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1))
            .bind(std::string(i % 2 == 0 ? "CONNECTED" : "DISCONNECTED"))
            .run();
        database
            .statement("insert into RemoteRtpMidiSession (name, target, port, f, s, quorv, status) "
                       "values (?, ?, 5004, '1', '2', 1, 'CONNECTED');")
            ->bind("Connected " + std::to_string(i) + "._apple-midi._udp.local.")
            .bind(name)
            .run();
    }
    database.execute("commit;");
    const std::int64_t evictableHosts = std::max<std::int64_t>(0, 256 - hosts);
    if (evictableHosts > 0) {
        holdEvictableRows(database, evictableHosts, std::max<std::int64_t>(0, 1024 - hosts));
    }
}

// Each iteration announces a new unit to a manager with empty tables (emptied again untimed),
// then another to one whose oldest rows belong to connected units (holdConnectedUnits), so
// that every announcement there evicts a row younger than all the held ones: at 256 held hosts
// the tables are at the default caps, past that every new unit is itself the one evicted.
void BM_NewUnitBesideConnectedUnits(benchmark::State& state) {
    QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {});
    const auto held = state.range(0);
    RecordingRtpMidiManager empty(freeLoopbackNetworkSettings(1));
    RecordingRtpMidiManager connected(freeLoopbackNetworkSettings(1));
    holdConnectedUnits(*connected.peerDatabase(), held);
    using Clock = std::chrono::steady_clock;
    Clock::duration emptyTime{};
    Clock::duration heldTime{};
    std::int64_t next = 0;
    for (auto _ : state) {
        const DnsMessage first = unitAnnouncement(next++);
        const DnsMessage second = unitAnnouncement(next++);
        const auto start = Clock::now();
        empty.onMdnsMessage(first);
        const auto middle = Clock::now();
        connected.onMdnsMessage(second);
        const auto end = Clock::now();
        emptyTime += middle - start;
        heldTime += end - middle;
        state.PauseTiming();
        empty.peerDatabase()->execute("delete from RemoteRtpMidiSession; delete from DnsRecordsA;");
        state.ResumeTiming();
    }
    const auto perCall = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["empty_us"] = perCall(emptyTime);
    state.counters["held_us"] = perCall(heldTime);
    state.counters["ratio"] = perCall(heldTime) / perCall(emptyTime);
    PeerDatabase& database = *connected.peerDatabase();
    const std::int64_t heldLeft = firstNumber(database, "select count(*) from RemoteRtpMidiSession where status = 'CONNECTED';");
    if (heldLeft != held || firstNumber(database, "select count(*) from DnsRecordsA where name like 'connected-%';") != held) {
        state.SkipWithError("a connected unit's row was evicted");
    }
    if (firstNumber(database, "select count(*) from DnsRecordsA;") > std::max<std::int64_t>(256, held) ||
        firstNumber(database, "select count(*) from RemoteRtpMidiSession;") > std::max<std::int64_t>(1024, held)) {
        state.SkipWithError("the caps did not hold");
    }
    QuorvaneConfig::setLogCallback(nullptr);
}
BENCHMARK(BM_NewUnitBesideConnectedUnits)->ArgName("held_hosts")->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);

// Distinct units announced over loopback as fast as one socket sends them; the counter is how
// many the manager stored (session rows inserted), the rest the kernel dropped. No target.
void BM_LoopbackFloodOfDistinctUnits(benchmark::State& state) {
    QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {});
    constexpr std::int64_t units = 20000;
    LoopbackMdnsResponder mdns(LoopbackMdnsOptions{.source = "127.0.0.2"});
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (std::int64_t i = 0; i < units; ++i) {
        const std::string instance = unitName(i);
        datagrams.push_back(DnsResponseWriter()
                                .ptr("_apple-midi._udp.local.", instance)
                                .srv(instance, 5004, hostName(i))
                                .txt(instance, {"f=1", "s=2"})
                                .a(hostName(i), {127, 1, static_cast<std::uint8_t>(i / 250 % 250), static_cast<std::uint8_t>(i % 250 + 1)})
                                .bytes());
    }
    double stored = 0;
    for (auto _ : state) {
        RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
        settings.mdnsGroup.port = mdns.port();
        RecordingRtpMidiManager manager(settings);
        manager.startNetwork();
        PeerDatabase& database = *manager.peerDatabase();
        const auto inserted = [&] { return firstNumber(database, "select ifnull(max(id), 0) from RemoteRtpMidiSession;"); };
        // The manager's connection is up once our own first announcement comes back as a row.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (inserted() == 0 && std::chrono::steady_clock::now() < deadline) {
            mdns.sendToGroup(datagrams[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (inserted() == 0) {
            state.SkipWithError("the manager took in no announcement");
            break;
        }
        const auto before = inserted();
        for (std::int64_t i = 1; i < units; ++i) {
            mdns.sendToGroup(datagrams[static_cast<std::size_t>(i)]);
        }
        // Quiet once the count stays for half a second.
        auto last = inserted();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto now = inserted();
            if (now == last) {
                break;
            }
            last = now;
        }
        stored = static_cast<double>(last - before);
        manager.shutdown();
    }
    state.counters["sent"] = static_cast<double>(units - 1);
    state.counters["stored"] = stored;
    QuorvaneConfig::setLogCallback(nullptr);
}
BENCHMARK(BM_LoopbackFloodOfDistinctUnits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fresh hosts whose configuration port is connected, and sessions that are announced but not
// for us (quorv 0): rows no step acts on, which every select still reads.
void BM_TickOverIdleRows(benchmark::State& state) {
    const auto hosts = state.range(0);
    const auto sessions = state.range(1);
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(1);
    settings.maxHosts = static_cast<std::size_t>(hosts);
    settings.maxSessions = static_cast<std::size_t>(sessions);
    RecordingRtpMidiManager manager(settings);
    PeerDatabase& database = *manager.peerDatabase();
    for (std::int64_t i = 0; i < hosts; ++i) {
        database.statement("insert into DnsRecordsA (name, address, config_port_connected) values (?, ?, 'CONNECTED');")
            ->bind("host-" + std::to_string(i) + ".local.")
            .bind("127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1))
            .run();
    }
    for (std::int64_t i = 0; i < sessions; ++i) {
        database
            .statement("insert into RemoteRtpMidiSession (name, target, port, f, s, quorv, status) "
                       "values (?, ?, ?, '1', '', 0, 'FOUND');")
            ->bind("Session " + std::to_string(i) + "._apple-midi._udp.local.")
            .bind("host-" + std::to_string(i % hosts) + ".local.")
            .bind(static_cast<std::int64_t>(5004 + 2 * (i / hosts)))
            .run();
    }
    for (auto _ : state) {
        manager.doTick();
    }
}
BENCHMARK(BM_TickOverIdleRows)->Args({256, 1024})->Args({26, 102});

} // namespace

int main(int argc, char** argv) {
    // The manager initialises the session library itself; this keeps it initialised between runs.
    ProgramRtpMidiLibrary library;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
