// The audio table's rows against the recording device: the operation each calls, with which
// arguments, and the reply it builds from the answer.

#include "api/ApiTables.h"
#include "api/AudioHandlers.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ApiTestValues.h"
#include "HandlerRows.h"
#include "support/RecordingQuorvaneDevice.h"
#include "support/StandardStreamCapture.h"

using namespace Quorvane::Testing;
using Call = RecordingQuorvaneDevice::Call;

namespace {

using Row = HandlerRow;

const std::string noInt = "GetIntArgument: Looking for int, received 0\n";

QuorvaneDevice::AudioChannelDataEntry ChannelWithPan(double pan) {
    return {-10.5, true, pan, false, true};
}

Bridge::ValuePtr ChannelReply(int pan) {
    return Dictionary({{"level", Double(-10.5)},
                       {"mute", Int(1)},
                       {"pan", Int(pan)},
                       {"solo", Int(0)},
                       {"stereo", Int(1)}});
}

std::vector<Row> AudioRows() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QuorvaneDevice::AudioChannelsDataEntry two{{-10.0, 0.0}, {true, false}, {-64.0, 3.0}, {false, true}, {true, true}};
    return {
        {"GetAudioSampleRate", {}, Answer("AudioSampleRate", 6), {{191, "AudioSampleRate", ""}}, Int(6), ""},
        {"SetAudioSampleRate", {I(6)}, Answer("SetAudioSampleRate", true), {{192, "SetAudioSampleRate", "6"}},
         Bool(true), ""},
        {"GetAudioBitDepth", {}, Answer("GetAudioBitDepth", 5), {{189, "GetAudioBitDepth", ""}}, Int(5), ""},
        {"SetAudioBitDepth", {I(24)}, Answer("SetAudioBitDepth", true), {{190, "SetAudioBitDepth", "24"}},
         Bool(true), ""},
        {"GetAudioClockSource", {}, Answer("AudioClockSource", 1), {{203, "AudioClockSource", ""}}, Int(1), ""},
        {"SetAudioClockSource", {I(2)}, Answer("SetAudioClockSource", false), {{204, "SetAudioClockSource", "2"}},
         Bool(false), ""},
        // The global mute is an integer both ways; -1 (unknown) stays -1, not false.
        {"GetAudioGlobalMute", {}, Answer("AudioGlobalMute", -1), {{205, "AudioGlobalMute", ""}}, Int(-1), ""},
        {"SetAudioGlobalMute", {I(1)}, Answer("SetAudioGlobalMute", true), {{206, "SetAudioGlobalMute", "1"}},
         Bool(true), ""},
        {"GetVolumeLevel", {I(4), I(0), I(3)}, Answer("VolumeLevel", -10.0), {{193, "VolumeLevel", "4, 0, 3"}},
         Double(-10.0), ""},
        {"SetVolumeLevel", {I(4), I(1), I(2), I(-12)}, Answer("SetVolumeLevel", true),
         {{194, "SetVolumeLevel", "4, 1, 2, -12"}}, Bool(true), ""},
        {"SetVolumeLevel", {I(4), I(1), I(2), D(2.5)}, Answer("SetVolumeLevel", true),
         {{194, "SetVolumeLevel", "4, 1, 2, 0"}}, Bool(true), "GetIntArgument: Looking for int, received 4\n"},
        {"GetMuteStatus", {I(4), I(1), I(2)}, Answer("MuteStatus", true), {{195, "MuteStatus", "4, 1, 2"}},
         Bool(true), ""},
        // Three selectors missing: three lines, and the operation is still called.
        {"GetMuteStatus", {}, Answer("MuteStatus", false), {{195, "MuteStatus", "0, 0, 0"}}, Bool(false),
         noInt + noInt + noInt},
        {"SetMuteStatus", {I(4), I(0), I(2), B(true)}, Answer("SetMuteStatus", true),
         {{196, "SetMuteStatus", "4, 0, 2, true"}}, Bool(true), ""},
        {"GetStereoStatus", {I(4), I(0), I(5)}, Answer("StereoStatus", true), {{197, "StereoStatus", "4, 0, 5"}},
         Bool(true), ""},
        {"SetStereoStatus", {I(4), I(1), I(5), B(false)}, Answer("SetStereoStatus", true),
         {{198, "SetStereoStatus", "4, 1, 5, false"}}, Bool(true), ""},
        {"GetPhantomPowerStatus", {I(3), I(0), I(1)}, Answer("PhantomPowerStatus", false),
         {{199, "PhantomPowerStatus", "3, 0, 1"}}, Bool(false), ""},
        {"SetPhantomPowerStatus", {I(3), I(0), I(1), B(true)}, Answer("SetPhantomPowerStatus", true),
         {{200, "SetPhantomPowerStatus", "3, 0, 1, true"}}, Bool(true), ""},
        {"GetHighImpedanceStatus", {I(4), I(0), I(2)}, Answer("HighImpedanceStatus", true),
         {{201, "HighImpedanceStatus", "4, 0, 2"}}, Bool(true), ""},
        {"SetHighImpedanceStatus", {I(4), I(0), I(2), B(true)}, Answer("SetHighImpedanceStatus", false),
         {{202, "SetHighImpedanceStatus", "4, 0, 2, true"}}, Bool(false), ""},
        // The pan truncated toward zero; NaN and values beyond int's range do not reach the conversion.
        {"GetAudioChannelData", {I(4), I(1)}, Answer("AudioChannelData", ChannelWithPan(-12.7)),
         {{283, "AudioChannelData", "4, 1"}}, ChannelReply(-12), ""},
        {"GetAudioChannelData", {I(4), I(1)}, Answer("AudioChannelData", ChannelWithPan(0.9)),
         {{283, "AudioChannelData", "4, 1"}}, ChannelReply(0), ""},
        {"GetAudioChannelData", {I(4), I(1)}, Answer("AudioChannelData", ChannelWithPan(nan)),
         {{283, "AudioChannelData", "4, 1"}}, ChannelReply(0), ""},
        {"GetAudioChannelData", {I(4), I(1)}, Answer("AudioChannelData", ChannelWithPan(1e300)),
         {{283, "AudioChannelData", "4, 1"}}, ChannelReply(INT_MAX), ""},
        {"GetAudioChannelData", {I(4), I(1)}, Answer("AudioChannelData", ChannelWithPan(-1e300)),
         {{283, "AudioChannelData", "4, 1"}}, ChannelReply(INT_MIN), ""},
        // Solo on, mute and stereo off: each switch is 0 or 1 in its own key.
        {"GetAudioChannelData", {I(2), I(3)},
         Answer("AudioChannelData", QuorvaneDevice::AudioChannelDataEntry{-3.25, false, 5.0, true, false}),
         {{283, "AudioChannelData", "2, 3"}},
         Dictionary({{"level", Double(-3.25)}, {"mute", Int(0)}, {"pan", Int(5)}, {"solo", Int(1)}, {"stereo", Int(0)}}),
         ""},
        {"GetAudioChannelsData", {I(4), I(2)}, Answer("GetAudioChannelsData", two),
         {{284, "GetAudioChannelsData", "4, 2"}},
         Dictionary({{"levels", List({Double(-10.0), Double(0.0)})},
                     {"mutes", List({Bool(true), Bool(false)})},
                     {"pans", List({Double(-64.0), Double(3.0)})},
                     {"solos", List({Bool(false), Bool(true)})},
                     {"stereos", List({Bool(true), Bool(true)})}}),
         ""},
        {"GetAudioChannelsData", {I(4), I(3)},
         Answer("GetAudioChannelsData", QuorvaneDevice::AudioChannelsDataEntry{}),
         {{284, "GetAudioChannelsData", "4, 3"}},
         Dictionary({{"levels", List({})},
                     {"mutes", List({})},
                     {"pans", List({})},
                     {"solos", List({})},
                     {"stereos", List({})}}),
         ""},
        {"GetAudioPortSourceMeters", {I(2)}, Answer("GetAudioPortSourceMeters", std::vector<double>{-6.5, 0.0}),
         {{207, "GetAudioPortSourceMeters", "2"}}, List({Double(-6.5), Double(0.0)}), ""},
        // An empty meter list is an empty list, not a reply without a value.
        {"GetAudioPortDestinationMeters", {I(3)}, Answer("GetAudioPortDestinationMeters", std::vector<double>{}),
         {{208, "GetAudioPortDestinationMeters", "3"}}, List({}), ""},
    };
}

TEST(AudioHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered;
    for (const auto& row : AudioRows()) {
        SCOPED_TRACE(row.api + " " + row.expectedCalls[0].arguments);
        covered.insert(row.api);
        ASSERT_NE(row.expectedReply, nullptr) << "every row of this table replies with a value";
        RunHandlerRow(row);
    }
    // The audio table also holds other families' rows (ClearAll); these are this file's.
    std::set<std::string> inTable;
    for (const auto& [name, handler] : AudioHandlerRows()) {
        inTable.insert(name);
        EXPECT_EQ(AudioApiTable.count(name), 1u) << name;
    }
    EXPECT_EQ(covered, inTable);
    EXPECT_EQ(inTable.size(), 22u);
}

// A device that does not answer in time: no value, no line.
TEST(AudioHandlers, ALateAnswerLeavesTheReplyWithoutAValue) {
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    device->AnswerNever("GetAudioChannelsData");
    auto reply = Reply();
    StandardStreamCapture output;
    (*FindApiHandler("GetAudioChannelsData"))(Request("GetAudioChannelsData", {Int(4), Int(8)}), device, reply);
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    EXPECT_EQ(output.text(), "");
}

} // namespace
