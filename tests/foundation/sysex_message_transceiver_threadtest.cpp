/*
 * Tests a SysEx transceiver end to end: how transaction ids are drawn and wrapped, how replies
 * reach pending callbacks and notification handlers, how the send thread behaves, keep-alive
 * polling, the choice between a USB output and an RTP sender, and what shutdown drops.
 * TestTransceiver makes protected members public so the tests can drive the same send path a
 * device does. CallLog records each callback's name and message pointer under a mutex, so tests
 * can check both the order of calls and whether two calls shared one message object. Routing tests
 * queue a request and wait for the recording sender's count before they deliver replies, so the
 * callback is in place first.
 */
#include "foundation/SysExMessageTransceiver.h"

#include "foundation/Log.h"
#include "foundation/SXMessages.h"
#include "foundation/SysEx1Message.h"
#include "foundation/SysEx2Message.h"
#include "support/RecordedLog.h"
#include "support/RecordingMidiMessageSender.h"
#include "support/VirtualMidiPorts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "support/Patience.h"

using namespace Quorvane::Testing;

using namespace std::chrono_literals;
using Quorvane::ReplyCallback;
using Quorvane::SysExMessage;
using Quorvane::SysExMessageTransceiver;
using Quorvane::Testing::VirtualMidiPortLayer;

namespace {


// Exposes the device-side send path, as the device base uses it.
class TestTransceiver : public SysExMessageTransceiver {
public:
    using SysExMessageTransceiver::SysExMessageTransceiver;
    using SysExMessageTransceiver::beginShutdown;
    using SysExMessageTransceiver::drawTransactionId;
    using SysExMessageTransceiver::enterFirmwareUploaderMode;
    using SysExMessageTransceiver::queueRequest;
    using SysExMessageTransceiver::setLastRequestId;
};

// Each call builds a fresh first-generation message, so a test can read the id and send time the
// transceiver writes into that object.
std::shared_ptr<SysExMessage> request(std::uint16_t command = 0x2001) {
    auto message = std::make_shared<Quorvane::SysEx1Message>();
    message->command = command;
    return message;
}

// Only the id and the valid flag are set, which is all handleSysExMessage needs to route the
// message by transaction id in these tests.
SysExMessage replyWithId(std::uint32_t id) {
    SysExMessage reply;
    reply.transactionId = id;
    reply.valid = true;
    return reply;
}

// Records which callbacks ran, and with which message object.
struct CallLog {
    // Guards calls; a test that reads calls directly must hold it too, as the notification test
    // does.
    std::mutex mutex;
    // The pointers are compared for identity only and are never dereferenced.
    std::vector<std::pair<std::string, const SysExMessage*>> calls;

    // The name is captured by value, so each callback keeps its own label after the argument is
    // gone.
    ReplyCallback callback(std::string name) {
        return [this, name](std::shared_ptr<SysExMessage> message) {
            std::lock_guard lock(mutex);
            calls.emplace_back(name, message.get());
        };
    }
    // Copies the names under the lock, so the caller gets a snapshot that later callbacks cannot
    // change.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& c : calls) out.push_back(c.first);
        return out;
    }
};


// Each case gives a first id, an upper bound, and the ids expected next. For example, starting at
// 0x3FFE under lastTransactionId draws 0x3FFE, then 0x3FFF, then wraps to 1. A first id of 0 gives
// 1.
TEST(TransactionIds, WrapToOneAndNeverZero) {
    struct Case {
        std::int32_t first;
        std::int32_t last;
        std::vector<std::int32_t> drawn;
    };
    const std::vector<Case> cases = {
        {1, SysExMessageTransceiver::lastTransactionId, {1, 2, 3}},
        {0x3FFE, SysExMessageTransceiver::lastTransactionId, {0x3FFE, 0x3FFF, 1, 2}},
        {0, SysExMessageTransceiver::lastTransactionId, {1, 2}},
        // Second generation: requests stay below the notification ids 0x3F00..0x3FFF.
        {0x3EFE, SysExMessageTransceiver::lastSysEx2RequestId, {0x3EFE, 0x3EFF, 1}},
        {0x3F10, SysExMessageTransceiver::lastSysEx2RequestId, {1, 2}},
    };
    for (const auto& c : cases) {
        // Constructor arguments are the sender, the session id and the first transaction id.
        TestTransceiver t(std::make_shared<RecordingMidiMessageSender>(), 7, c.first);
        // The bound is set after construction. A first id already above it, such as 0x3F10 under
        // lastSysEx2RequestId, is not drawn: the draws start again at 1.
        t.setLastRequestId(c.last);
        std::vector<std::int32_t> drawn;
        for (std::size_t i = 0; i < c.drawn.size(); ++i) drawn.push_back(t.drawTransactionId());
        EXPECT_EQ(drawn, c.drawn) << "first id " << c.first;
    }
}

