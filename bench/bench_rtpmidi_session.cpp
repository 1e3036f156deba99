// RTP-MIDI sessions and peers against baselines measured in the same run:
//   1. a short SysEx from a peer's session to the loopback responder, which sends it back,
//      against the same round trip between two bare library instances over loopback UDP, each
//      with a thread that waits on its sockets and a plain mutex around the library (target: at
//      most 1.5 times as long);
//   2. that round trip through a peer whose lock and I/O context 1, 16, 50, 64, 128 or 256 idle
//      sessions share, each ticking every 1 ms on its own thread, as the program's sessions share
//      the manager's, against a peer on an I/O context, thread and lock without idle sessions
//      (target at 50 idle sessions: at most 2 times as long): the ticks must not starve sends.
// Each benchmark alternates its two round trips, so that the machine's load meets both alike;
// the benchmark's time is the measured side's, the counters give the median round trip of both
// and their ratio. Five repetitions each; the median ratios are printed at the end.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Median.h"
#include "foundation/Log.h"
#include "network/RtpMidiPeer.h"
#include "network/RtpMidiSession.h"
#include "network/TickClock.h"
#include "network/rtpmidi/RtpMidi.h"
#include "support/IoContextThread.h"
#include "support/LoopbackRtpHost.h"
#include "support/LoopbackRtpMidiResponder.h"
#include "support/RtpMidiSessionTesting.h"

#include "BareRtpMidiInstance.h"

namespace {

using namespace Quorvane;
using Quorvane::Benchmarks::BareRtpMidiInstance;
using Clock = std::chrono::steady_clock;

const MidiBytes shortSysEx{0xF0, 0x00, 0x3A, 0x7D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF7};
constexpr auto patience = std::chrono::seconds(10);

// Counts arrivals and lets the benchmark thread wait for the next one.
class Arrivals {
public:
    void arrived() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_one();
    }
    void waitFor(std::size_t total) {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, patience, [&] { return count >= total; })) {
            throw std::runtime_error("a round trip did not come back");
        }
    }
    std::size_t seen() {
        std::lock_guard lock(mutex);
        return count;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
};

class ArrivalReceiver : public MidiMessageSender {
public:
    explicit ArrivalReceiver(Arrivals& arrivals) : arrivals(arrivals) {}
    void send(MidiBytes) override { arrivals.arrived(); }

private:
    Arrivals& arrivals;
};

// Two bare instances; the second sends back whatever it gets.
struct BareRoundTrip {
    Arrivals arrivals;
    BareRtpMidiInstance echo{true, [](BareRtpMidiInstance& self, const MidiBytes& message) { self.send(message); }};
    BareRtpMidiInstance origin{false, [this](BareRtpMidiInstance&, const MidiBytes&) { arrivals.arrived(); }};

