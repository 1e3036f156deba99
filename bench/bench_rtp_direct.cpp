// A device read over RTP-direct against a baseline measured in the same run: an uncached
// parameter read (the name of network port 4's session) through the device of a network unit
// (the manager on loopback, the unit behind its configuration session, answering inside its
// receive callback) against a round trip of the same request and reply bytes between two bare
// library instances over loopback UDP (target: at most 2 times as long). The benchmark
// alternates the two, so that the machine's load meets both alike; its time is the device
// read's, the counters give the median round trip of both and their ratio. Five repetitions;
// the median ratio is printed at the end. A rig that cannot be set up ends the benchmark with
// an error, never the program.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BareRtpMidiInstance.h"
#include "Median.h"
#include "foundation/Log.h"
#include "foundation/SysEx2Message.h"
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
// the device the manager created for it. The simulated unit answers on a thread of its own; for
// the measured read the rig answers inside the configuration session's receive callback, as
// the bare answerer does: the unit's reply to that read, under the request's transaction id.
// Every other message still goes to the simulated unit.
struct NetworkDeviceRig {
    Testing::ProgramRtpMidiLibrary library;
    Testing::TemporaryFolder folder;
    Testing::SimulatedSysEx2Unit unit;
    Testing::NetworkUnit network{unit};
    std::shared_ptr<DeviceManager> manager;
    std::shared_ptr<QuorvaneDevice> device;
    // The read's request and the unit's reply; set before the answering callback is.
    ByteVector requestBody;
    SysEx2Message reply;
    MidiBytes requestBytes;
    MidiBytes replyBytes;

    // Empty, or why the rig could not be set up.
    std::string setUp() {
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
            return "the network unit's device was not created";
        }
        // One read through the simulated unit, to learn its request and reply; the device may
        // send other messages meanwhile, so the pair is found by its transaction id.
        if (once() < 0) {
            return "the first device read did not come back";
        }
        const auto requests = unit.requests();
        const auto read = std::find_if(requests.rbegin(), requests.rend(), [](const auto& seen) {
            return seen.message && seen.message->msgType == SysEx2MsgType::GetParmVal;
        });
        if (read == requests.rend()) {
            return "the unit saw no read";
        }
        for (const MidiBytes& answer : network.answers()) {
            SysExMessage frame{ByteSpan(answer)};
            if (frame.valid && frame.transactionId == read->message->transactionId) {
                reply = SysEx2Message(std::move(frame));
                replyBytes = answer;
            }
        }
        if (!reply.valid || reply.msgType != SysEx2MsgType::RetParmVal) {
            return "the unit's reply to the read was not found";
        }
        requestBody = read->message->data;
        requestBytes = read->bytes;
        auto unitInput = unit.sender();
        network.configurationSession().onMidi([this, unitInput](const MidiBytes& bytes) {
            SysExMessage frame{ByteSpan(bytes)};
            if (frame.valid && frame.data == requestBody) {
                reply.transactionId = frame.transactionId;
                reply.sessionId = frame.sessionId;
                network.configurationSession().send(reply.toMidiMessage());
            } else {
                unitInput->send(bytes);
            }
        });
        return {};
    }
    ~NetworkDeviceRig() {
        if (manager) {
            manager->shutdown();
        }
        network.configurationSession().onMidi(nullptr);
    }

    // Seconds, or -1 when the read did not come back.
    double once() {
        const auto start = Clock::now();
        auto name = device->GetEthSesnName(sessionPort);
        if (name.wait_for(bareRtpMidiPatience) != std::future_status::ready) {
            return -1;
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
    }
    bool connected() { return origin.waitForActive(); }
    // Seconds, or -1 when the reply did not come back.
    double once() {
        std::unique_lock hold(mutex);
        const std::size_t next = arrivals + 1;
        hold.unlock();
        const auto start = Clock::now();
        origin.send(request);
        hold.lock();
        if (!arrived.wait_for(hold, bareRtpMidiPatience, [&] { return arrivals >= next; })) {
            return -1;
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

void BM_DeviceReadOverRtpDirect(benchmark::State& state) {
    NetworkDeviceRig rig;
    if (const std::string failure = rig.setUp(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    BareRoundTrip bare(rig.requestBytes, rig.replyBytes);
    if (!bare.connected()) {
        state.SkipWithError("the bare instances did not connect");
        return;
    }

    std::vector<double> measured;
    std::vector<double> baseline;
    for (auto _ : state) {
        const double bareTime = bare.once();
        const double readTime = rig.once();
        if (bareTime < 0 || readTime < 0) {
            state.SkipWithError(bareTime < 0 ? "a bare round trip did not come back" : "the device read did not come back");
            break;
        }
        baseline.push_back(bareTime);
        measured.push_back(readTime);
        state.SetIterationTime(readTime);
    }
    if (measured.empty()) {
        return;
    }
    const double m = Median(measured);
    const double b = Median(baseline);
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
