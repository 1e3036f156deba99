/*
 * Checks the device-manager and message-sender interfaces through mocks and a recording sender,
 * always calling them through a base-class reference or shared pointer so the virtual calls are
 * what get exercised. The traffic test saves whatever callback the manager is given, calls it by
 * hand with a four-byte event, and then installs nullptr to show that the saved callback becomes
 * empty. The listing test puts a shared mock device under a 64-bit key and passes that same
 * pointer back into the firmware load call. The sender test waits on the recorder with a timeout
 * before reading what it recorded.
 */
#include "foundation/MidiMessageSender.h"
#include "manager/OperationResult.h"
#include "manager/QuorvaneDeviceManager.h"
#include "support/MockQuorvaneDevice.h"
#include "support/MockQuorvaneDeviceManager.h"
#include "support/RecordingMidiMessageSender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ::testing::_;
using ::testing::Eq;
using ::testing::SaveArg;

TEST(QuorvaneDeviceManagerInterface, TrafficObserverReceivesTheEventAndCanBeRemoved) {
    MockQuorvaneDeviceManager mock;
    QuorvaneDeviceManager& manager = mock;
    QuorvaneDeviceManager::MidiTrafficCallback installed;
    // WillRepeatedly is needed because the callback is set twice, once with a lambda and once with
    // nullptr; SaveArg keeps the latest one so the test can call it as the manager would.
    EXPECT_CALL(mock, SetMidiTrafficCallback(_)).WillRepeatedly(SaveArg<0>(&installed));

    std::vector<std::string> seen;
    manager.SetMidiTrafficCallback([&](const MidiTrafficEvent& event) {
        // The last data byte is read at index size - 1, so the lambda expects size to be at least
        // one; with the bytes below, that byte is 0xF7, printed as 247, and the direction received
        // prints as 1.
        seen.push_back(std::to_string(event.direction) + " " + event.port + " " +
                       std::to_string(event.size) + " " + std::to_string(event.data[event.size - 1]));
    });
    ASSERT_TRUE(installed);
    const std::uint8_t bytes[] = {0xF0, 0x7D, 0x01, 0xF7};
    installed(MidiTrafficEvent{MidiTrafficEvent::received, "rtp-direct", bytes, 4});
    EXPECT_EQ(seen, std::vector<std::string>{"1 rtp-direct 4 247"});

    // The nullptr passes through the interface to the mock, which overwrites the saved copy so
    // that it tests false.
    manager.SetMidiTrafficCallback(nullptr);
    EXPECT_FALSE(installed);
}

TEST(QuorvaneDeviceManagerInterface, ListedDevicesAndFirmwareCallsCarrySharedDevices) {
    MockQuorvaneDeviceManager mock;
    QuorvaneDeviceManager& manager = mock;
    auto device = std::make_shared<MockQuorvaneDevice>();
    std::shared_ptr<QuorvaneDevice> asInterface = device;
    // 0x0123 shifted left by 50 and ORed with 0x45678 sets bits at both ends of the 64-bit range,
    // so a key cut down to fewer bits would miss the lookup.
    const std::uint64_t key = (std::uint64_t{0x0123} << 50) | 0x45678;

    EXPECT_CALL(mock, ListDevices()).WillOnce([&] { return QuorvaneDeviceManager::DeviceList{{key, device}}; });
    // Eq on shared pointers compares the addresses they point to, so the device passed back must
    // be the same instance that the list returned.
    EXPECT_CALL(mock, LoadLocalFirmware(Eq(asInterface), "fw.mid")).WillOnce([](auto, auto) { return Quorvane::readyFuture(true); });

    auto devices = manager.ListDevices();
    ASSERT_EQ(devices.count(key), 1u);
    EXPECT_EQ(devices[key], asInterface);
    EXPECT_TRUE(manager.LoadLocalFirmware(devices[key], "fw.mid").get());
}

TEST(MidiMessageSenderInterface, SenderHeldThroughSharedPointerDeliversWholeMessages) {
    auto recorder = std::make_shared<RecordingMidiMessageSender>();
    std::shared_ptr<Quorvane::MidiMessageSender> sender = recorder;
    const Quorvane::MidiBytes first{0xF0, 0x7D, 0x10, 0x20, 0xF7};
    const Quorvane::MidiBytes second{0x90, 0x3C, 0x7F};

    sender->send(first);
    sender->send(second);

    // Waits up to one second for both sends; the comparison then needs both order and
    // whole-message contents to match.
    ASSERT_TRUE(recorder->waitForCount(2, 1s));
    EXPECT_EQ(recorder->messages(), (std::vector<Quorvane::MidiBytes>{first, second}));
}

} // namespace
