// Restarts, store, load and erase on a first-generation unit, the preset answers, and every
// operation this generation has no form of.

#include "SysEx1TestSupport.h"

#include "manager/QuorvaneDeviceOperations.h"
#include "support/NoFormAnswers.h"
#include "support/StandardStreamCapture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

class SysEx1SystemTest : public SysEx1UnitTest {};

// The unit has one settings store: a preset number never travels, so the set-ups' and these
// calls' numbers cannot be told apart on the wire.
TEST_F(SysEx1SystemTest, StoreLoadAndEraseAreSaveRestoreCodes) {
    // Every save sends code 1, every restore code 2 and the erase code 3, whatever preset number
    // is passed.
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
    };
    const std::vector<Case> cases{
        {"SaveGlobal", [&] { device.SaveGlobal(); }, 1},
        {"SavePreset 5", [&] { device.SavePreset(5); }, 1},
        {"SaveGlobalAndPreset 3", [&] { device.SaveGlobalAndPreset(3); }, 1},
        {"RestoreGlobal", [&] { device.RestoreGlobal(); }, 2},
        {"RestoreGlobalAndPreset 2", [&] { device.RestoreGlobalAndPreset(2); }, 2},
        {"RestorePreset 1", [&] { device.RestorePreset(1); }, 2},
        {"EraseRebootApp", [&] { device.EraseRebootApp(); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.call(); // answered: it returns once the unit has acknowledged
        // The simulated store records each code it receives, so the last entry is this call's
        // code.
        EXPECT_EQ(unit.store().saveRestoreCodes.back(), c.code);
        EXPECT_EQ(unit.receivedWith(0x4011).back().data, ByteVector{static_cast<std::uint8_t>(c.code)});
        EXPECT_EQ(log.textsAt(LogLevel::TRACE), (std::vector<std::string>{"Entering", "Returning"}));
    }
    // Three of the rows are saves.
    EXPECT_EQ(unit.store().saves(), 3);
    // Each row sends exactly one message.
    EXPECT_EQ(unit.received().size(), cases.size());
}

TEST_F(SysEx1SystemTest, RestartsSendResetAndTheRestOnlyWarn) {
    device.RebootBL();
    device.RebootApp();
    device.EraseRebootBL();
    device.Shutdown();
    // Two of the four calls, EraseRebootBL and Shutdown, only warn and send nothing.
    EXPECT_EQ(log.count(LogLevel::WARN, "Function not implemented"), 2u);
    valueOf(device.GetMIDIInfo()); // marker
    const auto resets = unit.receivedWith(0x4010);
    // The resets arrive in call order: RebootBL sends 2 and RebootApp sends 1.
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].data, ByteVector{2});
    EXPECT_EQ(resets[1].data, ByteVector{1});
    // The two resets plus the marker account for every message received.
    EXPECT_EQ(unit.received().size(), 3u);
}

