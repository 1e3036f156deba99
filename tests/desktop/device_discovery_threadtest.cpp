// The report's timed discovery against a fake manager with an injected sleep: when units count,
// how each item is answered, the skip during transfers, and the traffic observer's life span.

#include "desktop/DeviceDiscoveryReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "support/MockQuorvaneDevice.h"
#include "support/MockQuorvaneDeviceManager.h"
#include "support/RecordedLog.h"

using namespace Quorvane::Testing;
using Quorvane::LogLevel;
using ::testing::NiceMock;

namespace {

// Fixture that drives the report without real time: the mock manager answers ListDevices from
// listAtPoll with the current poll count, keeps whatever traffic observer the report installs, and
// the report's sleep is replaced by a counter.
class Discovery : public ::testing::Test {
protected:
    Discovery() {
        // Scanning returns no units, so only the polled ListDevices decides what each test sees.
        ON_CALL(*manager, ScanAndListDevices()).WillByDefault([this] { return QuorvaneDeviceManager::DeviceList{}; });
        // listAtPoll is read when the call happens, not when the default is set, so a test can
        // replace it after construction and still be seen.
        ON_CALL(*manager, ListDevices()).WillByDefault([this] { return listAtPoll(polls); });
        // Stores each callback as given, so the empty one the report passes at the end leaves
        // observer empty.
        ON_CALL(*manager, SetMidiTrafficCallback(::testing::_))
            .WillByDefault([this](QuorvaneDeviceManager::MidiTrafficCallback callback) { observer = std::move(callback); });
        // Each sleep checks the 500 ms interval and counts one poll instead of waiting, so a 5000
        // ms run gives 5000 / 500 = 10 polls.
        options.sleep = [this](std::chrono::milliseconds interval) {
            EXPECT_EQ(interval.count(), 500);
            ++polls;
        };
        // Bounds how long each serial and model future is waited on, keeping the time-out cases
        // short.
        options.answerWait = std::chrono::milliseconds(20);
    }

    // Builds a device whose serial and model calls run the given factories, so each call can hand
    // out a fresh future.
    std::shared_ptr<NiceMock<MockQuorvaneDevice>> Device(std::function<std::future<std::string>()> serial,
                                                         std::function<std::future<std::string>()> model) {
        auto device = std::make_shared<NiceMock<MockQuorvaneDevice>>();
        ON_CALL(*device, GetSerialNumber()).WillByDefault(std::move(serial));
        ON_CALL(*device, DevModelCode()).WillByDefault(std::move(model));
        return device;
    }

    std::shared_ptr<NiceMock<MockQuorvaneDeviceManager>> manager =
        std::make_shared<NiceMock<MockQuorvaneDeviceManager>>();
    std::function<QuorvaneDeviceManager::DeviceList(int)> listAtPoll = [](int) {
        return QuorvaneDeviceManager::DeviceList{};
    };
    QuorvaneDeviceManager::MidiTrafficCallback observer;
    DeviceDiscoveryOptions options;
    int polls = 0;
};

// A future already holding the text, so the report reads it without waiting.
std::future<std::string> Ready(const std::string& text) { return Quorvane::readyFuture(std::string(text)); }

TEST_F(Discovery, WithoutUnitsPollsTenTimesAndListsNothing) {
    RecordedLog log;
    RunDeviceDiscovery(manager, options);
    // Ten polls come from the 5000 ms timeout over the 500 ms interval.
    EXPECT_EQ(polls, 10);
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Starting libquorvane device discovery (timeout=5000ms)..."));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "SysEx traffic: 0 sent, 0 received"));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Devices discovered: 0"));
    // No unit ever shows up, so no count-change line may be logged.
    for (const auto& text : log.textsAt(LogLevel::INFO)) EXPECT_FALSE(text.starts_with("Device count changed"));
    EXPECT_FALSE(observer) << "the observer is removed at the end";
}

