// A device read over RTP-direct against a baseline measured in the same run: an uncached
// parameter read (the name of network port 4's session) through the device of a network unit (the manager on loopback, the unit behind its
// configuration session) against a round trip of the same request and reply bytes between two
// bare library instances over loopback UDP (target: at most 2 times as long). The benchmark
// alternates the two, so that the machine's load meets both alike; its time is the device
// read's, the counters give the median round trip of both and their ratio. Five repetitions;
// the median ratio is printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BareRtpMidiInstance.h"
#include "foundation/Log.h"
#include "manager/DeviceManager.h"
#include "support/DeviceManagerTesting.h"
#include "support/NetworkUnit.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"

namespace {

using namespace Quorvane;
using Benchmarks::BareRtpMidiInstance;
using Benchmarks::bareRtpMidiPatience;
using Clock = std::chrono::steady_clock;

// Network port 4 carries an RTP-MIDI session on the simulated unit; its name is not cached.
constexpr int sessionPort = 4;

// The manager on loopback and a second-generation unit behind its configuration session, with
// the device the manager created for it.
struct NetworkDeviceRig {
    Testing::ProgramRtpMidiLibrary library;
    Testing::TemporaryFolder folder;
    Testing::SimulatedSysEx2Unit unit;
    Testing::NetworkUnit network{unit};
    std::shared_ptr<DeviceManager> manager;
    std::shared_ptr<QuorvaneDevice> device;

    NetworkDeviceRig() {
        RtpMidiNetworkSettings settings = Testing::freeLoopbackNetworkSettings(6);
        settings.mdnsGroup.port = network.mdnsPort();
        settings.configPort = network.configurationPort();
        manager = Testing::makeLoopbackNetworkDeviceManager(std::make_shared<Testing::VirtualMidiPortLayer>(),
                                                            folder.path(), settings);
        network.announce();
        const auto deadline = Clock::now() + bareRtpMidiPatience;
        while (!device && Clock::now() < deadline) {
            const auto list = manager->ListDevices();
            if (const auto found = list.find(unit.deviceKey()); found != list.end()) {
                device = found->second;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!device) {
            throw std::runtime_error("the network unit's device was not created");
        }
    }
    ~NetworkDeviceRig() { manager->shutdown(); }

    double once() {
        const auto start = Clock::now();
        auto name = device->GetEthSesnName(sessionPort);
        if (name.wait_for(bareRtpMidiPatience) != std::future_status::ready) {
            throw std::runtime_error("the device read did not come back");
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

// Two bare instances: the first sends the read's request bytes, the second answers every
// message with the read's reply bytes.
class BareRoundTrip {
public:
    BareRoundTrip(MidiBytes requestIn, MidiBytes replyIn)
        : request(std::move(requestIn)), reply(std::move(replyIn)) {
        origin.invite(answerer.port());
        origin.waitUntilActive();
    }
    double once() {
        std::unique_lock hold(mutex);
        const std::size_t next = arrivals + 1;
        hold.unlock();
        const auto start = Clock::now();
        origin.send(request);
        hold.lock();
        if (!arrived.wait_for(hold, bareRtpMidiPatience, [&] { return arrivals >= next; })) {
            throw std::runtime_error("a bare round trip did not come back");
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    MidiBytes request;
    MidiBytes reply;
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t arrivals = 0; // under mutex
    BareRtpMidiInstance answerer{true, [this](BareRtpMidiInstance& self, const MidiBytes&) { self.send(reply); }};
    BareRtpMidiInstance origin{false, [this](BareRtpMidiInstance&, const MidiBytes&) {
                                   {
                                       std::lock_guard hold(mutex);
                                       ++arrivals;
                                   }
                                   arrived.notify_one();
                               }};
};

double median(std::vector<double>& times) {
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    return times[times.size() / 2];
}

void BM_DeviceReadOverRtpDirect(benchmark::State& state) {
    NetworkDeviceRig rig;
    // One read first, to take its request and reply bytes for the baseline.
    const std::size_t requestsBefore = rig.unit.requests().size();
    const std::size_t answersBefore = rig.network.answers().size();
    rig.once();
    const auto requests = rig.unit.requests();
    const auto answers = rig.network.answers();
    if (requests.size() != requestsBefore + 1 || answers.size() != answersBefore + 1) {
        throw std::runtime_error("the read was not exactly one request and one reply");
    }
    BareRoundTrip bare(requests.back().bytes, answers.back());

    std::vector<double> measured;
    std::vector<double> baseline;
    for (auto _ : state) {
        baseline.push_back(bare.once());
        measured.push_back(rig.once());
        state.SetIterationTime(measured.back());
    }
    const double m = median(measured);
    const double b = median(baseline);
    state.counters["measured_us"] = m * 1e6;
    state.counters["baseline_us"] = b * 1e6;
    state.counters["ratio"] = m / b;
}

BENCHMARK(BM_DeviceReadOverRtpDirect)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median ratio so it can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
                    this->ratio = ratio->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ratio = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The manager's lines would land between the results.
    QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {});
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.ratio > 0) {
        std::printf("\nRatio of medians:\n%-58s %7.2fx (target at most 2.0x) %s\n",
                    "device read over RTP-direct / bare instances", reporter.ratio,
                    reporter.ratio <= 2.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
