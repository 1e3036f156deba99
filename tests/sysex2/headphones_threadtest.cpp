// The headphone and output set-ups against the simulated unit: what the records and the scene
// say, the writes each set-up makes, and what a late or refused inner request does.

#include "sysex2/SysEx2TestSupport.h"
#include "sysex2/CompositeWait.h"
#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Match = Unit::RequestMatch;
using Fault = Unit::Fault;

const Unit::Selectors channel1{{16, 3}, {17, 1}};
const Unit::Selectors channel2{{16, 3}, {17, 2}};

// Matchers for the headphone record read (parameter 7 of audioChannelInfo) and the scene read
// (parameter 4 of the device features), used to aim faults.
Match headphoneRead() {
    return Match::ofType(SysEx2MsgType::GetParmVal).withDataType(audioChannelInfo).withParameter(7);
}
Match sceneRead() {
    return Match::ofType(SysEx2MsgType::GetParmVal).withDataType(SysEx2DataType::DeviceFeature).withParameter(4);
}

// Counts the SetParmVal requests among all those the unit received before the marker.
std::size_t writesSeen(DeviceAndUnit<>& pair) {
    std::size_t writes = 0;
    for (const auto& request : pair.requestsBeforeMarker()) {
        writes += request->msgType == SysEx2MsgType::SetParmVal ? 1 : 0;
    }
    return writes;
}

TEST(Headphones, StatusFollowsTheRecordsAndTheScene) {
    struct Case {
        const char* name;
        int scene;
        const char* first;
        const char* second;
        int expected;
    };
    // The pair 04 01 and 04 02 gives 3 whatever the scene. The pair 04 0D and 04 0E gives 2 only
    // when the first byte equals the scene, so scene 4 gives 2 and scene 3 gives 0. Any other
    // pair, including short or empty records, gives 0.
    const Case cases[] = {
        {"headphones, scene 1", 1, "04 01", "04 02", 3},
        {"headphones, scene 4", 4, "04 01", "04 02", 3},
        {"outputs of scene 4", 4, "04 0D", "04 0E", 2},
        {"outputs of another scene", 3, "04 0D", "04 0E", 0},
        {"4 1 and 4 3", 1, "04 01", "04 03", 0},
        {"a one-byte record", 1, "04", "04 02", 0},
        {"an empty record", 1, "", "04 02", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh pair, so nothing kept from one case feeds the next.
        DeviceAndUnit<> pair;
        pair.unit.setParameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::scene,
                               {static_cast<std::uint8_t>(c.scene)});
        pair.unit.setParameter(audioChannelInfo, channel1, 7, hex(c.first));
        pair.unit.setParameter(audioChannelInfo, channel2, 7, hex(c.second));
        auto status = pair.device->GetHeadphoneSetupStatus();
        ASSERT_EQ(status.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(status.get(), c.expected);
    }
}

TEST(Headphones, AWrongTypeRecordReadsZeroAndAHeldOneBreaksTheResult) {
    {
        DeviceAndUnit<> pair;
        // A wrong kind of reply to a record read counts as a record that matches nothing, so the
        // status is 0 rather than an error.
        pair.unit.injectFault(Fault::wrongReplyType(headphoneRead()));
        auto status = pair.device->GetHeadphoneSetupStatus();
        EXPECT_EQ(status.get(), 0);
    }
    {
        DeviceAndUnit<> pair;
        // With both record reads held, the status is ready at once, but its promise is broken
        // rather than given a value.
        pair.unit.injectFault(Fault::holdAnswer(headphoneRead()).times(2));
        auto status = pair.device->GetHeadphoneSetupStatus();
        ASSERT_EQ(status.wait_for(0s), std::future_status::ready);
        try {
            status.get();
            ADD_FAILURE() << "a value, not a broken promise";
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise);
        }
        pair.unit.releaseHeldAnswers();
    }
    {
        // The scene read answered with another type: its error reaches the caller.
        RecordedLog log;
        DeviceAndUnit<> pair;
        // Unlike the record reads, a wrong reply to the scene read makes the whole result fail.
        pair.unit.injectFault(Fault::wrongReplyType(sceneRead()));
        auto status = pair.device->GetHeadphoneSetupStatus();
        EXPECT_THROW(status.get(), std::future_error);
    }
}