// 2 * 0x3FFF draws pass through the whole range at least twice, so every wrap back to 1 is checked
// against both limits.
TEST(TransactionIds, FullCycleOfTheSysEx2RangeNeverEntersTheNotificationRange) {
    TestTransceiver t(std::make_shared<RecordingMidiMessageSender>(), 7, 1);
    t.setLastRequestId(SysExMessageTransceiver::lastSysEx2RequestId);
    for (int i = 0; i < 2 * 0x3FFF; ++i) {
        const auto id = t.drawTransactionId();
        ASSERT_GE(id, 1);
        ASSERT_LT(id, 0x3F00);
    }
}

// 4000 draws stay far below any wrap. With no duplicates, a minimum of 1 and a maximum of 4000,
// the drawn ids can only be exactly 1 through 4000.
TEST(TransactionIds, ConcurrentDrawsAreUnique) {
    TestTransceiver t(std::make_shared<RecordingMidiMessageSender>(), 7, 1);
    constexpr int perThread = 1000;
    std::vector<std::vector<std::int32_t>> drawn(4);
    {
        // The jthreads join when this block ends, before drawn is read. Each thread writes only
        // its own vector, so no lock is needed.
        std::vector<std::jthread> threads;
        for (auto& out : drawn) {
            threads.emplace_back([&t, &out] {
                for (int i = 0; i < perThread; ++i) out.push_back(t.drawTransactionId());
            });
        }
    }
    std::vector<std::int32_t> all;
    for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), 4 * perThread);
}

class TransceiverRouting : public ::testing::Test {
protected:
    std::shared_ptr<RecordingMidiMessageSender> sender = std::make_shared<RecordingMidiMessageSender>();
    // Session 7 and first id 1, so the first request queued without an explicit id gets id 1.
    TestTransceiver transceiver{sender, 7, 1};
    CallLog log;

    // Queues and waits until the send thread has registered the callback and sent it.
    void queueAndWaitSent(ReplyCallback callback, std::optional<std::int32_t> id, std::size_t totalSent) {
        transceiver.queueRequest(request(), std::move(callback), id);
        // The count is cumulative across the fixture's sends, so the second request waits for 2,
        // not 1.
        ASSERT_TRUE(sender->waitForCount(totalSent, patience));
    }
};

// Ids 1 and 2 are drawn in queue order. The order of calls follows the order of replies: reply 2
// runs "second" and removes its entry, the repeat and the unknown id 99 find nothing, then reply 1
// runs "first".
TEST_F(TransceiverRouting, ReplyReachesTheCallbackOfItsIdOnce) {
    queueAndWaitSent(log.callback("first"), std::nullopt, 1);
    queueAndWaitSent(log.callback("second"), std::nullopt, 2);
    transceiver.handleSysExMessage(replyWithId(2));
    transceiver.handleSysExMessage(replyWithId(2)); // the entry is gone: dropped
    transceiver.handleSysExMessage(replyWithId(99));
    transceiver.handleSysExMessage(replyWithId(1));
    EXPECT_EQ(log.names(), (std::vector<std::string>{"second", "first"}));
}

