// The mixer, meter, set-up and audio-mode rows of the audio table against the recording device:
// the operation each calls, with which arguments, and the reply it builds from the answer.

#include "api/ApiTables.h"
#include "api/MixerHandlers.h"

#include <gtest/gtest.h>

#include <functional>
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

using Meters = std::vector<double>;

// Each row lists the API name, the arguments sent, the answer the recording device gives, the
// operation calls expected (id, operation name, argument text), the reply value expected, and the
// text expected from the argument readers (empty when nothing should be written).
std::vector<Row> MixerRows() {
    // This is the meters answer for the GetMixerMeters row, and the reply must turn it into a list
    // of the same two doubles in the same order. An empty Meters answer, as in the
    // GetMixerMeterValue row, becomes an empty list.
    const Meters two{-6.0, -12.5};
    // Several rows show that the call text is not always the arguments as given. I(1) in place of
    // a bool is passed on as "false". SetMeterNotifications with no argument still calls with
    // "false". GetTonra2Mode's I(7) never reaches the operation, whose argument text stays empty.
    return {
        {"GetMixerInputLevel", {I(3), I(1), I(2)}, Answer("MixerInputLevel", -10.0),
         {{222, "MixerInputLevel", "3, 1, 2"}}, Double(-10.0), ""},
        {"SetMixerInputLevel", {I(3), I(1), I(2), I(-20)}, Answer("SetMixerInputLevel", true),
         {{223, "SetMixerInputLevel", "3, 1, 2, -20"}}, Bool(true), ""},
        {"GetMixerInputMute", {I(3), I(1), I(2)}, Answer("MixerInputMute", true), {{224, "MixerInputMute", "3, 1, 2"}},
         Bool(true), ""},
        // A number where a bool belongs: the reader's line, and the input is unmuted.
        {"SetMixerInputMute", {I(3), I(1), I(2), I(1)}, Answer("SetMixerInputMute", true),
         {{225, "SetMixerInputMute", "3, 1, 2, false"}}, Bool(true), "GetBoolArgument: Looking for bool, received 3\n"},
        {"GetMixerInputStereo", {I(3), I(1), I(4)}, Answer("MixerInputStereo", false),
         {{226, "MixerInputStereo", "3, 1, 4"}}, Bool(false), ""},
        {"SetMixerInputStereo", {I(3), I(1), I(4), B(true)}, Answer("SetMixerInputStereo", true),
         {{227, "SetMixerInputStereo", "3, 1, 4, true"}}, Bool(true), ""},
        {"GetMixerInputSolo", {I(3), I(1), I(5)}, Answer("MixerInputSolo", true), {{228, "MixerInputSolo", "3, 1, 5"}},
         Bool(true), ""},
        {"SetMixerInputSolo", {I(3), I(1), I(5), B(false)}, Answer("SetMixerInputSolo", false),
         {{229, "SetMixerInputSolo", "3, 1, 5, false"}}, Bool(false), ""},
        {"GetMixerInputPan", {I(3), I(1), I(6)}, Answer("MixerInputPan", -64), {{230, "MixerInputPan", "3, 1, 6"}},
         Int(-64), ""},
        {"SetMixerInputPan", {I(3), I(1), I(6), I(12)}, Answer("SetMixerInputPan", true),
         {{231, "SetMixerInputPan", "3, 1, 6, 12"}}, Bool(true), ""},
        {"GetMixerOutputLevel", {I(3)}, Answer("MixerOutputLevel", -0.5), {{232, "MixerOutputLevel", "3"}},
         Double(-0.5), ""},
        {"SetMixerOutputLevel", {I(3), I(0)}, Answer("SetMixerOutputLevel", true),
         {{233, "SetMixerOutputLevel", "3, 0"}}, Bool(true), ""},
        {"GetMixerOutputMute", {I(2)}, Answer("MixerOutputMuteStatus", true), {{234, "MixerOutputMuteStatus", "2"}},
         Bool(true), ""},
        {"SetMixerOutputMute", {I(2), B(true)}, Answer("SetMixerOutputMuteStatus", true),
         {{235, "SetMixerOutputMuteStatus", "2, true"}}, Bool(true), ""},
        {"GetMixerMeterValue", {I(3), I(1), I(2)}, Answer("GetMixerMeterValue", Meters{}),
         {{236, "GetMixerMeterValue", "3, 1, 2"}}, List({}), ""},
        {"GetMixerMeters", {I(9)}, Answer("GetMixerMeters", two), {{237, "GetMixerMeters", "9"}},
         List({Double(-6.0), Double(-12.5)}), ""},
        // The switch replies true whatever it was given.
        {"SetMeterNotifications", {B(true)}, nothing, {{209, "SetMeterNotifications", "true"}}, Bool(true), ""},
        {"SetMeterNotifications", {B(false)}, nothing, {{209, "SetMeterNotifications", "false"}}, Bool(true), ""},
        {"SetMeterNotifications", {}, nothing, {{209, "SetMeterNotifications", "false"}}, Bool(true),
         "GetBoolArgument: Looking for bool, received 0\n"},
        {"GetHeadphoneSetupStatus", {}, Answer("GetHeadphoneSetupStatus", 3), {{212, "GetHeadphoneSetupStatus", ""}},
         Int(3), ""},
        {"SetupBase", {}, Answer("SetupBase", true), {{213, "SetupBase", ""}}, Bool(true), ""},
        {"SetupHeadphones", {}, Answer("SetupHeadphones", false), {{214, "SetupHeadphones", ""}}, Bool(false), ""},
        {"SetupOutputs", {}, Answer("SetupOutputs", true), {{215, "SetupOutputs", ""}}, Bool(true), ""},
        {"GetTonra4Mode", {}, Answer("Tonra4Mode", -1), {{216, "Tonra4Mode", ""}}, Int(-1), ""},
        {"SetupTonra4Base", {}, Answer("SetupTonra4Base", true), {{217, "SetupTonra4Base", ""}}, Bool(true), ""},
        {"SetupTonra4Mode", {I(2)}, Answer("SetupTonra4Mode", true), {{218, "SetupTonra4Mode", "2"}}, Bool(true), ""},
        {"GetTonra2Mode", {I(7)}, Answer("Tonra2Mode", 0), {{219, "Tonra2Mode", ""}}, Int(0), ""},
        {"SetupTonra2Base", {}, Answer("SetupTonra2Base", false), {{220, "SetupTonra2Base", ""}}, Bool(false), ""},
        {"SetupTonra2Mode", {I(1)}, Answer("SetupTonra2Mode", true), {{221, "SetupTonra2Mode", "1"}}, Bool(true), ""},
    };
}

