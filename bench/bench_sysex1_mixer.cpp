// Refreshing the mixer view on a first-generation unit: level, mute, solo, stereo and pan of
// mixer 3's eight inputs in output 1's mix (40 waited GetMixerInputControlValue round trips
// through the public operations) and GetMixerMeters. Its baseline is 41 bare
// GetMixerInputControlValue round trips through the same device and unit; the target is at most
// 1.3. Beside it, GetMixerMeters alone (four meter requests in flight together) against one
// bare GetMixerMeterValue round trip; the target is at most 2. Each pair is measured alternately
// in the same iterations so that machine load meets both alike; the counter "ratio" is the
// operation's time over its baseline's.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "SimulatedSysEx1Rig.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr int mixer = 3;
constexpr int output = 1;
constexpr int inputs = 8;

void refreshMixer(SysEx1Device& device) {
    for (int input = 1; input <= inputs; ++input) {
        benchmark::DoNotOptimize(device.MixerInputLevel(mixer, output, input).get());
        benchmark::DoNotOptimize(device.MixerInputMute(mixer, output, input).get());
        benchmark::DoNotOptimize(device.MixerInputSolo(mixer, output, input).get());
        benchmark::DoNotOptimize(device.MixerInputStereo(mixer, output, input).get());
        benchmark::DoNotOptimize(device.MixerInputPan(mixer, output, input).get());
    }
    benchmark::DoNotOptimize(device.GetMixerMeters(mixer).get());
}

void bareControlRoundTrips(SysEx1Device& device) {
    for (int i = 0; i < 5 * inputs + 1; ++i) {
        benchmark::DoNotOptimize(device.GetMixerInputControlValue(mixer, output, i % inputs + 1).get());
    }
}

void mixerMeters(SysEx1Device& device) { benchmark::DoNotOptimize(device.GetMixerMeters(mixer).get()); }

void bareMeterRoundTrip(SysEx1Device& device) {
    benchmark::DoNotOptimize(device.GetMixerMeterValue(mixer, output, 1).get());
}

// The simulated audio unit; the operation runs once before timing.
void measureAgainst(benchmark::State& state, const std::function<void(SysEx1Device&)>& operation,
                    const std::function<void(SysEx1Device&)>& baseline) {
    QuietLog quiet;
    SimulatedSysEx1Rig rig(8);
    operation(*rig.device);
    alternateWithBaseline(
        state, "operation", [&] { baseline(*rig.device); }, [&] { operation(*rig.device); });
}

void BM_MixerRefreshAgainstBareRoundTrips(benchmark::State& state) {
    measureAgainst(state, refreshMixer, bareControlRoundTrips);
}
BENCHMARK(BM_MixerRefreshAgainstBareRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_MixerMetersAgainstOneMeterRoundTrip(benchmark::State& state) {
    measureAgainst(state, mixerMeters, bareMeterRoundTrip);
}
BENCHMARK(BM_MixerMetersAgainstOneMeterRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
