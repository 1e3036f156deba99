// The MIDI port pages of a first-generation unit against bare round trips through the same
// device and unit, measured alternately in the same iterations so that machine load meets both
// alike. The port page of a 16-port unit is PortCount, then per port its name, type, connect
// flag and route: 65 waited requests against 65 bare GetMIDIInfo round trips. ClearAll on an
// 8-port unit is 1 + 8 x 134 waited requests against as many round trips. The counter "ratio"
// is page (or ClearAll) time over baseline time; the target is at most 1.3 for both.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

#include "SimulatedSysEx1Rig.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

// The preset unit cut to its first `ports` ports.
std::function<void(SimulatedSysEx1Unit::Store&)> firstPorts(int ports) {
    return [ports](SimulatedSysEx1Unit::Store& store) {
        std::erase_if(store.ports, [ports](const auto& port) { return port.first > ports; });
    };
}

void roundTrips(SysEx1Device& device, int count) {
    for (int i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(device.GetMIDIInfo().get());
    }
}

void portPage(SysEx1Device& device) {
    const int ports = device.PortCount().get();
    for (int port = 1; port <= ports; ++port) {
        benchmark::DoNotOptimize(device.GetPortNameIn(port).get());
        benchmark::DoNotOptimize(device.GetPortType(port).get());
        benchmark::DoNotOptimize(device.GetPortConnectFlags(port).get());
        benchmark::DoNotOptimize(device.GetPortRoute(port).get());
    }
}

void BM_PortPageAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    SimulatedSysEx1Rig rig(6, firstPorts(16));
    alternateWithBaseline(
        state, "measured", [&] { roundTrips(*rig.device, 1 + 16 * 4); }, [&] { portPage(*rig.device); });
}
BENCHMARK(BM_PortPageAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ClearAllAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    SimulatedSysEx1Rig rig(6, firstPorts(8));
    alternateWithBaseline(
        state, "measured", [&] { roundTrips(*rig.device, 1 + 8 * 134); }, [&] { rig.device->ClearAll(); });
}
BENCHMARK(BM_ClearAllAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
