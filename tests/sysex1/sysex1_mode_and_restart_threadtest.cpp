// The first generation's device mode (asked once, then from the cache) and its two restarts.

#include "sysex1/SysEx1Device.h"

#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/RecordingMidiMessageSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

using namespace Quorvane::Testing;
using namespace std::chrono_literals;
using Quorvane::ByteVector;
using Quorvane::LogLevel;
using Quorvane::SysExMessage;

namespace {

// Builds the reply a unit gives to the mode request: valid, of the SysEx1 version, carrying the
// given transaction id so the device can pair it with its request, and the caller's bytes as
// payload.
SysExMessage modeReply(std::uint32_t transactionId, ByteVector data) {
    SysExMessage message;
    message.valid = true;
    message.version = SysExMessage::VersionSysEx1;
    message.productId = 9;
    message.serialNo = 0x1A;
    message.transactionId = transactionId;
    message.command = 2;
    message.data = std::move(data);
    return message;
}

class SysEx1ModeTest : public ::testing::Test {
protected:
    // Waits until the sender holds index+1 messages, then parses the one at index; a timeout only
    // fails the expectation, and at() then throws if the message never came.
    SysExMessage sent(std::size_t index) {
        EXPECT_TRUE(sender->waitForCount(index + 1, patience));
        return SysExMessage{Quorvane::ByteSpan(sender->messages().at(index))};
    }

    RecordedLog log;
    std::shared_ptr<RecordingMidiMessageSender> sender = std::make_shared<RecordingMidiMessageSender>();
    std::shared_ptr<Quorvane::SysEx1Device> device = std::make_shared<Quorvane::SysEx1Device>(sender, "Unit", 0x55, 1);
};

// Each case builds its own log, sender and device, so the cache starts empty and the first call
// has to ask the unit.
TEST(SysEx1Mode, IsAskedOnceAndThenAnsweredFromTheCache) {
    struct Case {
        ByteVector data;
        QuorvaneDevice::DeviceMode mode;
    };
    // The second data byte picks the mode: 1 gives Application, while both 0 and 2 give
    // Bootloader.
    const std::vector<Case> cases{
        {{1, 1}, QuorvaneDevice::DeviceMode::Application},
        {{1, 0}, QuorvaneDevice::DeviceMode::Bootloader},
        {{1, 2}, QuorvaneDevice::DeviceMode::Bootloader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.data[1]));
        RecordedLog caseLog;
        auto caseSender = std::make_shared<RecordingMidiMessageSender>();
        auto unit = std::make_shared<Quorvane::SysEx1Device>(caseSender, "Unit", 0x55, 1);

        auto first = unit->DevOpMode();
        ASSERT_TRUE(caseSender->waitForCount(1, patience));
        const SysExMessage request{Quorvane::ByteSpan(caseSender->messages()[0])};
        EXPECT_EQ(caseSender->messages()[0][14], 0x40);
        EXPECT_EQ(caseSender->messages()[0][15], 0x01);
        EXPECT_TRUE(request.data.empty());
        // The reply reuses the request's transaction id; handling it fulfils the first future at
        // once, as the zero wait below checks.
        unit->handleSysExMessage(modeReply(request.transactionId, c.data));
        ASSERT_EQ(first.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(first.get(), c.mode);

        auto second = unit->DevOpMode();
        ASSERT_EQ(second.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(second.get(), c.mode);
        EXPECT_EQ(caseSender->messages().size(), 1u); // nothing more was asked
        EXPECT_EQ(caseLog.textsAt(LogLevel::TRACE),
                  (std::vector<std::string>{"Entering", "Returning", "Entering", "Returning"}));
    }
}

// The payload {1} stops short of the second byte, which carries the mode.
TEST_F(SysEx1ModeTest, AnAnswerWithoutTheModeByteFailsTheFutureAndCachesNothing) {
    auto mode = device->DevOpMode();
    const auto request = sent(0);
    device->handleSysExMessage(modeReply(request.transactionId, {1}));
    ASSERT_EQ(mode.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(mode.get(), Quorvane::ShortReply);

    auto again = device->DevOpMode(); // asked again: nothing was cached
    EXPECT_TRUE(sender->waitForCount(2, patience));
}

// RebootBL sends payload 2 and RebootApp payload 1; both go out through the fixture's one sender,
// so index follows the message count across cases.
TEST_F(SysEx1ModeTest, RestartsSendResetWithoutWaitingForTheUnit) {
    struct Case {
        const char* name;
        void (QuorvaneDevice::*restart)();
        std::uint8_t payload;
    };
    const std::vector<Case> cases{{"RebootBL", &QuorvaneDevice::RebootBL, 2}, {"RebootApp", &QuorvaneDevice::RebootApp, 1}};
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        ((*device).*(c.restart))(); // the unit never answers: the call must not wait for it
        // Coming back within half the patience shows the call did not block on a reply.
        EXPECT_LT(std::chrono::steady_clock::now() - started, patience / 2);
        const auto request = sent(index);
        EXPECT_EQ(sender->messages()[index][14], 0x40);
        EXPECT_EQ(sender->messages()[index][15], 0x10);
        EXPECT_EQ(request.data, ByteVector{c.payload});
        ++index;
    }
}

} // namespace