    BareRoundTrip() {
        origin.invite(echo.port());
        origin.waitUntilActive();
    }
    double once() {
        const std::size_t next = arrivals.seen() + 1;
        const auto start = Clock::now();
        origin.send(shortSysEx);
        arrivals.waitFor(next);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// A peer's session and the loopback responder, which sends back whatever it gets.
struct PeerRoundTrip {
    Arrivals arrivals;
    Testing::LoopbackRtpMidiResponder responder;
    std::unique_ptr<RtpMidiPeer> peer;

    PeerRoundTrip(asio::io_context& io, std::shared_ptr<ExecutionLock> lock, std::uint16_t port) {
        responder.onMidi([this](const MidiBytes& message) { responder.send(message); });
        Arrivals active;
        RtpMidiPeerSettings settings;
        settings.firstPort = port;
        settings.lastPort = port;
        peer = std::make_unique<RtpMidiPeer>(
            io, std::move(lock), "Responder", responder.address(), responder.controlPort(),
            [&active] { active.arrived(); }, [] {},
            [this](RtpMidiSession*) { return std::make_shared<ArrivalReceiver>(arrivals); }, nullptr, nullptr,
            settings);
        active.waitFor(1);
        responder.waitForActive();
    }
    double once() {
        const std::size_t next = arrivals.seen() + 1;
        const auto start = Clock::now();
        peer->localSession().send(shortSysEx);
        arrivals.waitFor(next);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// The program's side of the process: the library as the program initialises it, and the I/O
// thread its sessions' sockets run on.
struct ProgramSide {
    Testing::ProgramRtpMidiLibrary library;
    Testing::IoContextThread io;
};

// Round-trip times of both sides, one pair per iteration. Medians, not sums: on a loaded
// machine a single descheduled round trip would otherwise decide the ratio.
class PairedTimes {
public:
    void add(benchmark::State& state, double measuredSeconds, double baselineSeconds) {
        measured.push_back(measuredSeconds);
        baseline.push_back(baselineSeconds);
        state.SetIterationTime(measuredSeconds);
    }
    void report(benchmark::State& state) {
        const double m = Median(measured);
        const double b = Median(baseline);
        state.counters["measured_us"] = m * 1e6;
        state.counters["baseline_us"] = b * 1e6;
        state.counters["ratio"] = m / b;
    }

private:
    std::vector<double> measured;
    std::vector<double> baseline;
};

void BM_SysExRoundTrip(benchmark::State& state) {
    ProgramSide program;
    BareRoundTrip bare;
    PeerRoundTrip peer(program.io.context(), std::make_shared<ExecutionLock>(), Testing::freePortRange(1));
    PairedTimes times;
    for (auto _ : state) {
        const double baseline = bare.once();
        times.add(state, peer.once(), baseline);
    }
    times.report(state);
}

// The baseline peer has an I/O context, runner thread and lock of its own; the measured peer
// shares all three with the idle sessions.
void BM_SysExRoundTripBesideIdleSessions(benchmark::State& state) {
    const auto idleSessions = static_cast<unsigned>(state.range(0));
    ProgramSide program;
    Testing::IoContextThread aloneIo;
    const std::uint16_t base = Testing::freePortRange(idleSessions + 2);
    auto shared = std::make_shared<ExecutionLock>();
    std::vector<std::unique_ptr<RtpMidiSession>> idle;
    for (unsigned i = 0; i < idleSessions; ++i) {
        idle.push_back(std::make_unique<RtpMidiSession>(program.io.context(), shared,
                                                        static_cast<std::uint16_t>(base + 4 + 2 * i)));
    }
    PeerRoundTrip alone(aloneIo.context(), std::make_shared<ExecutionLock>(), base);
    PeerRoundTrip crowded(program.io.context(), shared, static_cast<std::uint16_t>(base + 2));
    PairedTimes times;
    for (auto _ : state) {
        const double baseline = alone.once();
        times.add(state, crowded.once(), baseline);
    }
    times.report(state);
}

BENCHMARK(BM_SysExRoundTrip)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SysExRoundTripBesideIdleSessions)
    ->ArgName("idle")
    ->Arg(1)
    ->Arg(16)
    ->Arg(50)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median ratio counter of every benchmark so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
                    const std::string& args = run.run_name.args;
                    ratios[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = ratio->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio(const std::string& what, const std::string& benchmark, double target) const {
        if (const auto r = ratios.find(benchmark); r != ratios.end()) {
            std::printf("%-58s %7.2fx (target at most %.1fx) %s\n", what.c_str(), r->second, target,
                        r->second <= target ? "met" : "MISSED");
        }
    }

    // A ratio without a target of its own.
    void printRatio(const std::string& what, const std::string& benchmark) const {
        if (const auto r = ratios.find(benchmark); r != ratios.end()) {
            std::printf("%-58s %7.2fx\n", what.c_str(), r->second);
        }
    }

private:
    std::map<std::string, double> ratios;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The sessions' lines would land between the results.
    QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {});
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of medians:\n");
    reporter.printRatio("SysEx round trip: peer + responder / bare instances", "BM_SysExRoundTrip", 1.5);
    for (const int idle : {1, 16, 50, 64, 128, 256}) {
        const std::string what = "SysEx round trip: beside " + std::to_string(idle) + " idle sessions / alone";
        const std::string benchmark = "BM_SysExRoundTripBesideIdleSessions/idle:" + std::to_string(idle);
        if (idle == 50) {
            reporter.printRatio(what, benchmark, 2.0);
        } else {
            reporter.printRatio(what, benchmark);
        }
    }
    benchmark::Shutdown();
    return 0;
}
