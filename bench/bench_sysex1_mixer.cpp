// Refreshing the mixer view on a first-generation unit: level, mute, solo, stereo and pan of
// mixer 3's eight inputs in output 1's mix (40 waited GetMixerInputControlValue round trips
// through the public operations) and GetMixerMeters. Its baseline is 41 bare
// GetMixerInputControlValue round trips through the same device and unit; the target is at most
// 1.3. Beside it, GetMixerMeters alone (four meter requests in flight together) against one
// bare GetMixerMeterValue round trip; the target is at most 2. Each pair is measured alternately
// in the same iterations so that machine load meets both alike; the counter "ratio" is the
// operation's time over its baseline's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"
#include "support/SimulatedSysEx1Unit.h"
#include "sysex1/SysEx1Device.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Clock = std::chrono::steady_clock;

constexpr int mixer = 3;
constexpr int output = 1;
constexpr int inputs = 8;

struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

// The simulated audio unit with a device answered straight from it.
struct Rig {
    Rig() {
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~Rig() { unit.stop(); }

    SimulatedSysEx1Unit unit{8, 0x1A};
    std::shared_ptr<SysEx1Device> device = std::make_shared<SysEx1Device>(unit.sender(), "unit", 1, 1);
};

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

// Runs baseline and operation alternately and reports both and their ratio.
void measureAgainst(benchmark::State& state, const std::function<void(SysEx1Device&)>& operation,
                    const std::function<void(SysEx1Device&)>& baseline) {
    QuietLog quiet;
    Rig rig;
    operation(*rig.device);

    Clock::duration operationTime{};
    Clock::duration baselineTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        baseline(*rig.device);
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
