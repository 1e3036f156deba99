// Preset backup and restore against a simulated second-generation unit on virtual MIDI ports,
// with the device manager that routes the unit's zero-serial bulk data, each beside its baseline
// measured in the same run: one read round trip (GetScene).
//   - a 200-message backup of every preset, until the file is in place; target: at most
//     1.3 x 202 round trips (the dump request, 200 messages with their acknowledgements, the
//     final acknowledgement);
//   - the restore of that file, until the unit has answered its last message; target: at most
//     1.3 x 200 round trips;
//   - a subscribed FailoverArmed (answered from the cache once known); target: at most 0.05 of
//     one round trip.
// Each iteration times the operation and its baseline back to back, so machine load meets both
// alike; the counters carry the ratio of their sums.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "manager/DeviceManager.h"
#include "support/DeviceManagerTesting.h"
#include "support/RecordedLog.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"
#include "sysex2/SysEx2Device.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr std::size_t bulkMessages = 200;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A unit whose dump is 200 messages, found by a test device manager.
struct BulkRig {
    RecordedLog log; // first: outlives the manager
    TemporaryFolder folder;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    std::shared_ptr<DeviceManager> manager = makeTestDeviceManager(layer, folder.path() / "data");
    ScopedDeviceManagerInstance installed{manager};
    SimulatedSysEx2Unit unit;
    std::shared_ptr<SysEx2Device> device;

    BulkRig() {
        SimulatedSysEx2Unit::BulkChain chain;
        chain.presets.assign(bulkMessages, ByteVector{0x50, 0x72, 0x65, 0x73, 0x65, 0x74});
        unit.setBulkChain(chain);
        unit.attach(layer->addPortPair({"Unit 2", "u2"}));
        manager->ScanPorts();
        if (!log.waitFor(LogLevel::INFO, "New input, but matched to existing device!")) Fail("the unit was not found");
        device = std::dynamic_pointer_cast<SysEx2Device>(manager->ListDevices().at(unit.deviceKey()));
        if (!device) Fail("the unit is not a second-generation device");
    }
    ~BulkRig() { unit.stop(); }

    [[noreturn]] static void Fail(const char* why) {
        std::fprintf(stderr, "bench_bulk_transfer: %s\n", why);
        std::abort();
    }

    std::string path() const { return (folder.path() / "presets.syx").string(); }

    Clock::duration Backup() {
        log.clear();
        const auto start = Clock::now();
        if (!device->BackupPresets(0, path()).get()) Fail("the backup did not start");
        if (!log.waitForPart(LogLevel::INFO, "BackupPresets: " + std::to_string(bulkMessages) + " bulk messages written to")) {
            Fail("the backup did not finish");
        }
        return Clock::now() - start;
    }

    Clock::duration Restore() {
        log.clear();
        const auto start = Clock::now();
        if (!device->RestorePresets(path()).get()) Fail("the restore did not start");
        if (!log.waitForPart(LogLevel::INFO, "RestorePresets: restore complete")) Fail("the restore did not finish");
        return Clock::now() - start;
    }

    Clock::duration RoundTrip() {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(device->GetScene().get());
        return Clock::now() - start;
    }
};

void Report(benchmark::State& state, Clock::duration measured, Clock::duration base, double roundTrips) {
    state.counters["ratio_to_round_trips"] = Seconds(measured) / (Seconds(base) * roundTrips);
    state.counters["baseline_us"] = Seconds(base) * 1e6 / static_cast<double>(state.iterations());
}

void BM_BackupAgainst202RoundTrips(benchmark::State& state) {
    BulkRig rig;
    Clock::duration measured{};
    Clock::duration base{};
    for (auto _ : state) {
        const auto elapsed = rig.Backup();
        measured += elapsed;
        base += rig.RoundTrip();
        state.SetIterationTime(Seconds(elapsed));
    }
    Report(state, measured, base, 202.0);
}

void BM_RestoreAgainst200RoundTrips(benchmark::State& state) {
    BulkRig rig;
    rig.Backup();
    Clock::duration measured{};
    Clock::duration base{};
    for (auto _ : state) {
        const auto elapsed = rig.Restore();
        measured += elapsed;
        base += rig.RoundTrip();
        state.SetIterationTime(Seconds(elapsed));
    }
    Report(state, measured, base, 200.0);
}

void BM_SubscribedFailoverArmedAgainstOneRoundTrip(benchmark::State& state) {
    BulkRig rig;
    rig.device->SetFailoverNotifications(true);
    rig.device->FailoverArmed().get(); // known from here on
    Clock::duration measured{};
    Clock::duration base{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(rig.device->FailoverArmed().get());
        const auto elapsed = Clock::now() - start;
        measured += elapsed;
        base += rig.RoundTrip();
        state.SetIterationTime(Seconds(elapsed));
    }
    Report(state, measured, base, 1.0);
}

BENCHMARK(BM_BackupAgainst202RoundTrips)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreAgainst200RoundTrips)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubscribedFailoverArmedAgainstOneRoundTrip)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