TEST_F(Discovery, AUnitAtTheThirdPollCountsAndOneLeavingDoesNotShrinkTheList) {
    auto unit = Device([] { return Ready("0000001A"); }, [] { return Ready("0021"); });
    // The unit is listed for polls 3 to 5 only; at 500 ms per poll it first counts at 3 × 500 =
    // 1500 ms, and its leaving at poll 6 must not log a change back to 0.
    listAtPoll = [&](int poll) {
        return poll >= 3 && poll < 6 ? QuorvaneDeviceManager::DeviceList{{0x54000000000001Aull, unit}}
                                     : QuorvaneDeviceManager::DeviceList{};
    };
    RecordedLog log;
    RunDeviceDiscovery(manager, options);
    EXPECT_EQ(log.count(LogLevel::INFO, "Device count changed to 1 at 1500ms"), 1u);
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Devices discovered: 1"));
    // The key is printed in lowercase hex without leading zeros.
    EXPECT_TRUE(log.contains(LogLevel::INFO, "  Device 0x54000000000001a"));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "    Serial: 0000001A"));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "    Model: 0021"));
}

// Each item answers on its own: a value, a time-out (a deferred future is not ready), a failure.
TEST_F(Discovery, ItemsThatDoNotAnswerOrFailAreWarnedOneByOne) {
    // silent's serial comes from a promise never set and its model from a deferred future that
    // waits report as not ready, so both time out; broken's serial promise is dropped at once, so
    // the future fails with a library message, and its model call throws.
    std::promise<std::string> never;
    auto silent = Device([&] { return never.get_future(); },
                         [] { return std::async(std::launch::deferred, [] { return std::string("late"); }); });
    auto broken = Device([] { return std::promise<std::string>().get_future(); },
                         []() -> std::future<std::string> { throw std::runtime_error("gone"); });
    listAtPoll = [&](int) { return QuorvaneDeviceManager::DeviceList{{1, silent}, {2, broken}}; };
    RecordedLog log;
    RunDeviceDiscovery(manager, options);
    const auto warnings = log.textsAt(LogLevel::WARN);
    // Two warnings per device, in list order, serial before model.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0], "    Serial: (timed out)");
    EXPECT_EQ(warnings[1], "    Model: (timed out)");
    // The broken-promise text comes from the standard library, so only the prefix is checked.
    EXPECT_TRUE(warnings[2].starts_with("    Serial: (failed: ")) << warnings[2];
    EXPECT_EQ(warnings[3], "    Model: (failed: gone)");
    EXPECT_TRUE(log.contains(LogLevel::INFO, "  Device 0x2"));
}

// With a transfer running the report logs one warning and never resets, scans or polls.
TEST_F(Discovery, IsSkippedWhileATransferRuns) {
    options.transferRunning = [] { return true; };
    EXPECT_CALL(*manager, Reset()).Times(0);
    EXPECT_CALL(*manager, ScanAndListDevices()).Times(0);
    RecordedLog log;
    RunDeviceDiscovery(manager, options);
    EXPECT_EQ(log.textsAt(LogLevel::WARN).size(), 1u);
    EXPECT_EQ(polls, 0);
}

// The manager may still be inside the observer on another thread when the report removes it:
// the late call must count into live counters and write a whole line.
TEST_F(Discovery, TrafficFromAnotherThreadAcrossTheObserversRemoval) {
    // kept stands for the copy a reporting thread would hold, and the two latches order that
    // thread against the install and the removal.
    QuorvaneDeviceManager::MidiTrafficCallback kept;
    std::latch installed(1);
    std::latch removed(1);
    ON_CALL(*manager, SetMidiTrafficCallback(::testing::_))
        .WillByDefault([&](QuorvaneDeviceManager::MidiTrafficCallback callback) {
            if (callback) {
                kept = callback; // what the manager's reporting thread holds during a call
                installed.count_down();
            } else {
                removed.count_down();
            }
        });
    const std::uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
    RecordedLog log;
    // Twenty received events arrive while the observer is installed, then one sent event arrives
    // only after the report has removed it.
    std::thread traffic([&] {
        installed.wait();
        for (int i = 0; i < 20; ++i) kept({MidiTrafficEvent::received, "In", bytes, 3});
        removed.wait();
        kept({MidiTrafficEvent::sent, "Out", bytes, 3}); // after the report has returned
    });
    RunDeviceDiscovery(manager, options);
    // Joined before checking and before kept is dropped, so the last call has finished writing its
    // line.
    traffic.join();
    kept = nullptr;
    // The three bytes are logged in uppercase hex, separated by spaces.
    EXPECT_EQ(log.count(LogLevel::INFO, "[RECV] port=\"In\" size=3 data=F0 7E F7"), 20u);
    EXPECT_EQ(log.count(LogLevel::INFO, "[SENT] port=\"Out\" size=3 data=F0 7E F7"), 1u);
}

} // namespace
