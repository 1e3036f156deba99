// The USB family against a simulated second-generation unit on a virtual MIDI port pair (the
// family benchmarks' rig), each next to its baseline measured in the same run:
//   - listing two attached devices: the count, then for each device its five reads (vendor,
//     product, serial number, input and output counts) sent together and then awaited; 11 reads
//     against one read round trip (USBHostReserve); target: at most half a baseline per read;
//   - SetUSBReservation on the fallback path (the unit refuses command 6/8): the command, four
//     source reads, six field writes, the serial number's read and write (13 round trips, the
//     saves besides) against the same read; target: at most 1.3 baselines per round trip.
// Each iteration times the operation and its baseline back to back, so machine load meets both
// alike; the counters carry the ratio of their sums and that ratio per read or round trip.

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimulatedSysEx2Rig.h"
#include "support/SimulatedSysEx2Unit.h"
#include "sysex2/SysEx2Device.h"

namespace {

using Clock = std::chrono::steady_clock;
using Quorvane::SysEx2Device;
using Quorvane::Testing::SimulatedSysEx2Rig;
using Quorvane::Testing::SimulatedSysEx2Unit;

constexpr int iterations = 200;
constexpr int listingReads = 11;
constexpr int fallbackRoundTrips = 13;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// One read round trip, answered.
Clock::duration OneRead(SysEx2Device& device) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(device.USBHostReserve(3).get());
    return Clock::now() - start;
}

void ListAttachedDevices(SysEx2Device& device) {
    const int count = device.GetUSBHMIDIPortCount(1).get();
    for (int index = 1; index <= count; ++index) {
        auto vendor = device.GetUSBHMIDIVName(1, index);
        auto product = device.GetUSBHMIDIPName(1, index);
        auto serial = device.GetUSBHMIDISerialNum(1, index);
        auto inputs = device.GetUSBHMIDIPortCountIn(1, index);
        auto outputs = device.GetUSBHMIDIPortCountOut(1, index);
        benchmark::DoNotOptimize(vendor.get());
        benchmark::DoNotOptimize(product.get());
        benchmark::DoNotOptimize(serial.get());
        benchmark::DoNotOptimize(inputs.get());
        benchmark::DoNotOptimize(outputs.get());
    }
}

template <typename Operation>
void AgainstOneRead(benchmark::State& state, SimulatedSysEx2Rig& rig, int roundTrips, const char* perCounter,
                    Operation operation) {
    SysEx2Device& device = *rig.device;
    operation(device); // warms the ports and the unit's tables
    Clock::duration measured{};
    Clock::duration base{};
    for (auto _ : state) {
        const auto start = Clock::now();
        operation(device);
        const auto elapsed = Clock::now() - start;
        measured += elapsed;
        base += OneRead(device);
        state.SetIterationTime(Seconds(elapsed));
    }
    const double ratio = Seconds(measured) / Seconds(base);
    state.counters["ratio_to_one_read"] = ratio;
    state.counters[perCounter] = ratio / roundTrips;
    state.counters["baseline_us"] = Seconds(base) * 1e6 / static_cast<double>(state.iterations());
}

void BM_ListTwoAttachedDevices(benchmark::State& state) {
    SimulatedSysEx2Rig rig;
    AgainstOneRead(state, rig, listingReads, "baselines_per_read", ListAttachedDevices);
}

void BM_ReservationFallback(benchmark::State& state) {
    SimulatedSysEx2Rig rig;
    using Unit = SimulatedSysEx2Unit;
    rig.unit.injectFault(Unit::Fault::withErrorCode(5, Unit::RequestMatch::ofType(Quorvane::SysEx2MsgType::SetCmdVal)
                                                           .withCommand(6))
                             .times(iterations + 1));
    AgainstOneRead(state, rig, fallbackRoundTrips, "baselines_per_round_trip", [](SysEx2Device& device) {
        if (!device.SetUSBReservation(3, 2, 1, true).get()) {
            throw std::runtime_error("the fallback reservation failed");
        }
    });
}

BENCHMARK(BM_ListTwoAttachedDevices)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReservationFallback)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
