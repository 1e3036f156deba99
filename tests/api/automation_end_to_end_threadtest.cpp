// Audio automation end to end: the page writes an entry, assigns it, the unit learns a MIDI
// control, and the entry read through the API then shows its MIDI channels and CC.

#include "ApiEndToEndFixture.h"

#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

class AutomationEndToEnd : public ApiEndToEnd {
protected:
    Bridge::ValuePtr ValueAt(std::size_t i) {
        const auto all = replies.All();
        const auto& arguments = all.at(i).second->GetArgumentList();
        return arguments->GetSize() == 2 ? arguments->GetValue(1) : nullptr;
    }
};

// The page's record for the level of input 1: no MIDI channels until the unit learns them.
Bridge::ValuePtr InputLevelEntry() {
    return Dictionary({{"acaid", Int(5)},
                       {"audioPortId", Int(3)},
                       {"destination", Int(1)},
                       {"audioChannel", Int(1)},
                       {"audioSrcChannel", Int(0)},
                       {"audioControlId", Int(16)},
                       {"audioControlMin", Int(0)},
                       {"audioControlMax", Int(15360)},
                       {"midiChannels", PageArray({})},
                       {"midiCCID", Int(0)}});
}

TEST_F(AutomationEndToEnd, AnAssignedEntryShowsWhatTheUnitLearnt) {
    Call("SetAudioAutomationControlEntry", {Int(5), InputLevelEntry()}, 1);
    Call("AudioAutomationControlAssignCommand", {Int(5)}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    for (std::size_t i = 0; i < 2; ++i) {
        const auto answered = ValueAt(i);
        ASSERT_NE(answered, nullptr) << i;
        EXPECT_TRUE(answered->GetBool()) << i;
    }
    ASSERT_EQ(unit.pendingAutomationEntry(), std::optional<int>(5));

    // The unit learns CC 74 on MIDI channels 2 and 10.
    unit.setParameter(SysEx2DataType::AudioAutomation, {{SysEx2Arg::audioAutomationEntry, 5}},
                      AudioAutomationParm::midiChannels, {0x00, 0x04, 0x02});
    unit.setParameter(SysEx2DataType::AudioAutomation, {{SysEx2Arg::audioAutomationEntry, 5}},
                      AudioAutomationParm::midiCC, {74});

    Call("GetAudioAutomationControlEntry", {Int(5)}, 3);
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 2, 3}));
    const auto entry = ValueAt(2);
    ASSERT_NE(entry, nullptr);
    const auto expected = Dictionary({{"acaid", Int(5)},
                                      {"audioPortId", Int(3)},
                                      {"destination", Int(1)},
                                      {"audioChannel", Int(1)},
                                      {"audioSrcChannel", Int(0)},
                                      {"audioControlId", Int(16)},
                                      {"audioControlMin", Int(0)},
                                      {"audioControlMax", Int(15360)},
                                      {"midiCCID", Int(74)},
                                      {"midiChannels", List({Int(2), Int(10)})}});
    EXPECT_TRUE(entry->IsEqual(*expected));
}

} // namespace
