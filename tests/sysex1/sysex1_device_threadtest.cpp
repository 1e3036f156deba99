/*
 * Drives a SysEx1Device through a recording sender, with no simulated unit behind it. Requests are
 * built with sendRead, sendWrite and sendReset over fixed rows, and their raw bytes are parsed
 * back from the sender. Replies are handed to handleSysExMessage by hand, with a chosen
 * transaction id and reply command. Each test therefore fixes exactly which reply, wrong command
 * or missing answer the device sees, and then checks its future and its log. Identity is answered
 * from the cache that cacheSysEx1Identity fills, and readyWithin is checked against a ready
 * future, a pending one and a deferred one.
 */
#include "sysex1/SysEx1Device.h"

#include "sysex1/SysEx1Identity.h"
#include "sysex1/SysEx1Waits.h"
#include "sysex1/SysEx1Requests.h"
#include "manager/OperationResult.h"
#include "support/RecordedLog.h"
#include "support/RecordingMidiMessageSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>
#include "support/Patience.h"

using namespace Quorvane::Testing;

namespace {

using namespace std::chrono_literals;
using Quorvane::ByteVector;
using Quorvane::LogLevel;
using Quorvane::SysEx1Request;
using Quorvane::SysEx1Row;
using Quorvane::SysExMessage;
using Quorvane::Testing::RecordedLog;


// Opens the wait on the device's own wait clock that the operations of the class are built on.
class RequestingDevice : public Quorvane::SysEx1Device {
public:
    using SysEx1Device::SysEx1Device;
    // Passes the device's waitClock() to Quorvane::readyWithin, so a test can ask whether a future
    // is ready within a given wait.
    template <typename T>
    bool readyWithin(const std::future<T>& future, std::chrono::nanoseconds wait) const {
        return Quorvane::readyWithin(waitClock(), future, wait);
    }
};

// Requests of no operation of the class: a read of 0x4020 answered with 0x21, one of 0x4022
// answered with 0x23, a write of 0x4031 and the reset.
constexpr SysEx1Row probe4020{"Probe", 0x4020, 0x21};
// 0x23 is the reply command expected for 0x4022, which gives the wrong-command test a correct
// reply to compare against.
constexpr SysEx1Row probe4022{"Probe", 0x4022, 0x23};
constexpr SysEx1Row probeWrite{"Probe", 0x4031, 0};
// Uses the device's reset command, whose future the reset test finds ready at once, with no reply
// given.
constexpr SysEx1Row probeReset{"Probe", Quorvane::Device::resetCommand, 0};

// Builds an incoming reply the way the unit would send one. Serial 0x1A is what the identity test
// reads back as "0000001A".
SysExMessage reply(std::uint32_t transactionId, std::uint16_t receivedCommand, ByteVector data = {}) {
    SysExMessage message;
    message.valid = true;
    message.version = SysExMessage::VersionSysEx1;
    message.productId = 9;
    message.serialNo = 0x1A;
    message.transactionId = transactionId;
    message.command = receivedCommand;
    message.data = std::move(data);
    return message;
}

class SysEx1DeviceTest : public ::testing::Test {
protected:
    // Waits until index + 1 messages are recorded, then parses the raw bytes of the one at index
    // back into a SysExMessage.
    SysExMessage sent(std::size_t index) {
        EXPECT_TRUE(sender->waitForCount(index + 1, patience));
        const auto all = sender->messages();
        return SysExMessage{Quorvane::ByteSpan(all.at(index))};
    }

