// Opening the overview on a first-generation unit whose mode and identity texts are cached:
// product name, serial number, device name, firmware and hardware versions, firmware capability
// and connection type, of which four requests wait for the unit (device name, GetMIDIInfo for
// the capability, GetMIDIInfo and GetMIDIPortDetail for the connection). Its baseline is four
// bare GetMIDIInfo round trips through the same device and unit, measured alternately in the
// same iterations so that machine load meets both alike. The counter "ratio" is overview time
// over baseline time; the target is at most 1.3.

#include <benchmark/benchmark.h>

#include <memory>

#include "SimulatedSysEx1Rig.h"
#include "manager/ValueCache.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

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
    SimulatedSysEx1Rig rig(6);
    SysEx1Device& device = *rig.device;
    // What the manager caches at creation, then one opening that caches the mode and texts.
    device.valueCache.cacheString(ValueCache::serialNumberCode, 0, 0, "0000001A");
    device.valueCache.cacheString(ValueCache::modelCodeCode, 0, 0, "qvport-04");
    openOverview(device);
    alternateWithBaseline(state, "overview", [&] { fourRoundTrips(device); }, [&] { openOverview(device); });
}
BENCHMARK(BM_OverviewAgainstFourRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
