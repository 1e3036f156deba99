// Refreshing the audio view's strips on a first-generation unit: level, mute, stereo link,
// phantom power and high impedance of the eight input channels of audio port 1 (40 waited
// GetAudioControlDetailValue round trips through the public operations) and one port-meter
// read. Its baseline is 41 bare GetAudioControlDetailValue round trips through the same device
// and unit, measured alternately in the same iterations so that machine load meets both alike.
// The counter "ratio" is refresh time over baseline time; the target is at most 1.3.

#include <benchmark/benchmark.h>

#include <memory>

#include "SimulatedSysEx1Rig.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr int port = 1;
constexpr int channels = 8;

void refreshStrips(SysEx1Device& device) {
    const int controller = SimulatedSysEx1Unit::inputController;
    for (int channel = 1; channel <= channels; ++channel) {
        benchmark::DoNotOptimize(device.VolumeLevel(port, controller, channel).get());
        benchmark::DoNotOptimize(device.MuteStatus(port, controller, channel).get());
        benchmark::DoNotOptimize(device.StereoStatus(port, controller, channel).get());
        benchmark::DoNotOptimize(device.PhantomPowerStatus(port, controller, channel).get());
        benchmark::DoNotOptimize(device.HighImpedanceStatus(port, controller, channel).get());
    }
    benchmark::DoNotOptimize(device.GetAudioPortSourceMeters(port).get());
}

void bareRoundTrips(SysEx1Device& device) {
    for (int i = 0; i < 5 * channels + 1; ++i) {
        benchmark::DoNotOptimize(device.GetAudioControlDetailValue(port, 0, i % channels + 1).get());
    }
}

void BM_StripRefreshAgainstBareRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    SimulatedSysEx1Rig rig(8);
    refreshStrips(*rig.device);
    alternateWithBaseline(
        state, "refresh", [&] { bareRoundTrips(*rig.device); }, [&] { refreshStrips(*rig.device); });
}
BENCHMARK(BM_StripRefreshAgainstBareRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