    RecordedLog log;
    std::shared_ptr<RecordingMidiMessageSender> sender = std::make_shared<RecordingMidiMessageSender>();
    // Each test starts with no messages sent, so its first request gets transaction id 1.
    std::shared_ptr<RequestingDevice> device = std::make_shared<RequestingDevice>(sender, "Unit", 0x55, 1);
};

TEST_F(SysEx1DeviceTest, RequestCarriesTheCommandBytesAndLeavesTheHeaderToTheTransport) {
    auto answer = sendRead<ByteVector>(*device, SysEx1Request(probe4020).byte(0x01).byte(0x02),
                                       [](const Quorvane::SysEx1Message& m) { return m.data; });
    const auto request = sent(0);
    EXPECT_EQ(request.version, SysExMessage::VersionSysEx1);
    EXPECT_EQ(request.productId, 0u);
    EXPECT_EQ(request.serialNo, 0u);
    EXPECT_EQ(request.transactionId, 1u);
    // Bytes 14 and 15 of the raw message hold the command 0x4020, split into two 7-bit groups.
    EXPECT_EQ(sender->messages()[0][14], 0x40);
    EXPECT_EQ(sender->messages()[0][15], 0x20);
    EXPECT_EQ(request.data, (ByteVector{0x01, 0x02}));

    // The reply must carry transaction id 1 and probe4020's reply command 0x21 to complete the
    // future.
    device->handleSysExMessage(reply(1, 0x21, {0x05}));
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(answer.get(), ByteVector{0x05});
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

TEST_F(SysEx1DeviceTest, GetWithTheWrongReplyCommandIsLoggedAndStillDecoded) {
    struct Case {
        std::uint16_t received;
        std::vector<std::string> errors;
    };
    // 0x23 is the expected reply and logs nothing. 0x22 and 0x83 are logged in decimal, as 34 and
    // 131.
    const Case cases[] = {{0x23, {}}, {0x22, {"Unexpected return command: 34"}}, {0x83, {"Unexpected return command: 131"}}};
    std::uint32_t id = 1;
    for (const auto& c : cases) {
        log.clear();
        auto answer = sendRead<ByteVector>(*device, SysEx1Request(probe4022),
                                           [](const Quorvane::SysEx1Message& m) { return m.data; });
        // Waits until the request is out before replying; transaction ids rise by one with each
        // request.
        sent(id - 1);
        device->handleSysExMessage(reply(id++, c.received, {0x07}));
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(answer.get(), ByteVector{0x07});
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), c.errors) << c.received;
    }
}

TEST_F(SysEx1DeviceTest, SetIsTrueForAnyReplyAndResetWithoutOne) {
    auto set = sendWrite(*device, SysEx1Request(probeWrite).byte(0x02));
    sent(0);
    // The write stays pending until some reply arrives.
    EXPECT_EQ(set.wait_for(0s), std::future_status::timeout);
    device->handleSysExMessage(reply(1, 0x7F, {0x01})); // an error acknowledgement
    ASSERT_EQ(set.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(set.get());

    auto reset = sendReset(*device, SysEx1Request(probeReset));
    // The reset future is ready at once, yet the request still went out as the second message.
    ASSERT_EQ(reset.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(reset.get());
    EXPECT_EQ(sent(1).transactionId, 2u);
}

TEST_F(SysEx1DeviceTest, ReplyHandlerDroppedUnrunEndsTheFutureWithABrokenPromise) {
    auto answer = sendRead<int>(*device, SysEx1Request(probe4020), [](const Quorvane::SysEx1Message&) { return 1; });
    sent(0);
    // Dropping the device discards the pending handler, so the future ends with std::future_error
    // instead of hanging.
    device.reset();
    EXPECT_THROW(answer.get(), std::future_error);
}

TEST_F(SysEx1DeviceTest, IdentityComesFromTheCacheTheManagerWrites) {
    SysExMessage discoveryAnswer = reply(1, 0x01);
    Quorvane::cacheSysEx1Identity(device, discoveryAnswer);
    auto serial = device->GetSerialNumber();
    auto model = device->DevModelCode();
    ASSERT_EQ(serial.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(model.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(serial.get(), "0000001A");
    EXPECT_EQ(model.get(), "port-02");
    // Both getters log a TRACE "Entering" line and answer without sending anything.
    EXPECT_EQ(log.count(LogLevel::TRACE, "Entering"), 2u);
    EXPECT_TRUE(sender->messages().empty());
}

TEST_F(SysEx1DeviceTest, TheInterfaceDefaultsStay) {
    // These operations, not provided by this class, return -1 and false without sending.
    EXPECT_EQ(device->AudioGlobalMute().get(), -1);
    EXPECT_FALSE(device->SetAudioGlobalMute(1).get());
    EXPECT_TRUE(sender->messages().empty());
}

TEST_F(SysEx1DeviceTest, OnlyAFutureReadyByTheDeadlineCounts) {
    std::promise<int> ready;
    ready.set_value(1);
    std::promise<int> never;
    auto deferred = std::async(std::launch::deferred, [] { return 2; });
    EXPECT_TRUE(device->readyWithin(ready.get_future(), 0ns));
    EXPECT_FALSE(device->readyWithin(never.get_future(), 1ms));
    // A deferred future does not run on a timed wait, so it counts as not ready even at zero wait.
    EXPECT_FALSE(device->readyWithin(deferred, 0ns));
}

} // namespace
