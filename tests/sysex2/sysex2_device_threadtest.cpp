/*
 * Tests SysEx2Device against a simulated unit through DeviceAndUnit, which pairs a device with a
 * unit and lets a test wait for the requests the unit has received. The tests cover how request
 * transaction ids wrap and each command's bytes and log lines. They also cover how reboot answers
 * are logged, the refusal of preset numbers above 127, operations that answer at once without
 * sending, and a walk that calls every operation. The log is declared first in the fixture so it
 * outlives the threads that write to it.
 */
#include "sysex2/SysEx2TestSupport.h"

#include "support/NoFormAnswers.h"
#include "support/OperationWalk.h"
#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;

// Picks the command block of a request by its block type; the callers assert that it was found
// before using it.
std::shared_ptr<const DataBlockCmdVal> commandsOf(const SysEx2Message& request) {
    return blockOf<const DataBlockCmdVal>(request, DataBlockCmdVal::blockType);
}

class SysEx2DeviceTest : public ::testing::Test {
protected:
    RecordedLog log; // first: outlives every thread below
    DeviceAndUnit<> env;
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
};

TEST_F(SysEx2DeviceTest, RequestIdsStayBelowTheNotificationRange) {
    // Two starting ids give two traces. Starting at lastSysEx2RequestId, the first request gets
    // 0x3EFF and the next wraps to 1 instead of entering 0x3F00. Starting at 0x3F00, already
    // inside the notification range, numbering restarts at 1 and then goes to 2.
    for (const std::int32_t first : {SysExMessageTransceiver::lastSysEx2RequestId, std::int32_t{0x3F00}}) {
        DeviceAndUnit<> near(first);
        near.device->SaveGlobal();
        near.device->SaveGlobal();
        const auto requests = near.requestsAfter(2);
        ASSERT_EQ(requests.size(), 2u);
        if (first == SysExMessageTransceiver::lastSysEx2RequestId) {
            EXPECT_EQ(requests[0]->transactionId, 0x3EFFu);
            EXPECT_EQ(requests[1]->transactionId, 1u) << "wraps before 0x3F00";
        } else {
            EXPECT_EQ(requests[0]->transactionId, 1u) << "a first id inside the notification range restarts at 1";
            EXPECT_EQ(requests[1]->transactionId, 2u);
        }
    }
}

// command and action are the bytes expected in the single command entry, and values holds the
// expected argument bytes as hex text.
struct CommandCase {
    const char* name;
    std::function<void(SysEx2Device&)> call;
    std::uint8_t command;
    std::uint8_t action;
    const char* values;
    const char* announcement; // WARN before sending; nullptr: none
    const char* answerText;   // INFO on the answer; nullptr: the answer is dropped
};

// Save and restore commands carry a leading 00 byte, followed by the preset number when they take
// one. SaveGlobalAndPreset(9) yields 00 09, while SaveGlobal yields only 00. Only the five reboot
// and shutdown rows log anything.
const CommandCase commandCases[] = {
    {"RebootApp", [](SysEx2Device& d) { d.RebootApp(); }, 1, 1, "", "shhs", "Rebooting to App!"},
    {"RebootBL", [](SysEx2Device& d) { d.RebootBL(); }, 1, 2, "", "ops", "Rebooting to Bootloader!"},
    {"EraseRebootApp", [](SysEx2Device& d) { d.EraseRebootApp(); }, 1, 3, "", "sjsj",
     "Erasing and Rebooting to App!"},
    {"EraseRebootBL", [](SysEx2Device& d) { d.EraseRebootBL(); }, 1, 4, "", "sjsjsj",
     "Erasing and Rebooting to Bootloader!"},
    {"Shutdown", [](SysEx2Device& d) { d.Shutdown(); }, 1, 5, "", "smsk", "Shutting Down!"},
    {"SaveGlobalAndPreset", [](SysEx2Device& d) { d.SaveGlobalAndPreset(9); }, 2, 0x01, "00 09", nullptr, nullptr},
    {"SaveGlobal", [](SysEx2Device& d) { d.SaveGlobal(); }, 2, 0x02, "00", nullptr, nullptr},
    {"SavePreset", [](SysEx2Device& d) { d.SavePreset(5); }, 2, 0x03, "00 05", nullptr, nullptr},
    {"RestoreGlobalAndPreset", [](SysEx2Device& d) { d.RestoreGlobalAndPreset(127); }, 2, 0x41, "00 7F", nullptr,
     nullptr},
    {"RestoreGlobal", [](SysEx2Device& d) { d.RestoreGlobal(); }, 2, 0x42, "00", nullptr, nullptr},
    {"RestorePreset", [](SysEx2Device& d) { d.RestorePreset(5); }, 2, 0x43, "00 05", nullptr, nullptr},
};