// Besides running every row, the test checks that the rows and the handler table name exactly the
// same APIs, and that each of those names appears once in AudioApiTable.
TEST(MixerHandlers, RowsCallTheirOperationAndReplyWithItsConvertedAnswer) {
    std::set<std::string> covered;
    for (const auto& row : MixerRows()) {
        // Index 0 is read here, so every row must list at least one expected call.
        SCOPED_TRACE(row.api + " " + row.expectedCalls[0].arguments);
        covered.insert(row.api);
        // The case without a value is covered separately by
        // AFailedOperationLeavesTheReplyWithoutAValue.
        ASSERT_NE(row.expectedReply, nullptr) << "every row of this table replies with a value";
        RunHandlerRow(row);
    }
    std::set<std::string> inTable;
    // MixerHandlerRows yields name and handler pairs, and only the name is used here.
    for (const auto& [name, handler] : MixerHandlerRows()) {
        inTable.insert(name);
        EXPECT_EQ(AudioApiTable.count(name), 1u) << name;
    }
    // Comparing the two sets catches both a handler that has no row and a row whose name is not in
    // the table.
    EXPECT_EQ(covered, inTable);
    // The 29 rows hold 27 distinct names, because SetMeterNotifications has three rows.
    EXPECT_EQ(inTable.size(), 27u);
}

// The double's operation without an answer: the frame's failure line, no value.
TEST(MixerHandlers, AFailedOperationLeavesTheReplyWithoutAValue) {
    // The device is given no answer for GetMixerMeters, so the operation fails.
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    auto reply = Reply();
    StandardStreamCapture output;
    (*FindApiHandler("GetMixerMeters"))(Request("GetMixerMeters", {Int(3)}), device, reply);
    // The reply keeps only its first argument and gains no value.
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    // The failure line printed to the captured output must name the API.
    EXPECT_NE(output.text().find("GetMixerMeters"), std::string::npos);
}

} // namespace
