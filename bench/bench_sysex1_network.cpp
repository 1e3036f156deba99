// The RTP session panel and the attached-device list of a first-generation unit against bare
// round trips through the same device and unit, measured alternately in the same iterations so
// that machine load meets both alike. One RTP port's panel is its flags, the three R and three X
// values and the port's name: eight waited requests against eight bare GetRTPMIDIConnectionParm
// round trips. Listing two attached USB-host devices is the count, then per device its two names
// and two port counts: nine waited requests against nine bare GetUSBHostMIDIDeviceDetail round
// trips. The counter "ratio" is panel (or list) time over baseline time; the target is at most
// 1.3 for both.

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

struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

// A device talking to the preset simulated unit (RTP ports 13-16) as a network peer, with a
// second device on its USB host jack.
struct Rig {
    Rig() {
        unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
            store.infoBytes[5] = 2;
            store.hostDevices[2] = {0, 4, 2, 0x0499, 0x1505, "Maker B", "Pads B"};
        });
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~Rig() { unit.stop(); }

    SimulatedSysEx1Unit unit{6, 0x1A};
    std::shared_ptr<SysEx1Device> device = std::make_shared<SysEx1Device>(unit.sender(), "unit", 1, 1);
};

constexpr int rtpPort = 13;

void sessionPanel(SysEx1Device& device) {
    benchmark::DoNotOptimize(device.EthSesnFlags(rtpPort).get());
    benchmark::DoNotOptimize(device.EthIPAddressR(rtpPort).get());
    benchmark::DoNotOptimize(device.EthPortNumberR(rtpPort).get());
    benchmark::DoNotOptimize(device.EthSesnNameR(rtpPort).get());
    benchmark::DoNotOptimize(device.EthIPAddressX(rtpPort).get());
    benchmark::DoNotOptimize(device.EthPortNumberX(rtpPort).get());
    benchmark::DoNotOptimize(device.EthSesnNameX(rtpPort).get());
    benchmark::DoNotOptimize(device.GetEthSesnName(rtpPort).get());
}

void attachedDevices(SysEx1Device& device) {
    const int count = device.GetUSBHMIDIPortCount(1).get();
    for (int index = 1; index <= count; ++index) {
        benchmark::DoNotOptimize(device.GetUSBHMIDIVName(1, index).get());
        benchmark::DoNotOptimize(device.GetUSBHMIDIPName(1, index).get());
        benchmark::DoNotOptimize(device.GetUSBHMIDIPortCountIn(1, index).get());
        benchmark::DoNotOptimize(device.GetUSBHMIDIPortCountOut(1, index).get());
    }
}

template <typename Baseline, typename Measured>
void againstRoundTrips(benchmark::State& state, int requests, Baseline roundTrip, Measured measured) {
    Clock::duration measuredTime{};
    Clock::duration baseline{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < requests; ++i) {
            roundTrip();
        }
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

void BM_SessionPanelAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    Rig rig;
    SysEx1Device& device = *rig.device;
    againstRoundTrips(
        state, 8, [&] { benchmark::DoNotOptimize(device.GetRTPMIDIConnectionParm(rtpPort).get()); },
        [&] { sessionPanel(device); });
}
BENCHMARK(BM_SessionPanelAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_AttachedDevicesAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    Rig rig;
    SysEx1Device& device = *rig.device;
    againstRoundTrips(
        state, 1 + 2 * 4, [&] { benchmark::DoNotOptimize(device.GetUSBHostMIDIDeviceDetail(1).get()); },
        [&] { attachedDevices(device); });
}
BENCHMARK(BM_AttachedDevicesAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