TEST_F(SysEx2DeviceTest, EachCommandGoesOutWithItsBytesAndItsLogLines) {
    // Requests pile up across the loop, so each row waits for the running total and checks only
    // the newest request.
    std::size_t sent = 0;
    for (const auto& c : commandCases) {
        SCOPED_TRACE(c.name);
        c.call(device);
        const auto requests = env.requestsAfter(++sent);
        ASSERT_EQ(requests.size(), sent);
        const SysEx2Message& request = *requests.back();
        EXPECT_EQ(request.msgType, SysEx2MsgType::SetCmdVal);
        EXPECT_EQ(request.dataType, SysEx2DataType::DataTypeNull);
        EXPECT_EQ(request.blocks.size(), 1u) << "only the command block";
        const auto commands = commandsOf(request);
        ASSERT_TRUE(commands);
        ASSERT_EQ(commands->commands.size(), 1u);
        const CmdValEntry& entry = commands->commands.begin()->second;
        EXPECT_EQ(entry.cmd, c.command);
        EXPECT_EQ(entry.action, c.action);
        EXPECT_EQ(entry.args, hex(c.values));

        // Waits until the unit has answered this request before any log line about the answer is
        // checked.
        ASSERT_TRUE(unit.waitForAnswers(sent, patience));
        if (c.announcement) {
            EXPECT_EQ(log.matching(LogLevel::WARN, c.announcement),
                      std::vector<std::string>{std::string(c.announcement) + " [my cmdID is] cmd.cmdID=1"});
            const auto answered = log.matching(LogLevel::INFO, c.answerText);
            ASSERT_EQ(answered.size(), 1u);
            // The INFO line starts with the answer text, the unit's device key and the answer's
            // type and data type; the error code appears further on.
            const std::string head = std::string(c.answerText) + " deviceID=" + std::to_string(unit.deviceKey()) +
                                     " \nresponse=Ack:DataTypeNull\n";
            EXPECT_EQ(answered[0].substr(0, head.size()), head);
            EXPECT_NE(answered[0].find("Error Code :00"), std::string::npos);
        }
    }
    // The save and restore answers were dropped without a word; nothing failed.
    EXPECT_EQ(log.lines().size(), 10u) << "a WARN and an INFO line for each of the five reboot commands only";
}

TEST_F(SysEx2DeviceTest, RebootAnswerIsLoggedWhateverItSays) {
    // The fault applies to whatever request comes next, so the reboot is answered with code 9.
    // That code must still appear in its INFO line.
    unit.injectFault(Unit::Fault::withErrorCode(9));
    device.RebootApp();
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "Rebooting to App!"));
    EXPECT_NE(log.matching(LogLevel::INFO, "Rebooting to App!")[0].find("Error Code :09"), std::string::npos);
}

TEST_F(SysEx2DeviceTest, RebootAnnouncesBeforeAnyAnswer) {
    // With the answer dropped, only the WARN line can appear, and it must be there as soon as
    // Shutdown returns.
    unit.injectFault(Unit::Fault::noAnswer());
    device.Shutdown();
    EXPECT_EQ(log.matching(LogLevel::WARN, "smsk").size(), 1u) << "written on the caller's thread before sending";
    ASSERT_EQ(env.requestsBeforeMarker().size(), 1u);
    EXPECT_TRUE(log.matching(LogLevel::INFO, "Shutting Down!").empty());
}

TEST_F(SysEx2DeviceTest, PresetNumberAboveSevenBitsIsRefused) {
    // 200 and 128 both exceed 127, so each call logs an ERROR and sends nothing.
    device.SavePreset(200);
    device.RestoreGlobalAndPreset(128);
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SavePreset: preset 200 does not fit").size(), 1u);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "RestoreGlobalAndPreset: preset 128 does not fit").size(), 1u);
}

