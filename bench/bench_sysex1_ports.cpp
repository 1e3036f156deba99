// The MIDI port pages of a first-generation unit against bare round trips through the same
// device and unit, measured alternately in the same iterations so that machine load meets both
// alike. The port page of a 16-port unit is PortCount, then per port its name, type, connect
// flag and route: 65 waited requests against 65 bare GetMIDIInfo round trips. ClearAll on an
// 8-port unit is 1 + 8 x 134 waited requests against as many round trips. The counter "ratio"
// is page (or ClearAll) time over baseline time; the target is at most 1.3 for both.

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

struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

// A device talking to a simulated unit of `ports` ports as a network peer.
struct Rig {
    explicit Rig(int ports) {
        unit.changeStore([ports](SimulatedSysEx1Unit::Store& store) {
            std::erase_if(store.ports, [ports](const auto& port) { return port.first > ports; });
        });
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~Rig() { unit.stop(); }

    SimulatedSysEx1Unit unit{6, 0x1A};
    std::shared_ptr<SysEx1Device> device = std::make_shared<SysEx1Device>(unit.sender(), "unit", 1, 1);
};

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

template <typename Measured>
void againstRoundTrips(benchmark::State& state, SysEx1Device& device, int requests, Measured measured) {
    Clock::duration measuredTime{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const auto start = Clock::now();
        roundTrips(device, requests);
        const auto middle = Clock::now();
        measured();
        const auto end = Clock::now();
        baseline += middle - start;
        measuredTime += end - middle;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double runs = static_cast<double>(state.iterations());
    state.counters["measured_us"] = seconds(measuredTime) / runs * 1e6;
    state.counters["baseline_us"] = seconds(baseline) / runs * 1e6;
    state.counters["ratio"] = seconds(baseline) > 0 ? seconds(measuredTime) / seconds(baseline) : 0.0;
}

void BM_PortPageAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    Rig rig(16);
    againstRoundTrips(state, *rig.device, 1 + 16 * 4, [&] { portPage(*rig.device); });
}
BENCHMARK(BM_PortPageAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ClearAllAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    Rig rig(8);
    againstRoundTrips(state, *rig.device, 1 + 8 * 134, [&] { rig.device->ClearAll(); });
}
BENCHMARK(BM_ClearAllAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
