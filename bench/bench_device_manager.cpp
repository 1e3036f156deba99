// The device manager over virtual MIDI ports: how long discovery takes from the first scan
// until 16 simulated units are listed, and how many SysEx messages a second pass through the
// input callback, the inbound queue, the worker and the dispatcher to a device's handler.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/SysEx1Message.h"
#include "manager/DeviceManager.h"
#include "support/DeviceManagerTesting.h"
#include "support/SimulatedSysEx1Unit.h"
#include "support/VirtualMidiPorts.h"

namespace {

using Quorvane::MidiBytes;
using Quorvane::Testing::SimulatedSysEx1Unit;
using Quorvane::Testing::VirtualMidiPortLayer;

// Counts the manager's "bound" lines (one per device created) and drops every other line.
class BindingCounter {
public:
    BindingCounter() {
        QuorvaneConfig::setLogCallback([this](std::int32_t, const char* text) {
            if (std::strcmp(text, "New input, but matched to existing device!") == 0) {
                {
                    std::lock_guard lock(mutex);
                    ++bound;
                }
                changed.notify_all();
            }
        });
    }
    ~BindingCounter() { QuorvaneConfig::setLogCallback(nullptr); }

    void waitFor(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return bound >= count; });
    }
    void reset() {
        std::lock_guard lock(mutex);
        bound = 0;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int bound = 0;
};

void BM_DiscoverSixteenUnits(benchmark::State& state) {
    constexpr int unitCount = 16;
    BindingCounter bindings;
    Quorvane::Testing::TemporaryFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        bindings.reset();
        auto layer = std::make_shared<VirtualMidiPortLayer>();
        std::vector<std::unique_ptr<SimulatedSysEx1Unit>> units;
        for (int i = 0; i < unitCount; ++i) {
            const std::string id = "u" + std::to_string(i);
            units.push_back(std::make_unique<SimulatedSysEx1Unit>(*layer, Quorvane::MidiPortInfo{"Unit " + id, id}, 9,
                                                                  static_cast<std::uint64_t>(i + 1)));
        }
        auto manager = Quorvane::Testing::makeTestDeviceManager(layer, folder.path());
        state.ResumeTiming();

        auto listed = manager->ScanAndListDevices();
        bindings.waitFor(unitCount);
        listed = manager->ListDevices();

        state.PauseTiming();
        if (listed.size() != unitCount) state.SkipWithError("not every unit was listed");
        units.clear();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DiscoverSixteenUnits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InboundThroughput(benchmark::State& state) {
    constexpr std::int32_t transactionId = 0x1234;
    const std::size_t batch = static_cast<std::size_t>(state.range(0));
    BindingCounter bindings;
    Quorvane::Testing::TemporaryFolder folder;
    auto layer = std::make_shared<VirtualMidiPortLayer>();
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    auto manager = Quorvane::Testing::makeTestDeviceManager(layer, folder.path());
    manager->ScanPorts();
    bindings.waitFor(1);
    auto device = std::dynamic_pointer_cast<Quorvane::Device>(manager->ListDevices().at(unit.deviceKey()));

    std::mutex mutex;
    std::condition_variable done;
    std::size_t delivered = 0;
    std::size_t target = 0;
    device->setNotificationHandler(transactionId, [&](auto) {
        std::lock_guard lock(mutex);
        if (++delivered == target) done.notify_one();
    });

    Quorvane::SysEx1Message message;
    message.productId = 9;
    message.serialNo = 0x1A;
    message.transactionId = transactionId;
    message.command = 0x0100;
    message.data = {1, 2, 3, 4, 5, 6, 7, 8};
    const MidiBytes frame = message.toMidiMessage();

    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            target += batch;
        }
        // A batch within the transfer cap is never cut short by the queue.
        manager->openBulkTransferWindow(unit.deviceKey());
        for (std::size_t i = 0; i < batch; ++i) unit.sendRaw(frame);
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return delivered >= target; });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    device->removeNotificationHandler(transactionId);
}
BENCHMARK(BM_InboundThroughput)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