TEST_F(SysEx2DeviceTest, OperationsWithoutASecondGenerationFormAnswerAtOnce) {
    ::testing::internal::CaptureStdout();
    auto tonra4 = device.Tonra4Mode();
    auto tonra2 = device.Tonra2Mode();
    auto meter = device.GetMixerMeterValue(1, 2, 3);
    auto scene = device.SaveCurrentScene();
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, "Quorvane::SysEx2Device::Tonra4Mode not implemented\n"
                       "Quorvane::SysEx2Device::Tonra2Mode not implemented\n"
                       "Quorvane::SysEx2Device::GetMixerMeterValue not implemented\n"
                       "Quorvane::SysEx2Device::SaveCurrentScene not implemented\n");
    // A zero wait shows each future is already settled when returned, with its default value.
    ASSERT_EQ(tonra4.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(tonra2.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(meter.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(scene.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(tonra4.get(), 0);
    EXPECT_EQ(tonra2.get(), 0);
    EXPECT_TRUE(meter.get().empty());
    EXPECT_FALSE(scene.get());
    EXPECT_TRUE(env.requestsBeforeMarker().empty()) << "nothing sent";
}

TEST_F(SysEx2DeviceTest, EveryOperationWithoutAFormAnswersWhatItsRowSays) {
    const auto printed = [](const std::string& name) {
        return "Quorvane::SysEx2Device::" + name + " not implemented\n";
    };
    // Each row pairs what the operation prints with how its answer is rendered as text. Only the
    // first eight print anything; the rest answer quietly.
    const std::map<std::string, Answered> expected{
        {"Tonra4Mode", {printed("Tonra4Mode"), "0"}},
        {"Tonra2Mode", {printed("Tonra2Mode"), "0"}},
        {"SetupTonra4Base", {printed("SetupTonra4Base"), "false"}},
        {"SetupTonra4Mode", {printed("SetupTonra4Mode"), "false"}},
        {"SetupTonra2Base", {printed("SetupTonra2Base"), "false"}},
        {"SetupTonra2Mode", {printed("SetupTonra2Mode"), "false"}},
        {"GetMixerMeterValue", {printed("GetMixerMeterValue"), "[]"}},
        {"SaveCurrentScene", {printed("SaveCurrentScene"), "false"}},
        {"EthPortConfiguration", {"", "broken"}},
        {"SetEthPortConfiguration", {"", "broken"}},
        {"GetAudioBitDepth", {"", "5"}},
        {"SetAudioBitDepth", {"", "true"}},
        {"SetupBase", {"", "true"}},
        {"GetMidiRecoveryMode", {"", "false"}},
        {"SetMidiRecoveryMode", {"", "true"}},
        {"GetRecoveryFlags", {"", "0"}},
        {"SetRecoveryFlags", {"", "true"}},
        {"GetRecoveryChannels", {"", "0"}},
        {"SetRecoveryChannels", {"", "true"}},
        {"GetRecoveryPorts", {"", "[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0]"}},
        {"SetRecoveryPorts", {"", "true"}},
        {"AutoRoute", {"", "true"}},
    };
    const auto answered = answersOfSysEx2Rows(device);
    EXPECT_EQ(answered, expected);
    EXPECT_TRUE(env.requestsBeforeMarker().empty()) << "nothing sent";
}

// One operation called with default arguments: settles to what it answered once the unit has
// handled every request.
TEST_F(SysEx2DeviceTest, EveryOperationAnswersAndNoneIsMissing) {
    // The unit leaves a read of a channel record it lacks unanswered: give the walk's channel 0
    // an input and an output record on port 0 and on the mixer's port 4.
    for (const int port : {0, 4}) {
        // The selector pairs 16 and 17 hold the input record as id 5, and 16 and 18 hold the
        // output record as id 6, both on channel 0.
        unit.setParameter(SysEx2DataType::AudioChannelInfo, {{16, port}, {17, 0}}, 5, hex("01 00"));
        unit.setParameter(SysEx2DataType::AudioChannelInfo, {{16, port}, {18, 0}}, 6, hex("01 00"));
    }
    std::vector<WalkedOperation> walked;
    {
        StandardStreamCapture quiet; // the fixed answers' "not implemented" lines and the like
        walked = callEveryOperation(device);
        // Called only to wait until the unit is done, so that the walk's results are checked after
        // every request has settled.
        env.requestsBeforeMarker(); // every earlier request has been answered, or dropped by the unit
    }
    // notAnswered gives a reason only when an operation failed to settle; an empty result means it
    // answered.
    for (const auto& operation : walked) {
        const auto why = operation.notAnswered();
        EXPECT_FALSE(why) << operation.name << ": " << why.value_or("");
    }
    EXPECT_TRUE(log.matching(LogLevel::ERROR, "is not available yet on this device").empty());
}

} // namespace
