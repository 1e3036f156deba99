// The failover settings' rows of the audio table against the recording device: the operation
// each calls, with which arguments, and the reply it builds from the answer.

#include "api/ApiTables.h"
#include "api/FailoverHandlers.h"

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

const std::string noBool = "GetBoolArgument: Looking for bool, received 3\n";

std::vector<Row> FailoverRows() {
    return {
        {"GetFailoverMode", {}, Answer("FailoverMode", 2), {{264, "FailoverMode", ""}}, Int(2), ""},
        {"SetFailoverMode", {I(2)}, Answer("SetFailoverMode", true), {{265, "SetFailoverMode", "2"}}, Bool(true), ""},
        {"GetAutoArm", {}, Answer("GetAutoArm", true), {{270, "GetAutoArm", ""}}, Bool(true), ""},
        {"SetAutoArm", {B(true)}, Answer("SetAutoArm", false), {{271, "SetAutoArm", "true"}}, Bool(false), ""},
        {"GetAutoSwitchScene", {}, Answer("GetAutoSwitchScene", true), {{272, "GetAutoSwitchScene", ""}}, Bool(true), ""},
        {"SetAutoSwitchScene", {B(true)}, Answer("SetAutoSwitchScene", false), {{273, "SetAutoSwitchScene", "true"}}, Bool(false), ""},
        {"GetFailoverClearAlarm", {}, Answer("GetFailoverClearAlarm", true), {{268, "GetFailoverClearAlarm", ""}}, Bool(true), ""},
        {"SetFailoverClearAlarm", {B(true)}, Answer("SetFailoverClearAlarm", false), {{269, "SetFailoverClearAlarm", "true"}}, Bool(false), ""},
        {"GetFailoverMidiPanic", {}, Answer("GetFailoverMidiPanic", true), {{266, "GetFailoverMidiPanic", ""}}, Bool(true), ""},
        {"SetFailoverMidiPanic", {B(true)}, Answer("SetFailoverMidiPanic", false), {{267, "SetFailoverMidiPanic", "true"}}, Bool(false), ""},
        // A number where a boolean belongs reads false, with the reader's line.
        {"SetAutoArm", {I(1)}, Answer("SetAutoArm", true), {{271, "SetAutoArm", "false"}}, Bool(true), noBool},
        {"GetTriggerMode", {}, Answer("TriggerMode", 3), {{241, "TriggerMode", ""}}, Int(3), ""},
        {"SetTriggerMode", {I(4)}, Answer("SetTriggerMode", true), {{242, "SetTriggerMode", "4"}}, Bool(true), ""},
        {"GetAudioTriggerLevel", {}, Answer("AudioTriggerLevel", 1), {{243, "AudioTriggerLevel", ""}}, Int(1), ""},
        {"SetAudioTriggerLevel", {I(2)}, Answer("SetAudioTriggerLevel", true), {{244, "SetAudioTriggerLevel", "2"}}, Bool(true), ""},
        {"GetAudioTriggerChannel", {}, Answer("AudioTriggerChannel", 3), {{245, "AudioTriggerChannel", ""}}, Int(3), ""},
        {"SetAudioTriggerChannel", {I(4)}, Answer("SetAudioTriggerChannel", true), {{246, "SetAudioTriggerChannel", "4"}}, Bool(true), ""},
        {"GetAudioTimeout", {}, Answer("AudioTimeout", 800), {{247, "AudioTimeout", ""}}, Int(800), ""},
        {"GetMidiTriggerLevel", {}, Answer("MidiTriggerLevel", 5), {{249, "MidiTriggerLevel", ""}}, Int(5), ""},
        {"SetMidiTriggerLevel", {I(6)}, Answer("SetMidiTriggerLevel", true), {{250, "SetMidiTriggerLevel", "6"}}, Bool(true), ""},
        {"GetMidiTriggerChannel", {}, Answer("MidiTriggerChannel", 7), {{251, "MidiTriggerChannel", ""}}, Int(7), ""},
        {"SetMidiTriggerChannel", {I(8)}, Answer("SetMidiTriggerChannel", true), {{252, "SetMidiTriggerChannel", "8"}}, Bool(true), ""},
        {"GetMidiTimeout", {}, Answer("MidiTimeout", 800), {{253, "MidiTimeout", ""}}, Int(800), ""},
        // Time-outs pass unchanged, in whatever unit the device counts them.
        {"SetAudioTimeout", {I(20)}, Answer("SetAudioTimeout", true), {{248, "SetAudioTimeout", "20"}}, Bool(true), ""},
        {"SetMidiTimeout", {I(80)}, Answer("SetMidiTimeout", false), {{254, "SetMidiTimeout", "80"}}, Bool(false), ""},
        {"GetMidiRecoveryMode", {}, Answer("GetMidiRecoveryMode", false), {{255, "GetMidiRecoveryMode", ""}}, Bool(false), ""},
        {"SetMidiRecoveryMode", {B(true)}, Answer("SetMidiRecoveryMode", true), {{256, "SetMidiRecoveryMode", "true"}}, Bool(true), ""},
        {"GetRecoveryFlags", {}, Answer("GetRecoveryFlags", 5), {{257, "GetRecoveryFlags", ""}}, Int(5), ""},
        {"SetRecoveryFlags", {I(5)}, Answer("SetRecoveryFlags", true), {{258, "SetRecoveryFlags", "5"}}, Bool(true), ""},
        {"GetRecoveryChannels", {}, Answer("GetRecoveryChannels", 0x8001), {{259, "GetRecoveryChannels", ""}}, Int(0x8001), ""},
        {"SetRecoveryChannels", {I(0xFFFF)}, Answer("SetRecoveryChannels", true), {{260, "SetRecoveryChannels", "65535"}}, Bool(true), ""},
        {"GetRecoveryPorts", {}, Answer("GetRecoveryPorts", std::vector<int>{1, 0, 3}), {{261, "GetRecoveryPorts", ""}}, List({Int(1), Int(0), Int(3)}), ""},
        {"GetRecoveryPorts", {}, Answer("GetRecoveryPorts", std::vector<int>{}), {{261, "GetRecoveryPorts", ""}}, List({}), ""},
        {"SetRecoveryPorts", {A({Int(33), String("x"), Int(35)})}, Answer("SetRecoveryPorts", true), {{262, "SetRecoveryPorts", "[33, 35]"}}, Bool(true), "GetVectorOfIntsArgument: Looking for int, received 5\n"},
        {"SetRecoveryPorts", {A({})}, Answer("SetRecoveryPorts", false), {{262, "SetRecoveryPorts", "[]"}}, Bool(false), ""},
        {"SetRecoveryPorts", {I(3)}, Answer("SetRecoveryPorts", true), {{262, "SetRecoveryPorts", "[]"}}, Bool(true), "GetVectorOfIntsArgument: Looking for list, received 3\n"},
        {"AutoRoute", {}, Answer("AutoRoute", true), {{263, "AutoRoute", ""}}, Bool(true), ""},
        {"SaveCurrentScene", {}, Answer("SaveCurrentScene", false), {{239, "SaveCurrentScene", ""}}, Bool(false), ""},
    };
}

TEST(FailoverHandlers, RowsCallTheirOperationAndReplyWithItsAnswer) {
    std::set<std::string> covered;
    for (const auto& row : FailoverRows()) {
        SCOPED_TRACE(row.api + " " + row.expectedCalls[0].arguments);
        covered.insert(row.api);
        ASSERT_NE(row.expectedReply, nullptr) << "every row of this table replies with a value";
        RunHandlerRow(row);
    }
    std::set<std::string> inTable;
    for (const auto& [name, handler] : FailoverHandlerRows()) {
        inTable.insert(name);
        EXPECT_EQ(AudioApiTable.count(name), 1u) << name;
    }
    EXPECT_EQ(covered, inTable);
    EXPECT_EQ(inTable.size(), 34u);
}

TEST(FailoverHandlers, ALateAnswerLeavesTheReplyWithoutAValue) {
    auto device = std::make_shared<RecordingQuorvaneDevice>();
    device->AnswerNever("SetMidiTimeout");
    auto reply = Reply();
    (*FindApiHandler("SetMidiTimeout"))(Request("SetMidiTimeout", {Int(80)}), device, reply);
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
}

} // namespace