TEST_F(TransceiverRouting, SentBytesCarryTheDrawnIdAndASendTime) {
    auto message = request();
    // Taken before queueing, so any send time set during the send must be at or after it.
    const auto before = Quorvane::monotonicNowNs();
    transceiver.queueRequest(message, nullptr, std::nullopt);
    ASSERT_TRUE(sender->waitForCount(1, patience));
    EXPECT_EQ(message->transactionId, 1u);
    EXPECT_GE(message->sendTimeNs.load(), before);
    const auto sent = sender->messages().front();
    // Parsing the recorded bytes back checks that the id on the wire is the same id written into
    // the message object.
    const SysExMessage parsed{Quorvane::ByteSpan(sent)};
    ASSERT_TRUE(parsed.valid);
    EXPECT_EQ(parsed.transactionId, 1u);
}

// The older promise is owned only by its callback. When the newer callback replaces that entry,
// the callback is destroyed, the promise is abandoned, and the future becomes ready with a
// broken-promise error instead of a value.
TEST_F(TransceiverRouting, SameIdReplacesTheOlderCallbackWhichIsDroppedUncalled) {
    std::future<void> olderFuture;
    {
        auto olderPromise = std::make_shared<std::promise<void>>();
        olderFuture = olderPromise->get_future();
        queueAndWaitSent([olderPromise](std::shared_ptr<SysExMessage>) { olderPromise->set_value(); }, 5, 1);
    }
    queueAndWaitSent(log.callback("newer"), 5, 2);
    transceiver.handleSysExMessage(replyWithId(5));
    EXPECT_EQ(log.names(), std::vector<std::string>{"newer"});
    ASSERT_EQ(olderFuture.wait_for(0s), std::future_status::ready);
    EXPECT_THROW(olderFuture.get(), std::future_error); // broken promise: never called
}

// 0x3F01 lies in the notification range. The first reply consumes the pending entry and runs it
// before the handler, passing both the same message. Later replies reach only the handler, until
// it is removed.
TEST_F(TransceiverRouting, PendingCallbackRunsBeforeTheNotificationHandlerWithOneSharedMessage) {
    queueAndWaitSent(log.callback("pending"), 0x3F01, 1);
    transceiver.setNotificationHandler(0x3F01, log.callback("notification"));
    transceiver.handleSysExMessage(replyWithId(0x3F01));
    transceiver.handleSysExMessage(replyWithId(0x3F01)); // second reply: handler only
    transceiver.removeNotificationHandler(0x3F01);
    transceiver.handleSysExMessage(replyWithId(0x3F01)); // nothing left
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[0].first, "pending");
    EXPECT_EQ(log.calls[1].first, "notification");
    EXPECT_EQ(log.calls[0].second, log.calls[1].second);
    EXPECT_EQ(log.calls[2].first, "notification");
}

TEST_F(TransceiverRouting, PendingCallbackWithoutQueuedRequestAndEmptyCallbacks) {
    // Registers a callback for 0x3FFF without sending anything, the way a reply is expected when
    // no request was queued.
    transceiver.setPendingCallback(log.callback("bulk"), 0x3FFF);
    queueAndWaitSent(nullptr, 9, 1); // an empty callback is stored like any other
    // Consumes the empty entry for id 9 without a call and without throwing.
    transceiver.handleSysExMessage(replyWithId(9));
    transceiver.handleSysExMessage(replyWithId(0x3FFF));
    EXPECT_EQ(log.names(), std::vector<std::string>{"bulk"});
}

// Both std::exception, whose what() text is logged, and a thrown int, logged as unknown, are
// caught. For each id the response callback's line comes before the notification handler's line.
TEST_F(TransceiverRouting, ExceptionsInCallbacksAreLoggedAndContained) {
    Quorvane::Testing::RecordedLog captured;
    transceiver.setPendingCallback([](auto) { throw std::runtime_error("bad reply"); }, 3);
    transceiver.setNotificationHandler(3, [](auto) { throw std::runtime_error("bad push"); });
    transceiver.setPendingCallback([](auto) { throw 42; }, 4);
    transceiver.setNotificationHandler(4, [](auto) { throw 42; });
    EXPECT_NO_THROW(transceiver.handleSysExMessage(replyWithId(3)));
    EXPECT_NO_THROW(transceiver.handleSysExMessage(replyWithId(4)));
    using Line = Quorvane::Testing::RecordedLog::Line;
    const auto error = Quorvane::LogLevel::ERROR;
    const std::vector<Line> expected = {
        {error, "Exception in SysEx response callback (transaction 3): bad reply -- the pending request for this "
                "transaction will fail"},
        {error, "Exception in SysEx notification handler (transaction 3): bad push"},
        {error, "Unknown exception in SysEx response callback (transaction 4) -- the pending request for this "
                "transaction will fail"},
        {error, "Unknown exception in SysEx notification handler (transaction 4)"},
    };
    EXPECT_EQ(captured.lines(), expected);
}

