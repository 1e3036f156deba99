#pragma once

// The API end to end: a simulated second-generation unit on virtual MIDI ports (able to restart
// into its bootloader), a firmware file reader double, a device
// manager built through the test seam (network off) as the process-wide instance, and page
// calls that go table -> call worker -> handler -> device -> port -> unit and back as replies
// handed to the post function. Each family of handlers adds its cases with this fixture. The
// device's inner waits run on a clock that stands still: an answered request never runs out,
// however slow the machine.

#include "api/ApiCallWorker.h"
#include "api/ApiTables.h"
#include "sysex1/SysEx1Device.h"
#include "sysex2/SysEx2Device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ApiTestValues.h"
#include "PostedReplies.h"
#include "support/DeviceManagerTesting.h"
#include "support/FirmwareFilesDouble.h"
#include "support/RecordedLog.h"
#include "support/ManualClock.h"
#include "support/SimulatedSysEx1Unit.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/VirtualMidiPorts.h"

namespace Quorvane::Testing {

// Posts a page call to the worker as the dispatcher hands it over: the table's handler, the
// registered device.
inline void PostPageCall(ApiCallWorker& worker, const std::shared_ptr<QuorvaneDevice>& device,
                         const std::string& name, std::vector<Bridge::ValuePtr> arguments, int index) {
    const ApiHandler* handler = FindApiHandler(name);
    ASSERT_NE(handler, nullptr) << name;
    ApiCall call;
    call.handler = *handler;
    call.request = Request(name, std::move(arguments), index);
    call.device = device;
    call.reply = Reply(index);
    call.browser = 1;
    call.isGet = IsGetCall(name);
    ASSERT_TRUE(worker.Post(std::move(call)));
}

// Scans the ports and gives the device the manager made for the unit with `key`, or nothing
// (with the test failed) when the unit was not taken up.
inline std::shared_ptr<QuorvaneDevice> ScannedDevice(DeviceManager& manager, RecordedLog& log, std::uint64_t key) {
    manager.ScanPorts();
    if (!log.waitFor(LogLevel::INFO, "New input, but matched to existing device!")) {
        ADD_FAILURE() << "the scan found no unit";
        return nullptr;
    }
    const auto devices = manager.ListDevices();
    const auto found = devices.find(key);
    if (found == devices.end()) {
        ADD_FAILURE() << "the manager lists no device under the unit's key";
        return nullptr;
    }
    return found->second;
}

class ApiEndToEnd : public ::testing::Test {
protected:
    // The manager on another clock (empty: the steady clock), for a test that keeps a unit's
    // last message within a limit however slow the run.
    explicit ApiEndToEnd(SteadyClock managerClock = {}) : managerClock(std::move(managerClock)) {}

    void SetUp() override {
        unit.attachRestartable(*layer, {"Unit 2", "u2"});
        device = ScannedDevice(*manager, log, unit.deviceKey());
        const auto sysEx2 = std::dynamic_pointer_cast<SysEx2Device>(device);
        ASSERT_NE(sysEx2, nullptr);
        sysEx2->setWaitClock(waitClock.source());
        worker.Start();
    }

    void TearDown() override {
        worker.Stop();
        unit.stop();
    }

    // A page call as the dispatcher hands it over: the table's handler, the registered device.
    void Call(const std::string& name, std::vector<Bridge::ValuePtr> arguments, int index) {
        PostPageCall(worker, device, name, std::move(arguments), index);
    }

    RecordedLog log; // first: outlives the manager, which logs while it shuts down
    TemporaryFolder dataFolder;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    std::shared_ptr<FirmwareFilesDouble> firmwareFiles = std::make_shared<FirmwareFilesDouble>();
    SteadyClock managerClock;
    std::shared_ptr<DeviceManager> manager = makeTestDeviceManager(layer, dataFolder.path(), [this] {
        DeviceManagerOptions options;
        options.firmwareFiles = firmwareFiles;
        options.clock = managerClock;
        return options;
    }());
    ScopedDeviceManagerInstance installed{manager};
    SimulatedSysEx2Unit unit{0x0123, 0x0ABCDEF12};
    ManualClock waitClock;
    std::shared_ptr<QuorvaneDevice> device;
    PostedReplies replies;
    ApiCallWorker worker{replies.Poster()};
};

// The same end to end with a simulated first-generation unit (product 6, model code
// "qvport-04") found by the manager's scan. The manager runs on a clock the test moves, and
// hands it to the device for its inner waits: an answered request never times out. A test
// that sends requests the unit may leave unanswered takes the steady clock instead, so the
// device gives up after its inner wait and its next call is not stuck behind the last.
enum class DeviceWaitClock { Manual, Steady };

class ApiEndToEndSysEx1 : public ::testing::Test {
protected:
    // Another product id gives the unit that product's model code (an audio unit: 7, 8, 11, 12).
    explicit ApiEndToEndSysEx1(std::uint16_t productId = 6, DeviceWaitClock waits = DeviceWaitClock::Manual)
        : unitProductId(productId), managerClock(waits == DeviceWaitClock::Manual ? clock.source() : SteadyClock{}) {}

    void SetUp() override {
        device = ScannedDevice(*manager, log, unit.deviceKey());
        ASSERT_NE(std::dynamic_pointer_cast<SysEx1Device>(device), nullptr);
        worker.Start();
    }

    void TearDown() override {
        worker.Stop();
        unit.stop();
    }

    void Call(const std::string& name, std::vector<Bridge::ValuePtr> arguments, int index) {
        PostPageCall(worker, device, name, std::move(arguments), index);
    }

    RecordedLog log; // first: outlives the manager, which logs while it shuts down
    TemporaryFolder dataFolder;
    ManualClock clock;
    std::uint16_t unitProductId;
    SteadyClock managerClock;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    std::shared_ptr<DeviceManager> manager = makeTestDeviceManager(layer, dataFolder.path(), managerClock);
    ScopedDeviceManagerInstance installed{manager};
    SimulatedSysEx1Unit unit{*layer, {"Unit 1", "u1"}, unitProductId, 0x1A};
    std::shared_ptr<QuorvaneDevice> device;
    PostedReplies replies;
    ApiCallWorker worker{replies.Poster()};
};

} // namespace Quorvane::Testing
