/*
 * Tests the handler frame against a recording device double. WaitAndReply calls a device
 * operation, waits a bounded time for its future and writes the converted value at reply index 1.
 * RunAction calls the device without waiting and replies with the operation index alone.
 * RunNotificationSwitch replies true whatever the device does, and WaitAndReplyDictionary builds a
 * record from a dictionary argument before calling the device. Any failure prints one "API call
 * NAME failed: reason" line on standard output, and the reply still goes out carrying only its
 * operation index. HandlerFrame gives each test a fresh device and reply.
 */
#include "api/ApiHandler.h"
#include "manager/OperationResult.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "ApiTestValues.h"
#include "support/StandardStreamCapture.h"
#include "support/RecordingQuorvaneDevice.h"

using namespace Quorvane::Testing;
using Quorvane::Testing::RecordingQuorvaneDevice;
using Call = RecordingQuorvaneDevice::Call;

namespace {

// Handlers of each kind, built from the frame as table rows are.
void GetPresetNameHandler(ApiRequest request, ApiDevice device, ApiReply reply) {
    // The preset number is read from argument 0 when the operation runs. MakeStringValue turns the
    // answer into the reply value.
    WaitAndReply(request, device, reply, MakeStringValue,
                 [&](QuorvaneDevice& d) { return d.PresetName(GetIntArgument(request, 0)); });
}

// An action has nothing to return, so the reply parameter goes unused.
void RebootHandler(ApiRequest request, ApiDevice device, ApiReply) {
    RunAction(request, device, [](QuorvaneDevice& d) { d.RebootApp(); });
}

void MeterSwitchHandler(ApiRequest request, ApiDevice device, ApiReply reply) {
    RunNotificationSwitch(request, device, reply, [](QuorvaneDevice& d, bool on) { d.SetMeterNotifications(on); });
}

class HandlerFrame : public ::testing::Test {
protected:
    std::shared_ptr<RecordingQuorvaneDevice> device = std::make_shared<RecordingQuorvaneDevice>();
    // The tests expect Reply() to carry operation index 7 at position 0.
    ApiReply reply = Reply();

    // A size above 1 means a value was written after the operation index.
    bool ReplyHasValue() const { return reply->GetArgumentList()->GetSize() > 1; }
    Bridge::ValuePtr ReplyValue() const { return reply->GetArgumentList()->GetValue(1); }
};

TEST_F(HandlerFrame, ReadyAnswerIsSetAtReplyIndexOne) {
    device->AnswerWith("PresetName", std::string("Live"));
    StandardStreamCapture output;
    GetPresetNameHandler(Request("GetPresetName", {Int(3)}), device, reply);
    ASSERT_TRUE(ReplyHasValue());
    EXPECT_TRUE(ReplyValue()->IsEqual(*String("Live")));
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 2u);
    EXPECT_EQ(reply->GetArgumentList()->GetInt(0), 7);
    // The device recorded one PresetName call, with its argument rendered as "3".
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{48, "PresetName", "3"}}));
    EXPECT_EQ(output.text(), "");
}

TEST_F(HandlerFrame, SilentDeviceLeavesOnlyTheOperationIndexOnceTheBoundHasPassed) {
    device->AnswerNever("PresetName");
    StandardStreamCapture output;
    const auto start = std::chrono::steady_clock::now();
    GetPresetNameHandler(Request("GetPresetName", {Int(3)}), device, reply);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(ReplyHasValue());
    // The handler gave up only after the whole bound of 500 ms had passed.
    EXPECT_GE(waited, std::chrono::milliseconds(500)); // the handlers' one time limit
    EXPECT_EQ(output.text(), "");
}

// An answer that comes a little after the bound is not waited for. It comes 900 ms after the
// call, so only a thread stalled for 400 ms between the call and its wait could take it.
TEST_F(HandlerFrame, AnswerJustAfterTheBoundIsNotWaitedFor) {
    std::promise<int> answer;
    std::thread answering;
    StandardStreamCapture output;
    // The operation returns a future that a separate thread fulfils 900 ms later, well past the
    // bound.
    WaitAndReply(Request("GetX"), device, reply, MakeIntValue, [&](QuorvaneDevice&) {
        answering = std::thread([&answer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            answer.set_value(5);
        });
        return answer.get_future();
    });
    // The thread captures the local promise by reference, so it must be joined before the test
    // returns.
    ASSERT_TRUE(answering.joinable());
    answering.join();
    EXPECT_FALSE(ReplyHasValue());
    EXPECT_EQ(output.text(), "");
}

