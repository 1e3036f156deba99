// Opening the overview on a first-generation unit whose mode and identity texts are cached:
// product name, serial number, device name, firmware and hardware versions, firmware capability
// and connection type, of which four requests wait for the unit (device name, GetMIDIInfo for
// the capability, GetMIDIInfo and GetMIDIPortDetail for the connection). Its baseline is four
// bare GetMIDIInfo round trips through the same device and unit, measured alternately in the
// same iterations so that machine load meets both alike. The counter "ratio" is overview time
// over baseline time; the target is at most 1.3.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"
#include "manager/ValueCache.h"
#include "support/SimulatedSysEx1Unit.h"
#include "sysex1/SysEx1Device.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Clock = std::chrono::steady_clock;

struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

void openOverview(SysEx1Device& device) {
    benchmark::DoNotOptimize(device.GetProductName().get());
    benchmark::DoNotOptimize(device.GetSerialNumber().get());
    benchmark::DoNotOptimize(device.GetDevName().get());
    benchmark::DoNotOptimize(device.FirmwareVersion().get());
    benchmark::DoNotOptimize(device.HardwareVersion().get());
    benchmark::DoNotOptimize(device.FirmwareCapable().get());
    benchmark::DoNotOptimize(device.DevMIDIPortInfo().get());
}

void fourRoundTrips(SysEx1Device& device) {
    for (int i = 0; i < 4; ++i) {
        benchmark::DoNotOptimize(device.GetMIDIInfo().get());
    }
}

void BM_OverviewAgainstFourRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    SimulatedSysEx1Unit unit(6, 0x1A);
    auto device = std::make_shared<SysEx1Device>(unit.sender(), "unit", 1, 1);
    unit.answerTo([target = device.get()](const MidiBytes& answer) {
        target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
    });
    // What the manager caches at creation, then one opening that caches the mode and texts.
    device->valueCache.cacheString(ValueCache::serialNumberCode, 0, 0, "0000001A");
    device->valueCache.cacheString(ValueCache::modelCodeCode, 0, 0, "qvport-04");
    openOverview(*device);

    Clock::duration overview{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const auto start = Clock::now();
        fourRoundTrips(*device);
        const auto middle = Clock::now();
        openOverview(*device);
        const auto end = Clock::now();
        baseline += middle - start;
        overview += end - middle;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double runs = static_cast<double>(state.iterations());
    state.counters["overview_us"] = seconds(overview) / runs * 1e6;
    state.counters["baseline_us"] = seconds(baseline) / runs * 1e6;
    state.counters["ratio"] = seconds(baseline) > 0 ? seconds(overview) / seconds(baseline) : 0.0;
    unit.stop();
}
BENCHMARK(BM_OverviewAgainstFourRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
