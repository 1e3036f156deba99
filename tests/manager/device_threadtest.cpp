/*
 * Tests a device's send path against a recording sender: how transaction ids are assigned and
 * wrap, how a reply reaches its request's callback, the filter of firmware uploader mode, the
 * refusal of a firmware update, version text and the value cache. TestDevice gets its operations
 * from the UnavailableOperations helper and exposes drawTransactionId and
 * enterFirmwareUploaderMode, so tests can move the id counter and switch modes directly. The
 * fixture builds one device per test over a fresh sender. Each check first waits on the sender
 * with the shared patience timeout and then parses the recorded bytes back into a message.
 */
#include "manager/Device.h"

#include "foundation/Log.h"
#include "foundation/SysEx1Message.h"
#include "foundation/SysEx2Message.h"
#include "support/UnavailableOperations.h"
#include "manager/ValueCache.h"
#include "support/RecordedLog.h"
#include "support/RecordingMidiMessageSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>
#include "support/Patience.h"

using namespace Quorvane::Testing;

using namespace std::chrono_literals;
using Quorvane::Device;
using Quorvane::SysExMessage;

namespace {


class TestDevice : public Quorvane::Testing::UnavailableOperations<Device> {
public:
    using UnavailableOperations::UnavailableOperations;
    using Device::drawTransactionId;
    using Device::enterFirmwareUploaderMode;
};

// Only the command is set; the transaction id comes from the send call.
std::shared_ptr<SysExMessage> sysEx1(std::uint16_t command) {
    auto message = std::make_shared<Quorvane::SysEx1Message>();
    message->command = command;
    return message;
}


class DeviceSendPath : public ::testing::Test {
protected:
    std::shared_ptr<RecordingMidiMessageSender> sender = std::make_shared<RecordingMidiMessageSender>();
    std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>(sender, "Unit", 0x55, 1);