// The handler gives up on the wait and returns while the answer is still pending: dropping the
// future does not wait for it. The late answer then changes nothing.
TEST_F(HandlerFrame, LateAnswerIsDiscardedSilently) {
    // AnswerLate holds the answer back until ReleaseLateAnswers is called.
    device->AnswerLate("PresetName", std::string("Late"));
    StandardStreamCapture output;
    GetPresetNameHandler(Request("GetPresetName", {Int(1)}), device, reply);
    EXPECT_FALSE(ReplyHasValue());
    // The answer is released only after the handler has returned. The reply must stay unchanged,
    // and nothing may be printed.
    device->ReleaseLateAnswers();
    EXPECT_FALSE(ReplyHasValue());
    EXPECT_EQ(output.text(), "");
}

// arrange prepares a fresh device, and line is the exact text expected on standard output.
struct FailureCase {
    const char* name;
    std::function<void(RecordingQuorvaneDevice&)> arrange;
    std::string line;
};

// Whatever goes wrong inside the handler gives one line on standard output and a reply that is
// still sent, with the operation index alone.
TEST_F(HandlerFrame, FailuresPrintTheApiCallLineAndStillReply) {
    // The library's message text for broken_promise varies between implementations, so the
    // expected line is built from the same exception.
    const std::string brokenPromise = std::future_error(std::future_errc::broken_promise).what();
    const std::vector<FailureCase> cases{
        {"operation not built yet", [](RecordingQuorvaneDevice&) {},
         "API call GetPresetName failed: PresetName is not available yet on this device\n"},
        {"broken promise",
         [](RecordingQuorvaneDevice& d) {
             // AnswerWithError makes the returned future hold the exception, so it surfaces during
             // the wait.
             d.AnswerWithError("PresetName",
                               std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
         },
         "API call GetPresetName failed: " + brokenPromise + "\n"},
        {"device refuses an index out of range",
         [](RecordingQuorvaneDevice& d) {
             d.AnswerWithError("PresetName", std::make_exception_ptr(std::out_of_range("preset 300 out of range")));
         },
         "API call GetPresetName failed: preset 300 out of range\n"},
        {"operation throws",
         [](RecordingQuorvaneDevice& d) {
             // ThrowOnCall makes the operation itself throw before any future exists. A thrown
             // non-exception such as 42 prints "unknown exception".
             d.ThrowOnCall("PresetName", std::make_exception_ptr(std::runtime_error("x")));
         },
         "API call GetPresetName failed: x\n"},
        {"operation throws something else",
         [](RecordingQuorvaneDevice& d) { d.ThrowOnCall("PresetName", std::make_exception_ptr(42)); },
         "API call GetPresetName failed: unknown exception\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new device and reply, so calls and answers from earlier cases cannot
        // leak in.
        device = std::make_shared<RecordingQuorvaneDevice>();
        reply = Reply();
        c.arrange(*device);
        StandardStreamCapture output;
        GetPresetNameHandler(Request("GetPresetName", {Int(300)}), device, reply);
        EXPECT_FALSE(ReplyHasValue());
        EXPECT_EQ(output.text(), c.line);
    }
}

// The guard covers three cases. A default-constructed future gives the no_state message, a null
// device gives "no device", and an empty name leaves two spaces in the line.
TEST_F(HandlerFrame, GuardCoversInvalidFuturesMissingDevicesAndNamelessRequests) {
    StandardStreamCapture output;
    WaitAndReply(Request("GetX"), device, reply, MakeIntValue, [](QuorvaneDevice&) { return std::future<int>(); });
    GetPresetNameHandler(Request("GetPresetName", {Int(1)}), nullptr, reply);
    // catchAtEdge prints the prefix from CallFailureLine, followed by the exception's text.
    Quorvane::catchAtEdge(CallFailureLine(Request("")), [] { throw std::runtime_error("y"); });
    EXPECT_FALSE(ReplyHasValue());
    EXPECT_EQ(output.text(), "API call GetX failed: " + std::string(std::future_error(std::future_errc::no_state).what()) +
                                 "\nAPI call GetPresetName failed: no device\nAPI call  failed: y\n");
}

// A string where an int is expected prints the kind that was received. The operation is still
// called, with the default 0.
TEST_F(HandlerFrame, WrongArgumentKindIsReportedAndTheOperationStillCalledWithTheDefault) {
    device->AnswerWith("PresetName", std::string("First"));
    StandardStreamCapture output;
    GetPresetNameHandler(Request("GetPresetName", {String("3")}), device, reply);
    EXPECT_EQ(output.text(), "GetIntArgument: Looking for int, received 5\n");
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{48, "PresetName", "0"}}));
    ASSERT_TRUE(ReplyHasValue());
    EXPECT_TRUE(ReplyValue()->IsEqual(*String("First")));
}