// A unit may answer before the send call returns (a fast port, a loopback session): the
// callback must be in place before the request leaves.
// The send thread between requests: with a short idle wait it wakes again and again to an empty
// queue and must go back to waiting; with one that never ends, only a queued request wakes it.
TEST(SendThread, RequestsLeaveInOrderWhetherTheThreadIdlesPastItsWaitOrSleepsThroughIt) {
    for (const auto idleWait : {std::chrono::nanoseconds(1ms), std::chrono::nanoseconds(std::chrono::hours(24))}) {
        SCOPED_TRACE(idleWait.count());
        auto sender = std::make_shared<RecordingMidiMessageSender>();
        TestTransceiver t(sender, 7, 1, idleWait);
        // Waiting for each send before queueing the next means every request finds the thread
        // idle, past or inside its wait.
        for (std::size_t sent = 1; sent <= 3; ++sent) {
            t.queueRequest(request(), nullptr, std::nullopt);
            ASSERT_TRUE(sender->waitForCount(sent, patience));
        }
        std::vector<std::uint32_t> ids;
        // Ids read back from the bytes on the wire prove the three requests left in the order they
        // were queued.
        for (const auto& bytes : sender->messages()) {
            ids.push_back(SysExMessage(Quorvane::ByteSpan(bytes)).transactionId);
        }
        EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3}));
    }
}

