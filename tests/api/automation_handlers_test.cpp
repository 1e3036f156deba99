// The audio automation rows of the audio table against the recording device: the record each
// write passes, the reply a read builds, and the calls that never reach the device.

#include "api/ApiTables.h"
#include "api/AutomationHandlers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApiTestValues.h"
#include "HandlerRows.h"
#include "support/RecordingQuorvaneDevice.h"
#include "support/StandardStreamCapture.h"

using namespace Quorvane::Testing;
using Entry = QuorvaneDevice::AudioAutomationControlEntry;

namespace {

template <typename T>
std::function<void(RecordingQuorvaneDevice&)> Answer(const char* operation, T value) {
    return [=](RecordingQuorvaneDevice& device) { device.AnswerWith(operation, value); };
}

std::function<Bridge::ValuePtr()> I(int i) {
    return [=] { return Int(i); };
}
std::function<Bridge::ValuePtr()> S(const char* s) {
    return [=] { return String(s); };
}

// The page's record for an input's level, with the given channel array (or none).
std::function<Bridge::ValuePtr()> PageEntry(std::function<Bridge::ValuePtr()> midiChannels) {
    return [=] {
        auto value = Dictionary({{"acaid", Int(5)},
                                 {"audioPortId", Int(3)},
                                 {"destination", Int(1)},
                                 {"audioChannel", Int(2)},
                                 {"audioSrcChannel", Int(0)},
                                 {"audioControlId", Int(16)},
                                 {"audioControlMin", Int(0)},
                                 {"audioControlMax", Int(15360)},
                                 {"midiCCID", Int(7)}});
        if (midiChannels) {
            value->GetDictionary()->SetValue("midiChannels", midiChannels());
        }
        return value;
    };
}

Entry LevelEntry(std::vector<int> midiChannels) {
    return Entry{5, 3, 1, 2, 0, 16, 0, 15360, std::move(midiChannels), 7};
}

Bridge::ValuePtr EntryReply(std::initializer_list<Bridge::ValuePtr> midiChannels) {
    return Dictionary({{"acaid", Int(5)},
                       {"audioPortId", Int(3)},
                       {"destination", Int(1)},
                       {"audioChannel", Int(2)},
                       {"audioSrcChannel", Int(0)},
                       {"audioControlId", Int(16)},
                       {"audioControlMin", Int(0)},
                       {"audioControlMax", Int(15360)},
                       {"midiCCID", Int(7)},
                       {"midiChannels", List(midiChannels)}});
}

std::vector<HandlerRow> AutomationRows() {
    const std::string written = "5, {5, 3, 1, 2, 0, 16, 0, 15360, ";
    return {
        // An element that is not an integer passes as 0, for the device to refuse.
        {"SetAudioAutomationControlEntry", {I(5), PageEntry([] { return PageArray({Int(1), String("x"), Int(16)}); })},
         Answer("SetAudioAutomationControlEntry", false),
         {{281, "SetAudioAutomationControlEntry", written + "[1, 0, 16], 7}"}}, Bool(false), ""},
        {"SetAudioAutomationControlEntry", {I(5), PageEntry([] { return PageArray({}); })},
         Answer("SetAudioAutomationControlEntry", true),
         {{281, "SetAudioAutomationControlEntry", written + "[], 7}"}}, Bool(true), ""},
        // Without its channel array the write would clear the entry's channels: nothing is called.
        {"SetAudioAutomationControlEntry", {I(5), PageEntry(nullptr)}, Answer("SetAudioAutomationControlEntry", true),
         {}, nullptr,
         "API call SetAudioAutomationControlEntry failed: \"midiChannels\" is not a list (received 0); nothing "
         "written\n"},
        {"SetAudioAutomationControlEntry", {I(5), PageEntry([] { return Int(1); })},
         Answer("SetAudioAutomationControlEntry", true), {}, nullptr,
         "API call SetAudioAutomationControlEntry failed: \"midiChannels\" is not a list (received 3); nothing "
         "written\n"},
        {"SetAudioAutomationControlEntry", {I(5), S("entry")}, Answer("SetAudioAutomationControlEntry", true), {},
         nullptr, "GetDictionaryArgument: Looking for dictionary, received 5\n"},
        {"GetAudioAutomationControlEntry", {I(5)}, Answer("GetAudioAutomationControlEntry", LevelEntry({1, 10})),
         {{280, "GetAudioAutomationControlEntry", "5"}}, EntryReply({Int(1), Int(10)}), ""},
        {"GetAudioAutomationControlEntry", {I(5)}, Answer("GetAudioAutomationControlEntry", LevelEntry({})),
         {{280, "GetAudioAutomationControlEntry", "5"}}, EntryReply({}), ""},
        // An entry the unit could not tell is no free entry: no value.
        {"GetAudioAutomationControlEntry", {I(6)},
         [](RecordingQuorvaneDevice& device) {
             device.AnswerWithError("GetAudioAutomationControlEntry",
                                    std::make_exception_ptr(std::runtime_error("the entry is unknown")));
         },
         {{280, "GetAudioAutomationControlEntry", "6"}}, nullptr,
         "API call GetAudioAutomationControlEntry failed: the entry is unknown\n"},
        {"AudioAutomationControlAssignCommand", {I(0)}, Answer("AudioAutomationControlAssignCommand", true),
         {{282, "AudioAutomationControlAssignCommand", "0"}}, Bool(true), ""},
        {"AudioAutomationControlAssignCommand", {I(5)}, Answer("AudioAutomationControlAssignCommand", false),
         {{282, "AudioAutomationControlAssignCommand", "5"}}, Bool(false), ""},
    };
}

TEST(AutomationHandlers, RowsPassTheRecordAndReplyWithTheAnswer) {
    std::set<std::string> covered;
    int rowNumber = 0;
    for (const auto& row : AutomationRows()) {
        SCOPED_TRACE(row.api + " row " + std::to_string(rowNumber++));
        covered.insert(row.api);
        RunHandlerRow(row);
    }
    std::set<std::string> inTable;
    for (const auto& [name, handler] : AutomationHandlerRows()) {
        inTable.insert(name);
        EXPECT_EQ(AudioApiTable.count(name), 1u) << name;
    }
    EXPECT_EQ(covered, inTable);
}

} // namespace
