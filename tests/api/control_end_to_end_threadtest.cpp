// The control handlers end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h): control events, MIDI gobs and the scene, written and read back.

#include "ApiEndToEndFixture.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

TEST_F(ApiEndToEnd, ControlEventIsWrittenForBothScenesAndReadBack) {
    StandardStreamCapture output;
    Call("SetControlEvent",
         {Int(2), Dictionary({{"sceneChangeMode", Int(1)}, {"failoverArm", Int(3)}, {"presetLoadMode", Int(1)},
                              {"presetLoadNumber", Int(4)}, {"midiPanic", Bool(true)}, {"midiGobNumber", Int(12)}})},
         1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    Call("GetControlEvent", {Int(2)}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    const auto all = replies.All();
    EXPECT_TRUE(ReplyValue(all, 0)->GetBool());
    const auto event = ReplyValue(all, 1)->GetDictionary();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetInt("sceneChangeMode"), 1);
    EXPECT_EQ(event->GetInt("failoverArm"), 3);
    EXPECT_EQ(event->GetInt("presetLoadNumber"), 4);
    EXPECT_TRUE(event->GetBool("midiPanic"));
    EXPECT_EQ(event->GetInt("midiGobNumber"), 12);
    for (std::uint8_t scene : {1, 2}) {
        EXPECT_TRUE(unit.parameter(SysEx2DataType::DeviceFeature, {{2, scene}, {4, 2}}, 32).has_value());
    }
    EXPECT_EQ(output.text(), "Scene mode: Toggle\nScene mode: Toggle\nGetting control event for port 2 (external)\n");
}

TEST_F(ApiEndToEnd, MidiGobIsWrittenAndReadBack) {
    Call("SetMidiGob",
         {Int(2), Dictionary({{"route1", Int(3)}, {"type1", Int(1)}, {"value1", Int(5)}, {"channel1", Int(2)},
                              {"route2", Int(6)}, {"type2", Int(2)}, {"value2", Int(60)}, {"channel2", Int(10)},
                              {"channel3", Int(1)}, {"channel4", Int(1)}})},
         1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    StandardStreamCapture output;
    Call("GetMidiGob", {Int(2)}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    const auto all = replies.All();
    EXPECT_TRUE(ReplyValue(all, 0)->GetBool());
    const auto gob = ReplyValue(all, 1)->GetDictionary();
    ASSERT_NE(gob, nullptr);
    EXPECT_EQ(gob->GetInt("route1"), 3);
    EXPECT_EQ(gob->GetInt("type1"), 1);
    EXPECT_EQ(gob->GetInt("value1"), 5);
    EXPECT_EQ(gob->GetInt("channel1"), 2);
    EXPECT_EQ(gob->GetInt("route2"), 6);
    EXPECT_EQ(gob->GetInt("type2"), 2);
    EXPECT_EQ(gob->GetInt("value2"), 60);
    EXPECT_EQ(gob->GetInt("channel2"), 10);
    EXPECT_EQ(gob->GetInt("route3"), 0);
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIFeature, {{12, 2}}, 21)->size(), 120u);
    EXPECT_EQ(output.text(), "GETTING MIDIGOB #2\nMIDIGOB size = 27\n");
}

TEST_F(ApiEndToEnd, SceneIsSwitchedAndReadBack) {
    Call("SetScene", {Int(2)}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    Call("GetScene", {}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    const auto all = replies.All();
    EXPECT_TRUE(ReplyValue(all, 0)->GetBool());
    EXPECT_EQ(ReplyValue(all, 1)->GetInt(), 2);
    EXPECT_EQ(unit.parameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::scene), ByteVector{0x02});
}

} // namespace
