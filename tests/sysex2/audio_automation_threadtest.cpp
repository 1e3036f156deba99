// Audio automation entries against the simulated unit: a written entry reads back, the assign
// command's bytes and answers, what an answer without values does, and the refusals that send
// nothing.

#include "sysex2/SysEx2TestSupport.h"
#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>

#include <future>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Match = Unit::RequestMatch;
using Fault = Unit::Fault;
using Entry = QuorvaneDevice::AudioAutomationControlEntry;

// Key under which the unit stores automation entries; the checks below address the unit's store
// with it.
constexpr int audioAutomation = SysEx2DataType::AudioAutomation;

// Matches any automation read; tests narrow it with withParameter so a fault hits one id of the
// entry read and leaves the rest of the answer intact.
Match automationRead() { return Match::ofType(SysEx2MsgType::GetParmVal).withDataType(audioAutomation); }

// An output's level on channel 2 of port 3, driven by CC 7 on MIDI channels 1 and 16.
Entry outputLevel() { return Entry{0, 3, 0, 2, 0, 16, 49280, 0, {1, 16}, 7}; }

// Compares field by field so that a failure names the one field that differs.
void expectSameEntry(const Entry& actual, const Entry& expected) {
    EXPECT_EQ(actual.acaid, expected.acaid);
    EXPECT_EQ(actual.audioPortId, expected.audioPortId);
    EXPECT_EQ(actual.destination, expected.destination);
    EXPECT_EQ(actual.audioChannel, expected.audioChannel);
    EXPECT_EQ(actual.audioSrcChannel, expected.audioSrcChannel);
    EXPECT_EQ(actual.audioControlId, expected.audioControlId);
    EXPECT_EQ(actual.audioControlMin, expected.audioControlMin);
    EXPECT_EQ(actual.audioControlMax, expected.audioControlMax);
    EXPECT_EQ(actual.midiChannels, expected.midiChannels);
    EXPECT_EQ(actual.midiCCID, expected.midiCCID);
}

class AudioAutomationTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so env stops its unit and drops its device while the
    // log still exists.
    RecordedLog log; // first: outlives every thread below
    DeviceAndUnit<> env;
    // These references bind after env is built, because members initialise in declaration order.
    Unit& unit = env.unit;
    SysEx2Device& device = *env.device;
};

TEST_F(AudioAutomationTest, AWrittenEntryReadsBack) {
    std::future<bool> written;
    {
        // The capture is scoped to the set call alone, so the read below cannot add to its text;
        // 32769 is 0x8001, two set bits for the entry's two MIDI channels, 1 and 16.
        StandardStreamCapture output;
        written = device.SetAudioAutomationControlEntry(5, outputLevel());
        EXPECT_EQ(output.text(), "Trying to set midiChannelValue to 32769\n");
    }
    EXPECT_TRUE(valueWithin(written));
    // The entry number travels as selector 21's value, so entry 5's stored parameters sit under
    // {21, 5}; parameter 1 holds the entry's port, 3.
    EXPECT_EQ(unit.parameter(audioAutomation, {{21, 5}}, 1), hex("03 00"));
    EXPECT_EQ(unit.parameter(audioAutomation, {{21, 5}}, 7), hex("01"));

    auto read = device.GetAudioAutomationControlEntry(5);
    Entry expected = outputLevel();
    // The read fills acaid from the entry number it was asked for, so the expected entry takes 5
    // rather than the 0 it was written with.
    expected.acaid = 5;
    expectSameEntry(valueWithin(read), expected);

    // Two requests, the write and then the read; the read asks for all twelve parameter ids in one
    // list.
    const auto requests = env.requestsAfter(2);
    ASSERT_EQ(requests.size(), 2u);
    const auto list = blockOf<const DataBlockParmList>(*requests[1], DataBlockParmList::blockType);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ids, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(AudioAutomationTest, AReadAnswerLackingSomeParametersKeepsTheirZeros) {
    auto written = device.SetAudioAutomationControlEntry(9, outputLevel());
    ASSERT_TRUE(valueWithin(written));
    // The fault is injected only after the write has been answered, so it shapes just the read;
    // dropping id 8 empties midiChannels and leaves every other field as written, so a partial
    // answer still yields an entry.
    unit.injectFault(Fault::missingId(automationRead().withParameter(8)));
    auto read = device.GetAudioAutomationControlEntry(9);
    Entry expected = outputLevel();
    expected.acaid = 9;
    expected.midiChannels = {};
    expectSameEntry(valueWithin(read), expected);
}

TEST_F(AudioAutomationTest, AnAnswerWithoutValuesLeavesTheEntryUnknown) {
    // An Ack carries no parameter values, so the read must fail with runtime_error rather than
    // hand back a default entry.
    unit.injectFault(Fault::wrongReplyType(automationRead())); // an Ack
    auto read = device.GetAudioAutomationControlEntry(5);
    ASSERT_EQ(read.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(read.get(), std::runtime_error) << "no all-zero entry that would look free";
    // Exactly one error line is expected, so the failure is logged once and not once per missing
    // parameter.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "GetAudioAutomationControlEntry: the answer for entry 5 (Ack:) "
                                            "holds no parameter values; the entry is unknown")
                  .size(),
              1u);
}

