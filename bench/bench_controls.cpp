// The control family against a simulated 16-port second-generation unit on a virtual MIDI port
// pair (the rig of bench_port_matrix.cpp), each next to its baseline measured in the same run:
//   - ControlEvent (two scene reads, the second sent from the first's answer) against one read
//     round trip (GetScene); target: ratio at most 2.2;
//   - MidiGob (the size read, then the contents read) against the same read; target: at most 2.2;
//   - SetControlEvent (two scene writes sent together, each awaited) against one write round trip
//     (SetScene); target: at most 2.5;
//   - two GetScene reads one after the other against one (no target): what any operation made of
//     two caller-awaited round trips costs at the least on this machine, beside MidiGob's figure.
// The model code and the route byte count are cached before timing starts. Each iteration times
// the operation and its baseline back to back, so machine load meets both alike; the counters
// carry the ratio of their medians.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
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

constexpr int portCount = 16;
constexpr int iterations = 300;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

struct UnitRig : Quorvane::Testing::SimulatedSysEx2Rig {
    UnitRig()
        : SimulatedSysEx2Rig([](Quorvane::Testing::SimulatedSysEx2Unit& prepared) {
              prepared.setParameterInt(Quorvane::SysEx2DataType::MIDIInfo, {}, Quorvane::MIDIInfoParm::portCount, portCount, 1);
          }) {}
};

// One read round trip, answered.
Clock::duration SceneRead(SysEx2Device& device) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(device.GetScene().get());
    return Clock::now() - start;
}

// One write round trip, answered.
Clock::duration SceneWrite(SysEx2Device& device) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(device.SetScene(1).get());
    return Clock::now() - start;
}

// Caches the model code and the route byte count, and gives gob 1 four program changes.
void Warm(SysEx2Device& device) {
    device.DevModelCode().get();
    device.routeBitmapBytes();
    SysEx2Device::MidiGobBlock gob;
    gob.route1 = 1, gob.type1 = 1, gob.value1 = 1, gob.channel1 = 1;
    gob.route2 = 9, gob.type2 = 1, gob.value2 = 2, gob.channel2 = 2;
    gob.route3 = 16, gob.type3 = 1, gob.value3 = 3, gob.channel3 = 3;
    gob.route4 = 4, gob.type4 = 1, gob.value4 = 4, gob.channel4 = 4;
    device.SetMidiGob(1, gob).get();
}

template <typename Operation, typename Baseline>
void AgainstBaseline(benchmark::State& state, const char* counter, Operation operation, Baseline baseline) {
    UnitRig rig;
    SysEx2Device& device = *rig.device;
    Warm(device);
    std::vector<Clock::duration> measured;
    std::vector<Clock::duration> base;
    for (auto _ : state) {
        const auto start = Clock::now();
        operation(device);
        const auto elapsed = Clock::now() - start;
        measured.push_back(elapsed);
        base.push_back(baseline(device));
        state.SetIterationTime(Seconds(elapsed));
    }
    state.counters[counter] = Seconds(Median(measured)) / Seconds(Median(base));
    state.counters["baseline_us"] = Seconds(Median(base)) * 1e6;
}

void BM_ControlEventAgainstOneRead(benchmark::State& state) {
    AgainstBaseline(state, "ratio_to_one_read", [](SysEx2Device& d) { benchmark::DoNotOptimize(d.ControlEvent(6).get()); },
                    SceneRead);
}

void BM_MidiGobAgainstOneRead(benchmark::State& state) {
    AgainstBaseline(state, "ratio_to_one_read", [](SysEx2Device& d) { benchmark::DoNotOptimize(d.MidiGob(1).get()); },
                    SceneRead);
}

void BM_TwoReadsAgainstOneRead(benchmark::State& state) {
    AgainstBaseline(
        state, "ratio_to_one_read",
        [](SysEx2Device& d) {
            SceneRead(d);
            SceneRead(d);
        },
        SceneRead);
}

void BM_SetControlEventAgainstOneWrite(benchmark::State& state) {
    SysEx2Device::SystemEventBlock event;
    event.sceneChangeMode = 1;
    event.midiGobNumber = 3;
    AgainstBaseline(
        state, "ratio_to_one_write",
        [event](SysEx2Device& d) { benchmark::DoNotOptimize(d.SetControlEvent(2, event).get()); }, SceneWrite);
}

BENCHMARK(BM_ControlEventAgainstOneRead)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MidiGobAgainstOneRead)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoReadsAgainstOneRead)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetControlEventAgainstOneWrite)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