TEST(TransceiverReplies, ReplyArrivingWhileItsRequestIsBeingSentReachesItsCallback) {
    // Answers each request from inside send(), then tells whether its callback had run by then.
    class AnsweringSender : public Quorvane::MidiMessageSender {
    public:
        // This runs on the send thread while send() is still in progress. Only one request is
        // queued, so the promise is set once.
        void send(Quorvane::MidiBytes bytes) override {
            const SysExMessage sent{Quorvane::ByteSpan(bytes)};
            transceiver->handleSysExMessage(replyWithId(sent.transactionId));
            answered.set_value(called.load());
        }
        SysExMessageTransceiver* transceiver = nullptr;
        std::atomic<bool> called{false};
        std::promise<bool> answered;
    };
    auto sender = std::make_shared<AnsweringSender>();
    auto calledBeforeSendReturned = sender->answered.get_future();
    TestTransceiver transceiver(sender, 7, 1);
    // Set before queueing, so send() never sees a null transceiver.
    sender->transceiver = &transceiver;
    transceiver.queueRequest(request(), [&sender](std::shared_ptr<SysExMessage>) { sender->called = true; },
                             std::nullopt);
    ASSERT_EQ(calledBeforeSendReturned.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(calledBeforeSendReturned.get());
}

// Keep-alive -------------------------------------------------------------------------

TEST(KeepAlive, ElevenSilentPollsReportTheDeviceGoneThenProbingStartsAgain) {
    auto sender = std::make_shared<RecordingMidiMessageSender>();
    TestTransceiver t(sender, 0x1234, 1);
    std::vector<bool> results;
    std::vector<std::size_t> sentAfter;
    // A live poll sends two messages, so after poll k the total is 2(k+1) for k up to 10. Poll 11
    // returns false and sends nothing, and poll 12 sends two again.
    for (int poll = 0; poll < 13; ++poll) {
        results.push_back(t.keepAlive());
        sentAfter.push_back(sender->messages().size());
    }
    // Poll 0 consumes the construction's "reply seen"; polls 1..10 miss; 11 reports; 12 probes again.
    for (int poll = 0; poll <= 10; ++poll) {
        EXPECT_TRUE(results[poll]) << poll;
        EXPECT_EQ(sentAfter[poll], 2u * (poll + 1)) << poll;
    }
    EXPECT_FALSE(results[11]);
    EXPECT_EQ(sentAfter[11], sentAfter[10]);
    EXPECT_TRUE(results[12]);
    EXPECT_EQ(sentAfter[12], sentAfter[11] + 2);

    // A received message resets the count.
    t.handleSysExMessage(replyWithId(1000));
    // After any received message, eleven more polls all return true.
    for (int poll = 0; poll <= 10; ++poll) EXPECT_TRUE(t.keepAlive()) << poll;
}

TEST(KeepAlive, ProbesAreASessionMessageAndAFirstGenerationPollWithOneId) {
    auto sender = std::make_shared<RecordingMidiMessageSender>();
    // First id 40: both probes of one keep-alive carry this same id, so only one id is drawn per
    // keep-alive.
    TestTransceiver t(sender, 0x1234, 40);
    ASSERT_TRUE(t.keepAlive());
    const auto sent = sender->messages();
    ASSERT_EQ(sent.size(), 2u);

    // The bytes are parsed generically first, then read as a second-generation message to reach
    // its session fields.
    Quorvane::SysEx2Message session{SysExMessage{Quorvane::ByteSpan(sent[0])}};
    ASSERT_TRUE(session.valid);
    EXPECT_EQ(session.msgType, Quorvane::SysEx2MsgType::HstSesnVal);
    EXPECT_EQ(session.dataType, Quorvane::SysEx2DataType::SessionInfo);
    EXPECT_EQ(session.sessionId, 0x1234u);
    EXPECT_EQ(session.transactionId, 40u);
    EXPECT_EQ(session.productId, 0);
    EXPECT_EQ(session.serialNo, 0u);
    EXPECT_EQ(Quorvane::SXSessionInfo(std::make_shared<Quorvane::SysEx2Message>(session)).readParm1(), 512u);

    const SysExMessage poll{Quorvane::ByteSpan(sent[1])};
    ASSERT_TRUE(poll.valid);
    EXPECT_EQ(poll.version, SysExMessage::VersionSysEx1);
    EXPECT_EQ(poll.transactionId, 40u);
    // F0, prefix (4), product id (2), serial number (5), transaction id (2), then the command
    // bytes, which go out raw: 0x40 0x01.
    EXPECT_EQ(sent[1][14], 0x40);
    EXPECT_EQ(sent[1][15], 0x01);
}

TEST(KeepAlive, FirmwareUploaderModeAlwaysAnswersTrueAndSendsNothing) {
    auto sender = std::make_shared<RecordingMidiMessageSender>();
    TestTransceiver t(sender, 1, 1);
    t.enterFirmwareUploaderMode();
    // Fifteen polls is more than the eleven silent ones that otherwise report the device gone.
    for (int poll = 0; poll < 15; ++poll) EXPECT_TRUE(t.keepAlive());
    EXPECT_TRUE(sender->messages().empty());
}

// Transports ---------------------------------------------------------------------------

TEST(Transports, UsbIsPreferredAndTheSenderTakesOverAfterDetach) {
    auto layer = std::make_shared<VirtualMidiPortLayer>();
    auto farEnd = layer->addPortPair({"Unit USB", "usb-1"});
    auto output = layer->openOutput("usb-1");
    ASSERT_TRUE(output);
    auto sender = std::make_shared<RecordingMidiMessageSender>();
    // This constructor takes a USB output in place of a sender, plus session 1 and first id 1.
    TestTransceiver t(nullptr, output, 1, 1);
    t.setRtpSender(sender);
    EXPECT_TRUE(t.hasUsbOutput());
    EXPECT_TRUE(t.hasRtpSender());

    t.queueRequest(request(), nullptr, std::nullopt);
    const auto overUsb = farEnd->read(patience);
    ASSERT_TRUE(overUsb.has_value());
    // Both transports are present, yet nothing reached the RTP sender, so the USB output was used.
    EXPECT_TRUE(sender->messages().empty());

    t.detachUsbOutput();
    EXPECT_FALSE(t.hasUsbOutput());
    t.queueRequest(request(), nullptr, std::nullopt);
    ASSERT_TRUE(sender->waitForCount(1, patience));

    // With neither transport the request is accepted and dropped; its callback stays registered.
    t.clearRtpSender();
    CallLog log;
    t.queueRequest(request(), log.callback("late"), 77);
    t.sendOnTransport({0xF0, 0xF7});
    // Requests leave in order: once the next one arrives, the dropped one has been handled.
    t.setRtpSender(sender);
    t.queueRequest(request(), nullptr, std::nullopt);
    // The total of 2 counts the earlier RTP send and this one; the request sent with neither
    // transport is not counted.
    ASSERT_TRUE(sender->waitForCount(2, patience));
    t.handleSysExMessage(replyWithId(77));
    EXPECT_EQ(log.names(), std::vector<std::string>{"late"});
}

// Destruction ------------------------------------------------------------------------

// A sender whose first send blocks until the test releases it.
class GatedSender : public Quorvane::MidiMessageSender {
public:
    // Every send records its bytes, then waits on release. Once release has been counted down,
    // wait returns at once, so no later send blocks.
    void send(Quorvane::MidiBytes message) override {
        {
            std::lock_guard lock(mutex);
            sent.push_back(std::move(message));
        }
        // The exchange ensures that entered, a latch of one, is counted down by only the first
        // send.
        if (!enteredOnce.exchange(true)) {
            entered.count_down();
        }
        release.wait();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return sent.size();
    }
    std::latch entered{1};
    std::latch release{1};

private:
    std::atomic<bool> enteredOnce{false};
    std::mutex mutex;
    std::vector<Quorvane::MidiBytes> sent;
};

// Stops the send thread before the sender is released, as a device would in its destructor.
class ShutdownFirstTransceiver : public TestTransceiver {
public:
    ShutdownFirstTransceiver(std::shared_ptr<GatedSender> sender)
        : TestTransceiver(sender, 1, 1), gated(std::move(sender)) {}
    // Shutdown starts while the first send is still blocked, and only then is send released. The
    // send thread therefore returns into a shutdown and sends nothing more.
    ~ShutdownFirstTransceiver() override {
        beginShutdown();
        gated->release.count_down();
    }
    std::shared_ptr<GatedSender> gated;
};

// One request is blocked inside send while five more wait in the queue. After destruction, nothing
// has been called: not the queued callbacks, the pending one for 500, or the handler for 501.
// Exactly one message was sent.
TEST(Destruction, QueuedAndPendingRequestsAreDroppedUncalledAndAtMostOneMoreIsSent) {
    auto sender = std::make_shared<GatedSender>();
    std::atomic<int> called{0};
    auto counting = [&called](std::shared_ptr<SysExMessage>) { ++called; };
    {
        ShutdownFirstTransceiver t(sender);
        t.setPendingCallback(counting, 500);
        t.setNotificationHandler(501, counting);
        t.queueRequest(request(), counting, std::nullopt); // blocks inside send
        // Queueing the rest only after the first request is inside send makes sure they stay
        // queued.
        sender->entered.wait();
        for (int i = 0; i < 5; ++i) t.queueRequest(request(), counting, std::nullopt);
    }
    EXPECT_EQ(called.load(), 0);
    EXPECT_EQ(sender->count(), 1u);
}

TEST(Destruction, WakesTheIdleSendThreadInsteadOfWaitingOutItsPoll) {
    // The idle wait never expires during the test, so only the wake-up can end the thread.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // Destruction runs on its own thread, so the test can bound it with patience instead of
    // hanging the run.
    std::jthread destroyer([done] {
        {
            TestTransceiver t(std::make_shared<RecordingMidiMessageSender>(), 1, 1, std::chrono::hours(24 * 365));
            // One queued request makes the thread do work once and then go back to its idle wait
            // before destruction.
            t.queueRequest(request(), nullptr, std::nullopt);
        }
        done->set_value();
    });
    EXPECT_EQ(finished.wait_for(patience), std::future_status::ready);
}

} // namespace