TEST_F(AudioAutomationTest, AssignSendsTheEntryAndAnswersTheUnitsVerdict) {
    struct Case {
        int entry;
        std::optional<std::uint8_t> errorCode;
        const char* values;
        bool expected;
    };
    // Entries 0 and 127 are the edges of one SysEx byte; the first argument byte is the entry in
    // hex (127 is 7F) and the second stays 03 in every case.
    const Case cases[] = {
        {5, std::nullopt, "05 03", true},
        {0, std::nullopt, "00 03", true},
        {127, std::nullopt, "7F 03", true},
        {5, 4, "05 03", false}, // an error Ack is no success
    };
    // The unit keeps every request across iterations, so sent counts them and
    // requestsAfter(++sent) waits for this iteration's command, which is then the last one.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        if (c.errorCode) {
            // An error code in the unit's Ack makes the assign answer false even though the
            // command went out.
            unit.injectFault(Fault::withErrorCode(*c.errorCode));
        }
        auto assigned = device.AudioAutomationControlAssignCommand(c.entry);
        EXPECT_EQ(valueWithin(assigned), c.expected);
        const auto requests = env.requestsAfter(++sent);
        ASSERT_EQ(requests.size(), sent);
        const auto commands = blockOf<const DataBlockCmdVal>(*requests.back(), DataBlockCmdVal::blockType);
        ASSERT_TRUE(commands);
        ASSERT_EQ(commands->commands.size(), 1u);
        const CmdValEntry& entry = commands->commands.begin()->second;
        // The command and action numbers are the same in every case; only the argument bytes
        // follow the entry.
        EXPECT_EQ(entry.cmd, 6);
        EXPECT_EQ(entry.action, 2);
        EXPECT_EQ(entry.args, hex(c.values));
        // The pending entry is checked only when the unit accepted the command.
        if (!c.errorCode) {
            EXPECT_EQ(unit.pendingAutomationEntry(), c.entry);
        }
    }
}