    // Parses the recorded bytes at that index back into a message; at() throws if fewer messages
    // were recorded, which is why tests wait first.
    SysExMessage sentMessage(std::size_t index) {
        const auto all = sender->messages();
        return SysExMessage{Quorvane::ByteSpan(all.at(index))};
    }
};

TEST_F(DeviceSendPath, ExplicitIdIsUsedAsItIsAndDoesNotMoveTheCounter) {
    // An explicit id of 0 is sent as it is and leaves the counter alone, so the next send without
    // an id draws 1, the first id.
    device->send(sysEx1(0x2001), nullptr, 0);
    device->send(sysEx1(0x2001), nullptr);
    ASSERT_TRUE(sender->waitForCount(2, patience));
    EXPECT_EQ(sentMessage(0).transactionId, 0u);
    EXPECT_EQ(sentMessage(1).transactionId, 1u);
}

TEST_F(DeviceSendPath, IdsWrapToOneAfterTheLastId) {
    // Draws ids 1 through lastTransactionId - 1, so the next send gets the last id, 0x3FFF, and
    // the one after wraps to 1, skipping 0.
    for (int i = 1; i < Quorvane::SysExMessageTransceiver::lastTransactionId; ++i) device->drawTransactionId();
    device->send(sysEx1(0x2001), nullptr);
    device->send(sysEx1(0x2001), nullptr);
    ASSERT_TRUE(sender->waitForCount(2, patience));
    EXPECT_EQ(sentMessage(0).transactionId, 0x3FFFu);
    EXPECT_EQ(sentMessage(1).transactionId, 1u);
}

TEST_F(DeviceSendPath, ReplyReachesTheCallbackOfTheRequest) {
    std::promise<std::uint32_t> replied;
    device->send(sysEx1(0x2001), [&replied](std::shared_ptr<SysExMessage> reply) {
        replied.set_value(reply->transactionId);
    });
    ASSERT_TRUE(sender->waitForCount(1, patience));
    // The reply carries id 1, the id the request drew; handling it on this thread runs the
    // callback before returning, so the future is ready with no wait.
    SysExMessage reply;
    reply.transactionId = 1;
    device->handleSysExMessage(reply);
    auto result = replied.get_future();
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(result.get(), 1u);
}

TEST_F(DeviceSendPath, FirmwareUploaderModePassesOnlyResetAndNewerGenerations) {
    Quorvane::Testing::RecordedLog log;
    device->enterFirmwareUploaderMode();
    bool refusedCallbackRan = false;
    device->send(sysEx1(0x2001), [&](auto) { refusedCallbackRan = true; });
    // Only the Reset command and the newer-generation message get through, so two messages reach
    // the sender and the first send is discarded.
    device->send(sysEx1(Device::resetCommand), nullptr);
    device->send(std::make_shared<Quorvane::SysEx2Message>(), nullptr);
    ASSERT_TRUE(sender->waitForCount(2, patience));

    const auto first = sentMessage(0);
    EXPECT_EQ(first.version, SysExMessage::VersionSysEx1);
    EXPECT_EQ(sender->messages()[0][14], 0x40); // Reset: 0x40 0x10
    EXPECT_EQ(sender->messages()[0][15], 0x10);
    EXPECT_EQ(sentMessage(1).version, SysExMessage::VersionSysEx2);

    // The refused request was never queued: a reply under its would-be id reaches nothing.
    SysExMessage reply;
    reply.transactionId = 1;
    device->handleSysExMessage(reply);
    EXPECT_FALSE(refusedCallbackRan);
    // The refused send produces exactly one warning and no other warning-level lines.
    EXPECT_EQ(log.textsAt(Quorvane::LogLevel::WARN),
              std::vector<std::string>{"A device in firmware uploader mode tried to send a non-Reset message.  "
                                       "Message sent to the black hole"});
}

TEST_F(DeviceSendPath, FirmwareUpdateIsRefusedWithAnError) {
    Quorvane::Testing::RecordedLog log;
    // The path contains a newline; the one error line must hold none, so the path cannot split the
    // log line, and nothing reaches the sender.
    device->UpdateFirmware("/tmp/fw\nforged.mid");
    const auto lines = log.textsAt(Quorvane::LogLevel::ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    EXPECT_TRUE(sender->messages().empty());
}

TEST(DeviceVersionText, FormatsAsTheHandlersShowThem) {
    const std::vector<std::pair<QuorvaneDevice::DevFirmwareVersion, std::string>> firmware = {
        {{1, 4, 2, 0}, "1.4.2"}, {{1, 4, 2, 7}, "1.4.2b7"}, {{2, 0, 13, 0}, "2.0.13"}, {{0, 0, 0, 255}, "0.0.0b255"}};
    for (const auto& [version, text] : firmware) EXPECT_EQ(Device::FirmwareVersionToString(version), text);
    EXPECT_EQ(Device::HardwareVersionToString({2, 1}), "2.1");
}

TEST(DeviceValueCache, StoresByTripleAndType) {
    Quorvane::ValueCache cache;
    cache.cacheString(207, 3, 1, "first");
    // A second store under the same code, index and sub-index replaces the first.
    cache.cacheString(207, 3, 1, "second");
    EXPECT_EQ(cache.lookup<std::string>(207, 3, 1), "second");
    EXPECT_EQ(cache.lookup<std::int32_t>(207, 3, 1), std::nullopt); // other type
    EXPECT_EQ(cache.lookup<std::string>(207, 3, 2), std::nullopt);  // other index

    cache.store<std::int32_t>(207, 3, 1, 42); // replaces value and type
    EXPECT_EQ(cache.lookup<std::int32_t>(207, 3, 1), 42);
    EXPECT_EQ(cache.lookup<std::string>(207, 3, 1), std::nullopt);

    // Negative codes (the device manager's identity entries) do not collide with others.
    cache.cacheString(Quorvane::ValueCache::serialNumberCode, 0, 0, "0000ABCD");
    cache.cacheString(Quorvane::ValueCache::modelCodeCode, 0, 0, "model");
    EXPECT_EQ(cache.lookup<std::string>(-1, 0, 0), "0000ABCD");
    EXPECT_EQ(cache.lookup<std::string>(-2, 0, 0), "model");
    // The key puts the code in the top 16 bits, the second field at bit 16 and the third at bit 0;
    // code -1 becomes 0xFFFF in the top bits, so it stays apart from small positive codes such as
    // 56 and 207.
    EXPECT_EQ(Quorvane::ValueCache::key(-1, 0, 0), 0xFFFF000000000000ull);
    EXPECT_EQ(Quorvane::ValueCache::key(56, 3, 7), (56ull << 48) | (3ull << 16) | 7ull);
}

} // namespace
