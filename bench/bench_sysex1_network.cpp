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

#include "SimulatedSysEx1Rig.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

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

// The preset unit (RTP ports 13-16) with a second device on its USB host jack.
void withTwoAttachedDevices(SimulatedSysEx1Unit::Store& store) {
    store.infoBytes[5] = 2;
    store.hostDevices[2] = {0, 4, 2, 0x0499, 0x1505, "Maker B", "Pads B"};
}

void BM_SessionPanelAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    SimulatedSysEx1Rig rig(6, withTwoAttachedDevices);
    SysEx1Device& device = *rig.device;
    alternateWithBaseline(
        state, "measured",
        [&] {
            for (int i = 0; i < 8; ++i) {
                benchmark::DoNotOptimize(device.GetRTPMIDIConnectionParm(rtpPort).get());
            }
        },
        [&] { sessionPanel(device); });
}
BENCHMARK(BM_SessionPanelAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_AttachedDevicesAgainstRoundTrips(benchmark::State& state) {
    QuietLog quiet;
    SimulatedSysEx1Rig rig(6, withTwoAttachedDevices);
    SysEx1Device& device = *rig.device;
    alternateWithBaseline(
        state, "measured",
        [&] {
            for (int i = 0; i < 1 + 2 * 4; ++i) {
                benchmark::DoNotOptimize(device.GetUSBHostMIDIDeviceDetail(1).get());
            }
        },
        [&] { attachedDevices(device); });
}
BENCHMARK(BM_AttachedDevicesAgainstRoundTrips)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