TEST_F(SysEx1SystemTest, UnansweredStoreEndsAtTheDeadlineWithoutAnError) {
    // The unit keeps the acknowledgement instead of sending it, so the store waits until its
    // deadline.
    unit.injectFault(SimulatedSysEx1Unit::Fault::holdAnswer({0x4011}));
    Running<bool> running([&] {
        device.SaveGlobal();
        return true;
    });
    // Waiting until the unit holds the answer shows the request arrived before the clock moves
    // past the deadline.
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    both.clock.advance(SysEx1Device::innerWait);
    EXPECT_TRUE(running.get());
    // The held acknowledgement arrives only after SaveGlobal has returned. The empty error log
    // then shows that a late answer logs no error.
    unit.releaseHeldAnswers();
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

TEST_F(SysEx1SystemTest, InTheFirmwareUploaderOnlyResetLeaves) {
    device.enterFirmwareUploaderMode();
    // In uploader mode the save warns and waits until its deadline instead of sending.
    Running<bool> running([&] {
        device.SaveGlobal();
        return true;
    });
    ASSERT_TRUE(log.waitForPart(LogLevel::WARN, "firmware uploader mode"));
    both.clock.advance(SysEx1Device::innerWait);
    EXPECT_TRUE(running.get());
    device.RebootApp();
    ASSERT_TRUE(unit.waitForReceived(1, patience));
    const auto received = unit.received();
    // The reset is the only message, so the earlier save sent nothing.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(SimulatedSysEx1Unit::sentCommand(received[0].command), 0x4010);
}

TEST_F(SysEx1SystemTest, PresetsAnswerFixedValuesWithoutAsking) {
    // Each of these answers comes from fixed values; the single marker message below shows none of
    // them asked the unit.
    EXPECT_EQ(valueOf(device.GetPresetMax()), 1);
    EXPECT_EQ(valueOf(device.PresetNumber()), 0);
    EXPECT_EQ(valueOf(device.PresetName(7)), "");
    EXPECT_EQ(valueOf(device.PresetName()), "");
    EXPECT_FALSE(valueOf(device.SetPresetName("Live")));
    const auto gob = valueOf(device.MidiGob(3));
    // Channels read 1 and every route, type and value reads 0.
    EXPECT_EQ((std::vector<int>{gob.route1, gob.type1, gob.value1, gob.channel1, gob.route4, gob.channel4}),
              (std::vector<int>{0, 0, 0, 1, 0, 1}));
    EXPECT_FALSE(valueOf(device.SetMidiGob(3, {})));
    // Four warnings in all come from these calls.
    EXPECT_EQ(log.count(LogLevel::WARN, "Function not implemented"), 4u);
    valueOf(device.GetMIDIInfo()); // marker
    EXPECT_EQ(unit.received().size(), 1u);
}

template <typename T>
void expectBrokenPromise(std::future<T> future, const char* name) {
    // A future that is not ready at once would mean the call waited or sent something instead of
    // failing immediately.
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready) << name;
    try {
        future.get();
        ADD_FAILURE() << name << " gave a value";
    } catch (const std::future_error& e) {
        // broken_promise is what std::future reports when its promise is destroyed without a value
        // being set.
        EXPECT_EQ(e.code(), std::future_errc::broken_promise) << name;
    }
}

// An operation without a result has no promise to break.
template <typename R, typename... A>
void expectBrokenPromiseOf(QuorvaneDevice& device, R (QuorvaneDevice::*operation)(A...), const char* name) {
    // An operation without a result cannot be checked through a future, so a stub row of that kind
    // fails the test.
    if constexpr (std::is_void_v<R>) {
        ADD_FAILURE() << name << " has no result";
    } else {
        expectBrokenPromise(callWithDefaults(device, operation), name);
    }
}

// The rows of the plain stub; the others are called on their own.
bool answersTheStub(const noForm::Broken& answer) {
    // The non-template overload matches a noForm::Broken answer exactly and is chosen over the
    // template. Every other answer type falls through to the template and counts as not the plain
    // stub.
    return answer == noForm::broken(noForm::printing("__func__ not implemented"));
}
template <typename Answer>
bool answersTheStub(const Answer&) {
    return false;
}

