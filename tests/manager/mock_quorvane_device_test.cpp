/*
 * Tests that MockQuorvaneDevice can stand behind the QuorvaneDevice interface. Each test sets
 * expectations on a StrictMock, then calls a ForwardingDevice through a base-class reference and
 * reads the answers from the futures the mock hands back. Expectations must be set before the
 * calls they match. Because the mock is strict, a call that reaches it without a matching
 * expectation fails the test, and so does an expectation left unmet.
 */
#include "manager/OperationResult.h"
#include "manager/QuorvaneDevice.h"
#include "support/MockQuorvaneDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Quorvane::readyFuture;
using ::testing::AllOf;
using ::testing::An;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Pair;
using ::testing::StrictMock;

// Forwards every operation to another device through the argument-name column of the list,
// the way the API tables call a device; a name list that does not match its parameter list
// does not compile, and one in the wrong order shows in the forwarded values below.
class ForwardingDevice : public QuorvaneDevice {
public:
    // Shares ownership of the target, so the mock outlives every forwarded call.
    explicit ForwardingDevice(std::shared_ptr<QuorvaneDevice> target) : target_(std::move(target)) {}

// Each expansion receives one operation's entry. Only name, Result, params and args are used:
// params declares the override's parameters, and args passes them on unchanged, returning the
// target's result as it comes.
#define FORWARD_OPERATION(number, name, Result, params, args, provider) \
    Quorvane::OperationReturn<Result> name params override { return target_->name args; }
    // The operations list expands the macro for each of its entries, giving one override per
    // listed operation.
    QUORVANE_DEVICE_OPERATIONS(FORWARD_OPERATION)
#undef FORWARD_OPERATION

private:
    std::shared_ptr<QuorvaneDevice> target_;
};

class MockQuorvaneDeviceTest : public ::testing::Test {
protected:
    // Held through a shared_ptr because ForwardingDevice takes shared ownership. StrictMock turns
    // any unexpected call into a failure.
    std::shared_ptr<StrictMock<MockQuorvaneDevice>> mock = std::make_shared<StrictMock<MockQuorvaneDevice>>();
    // Members initialise in declaration order, so mock exists before forwarding copies its
    // pointer.
    ForwardingDevice forwarding{mock};
    // Calls go through the base type, so virtual dispatch reaches the generated overrides rather
    // than the mock directly.
    QuorvaneDevice& device = forwarding;
};

TEST_F(MockQuorvaneDeviceTest, ValuesAndCommandsPassThroughTheInterface) {
    EXPECT_CALL(*mock, PortCount()).WillOnce([] { return readyFuture(4); });
    EXPECT_CALL(*mock, GetPortNameIn(2)).WillOnce([] { return readyFuture(std::string("DIN 2")); });
    // No action is given for these three, so only that the call arrives with exactly these
    // arguments is checked.
    EXPECT_CALL(*mock, RebootBL());
    EXPECT_CALL(*mock, SaveGlobalAndPreset(7));
    EXPECT_CALL(*mock, UpdateFirmware("fw.mid"));

    EXPECT_EQ(device.PortCount().get(), 4);
    EXPECT_EQ(device.GetPortNameIn(2).get(), "DIN 2");
    device.RebootBL();
    device.SaveGlobalAndPreset(7);
    device.UpdateFirmware("fw.mid");
}

TEST_F(MockQuorvaneDeviceTest, PresetNameOverloadsStayApart) {
    // An<int>() selects the int overload and matches any value. The action builds the answer from
    // what arrived, so 9 yields "preset 9".
    EXPECT_CALL(*mock, PresetName(An<int>())).WillOnce([](int preset) {
        return readyFuture("preset " + std::to_string(preset));
    });
    // The no-argument overload has its own expectation; if the forwarder routed one overload to
    // the other, the strict mock would report an unexpected call.
    EXPECT_CALL(*mock, PresetName()).WillOnce([] { return readyFuture(std::string("current")); });

    EXPECT_EQ(device.PresetName(9).get(), "preset 9");
    EXPECT_EQ(device.PresetName().get(), "current");
}

TEST_F(MockQuorvaneDeviceTest, SeveralArgumentsArriveInOrder) {
    // Each position gets a different value, so swapped arguments in the forwarded list fail to
    // match.
    EXPECT_CALL(*mock, SetVolumeLevel(1, 2, 3, -6.5)).WillOnce([](int, int, int, double) { return readyFuture(true); });
    EXPECT_CALL(*mock, SetEthSesnFlags(4, true, false, true)).WillOnce([](int, bool, bool, bool) {
        return readyFuture(true);
    });
    EXPECT_CALL(*mock, SetUSBReservation(5, 6, 7, true)).WillOnce([](int, int, int, bool) {
        return readyFuture(false);
    });
    EXPECT_CALL(*mock, BackupPresets(0, "backup.syx")).WillOnce([](int, std::string) { return readyFuture(true); });

    EXPECT_TRUE(device.SetVolumeLevel(1, 2, 3, -6.5).get());
    EXPECT_TRUE(device.SetEthSesnFlags(4, true, false, true).get());
    EXPECT_FALSE(device.SetUSBReservation(5, 6, 7, true).get());
    EXPECT_TRUE(device.BackupPresets(0, "backup.syx").get());
}

TEST_F(MockQuorvaneDeviceTest, RecordsListsAndMapsCrossTheInterface) {
    using CF = QuorvaneDevice::ChannelFilters;
    // The matcher below checks only two fields of this record: momentary must be true and
    // activeColor must be 12.
    QuorvaneDevice::PanelButtonConfig button{true, false, true, 3, 12};
    EXPECT_CALL(*mock, SetPanelButtonConfiguration(
                           5, AllOf(Field(&QuorvaneDevice::PanelButtonConfig::momentary, true),
                                    Field(&QuorvaneDevice::PanelButtonConfig::activeColor, 12))))
        .WillOnce([](int, const QuorvaneDevice::PanelButtonConfig&) { return readyFuture(true); });
    EXPECT_CALL(*mock, SetRemapChannelInSysEx1(1, 10, Pair(ElementsAre(CF::NoteOn, CF::PitchBend), 3)))
        .WillOnce([](int, int, QuorvaneDevice::ChannelRemapSysEx1) { return readyFuture(true); });
    // The action fills the map through operator[], which creates default entries for keys 1 and 2
    // before setting one field on each.
    EXPECT_CALL(*mock, AudioMultiChannelData(4, ElementsAre(1, 2))).WillOnce([](int, std::vector<int>) {
        QuorvaneDevice::AudioChannelDataMap channels;
        channels[1].level = -3.0;
        channels[2].mute = true;
        return readyFuture(std::move(channels));
    });

    EXPECT_TRUE(device.SetPanelButtonConfiguration(5, button).get());
    EXPECT_TRUE(device.SetRemapChannelInSysEx1(1, 10, {{CF::NoteOn, CF::PitchBend}, 3}).get());
    auto channels = device.AudioMultiChannelData(4, {1, 2}).get();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[1].level, -3.0);
    EXPECT_TRUE(channels[2].mute);
}

} // namespace
