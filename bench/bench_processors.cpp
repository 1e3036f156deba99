// The MIDI processor family against a simulated second-generation unit on a virtual MIDI port
// pair (the rig of bench_port_matrix.cpp), each next to its baseline measured in the same run:
//   - every CC processor of a port, both sides (2 × CCProcessorMax reads issued together, then
//     awaited) against as many CCProcessorIn record reads one after the other; target: ratio at
//     most 0.5;
//   - SetCCProcessorIn (a feature write, then the record) and SetAMPAlgorithmIn (the same with the
//     algorithm) against single port-write round trips; target: at most 2.2 of them each.
// Each iteration times the operation and its baseline back to back, so machine load meets both
// alike; the counters carry the ratio of their sums (reads) or of their medians (writes).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "Median.h"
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
using CCProcessor = SysEx2Device::CCProcessorConfig;

// Processors per port side on the benchmark's unit.
constexpr int processorCount = 16;
constexpr int port = 1;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

struct UnitRig : Quorvane::Testing::SimulatedSysEx2Rig {
    UnitRig()
        : SimulatedSysEx2Rig([](Quorvane::Testing::SimulatedSysEx2Unit& prepared) {
              prepared.setParameterInt(Quorvane::SysEx2DataType::MIDIInfo, {}, Quorvane::MIDIInfoParm::ccProcessorMax,
                                     processorCount, 1);
          }) {}
};

// One record read, answered.
Clock::duration RecordRead(SysEx2Device& device, int processor) {
    const auto start = Clock::now();
    device.CCProcessorIn(port, processor).get();
    return Clock::now() - start;
}

// One port write (the input feature flags), answered.
Clock::duration PortWrite(SysEx2Device& device) {
    using Feature = SysEx2Device::PortFeatures;
    const auto start = Clock::now();
    device.SetPortFeatureFlagsIn(port, {Feature{0}, Feature{1}, Feature{2}, Feature{3}}).get();
    return Clock::now() - start;
}

void BM_EveryProcessorOfAPortAgainstSequentialReads(benchmark::State& state) {
    UnitRig rig;
    SysEx2Device& device = *rig.device;
    const int count = device.CCProcessorMax().get();
    Clock::duration together{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::future<CCProcessor>> records;
        for (int processor = 1; processor <= count; ++processor) {
            records.push_back(device.CCProcessorIn(port, processor));
            records.push_back(device.CCProcessorOut(port, processor));
        }
        for (auto& record : records) {
            benchmark::DoNotOptimize(record.get());
        }
        const auto elapsed = Clock::now() - start;
        together += elapsed;
        for (int i = 0; i < 2 * count; ++i) {
            baseline += RecordRead(device, i % count + 1);
        }
        state.SetIterationTime(Seconds(elapsed));
    }
    state.counters["ratio_to_sequential_reads"] = Seconds(together) / Seconds(baseline);
    state.counters["reads_per_iteration"] = 2.0 * count;
    state.counters["record_read_us"] =
        Seconds(baseline) * 1e6 / (static_cast<double>(state.iterations()) * 2.0 * count);
}

// A gated write against single port-write round trips. The ratio is of medians, so a single
// descheduled round trip on a loaded machine does not decide it.
void GatedWriteAgainstSingleWrites(benchmark::State& state, const std::function<bool(SysEx2Device&)>& write) {
    UnitRig rig;
    SysEx2Device& device = *rig.device;
    std::vector<Clock::duration> writing;
    std::vector<Clock::duration> baseline;
    bool allTrue = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        allTrue = write(device) && allTrue;
        const auto elapsed = Clock::now() - start;
        writing.push_back(elapsed);
        baseline.push_back(PortWrite(device));
        state.SetIterationTime(Seconds(elapsed));
    }
    state.counters["ratio_to_single_writes"] = Seconds(Median(writing)) / Seconds(Median(baseline));
    state.counters["single_write_us"] = Seconds(Median(baseline)) * 1e6;
    state.counters["all_answered_true"] = allTrue ? 1.0 : 0.0;
}

void BM_SetCCProcessorInAgainstSingleWrites(benchmark::State& state) {
    GatedWriteAgainstSingleWrites(state, [](SysEx2Device& device) {
        return device.SetCCProcessorIn(port, 2, CCProcessor{3, 0xFFFF, 7, 72}).get();
    });
}

void BM_SetAMPAlgorithmInAgainstSingleWrites(benchmark::State& state) {
    GatedWriteAgainstSingleWrites(state, [](SysEx2Device& device) { return device.SetAMPAlgorithmIn(port, 3).get(); });
}

BENCHMARK(BM_EveryProcessorOfAPortAgainstSequentialReads)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetCCProcessorInAgainstSingleWrites)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetAMPAlgorithmInAgainstSingleWrites)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
