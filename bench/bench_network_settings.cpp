// The network settings of a second-generation unit on a virtual MIDI port pair (the rig of
// bench_port_matrix.cpp), each next to its baseline, one uncached parameter read round trip
// (the session name), measured in the same run:
//   - one session port's ten settings (ids 48 to 57, issued together, then awaited) against ten
//     baselines; target: ratio at most 0.5. The local port number is cached after the first
//     iteration, as it is for every caller;
//   - SetEthStaticIP (three address conversions and one write, answered) against one baseline;
//     target: ratio at most 1.3. Its SaveGlobal is drained, untimed, before the baseline.
// Each iteration times the operation and its baseline back to back, so machine load meets both
// alike; the counters carry the median of the iterations' ratios, so a single descheduled round
// trip on a loaded machine does not decide them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Median.h"
#include "foundation/SysEx2Message.h"
#include "SimulatedSysEx2Rig.h"
#include "support/SimulatedSysEx2Unit.h"
#include "sysex2/SysEx2Device.h"

namespace {

using Clock = std::chrono::steady_clock;
using Quorvane::MidiBytes;
using Quorvane::SysEx2Device;
using Quorvane::SysExMessage;
using Quorvane::Testing::SimulatedSysEx2Unit;
using Quorvane::Testing::VirtualMidiPortLayer;

constexpr int sessionPort = 4;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

using UnitRig = Quorvane::Testing::SimulatedSysEx2Rig;

// One uncached parameter read, answered.
Clock::duration ParameterRead(SysEx2Device& device) {
    const auto start = Clock::now();
    device.GetEthSesnName(sessionPort).get();
    return Clock::now() - start;
}

void BM_SessionSettingsAgainstSingleReads(benchmark::State& state) {
    UnitRig rig;
    SysEx2Device& device = *rig.device;
    std::vector<double> ratios;
    Clock::duration baseline{};
    for (auto _ : state) {
        const auto start = Clock::now();
        auto flags = device.EthSesnFlags(sessionPort);
        auto localPort = device.EthPortNumber(sessionPort);
        auto name = device.GetEthSesnName(sessionPort);
        auto secondName = device.GetEthSesnNameN(sessionPort);
        auto peerAddress = device.EthIPAddressX(sessionPort);
        auto peerPort = device.EthPortNumberX(sessionPort);
        auto peerName = device.EthSesnNameX(sessionPort);
        auto remoteAddress = device.EthIPAddressR(sessionPort);
        auto remotePort = device.EthPortNumberR(sessionPort);
        auto remoteName = device.EthSesnNameR(sessionPort);
        benchmark::DoNotOptimize(flags.get() + localPort.get() + peerPort.get() + remotePort.get());
        benchmark::DoNotOptimize(name.get().size() + secondName.get().size() + peerAddress.get().size() +
                                 peerName.get().size() + remoteAddress.get().size() + remoteName.get().size());
        const auto elapsed = Clock::now() - start;
        Clock::duration reads{};
        for (int i = 0; i < 10; ++i) {
            reads += ParameterRead(device);
        }
        baseline += reads;
        ratios.push_back(Seconds(elapsed) / Seconds(reads));
        state.SetIterationTime(Seconds(elapsed));
    }
    state.counters["ratio_to_10_reads"] = Median(ratios);
    state.counters["read_us"] = Seconds(baseline) * 1e6 / (static_cast<double>(state.iterations()) * 10);
}

void BM_StaticAddressAgainstOneRead(benchmark::State& state) {
    UnitRig rig;
    SysEx2Device& device = *rig.device;
    const std::vector<std::string> addresses{"192.168.1.20", "255.255.255.0", "192.168.1.1"};
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(device.SetEthStaticIP(1, addresses).get());
        const auto elapsed = Clock::now() - start;
        ParameterRead(device); // queued behind the save: drains it
        ratios.push_back(Seconds(elapsed) / Seconds(ParameterRead(device)));
        state.SetIterationTime(Seconds(elapsed));
    }
    state.counters["ratio_to_1_read"] = Median(ratios);
}

BENCHMARK(BM_SessionSettingsAgainstSingleReads)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticAddressAgainstOneRead)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
