// Request -> reply round trip through a device's transceiver over a virtual MIDI port whose far
// end echoes a valid reply, next to the bare echo over the same kind of port. The difference
// is the transceiver's own cost per round trip.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "foundation/SysEx1Message.h"
#include "manager/Device.h"
#include "support/UnavailableOperations.h"
#include "support/VirtualMidiPorts.h"

namespace {

using Quorvane::MidiBytes;
using Quorvane::SysExMessage;
using Quorvane::Testing::VirtualMidiPortLayer;

class BenchDevice : public Quorvane::Testing::UnavailableOperations<Quorvane::Device> {
public:
    using UnavailableOperations::UnavailableOperations;
};

// One message in flight at a time: the far end answers every message it gets with itself,
// which carries the request's transaction id back.
struct EchoRig {
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    std::shared_ptr<Quorvane::Testing::VirtualMidiFarEnd> farEnd = layer->addPortPair({"Echo", "echo-1"});

    EchoRig() {
        farEnd->setReceiver([far = farEnd.get()](const MidiBytes& message) { far->write(message); });
    }
};

void BM_BareEcho(benchmark::State& state) {
    EchoRig rig;
    std::mutex mutex;
    std::condition_variable arrived;
    std::uint64_t received = 0;
    auto input = rig.layer->openInput("echo-1", [&](Quorvane::MidiInputPort&, const MidiBytes&) {
        {
            std::lock_guard lock(mutex);
            ++received;
        }
        arrived.notify_one();
    });
    input->start();
    auto output = rig.layer->openOutput("echo-1");
    Quorvane::SysEx1Message request;
    request.command = 0x2001;
    request.transactionId = 1;
    const MidiBytes bytes = request.toMidiMessage();

    std::uint64_t sent = 0;
    for (auto _ : state) {
        output->send(bytes);
        ++sent;
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return received == sent; });
    }
    state.SetItemsProcessed(state.iterations());
    input->stop();
}

void BM_TransceiverRoundTrip(benchmark::State& state) {
    EchoRig rig;
    std::shared_ptr<BenchDevice> device;
    std::mutex deviceMutex;
    auto input = rig.layer->openInput("echo-1", [&](Quorvane::MidiInputPort&, const MidiBytes& message) {
        std::shared_ptr<BenchDevice> target;
        {
            std::lock_guard lock(deviceMutex);
            target = device;
        }
        if (target) {
            target->handleSysExMessage(SysExMessage(Quorvane::ByteSpan(message)));
        }
    });
    {
        std::lock_guard lock(deviceMutex);
        device = std::make_shared<BenchDevice>(input, rig.layer->openOutput("echo-1"), "Echo", 1, 1);
    }
    input->start();

    for (auto _ : state) {
        auto request = std::make_shared<Quorvane::SysEx1Message>();
        request->command = 0x2001;
        std::promise<void> replied;
        auto reply = replied.get_future();
        device->send(request, [&replied](std::shared_ptr<SysExMessage>) { replied.set_value(); });
        reply.wait();
    }
    state.SetItemsProcessed(state.iterations());
    input->stop();
    std::lock_guard lock(deviceMutex);
    device.reset();
}

BENCHMARK(BM_BareEcho)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TransceiverRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
