// The RTP-MIDI device manager's database work: the intake of a four-record announcement beside
// one prepared single-row insert, and a pass of the state machine over tables filled to their
// caps with idle rows beside one over a tenth of that. No thread of the manager runs.

#include <benchmark/benchmark.h>

#include <string>

#include "network/PeerDatabase.h"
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
