// The audio-mode detection and mode set-up of a four-port first-generation audio unit at a low
// rate, each against as many bare round trips as it sends requests once the model code is cached:
// Tonra4Mode 41 (the start group of four, the sample rate's format read among them, and 37
// reads), SetupTonra4Mode 75 (the format read, 37 reads and 37 writes). The baseline is that many
// GetMixerInputParm round trips, one after another, through the same device and unit. Their
// groups keep requests in flight together, so the target for both is at most 1.2. Each pair is
// measured alternately in the same iterations so that machine load meets both alike; the counter
// "ratio" is the operation's time over its baseline's.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "SimulatedSysEx1Rig.h"
#include "support/SimulatedAudioModeLayouts.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr int detectionRequests = 41;
constexpr int setupRequests = 75;

void bareRoundTrips(SysEx1Device& device, int count) {
    for (int i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(device.GetMixerInputParm(1, i % 8 + 1).get());
    }
}

// The four-port unit in its low-rate record mode; the operation runs once before timing, so the
// model code is cached from then on, as in use.
void measureAgainst(benchmark::State& state, const std::function<void(SysEx1Device&)>& operation, int requests) {
    QuietLog quiet;
    SimulatedSysEx1Rig rig(productOf(AudioModel::FourPort), [](SimulatedSysEx1Unit::Store& store) {
        applyLayout(store, modeLayoutRow(AudioModel::FourPort, lowRateCode, 1));
    });
    operation(*rig.device);
    alternateWithBaseline(
        state, "operation", [&] { bareRoundTrips(*rig.device, requests); }, [&] { operation(*rig.device); });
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
