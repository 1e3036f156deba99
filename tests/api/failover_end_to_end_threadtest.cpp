// The failover settings end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h): a trigger time-out written beside the unit's other trigger fields, and
// a flag changed and read back.

#include "ApiEndToEndFixture.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/HexBytes.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

TEST_F(ApiEndToEnd, MidiTimeoutIsStoredBesideTheUnitsTriggerFields) {
    Call("SetMidiTimeout", {Int(80)}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    Call("GetMidiTimeout", {}, 2);
    Call("GetMidiTriggerLevel", {}, 3);
    // The two triggers' channels differ on the unit (MIDI 3, audio 5): a read of the wrong
    // record or field shows.
    Call("GetMidiTriggerChannel", {}, 4);
    Call("GetAudioTriggerChannel", {}, 5);
    ASSERT_EQ(replies.WaitForIndices(5), (std::vector<int>{1, 2, 3, 4, 5}));
    const auto all = replies.All();
    EXPECT_TRUE(ReplyValue(all, 0)->GetBool());
    EXPECT_EQ(ReplyValue(all, 1)->GetInt(), 80);
    EXPECT_EQ(ReplyValue(all, 2)->GetInt(), 2);
    EXPECT_EQ(ReplyValue(all, 3)->GetInt(), 3);
    EXPECT_EQ(ReplyValue(all, 4)->GetInt(), 5);
    EXPECT_EQ(unit.parameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::midiTrigger),
              hex("01 02 02 03 03 00 50"));
}

TEST_F(ApiEndToEnd, AFailoverFlagIsWrittenAndReadBack) {
    unit.setParameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::failoverFlags, {0x70});
    Call("SetAutoSwitchScene", {Bool(true)}, 1);
    Call("GetAutoSwitchScene", {}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    const auto all = replies.All();
    EXPECT_TRUE(ReplyValue(all, 0)->GetBool());
    EXPECT_TRUE(ReplyValue(all, 1)->GetBool());
    EXPECT_EQ(unit.parameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::failoverFlags), hex("72"));
}

} // namespace