TEST_F(HandlerFrame, ActionRepliesWithoutValueAndWithoutWaiting) {
    StandardStreamCapture output;
    RebootHandler(Request("Reboot"), device, reply);
    EXPECT_FALSE(ReplyHasValue());
    // The action ran once with no arguments, and the handler did not wait for it.
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{1, "RebootApp", ""}}));
    EXPECT_EQ(output.text(), "");
}

TEST_F(HandlerFrame, NotificationSwitchAlwaysRepliesTrue) {
    // The string "on" is not a bool, so it reaches the device as false, yet the reply is still
    // true.
    for (const auto& argument : {Bool(false), Bool(true), String("on")}) {
        reply = Reply();
        MeterSwitchHandler(Request("SetMeterNotifications", {argument}), device, reply);
        ASSERT_TRUE(ReplyHasValue());
        EXPECT_TRUE(ReplyValue()->IsEqual(*Bool(true)));
    }
    EXPECT_EQ(device->Calls(), (std::vector<Call>{{209, "SetMeterNotifications", "false"},
                                                  {209, "SetMeterNotifications", "true"},
                                                  {209, "SetMeterNotifications", "false"}}));
}

// A setter taking a record as a dictionary: the record starts from its defaults and takes the
// keys the handler reads; without a dictionary nothing reaches the device.
TEST_F(HandlerFrame, DictionarySetterBuildsItsRecordOrReturnsAtOnce) {
    // Every field starts at -1, so the checks show which fields the handler overwrote.
    QuorvaneDevice::CCProcessorConfig sent{-1, -1, -1, -1};
    const auto handler = [&](ApiRequest request) {
        // The 2 is the position of the dictionary argument in the request.
        WaitAndReplyDictionary(request, device, reply, 2, MakeBoolValue,
                               [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                   QuorvaneDevice::CCProcessorConfig config;
                                   config.mode = values.GetInt("mode");
                                   config.channelMask = values.GetInt("channelMask");
                                   config.ccid1 = values.GetInt("ccid1");
                                   config.ccid2 = values.GetInt("ccid2");
                                   sent = config;
                                   return d.SetCCProcessorIn(GetIntArgument(request, 0), GetIntArgument(request, 1),
                                                             config);
                               });
    };
    {
        StandardStreamCapture output;
        // Null at the dictionary's position prints what was received. The handler then returns
        // without calling the device, and the reply holds no value.
        handler(Request("SetCCProcessorIn", {Int(1), Int(2), Null()}));
        EXPECT_EQ(output.text(), "GetDictionaryArgument: Looking for dictionary, received 1\n");
        EXPECT_TRUE(device->Calls().empty());
        EXPECT_FALSE(ReplyHasValue());
    }
    device->AnswerWith("SetCCProcessorIn", true);
    StandardStreamCapture output;
    handler(Request("SetCCProcessorIn",
                    {Int(1), Int(2), Dictionary({{"mode", Int(3)}, {"ccid1", String("7")}, {"extra", Int(9)}})}));
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(sent.mode, 3);
    EXPECT_EQ(sent.channelMask, 0);
    EXPECT_EQ(sent.ccid1, 0);
    EXPECT_EQ(sent.ccid2, 0);
    ASSERT_EQ(device->Calls().size(), 1u);
    // The recording shows the record's four fields in the order mode, channelMask, ccid1, ccid2.
    EXPECT_EQ(device->Calls()[0].arguments, "1, 2, {3, 0, 0, 0}");
    ASSERT_TRUE(ReplyHasValue());
    EXPECT_TRUE(ReplyValue()->IsEqual(*Bool(true)));
}

} // namespace
