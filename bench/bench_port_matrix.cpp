// The MIDI port family against a simulated 16-port second-generation unit on a virtual MIDI
// port pair (the rig of bench_transceiver.cpp), each next to its baseline measured in the same
// run:
//   - the route matrix (16 GetPortRoute issued together, then awaited) against 16 uncached
//     GetPortNameIn round trips one after the other; target: ratio at most 0.5;
//   - ClearAll against as many single port-write round trips as the writes it sends; target:
//     ratio at most 1.2.
// Each iteration times the operation and its baseline back to back, so machine load meets both
// alike; the counters carry the ratio of their sums.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/SysEx2Message.h"
#include "SimulatedSysEx2Rig.h"
#include "support/SimulatedSysEx2Unit.h"
#include "sysex2/SysEx2Device.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace {

using Clock = std::chrono::steady_clock;
using Quorvane::MidiBytes;
using Quorvane::SysEx2Device;
using Quorvane::SysExMessage;
using Quorvane::Testing::SimulatedSysEx2Unit;
using Quorvane::Testing::VirtualMidiPortLayer;

constexpr int portCount = 16;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

struct UnitRig : Quorvane::Testing::SimulatedSysEx2Rig {
    UnitRig()
        : SimulatedSysEx2Rig([](Quorvane::Testing::SimulatedSysEx2Unit& prepared) {
              prepared.setParameterInt(Quorvane::SysEx2DataType::MIDIInfo, {}, Quorvane::MIDIInfoParm::portCount, portCount, 1);
          }) {}
};

// One uncached name read, answered.
Clock::duration NameRead(SysEx2Device& device, int port) {
    const auto start = Clock::now();
    device.GetPortNameIn(port).get();
    return Clock::now() - start;
}

// One port write (the input feature flags), answered.
Clock::duration PortWrite(SysEx2Device& device, int port) {
    using Feature = SysEx2Device::PortFeatures;
    const auto start = Clock::now();
    device.SetPortFeatureFlagsIn(port, {Feature{0}, Feature{1}, Feature{2}}).get();
    return Clock::now() - start;
}

void BM_RouteMatrixAgainstNameReads(benchmark::State& state) {
    UnitRig rig;
    SysEx2Device& device = *rig.device;
    Clock::duration matrix{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::future<std::vector<int>>> routes;
        for (int port = 1; port <= portCount; ++port) {
            routes.push_back(device.GetPortRoute(port));
        }
        for (auto& route : routes) {
            benchmark::DoNotOptimize(route.get());
        }
        const auto elapsed = Clock::now() - start;
        matrix += elapsed;
        for (int port = 1; port <= portCount; ++port) {
            baseline += NameRead(device, port);
        }
        state.SetIterationTime(Seconds(elapsed));
    }
    state.counters["ratio_to_16_name_reads"] = Seconds(matrix) / Seconds(baseline);
    state.counters["name_read_us"] = Seconds(baseline) * 1e6 / (static_cast<double>(state.iterations()) * portCount);
}

void BM_ClearAllAgainstSingleWrites(benchmark::State& state) {
    UnitRig rig;
    SysEx2Device& device = *rig.device;
    Clock::duration clearing{};
    Clock::duration baseline{};
    std::size_t writesSent = 0;
    for (auto _ : state) {
        const std::size_t before = rig.writesSeen();
        const auto start = Clock::now();
        device.ClearAll();
        const auto elapsed = Clock::now() - start;
        const std::size_t writes = rig.writesSeen() - before;
        clearing += elapsed;
        writesSent += writes;
        for (std::size_t i = 0; i < writes; ++i) {
            baseline += PortWrite(device, static_cast<int>(i % portCount) + 1);
        }
        state.SetIterationTime(Seconds(elapsed));
    }
    state.counters["ratio_to_its_writes"] = Seconds(clearing) / Seconds(baseline);
    state.counters["writes_per_clear_all"] = static_cast<double>(writesSent) / static_cast<double>(state.iterations());
    state.counters["write_us"] = Seconds(baseline) * 1e6 / static_cast<double>(writesSent);
}

BENCHMARK(BM_RouteMatrixAgainstNameReads)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearAllAgainstSingleWrites)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
