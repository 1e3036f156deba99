// The audio-mode detection and mode set-up of a four-port first-generation audio unit at a low
// rate, each against as many bare round trips as it sends requests once the model code is cached:
// Tonra4Mode 41 (the start group of four, the sample rate's format read among them, and 37
// reads), SetupTonra4Mode 75 (the format read, 37 reads and 37 writes). The baseline is that many
// GetMixerInputParm round trips, one after another, through the same device and unit. Their
// groups keep requests in flight together, so the target for both is at most 1.2. Each pair is
// measured alternately in the same iterations so that machine load meets both alike; the counter
// "ratio" is the operation's time over its baseline's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"
#include "support/SimulatedAudioModeLayouts.h"
#include "support/SimulatedSysEx1Unit.h"
#include "sysex1/SysEx1Device.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Clock = std::chrono::steady_clock;

constexpr int detectionRequests = 41;
constexpr int setupRequests = 75;

struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

// The four-port unit in its low-rate record mode, with a device answered straight from it.
struct Rig {
    Rig() {
        unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
            applyLayout(store, modeLayoutRow(AudioModel::FourPort, lowRateCode, 1));
        });
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~Rig() { unit.stop(); }

    SimulatedSysEx1Unit unit{productOf(AudioModel::FourPort), 0x1A};
    std::shared_ptr<SysEx1Device> device = std::make_shared<SysEx1Device>(unit.sender(), "unit", 1, 1);
};

void bareRoundTrips(SysEx1Device& device, int count) {
    for (int i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(device.GetMixerInputParm(1, i % 8 + 1).get());
    }
}

// Runs baseline and operation alternately and reports both and their ratio.
void measureAgainst(benchmark::State& state, const std::function<void(SysEx1Device&)>& operation, int requests) {
    QuietLog quiet;
    Rig rig;
    operation(*rig.device); // the model code is cached from here on, as in use

    Clock::duration operationTime{};
    Clock::duration baselineTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        bareRoundTrips(*rig.device, requests);
        const auto middle = Clock::now();
        operation(*rig.device);
        const auto end = Clock::now();
        baselineTime += middle - start;
        operationTime += end - middle;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double runs = static_cast<double>(state.iterations());
    state.counters["operation_us"] = seconds(operationTime) / runs * 1e6;
    state.counters["baseline_us"] = seconds(baselineTime) / runs * 1e6;
    state.counters["ratio"] = seconds(baselineTime) > 0 ? seconds(operationTime) / seconds(baselineTime) : 0.0;
}

void BM_Tonra4ModeAgainstBareRoundTrips(benchmark::State& state) {
    measureAgainst(
        state, [](SysEx1Device& device) { benchmark::DoNotOptimize(device.Tonra4Mode().get()); }, detectionRequests);
}
BENCHMARK(BM_Tonra4ModeAgainstBareRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_SetupTonra4ModeAgainstBareRoundTrips(benchmark::State& state) {
    measureAgainst(
        state, [](SysEx1Device& device) { benchmark::DoNotOptimize(device.SetupTonra4Mode(1).get()); },
        setupRequests);
}
BENCHMARK(BM_SetupTonra4ModeAgainstBareRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
