// The MIDI processor handlers end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h): a CC processor and an AMP operation's connection written by page calls
// reach the unit and read back.

#include "ApiEndToEndFixture.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/HexBytes.h"
#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

TEST_F(ApiEndToEnd, CCProcessorAndOperationConnectionAreWrittenAndReadBack) {
    StandardStreamCapture output;
    const auto processor =
        Dictionary({{"mode", Int(3)}, {"channelMask", Int(65535)}, {"ccid1", Int(7)}, {"ccid2", Int(72)}});
    const auto connection =
        Dictionary({{"algorithmId", Int(2)}, {"flags", Int(1)}, {"inputPin", Int(3)}, {"outputPin", Int(4)},
                    {"channel", Int(5)}, {"outputOrder", Int(6)}, {"yExit", Int(7)}, {"nExit", Int(8)},
                    {"mExit", Int(9)}});
    Call("SetCCProcessorIn", {Int(1), Int(2), processor}, 1);
    Call("GetCCProcessorIn", {Int(1), Int(2)}, 2);
    Call("SetAMPOpConnection", {Int(3), connection}, 3);
    Call("GetAMPOpConnection", {Int(3)}, 4);
    Call("GetCCProcessorMax", {}, 5);
    ASSERT_EQ(replies.WaitForIndices(5), (std::vector<int>{1, 2, 3, 4, 5}));
    const auto all = replies.All();
    for (const auto& [browser, reply] : all) {
        ASSERT_EQ(reply->GetArgumentList()->GetSize(), 2u);
    }
    EXPECT_TRUE(all[0].second->GetArgumentList()->GetBool(1));
    EXPECT_TRUE(all[1].second->GetArgumentList()->GetValue(1)->IsEqual(*processor));
    EXPECT_TRUE(all[2].second->GetArgumentList()->GetBool(1));
    EXPECT_TRUE(all[3].second->GetArgumentList()->GetValue(1)->IsEqual(*connection));
    EXPECT_EQ(all[4].second->GetArgumentList()->GetInt(1), 4);

    const SimulatedSysEx2Unit::Selectors port1{{SysEx2Arg::midiPort, 1}};
    const SimulatedSysEx2Unit::Selectors processor2{{SysEx2Arg::midiPort, 1}, {SysEx2Arg::ccProcessor, 2}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, port1, MIDIPortInfoParm::featureFlagsIn), hex("0F"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, processor2, MIDIPortInfoParm::ccProcessorIn),
              hex("01 03 02 03 7F 7F 03 07 04 48"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIFeature, {{SysEx2Arg::ampIndex, 3}}, MIDIFeatureParm::ampConnection),
              hex("01 02 02 01 03 03 04 04 05 05 06 06 07 07 08 08 09 09"));
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEnd, ProcessorWriteThatCannotTravelAnswersFalse) {
    StandardStreamCapture output;
    Call("SetCCProcessorOut", {Int(1), Int(1), Dictionary({{"mode", Int(5)}})}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    const auto all = replies.All();
    ASSERT_EQ(all[0].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_FALSE(all[0].second->GetArgumentList()->GetBool(1));
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetCCProcessorOut: mode 5 does not fit in 0..3; nothing sent").size(), 1u);
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 1}},
                             MIDIPortInfoParm::featureFlagsOut),
              hex("02"))
        << "port 1's output feature byte as the unit started";
    EXPECT_EQ(output.text(), "");
}

} // namespace
