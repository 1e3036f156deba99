// Refreshing the audio view's strips on a first-generation unit: level, mute, stereo link,
// phantom power and high impedance of the eight input channels of audio port 1 (40 waited
// GetAudioControlDetailValue round trips through the public operations) and one port-meter
// read. Its baseline is 41 bare GetAudioControlDetailValue round trips through the same device
// and unit, measured alternately in the same iterations so that machine load meets both alike.
// The counter "ratio" is refresh time over baseline time; the target is at most 1.3.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"
#include "support/SimulatedSysEx1Unit.h"
#include "sysex1/SysEx1Device.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Clock = std::chrono::steady_clock;

constexpr int port = 1;
constexpr int channels = 8;

struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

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
    SimulatedSysEx1Unit unit(8, 0x1A);
    auto device = std::make_shared<SysEx1Device>(unit.sender(), "unit", 1, 1);
    unit.answerTo([target = device.get()](const MidiBytes& answer) {
        target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
    });
    refreshStrips(*device);

    Clock::duration refresh{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const auto start = Clock::now();
        bareRoundTrips(*device);
        const auto middle = Clock::now();
        refreshStrips(*device);
        const auto end = Clock::now();
        baseline += middle - start;
        refresh += end - middle;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double runs = static_cast<double>(state.iterations());
    state.counters["refresh_us"] = seconds(refresh) / runs * 1e6;
    state.counters["baseline_us"] = seconds(baseline) / runs * 1e6;
    state.counters["ratio"] = seconds(baseline) > 0 ? seconds(refresh) / seconds(baseline) : 0.0;
    unit.stop();
}
BENCHMARK(BM_StripRefreshAgainstBareRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
