/*
 * Tests the defaults that QuorvaneDevice answers with when a device supplies nothing more.
 * BareDevice layers the generated neutral operations over FirmwareBase, and calls go through a
 * QuorvaneDevice reference. The tests check that those answers are immediate and write no log
 * lines, and that the base's UpdateFirmware survives. They also cover the object's weak
 * self-reference and the default values of SystemEventBlock.
 */
#include "foundation/Log.h"
#include "manager/QuorvaneDevice.h"
#include "support/UnavailableOperations.h"
#include "support/RecordedLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Stands in for the device base, which supplies UpdateFirmware.
class FirmwareBase : public QuorvaneDevice {
public:
    // Records each path so a test can tell that this implementation, not a generated default,
    // handled the call.
    void UpdateFirmware(std::string path) override { firmwarePaths.push_back(std::move(path)); }
    std::vector<std::string> firmwarePaths;
};

// The smallest concrete device: the generated neutral answers over that base.
using BareDevice = Quorvane::Testing::UnavailableOperations<FirmwareBase>;

// A zero wait must already report ready, which shows the value was available without waiting; get
// then takes it.
template <typename T>
T readyValue(std::future<T> future) {
    EXPECT_EQ(future.wait_for(0s), std::future_status::ready);
    return future.get();
}

class QuorvaneDeviceTest : public ::testing::Test {
protected:
    Quorvane::Testing::RecordedLog log;
    BareDevice bare;
    // Calls through the interface type so virtual dispatch picks the generated overrides.
    QuorvaneDevice& device = bare;
};

TEST_F(QuorvaneDeviceTest, InterfaceDefaultsAnswerAtOnceAndQuietly) {
    // The neutral answer for this value is -1, and the setters below answer false for any input.
    EXPECT_EQ(readyValue(device.AudioGlobalMute()), -1);
    EXPECT_FALSE(readyValue(device.SetAudioGlobalMute(1)));
    EXPECT_FALSE(readyValue(device.SetAudioGlobalMute(0)));
    device.SetMeterNotifications(true);
    device.SetFailoverNotifications(true);
    device.SetProgramNotifications(false);
    // An empty recorded log shows the defaults answer without writing anything.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(QuorvaneDeviceTest, DeviceBaseOperationKeepsItsImplementation) {
    device.UpdateFirmware("fw.mid");
    EXPECT_EQ(bare.firmwarePaths, std::vector<std::string>{"fw.mid"});
    EXPECT_TRUE(log.lines().empty());
}

TEST(QuorvaneDeviceSelfReference, EmptyUnlessOwnedBySharedPointer) {
    BareDevice onStack;
    // weak_from_this stays empty for an object that no shared_ptr owns.
    EXPECT_TRUE(onStack.weak_from_this().expired());

    auto shared = std::make_shared<BareDevice>();
    std::weak_ptr<QuorvaneDevice> self = shared->weak_from_this();
    EXPECT_EQ(self.lock().get(), shared.get());
    shared.reset();
    // The weak reference expires once the last owner lets go.
    EXPECT_TRUE(self.expired());
}

TEST(QuorvaneDeviceRecords, DefaultSystemEventBlockNamesTheFirstPresetSceneMixerAndAutomation) {
    const QuorvaneDevice::SystemEventBlock block;
    const int ones[] = {block.presetLoadNumber, block.sceneChangeNumber, block.mixerChangeNumber,
                        block.automation1Number, block.automation2Number, block.automation3Number,
                        block.automation4Number};
    for (int value : ones) {
        EXPECT_EQ(value, 1);
    }
    const int zeros[] = {block.port1, block.port2, block.port3, block.port4, block.failoverArm,
                         block.presetLoadMode, block.sceneChangeMode, block.keyboardReportNumber,
                         block.mixerChangeMode, block.midiGobNumber, block.automation1Mode,
                         block.automation2Mode, block.automation3Mode, block.automation4Mode};
    for (int value : zeros) {
        EXPECT_EQ(value, 0);
    }
    EXPECT_FALSE(block.failoverAlarmClear);
    EXPECT_FALSE(block.midiPanic);
}

} // namespace
