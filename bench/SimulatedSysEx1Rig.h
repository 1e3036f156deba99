#pragma once

// What the first-generation benchmarks share: a device answered straight from a simulated unit
// that stands as its network peer, the library's log silenced for the run, and the measurement
// of an operation against its baseline in the same iterations, alternately, so that machine
// load meets both alike.
//
//   QuietLog quiet;
//   SimulatedSysEx1Rig rig(8);
//   alternateWithBaseline(state, "operation", [&] { bareRoundTrips(*rig.device); }, [&] { operation(*rig.device); });

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Log.h"
#include "foundation/SysExMessage.h"
#include "support/SimulatedSysEx1Unit.h"
#include "sysex1/SysEx1Device.h"

namespace Quorvane::Testing {

// The library's log lines would land between the results.
struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

// A simulated unit of the product and a device talking to it; `prepare` changes the unit's store
// before the first request.
struct SimulatedSysEx1Rig {
    explicit SimulatedSysEx1Rig(std::uint16_t productId,
                                const std::function<void(SimulatedSysEx1Unit::Store&)>& prepare = {})
        : unit(productId, 0x1A), device(std::make_shared<SysEx1Device>(unit.sender(), "unit", 1, 1)) {
        if (prepare) {
            unit.changeStore(prepare);
        }
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~SimulatedSysEx1Rig() { unit.stop(); }

    SimulatedSysEx1Unit unit;
    std::shared_ptr<SysEx1Device> device;
};

// Each iteration runs the baseline, then the measured work. The counters carry the mean time of
// each per iteration ("<measuredName>_us", "baseline_us") and the ratio of their sums ("ratio").
template <typename Baseline, typename Measured>
void alternateWithBaseline(benchmark::State& state, const std::string& measuredName, Baseline baseline,
                           Measured measured) {
    using Clock = std::chrono::steady_clock;
    Clock::duration measuredTime{};
    Clock::duration baselineTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        baseline();
        const auto middle = Clock::now();
        measured();
        const auto end = Clock::now();
        baselineTime += middle - start;
        measuredTime += end - middle;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double runs = static_cast<double>(state.iterations());
    state.counters[measuredName + "_us"] = seconds(measuredTime) / runs * 1e6;
    state.counters["baseline_us"] = seconds(baselineTime) / runs * 1e6;
    state.counters["ratio"] = seconds(baselineTime) > 0 ? seconds(measuredTime) / seconds(baselineTime) : 0.0;
}

} // namespace Quorvane::Testing