TEST_F(SysEx1SystemTest, UnsupportedOperationsFailAtOnceWithOneLineAndSendNothing) {
    std::vector<std::string> names;
    {
        // Output is captured only inside this block, so the printed text is compared before the
        // capture ends.
        StandardStreamCapture output;
#define QUORVANE_CHECK_STUB(number, name, Result, params, args, provider)                             \
    QUORVANE_IF_NO_FORM(QUORVANE_SYSEX1_NO_FORM_##name,                                               \
                        if (answersTheStub(QUORVANE_NO_FORM_ANSWER(QUORVANE_SYSEX1_NO_FORM_##name))) { \
                            names.push_back(#name);                                                   \
                            expectBrokenPromiseOf(device, &QuorvaneDevice::name, #name);              \
                        })
        // Expands once per device operation. Only the rows that have no SysEx1 form and give the
        // plain stub answer are recorded and checked.
        QUORVANE_DEVICE_OPERATIONS(QUORVANE_CHECK_STUB)
#undef QUORVANE_CHECK_STUB
        expectBrokenPromise(device.DevInfoString2(), "DevInfoString2");
        expectBrokenPromise(device.AudioMultiChannelData(1, {1, 2}), "AudioMultiChannelData");
        std::string expected;
        // The loop bound is names.size() inclusive: one stub line per recorded operation, plus one
        // for DevInfoString2, which prints the same line.
        for (std::size_t i = 0; i <= names.size(); ++i) {
            expected += "__func__ not implemented\n";
        }
        expected += "SysEx1Device::AudioMultiChannelData not implemented\n";
        EXPECT_EQ(output.text(), expected);
    }
    // If the expansion recorded nothing, the expected output would shrink to match and the check
    // above could still pass. Requiring these names guards against that.
    for (const char* listed : {"GetAMPAlgMax", "SetControlEnable", "PortIOFlags", "BackupPresets", "DevInfoInt12",
                               "HardwareInfoName1", "GetUSBDPortCount", "SetUSBHID", "USBHostInfo37And38",
                               "SetUSBReservePortNumber", "GetAudioChannelsData"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), listed), names.end()) << listed;
    }
    // Only DevInfoString2 logs before its stub line.
    EXPECT_EQ(log.textsAt(LogLevel::WARN), std::vector<std::string>{"Function not implemented"});
    valueOf(device.GetMIDIInfo()); // marker
    EXPECT_EQ(unit.received().size(), 1u);
}

TEST_F(SysEx1SystemTest, EveryOperationWithoutAFormAnswersWhatItsRowSays) {
    // The default row of an operation without a form: the stub line printed and a broken promise.
    const Answered stub{"__func__ not implemented\n", "broken"};
    const std::vector<std::string> traced{"TRACE Entering", "WARN Function not implemented", "TRACE Returning"};
    const std::vector<std::string> warned{"WARN Function not implemented"};
    const std::map<std::string, Answered> notTheStub{
        {"DevInfoString2",
         {"__func__ not implemented\n", "broken", {"TRACE Entering", "WARN Function not implemented"}}},
        {"AudioMultiChannelData", {"SysEx1Device::AudioMultiChannelData not implemented\n", "broken"}},
        {"MidiGob", {"", "[0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1]"}},
        {"SetMidiGob", {"", "false"}},
        {"DevUserData", {"", "0", traced}},
        {"SetDevUserData", {"", "false", traced}},
        {"GetPresetMax", {"", "1", {"TRACE Entering", "TRACE Returning"}}},
        {"PresetNumber", {"", "0", traced}},
        {"SetPresetName", {"", "false", traced}},
        {"EthPortConfiguration",
         {"", "broken", {"TRACE Entering", "WARN Function does not return a meaningful value", "TRACE Returning"}}},
        {"SetEthPortConfiguration",
         {"", "broken", {"TRACE Entering", "WARN Function does not set anything", "TRACE Returning"}}},
        {"EraseRebootBL", {"", "nothing", warned}},
        {"Shutdown", {"", "nothing", warned}},
        {"FailoverMode", {"", "0"}},
        {"SetFailoverMode", {"", "false"}},
        {"GetFailoverMidiPanic", {"", "false"}},
        {"SetFailoverMidiPanic", {"", "false"}},
        {"GetFailoverClearAlarm", {"", "false"}},
        {"SetFailoverClearAlarm", {"", "false"}},
    };
    // Each operation row is called with its defaults and gives what it printed, what it returned
    // and what it logged.
    const auto answered = answersOfSysEx1Rows(device, &log);
    for (const auto& [name, expected] : notTheStub) {
        // Every exception must be an existing row, so a renamed operation cannot leave its entry
        // silently unused.
        EXPECT_EQ(answered.count(name), 1u) << name;
    }
    for (const auto& [name, got] : answered) {
        const auto special = notTheStub.find(name);
        // Rows that are not listed must answer exactly as the plain stub.
        EXPECT_EQ(got, special == notTheStub.end() ? stub : special->second) << name;
    }
    valueOf(device.GetMIDIInfo()); // marker
    EXPECT_EQ(unit.received().size(), 1u);
}

} // namespace