TEST(Headphones, SetUpsWriteTheirRecords) {
    {
        DeviceAndUnit<> pair;
        pair.unit.setParameter(audioChannelInfo, channel1, 7, hex("01 0D"));
        pair.unit.setParameter(audioChannelInfo, channel2, 7, hex("01 0E"));
        // Writes 04 01 and 04 02 over the records, which the status then reads as 3. The future is
        // ready when the call returns.
        auto done = pair.device->SetupHeadphones();
        ASSERT_EQ(done.wait_for(0s), std::future_status::ready);
        EXPECT_TRUE(done.get());
        EXPECT_EQ(pair.unit.parameter(audioChannelInfo, channel1, 7), hex("04 01"));
        EXPECT_EQ(pair.unit.parameter(audioChannelInfo, channel2, 7), hex("04 02"));
        auto status = pair.device->GetHeadphoneSetupStatus();
        EXPECT_EQ(status.get(), 3);
    }
    {
        DeviceAndUnit<> pair;
        pair.unit.setParameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::scene, {2});
        // Channel 1's parameter 5 starts with 01 as its second byte, and SetupOutputs sets that
        // byte to 00.
        pair.unit.setParameter(audioChannelInfo, channel1, 5, hex("05 01 10 00 00 00"));
        auto done = pair.device->SetupOutputs();
        EXPECT_TRUE(done.get());
        // With scene 2, the records become 02 0D and 02 0E, their first byte following the scene,
        // so the status reads 2.
        EXPECT_EQ(pair.unit.parameter(audioChannelInfo, channel1, 7), hex("02 0D"));
        EXPECT_EQ(pair.unit.parameter(audioChannelInfo, channel2, 7), hex("02 0E"));
        EXPECT_EQ(pair.unit.parameter(audioChannelInfo, channel1, 5), hex("05 00 10 00 00 00")) << "unlinked";
        auto status = pair.device->GetHeadphoneSetupStatus();
        EXPECT_EQ(status.get(), 2);
        const auto sent = pair.requestsBeforeMarker();
        // Only the second and fourth requests have their bodies compared byte for byte.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(sent[1]->serializeBody(), hex("10 0A 02 07 04 02 10 03 11 01 07 03 01 04 07 02 0D"));
        EXPECT_EQ(sent[3]->serializeBody(), hex("10 0A 02 07 04 02 10 03 11 01 07 03 01 04 05 05 00"));
    }
}

TEST(Headphones, LateOrRefusedInnerRequests) {
    {
        DeviceAndUnit<> pair;
        // Without the scene, no write is attempted, and the set-up reports false at once.
        pair.unit.injectFault(Fault::holdAnswer(sceneRead()));
        auto done = pair.device->SetupOutputs();
        ASSERT_EQ(done.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(done.get());
        EXPECT_EQ(writesSeen(pair), 0u) << "no headphone write without the scene";
        pair.unit.releaseHeldAnswers();
    }
    {
        // Only the first write's answer is late: the set-up gives up without waiting for it.
        DeviceAndUnit<> pair;
        pair.unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::SetParmVal)).times(1));
        // Runs on another thread, so a set-up that blocked on the held answer fails the check
        // instead of hanging the test. The answer is released before the assertion, so it never
        // stays held.
        auto setUp = std::async(std::launch::async, [&] { return pair.device->SetupHeadphones(); });
        const bool ended = setUp.wait_for(patience) == std::future_status::ready;
        pair.unit.releaseHeldAnswers();
        ASSERT_TRUE(ended) << "the set-up waited for the late answer";
        auto done = setUp.get();
        // A set-up that gave up ends with a broken future, not with false.
        EXPECT_THROW(done.get(), std::future_error);
    }
    {
        DeviceAndUnit<> pair;
        // Both writes are refused with error code 5. The set-up reports false, yet it still sends
        // the second write after the first one fails.
        pair.unit.injectFault(Fault::withErrorCode(5, Match::ofType(SysEx2MsgType::SetParmVal)));
        auto done = pair.device->SetupHeadphones();
        EXPECT_FALSE(done.get());
        EXPECT_EQ(writesSeen(pair), 2u) << "both writes went out";
    }
    {
        StandardStreamCapture output;
        DeviceAndUnit<> pair;
        // SetupBase succeeds at once without sending anything. SetupTonra2Mode reports false and
        // only prints a line.
        auto base = pair.device->SetupBase();
        ASSERT_EQ(base.wait_for(0s), std::future_status::ready);
        EXPECT_TRUE(base.get());
        auto mode = pair.device->SetupTonra2Mode(1);
        EXPECT_FALSE(mode.get());
        EXPECT_TRUE(pair.requestsBeforeMarker().empty()) << "no set-up of these sends anything";
        EXPECT_EQ(output.text(), "Quorvane::SysEx2Device::SetupTonra2Mode not implemented\n");
    }
    {
        RecordedLog log;
        DeviceAndUnit<> pair;
        // The call with 128 as its third argument is refused, and no write is sent.
        auto refused = pair.device->HeadphoneSetHelper(1, 4, 128);
        EXPECT_FALSE(refused.get());
        EXPECT_EQ(writesSeen(pair), 0u);
    }
}

} // namespace
