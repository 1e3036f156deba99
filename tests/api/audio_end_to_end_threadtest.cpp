// The audio handlers end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h).

#include "ApiEndToEndFixture.h"

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

// Counts the save-global commands the simulated unit received, matching both command and action
// against the vocabulary's saveGlobal entry, so each accepted write should raise the count by one.
std::size_t globalSaves(const SimulatedSysEx2Unit& unit) {
    const auto commands = unit.commandsReceived();
    return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(), [](const CmdValEntry& entry) {
        return entry.cmd == SysEx2Command::saveGlobal.command && entry.action == SysEx2Command::saveGlobal.action;
    }));
}

// Returns the value of the i-th posted reply, in the order All() gives, not by call id. It takes
// the second argument when the reply has exactly two and otherwise returns nullptr.
Bridge::ValuePtr ValueAt(PostedReplies& replies, std::size_t i) {
    const auto all = replies.All();
    const auto& arguments = all.at(i).second->GetArgumentList();
    return arguments->GetSize() == 2 ? arguments->GetValue(1) : nullptr;
}

// The rate goes to the unit as its code and reads back; each write is followed by a save.
TEST_F(ApiEndToEnd, SampleRateWritesReadBackAndAreSaved) {
    // Two different rates are written so that each read must return the value just set rather than
    // a leftover one.
    Call("SetAudioSampleRate", {Int(8)}, 1);
    Call("GetAudioSampleRate", {}, 2);
    Call("SetAudioSampleRate", {Int(6)}, 3);
    Call("GetAudioSampleRate", {}, 4);
    // Requiring exactly ids 1 to 4 also checks that no reply is missing or extra.
    ASSERT_EQ(replies.WaitForIndices(4), (std::vector<int>{1, 2, 3, 4}));
    const std::vector<Bridge::ValuePtr> expected{Bool(true), Int(8), Bool(true), Int(6)};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto value = ValueAt(replies, i);
        ASSERT_NE(value, nullptr) << i;
        EXPECT_TRUE(value->IsEqual(*expected[i])) << i;
    }
    // The last rate written, 6, must be held in the unit as its one-byte code, not the API value.
    EXPECT_EQ(unit.parameter(SysEx2DataType::AudioInfo, {{SysEx2Arg::audioInfoSelector, 0x7F}},
                             AudioInfoParm::sampleRate),
              ByteVector{0x02});
    // Two successful writes give two saves.
    EXPECT_EQ(globalSaves(unit), 2u);
}

// A muted input shows in the snapshot of the port's inputs; the other channels keep theirs.
TEST_F(ApiEndToEnd, MutedInputShowsInTheChannelSnapshot) {
    // Mutes channel 2 of port 4, then asks for the snapshot of that port's eight channels.
    Call("SetMuteStatus", {Int(4), Int(0), Int(2), Bool(true)}, 5);
    Call("GetAudioChannelsData", {Int(4), Int(8)}, 6);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{5, 6}));
    const auto written = ValueAt(replies, 0);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->GetBool());
    const auto snapshot = ValueAt(replies, 1);
    ASSERT_NE(snapshot, nullptr);
    const auto data = snapshot->GetDictionary();
    ASSERT_NE(data, nullptr);
    const auto mutes = data->GetList("mutes");
    ASSERT_NE(mutes, nullptr);
    ASSERT_EQ(mutes->GetSize(), 8u);
    // Index i is channel i + 1, so index 1 is the channel just muted and indices 2, 4 and 6 are
    // the ones that start muted.
    for (std::size_t i = 0; i < 8; ++i) {
        // Inputs 3, 5 and 7 start muted.
        EXPECT_EQ(mutes->GetBool(i), i == 1 || i == 2 || i == 4 || i == 6) << "channel " << i + 1;
    }
    // Levels cover the same eight channels, and the mute must leave channels 2 and 3 at their own
    // levels.
    EXPECT_EQ(data->GetList("levels")->GetSize(), 8u);
    EXPECT_EQ(data->GetList("levels")->GetDouble(1), -2.0);
    EXPECT_EQ(data->GetList("levels")->GetDouble(2), -3.0);
}

} // namespace