TEST_F(AudioAutomationTest, WhatCannotTravelIsRefusedAndNothingIsSent) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* errorLine;
    };
    // Starts from a valid entry and breaks one field, so each case's log line can only come from
    // that field.
    const auto withEntry = [](std::function<void(Entry&)> change) {
        Entry entry = outputLevel();
        change(entry);
        return entry;
    };
    // A refused write is answered at once, so the future is ready after a zero wait, and it
    // carries false, unlike the out-of-range entry numbers, which throw.
    const auto refusedWrite = [&](Entry entry) {
        return [this, entry] {
            auto written = device.SetAudioAutomationControlEntry(5, entry);
            ASSERT_EQ(written.wait_for(0s), std::future_status::ready);
            EXPECT_FALSE(written.get());
        };
    };
    // Generic so it accepts the futures of the read, the write and the assign alike; taken by
    // value because each call returns a fresh one.
    const auto outOfRange = [](auto future) {
        ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
        EXPECT_THROW(future.get(), std::out_of_range);
    };
    // Entry numbers and single fields must fit in 0 to 127, MIDI channels in 1 to 16, and the
    // control bounds in 0 to 2097151, which is 2^21 - 1, three 7-bit groups.
    const Case cases[] = {
        {"read of entry 130", [&] { outOfRange(device.GetAudioAutomationControlEntry(130)); },
         "GetAudioAutomationControlEntry: entry 130 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"write of entry 130", [&] { outOfRange(device.SetAudioAutomationControlEntry(130, outputLevel())); },
         "SetAudioAutomationControlEntry: entry 130 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"assign of entry 130", [&] { outOfRange(device.AudioAutomationControlAssignCommand(130)); },
         "AudioAutomationControlAssignCommand: entry 130 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"assign of entry -1", [&] { outOfRange(device.AudioAutomationControlAssignCommand(-1)); },
         "AudioAutomationControlAssignCommand: entry -1 does not fit in a 7-bit SysEx byte; nothing sent"},
        {"channel -1", refusedWrite(withEntry([](Entry& e) { e.audioChannel = -1; })),
         "SetAudioAutomationControlEntry: entry 5: audioChannel -1 does not fit (0 to 127); nothing sent"},
        {"channel 128", refusedWrite(withEntry([](Entry& e) { e.audioChannel = 128; })),
         "SetAudioAutomationControlEntry: entry 5: audioChannel 128 does not fit (0 to 127); nothing sent"},
        {"MIDI channel 0", refusedWrite(withEntry([](Entry& e) { e.midiChannels = {1, 0}; })),
         "SetAudioAutomationControlEntry: entry 5: MIDI channel 0 does not fit (1 to 16); nothing sent"},
        {"MIDI channel 17", refusedWrite(withEntry([](Entry& e) { e.midiChannels = {17}; })),
         "SetAudioAutomationControlEntry: entry 5: MIDI channel 17 does not fit (1 to 16); nothing sent"},
        {"CC 128", refusedWrite(withEntry([](Entry& e) { e.midiCCID = 128; })),
         "SetAudioAutomationControlEntry: entry 5: midiCCID 128 does not fit (0 to 127); nothing sent"},
        {"port 128", refusedWrite(withEntry([](Entry& e) { e.audioPortId = 128; })),
         "SetAudioAutomationControlEntry: entry 5: audioPortId 128 does not fit (0 to 127); nothing sent"},
        {"destination 128", refusedWrite(withEntry([](Entry& e) { e.destination = 128; })),
         "SetAudioAutomationControlEntry: entry 5: destination 128 does not fit (0 to 127); nothing sent"},
        {"source channel 128", refusedWrite(withEntry([](Entry& e) { e.audioSrcChannel = 128; })),
         "SetAudioAutomationControlEntry: entry 5: audioSrcChannel 128 does not fit (0 to 127); nothing sent"},
        {"control 128", refusedWrite(withEntry([](Entry& e) { e.audioControlId = 128; })),
         "SetAudioAutomationControlEntry: entry 5: audioControlId 128 does not fit (0 to 127); nothing sent"},
        {"negative lower bound", refusedWrite(withEntry([](Entry& e) { e.audioControlMin = -1; })),
         "SetAudioAutomationControlEntry: entry 5: audioControlMin -1 does not fit (0 to 2097151); nothing sent"},
        {"upper bound past three groups", refusedWrite(withEntry([](Entry& e) { e.audioControlMax = 2097152; })),
         "SetAudioAutomationControlEntry: entry 5: audioControlMax 2097152 does not fit (0 to 2097151); nothing "
         "sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardStreamCapture output;
        c.call();
        // Each of the fifteen cases must log exactly its own line and print nothing.
        EXPECT_EQ(log.matching(LogLevel::ERROR, c.errorLine).size(), 1u);
        EXPECT_EQ(output.text(), "") << "no channel line for a write that is not sent";
    }
    // The marker's answer shows the unit has handled everything sent before it, so an empty list
    // proves none of the fifteen refused calls sent anything.
    EXPECT_TRUE(env.requestsBeforeMarker().empty());
}

} // namespace
