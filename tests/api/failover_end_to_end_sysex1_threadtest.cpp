// The trigger, recovery and failover handlers end to end against a simulated first-generation
// audio unit (product 11, "sound-0012"; see ApiEndToEndSysEx1 in ApiEndToEndFixture.h). Its
// hardware block starts with trigger mode 3, the audio trigger 2 on channel 5 with time-out 80,
// the MIDI trigger 3 on channel 9 with time-out 200, auto-arm and the carried bit 6 set, MIDI
// recovery on with flags 0x02 on every channel and ports 1 and 4; the failover value starts with
// neither alarm nor arming.

#include "ApiEndToEndFixture.h"
#include "CallsInOrder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

class SysEx1FailoverEndToEnd : public ApiEndToEndSysEx1 {
protected:
    SysEx1FailoverEndToEnd() : ApiEndToEndSysEx1(11) {}

    void Expect(const std::vector<ExpectedCall>& calls) {
        ExpectCallsInOrder(
            replies, [this](const std::string& name, std::vector<Bridge::ValuePtr> arguments, int index) {
                Call(name, std::move(arguments), index);
            },
            calls);
    }
};

TEST_F(SysEx1FailoverEndToEnd, TriggersAndTimeOutsReadAndWriteBack) {
    Expect({
        {"GetTriggerMode", {}, Int(3)},
        {"SetTriggerMode", {Int(4)}, Bool(true)},
        {"GetTriggerMode", {}, Int(4)},
        {"SetTriggerMode", {Int(5)}, Bool(false)},
        {"GetAudioTriggerLevel", {}, Int(2)},
        {"GetAudioTriggerChannel", {}, Int(5)},
        {"GetMidiTriggerChannel", {}, Int(9)},
        {"GetMidiTimeout", {}, Int(200)},
        {"SetAudioTriggerLevel", {Int(3)}, Bool(true)},
        {"GetAudioTriggerLevel", {}, Int(3)},
        {"SetAudioTriggerChannel", {Int(14)}, Bool(true)},
        {"GetAudioTriggerChannel", {}, Int(14)},
        {"SetAudioTriggerChannel", {Int(15)}, Bool(false)},
        {"GetAudioTimeout", {}, Int(80)},
        {"SetAudioTimeout", {Int(16363)}, Bool(true)},
        {"GetAudioTimeout", {}, Int(16363)},
        {"GetMidiTriggerLevel", {}, Int(3)},
        {"SetMidiTriggerLevel", {Int(1)}, Bool(true)},
        {"SetMidiTriggerChannel", {Int(16)}, Bool(true)},
        {"GetMidiTriggerChannel", {}, Int(16)},
        {"SetMidiTimeout", {Int(8)}, Bool(true)},
        {"GetMidiTimeout", {}, Int(8)},
        {"SetMidiTimeout", {Int(0)}, Bool(false)},
        // A missing argument reads as 0: refused like any value outside the range.
        {"SetTriggerMode", {}, Bool(false)},
    });
    EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), 4u);
    // The block as written last: each setting in its own place, the unit's own fields as they were.
    EXPECT_EQ(unit.store().hardwareBlock,
              (ByteVector{0x02, 0x23, 0x14, 0x5C, 0x11, 0x44, 0x22, 0x33, 4, 3, 14, 0x7F, 0x6B, 1, 16, 0x00, 0x08, 1,
                          0x02, 0x03, 0x7F, 0x7F, 12, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SysEx1FailoverEndToEnd, RecoverySettings) {
    Expect({
        {"GetMidiRecoveryMode", {}, Bool(true)},
        {"GetRecoveryFlags", {}, Int(2)},
        {"SetRecoveryFlags", {Int(0x0F)}, Bool(true)},
        {"GetRecoveryFlags", {}, Int(0x0F)},
        {"SetRecoveryFlags", {Int(0x1FF)}, Bool(false)},
        {"GetRecoveryChannels", {}, Int(0xFFFF)},
        {"SetRecoveryChannels", {Int(0x10001)}, Bool(false)},
        {"SetRecoveryChannels", {Int(5)}, Bool(true)},
        {"GetRecoveryChannels", {}, Int(5)},
        {"GetRecoveryPorts", {}, List({Int(1), Int(4)})},
        {"SetRecoveryPorts", {PageArray({Int(35), Int(33), Int(35)})}, Bool(true)},
        {"GetRecoveryPorts", {}, List({Int(33), Int(35)})},
        {"SetRecoveryPorts", {PageArray({Int(2), Int(49)})}, Bool(false)},
        {"GetRecoveryPorts", {}, List({Int(33), Int(35)})},
        {"SetMidiRecoveryMode", {Bool(false)}, Bool(true)},
        {"GetMidiRecoveryMode", {}, Bool(false)},
        {"GetRecoveryPorts", {}, List({})},
        {"GetRecoveryFlags", {}, Int(0)},
    });
    EXPECT_EQ(log.count(LogLevel::ERROR, "Input not within range."), 3u);
}

TEST_F(SysEx1FailoverEndToEnd, FailoverFlagsArmingAndTheAlarm) {
    Expect({
        {"GetAutoArm", {}, Bool(true)},
        {"SetAutoArm", {Bool(false)}, Bool(true)},
        {"GetAutoArm", {}, Bool(false)},
        {"GetAutoSwitchScene", {}, Bool(false)},
        {"SetAutoSwitchScene", {Bool(true)}, Bool(true)},
        {"GetAutoSwitchScene", {}, Bool(true)},
        {"AutoRoute", {}, Bool(true)},
        {"GetFailoverArmed", {}, Bool(false)},
        {"GetFailoverAlarm", {}, Bool(false)},
        {"SetFailoverArmed", {Bool(true)}, Bool(true)},
        {"GetFailoverArmed", {}, Bool(true)},
        {"GetFailoverAlarm", {}, Bool(true)},
        {"ClearFailoverAlarm", {}, Bool(true)},
        {"GetFailoverAlarm", {}, Bool(false)},
        {"GetFailoverArmed", {}, Bool(true)},
        {"GetFailoverMode", {}, Int(0)},
        {"SetFailoverMode", {Int(2)}, Bool(false)},
        {"GetFailoverMidiPanic", {}, Bool(false)},
        {"SetFailoverMidiPanic", {Bool(true)}, Bool(false)},
        {"GetFailoverClearAlarm", {}, Bool(false)},
        {"SetFailoverClearAlarm", {Bool(true)}, Bool(false)},
    });
    const auto store = unit.store();
    EXPECT_EQ(store.hardwareBlock.at(5), 0x58); // auto-arm cleared, scene switch and auto-route set, bit 6 kept
    EXPECT_EQ(store.hardwareValue, 1);
}

} // namespace
