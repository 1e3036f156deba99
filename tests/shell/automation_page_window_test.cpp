// The automation view in the real window against a simulated second-generation unit: adding
// "Level" of input 1 writes the lowest free entry and sends the assign command for it; once the
// unit has learned a control (the test stores the entry's MIDI channels and CC, as the unit's
// MIDI learn does), the list shows the entry within the next re-read.

#include "PageWindow.h"

#include "foundation/DataBlock.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Selectors = SimulatedSysEx2Unit::Selectors;

// Parameters of an automation entry (one per field).
constexpr std::uint8_t portAndDestination = 1;
constexpr std::uint8_t channelBitmap = 2;
constexpr std::uint8_t sourceChannel = 3;
constexpr std::uint8_t controlId = 4;
constexpr std::uint8_t boundMin = 5;
constexpr std::uint8_t boundMax = 6;
constexpr std::uint8_t midiChannelMask = 8;
constexpr std::uint8_t controlChange = 9;

Selectors EntrySelectors(std::uint8_t entry) {
    return {{SysEx2Arg::audioAutomationEntry, entry}};
}

template <typename Block>
std::shared_ptr<Block> BlockOf(const SysEx2Message& message) {
    for (const auto& [key, block] : message.blocks) {
        if (auto found = std::dynamic_pointer_cast<Block>(block)) return found;
    }
    return nullptr;
}

// Whether the request is of the automation family and names `entry` in its argument block.
bool NamesEntry(const SysEx2Message& request, std::uint8_t entry) {
    if (request.dataType != SysEx2DataType::AudioAutomation) return false;
    const auto arguments = BlockOf<DataBlockArgVal>(request);
    if (!arguments) return false;
    const auto found = arguments->args.find(SysEx2Arg::audioAutomationEntry);
    return found != arguments->args.end() && found->second == entry;
}

// The parameter values of the last automation write to `entry`; empty when there was none.
std::map<std::uint8_t, ByteVector> LastWriteOf(const SimulatedSysEx2Unit& unit, std::uint8_t entry) {
    const auto writes = unit.requestsOfType(SysEx2MsgType::SetParmVal);
    for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
        if (!NamesEntry(**it, entry)) continue;
        if (const auto values = BlockOf<DataBlockParmVal>(**it)) return values->values;
    }
    return {};
}

// How many assign commands for `entry` the unit has been sent.
std::size_t AssignCommandsFor(const SimulatedSysEx2Unit& unit, std::uint8_t entry) {
    std::size_t found = 0;
    for (const auto& request : unit.requestsOfType(SysEx2MsgType::SetCmdVal)) {
        const auto commands = BlockOf<DataBlockCmdVal>(*request);
        if (!commands) continue;
        for (const auto& [number, command] : commands->commands) {
            if (command.cmd == SysEx2Command::audioAutomationAssign.command &&
                command.action == SysEx2Command::audioAutomationAssign.action && command.args == ByteVector{entry, 0x03}) {
                ++found;
            }
        }
    }
    return found;
}

// How many reads of `entry` the unit has been sent.
std::size_t ReadsOf(const SimulatedSysEx2Unit& unit, std::uint8_t entry) {
    const auto reads = unit.requestsOfType(SysEx2MsgType::GetParmVal);
    return static_cast<std::size_t>(
        std::count_if(reads.begin(), reads.end(), [&](const auto& request) { return NamesEntry(*request, entry); }));
}

TEST_F(PageWindow, AutomationViewAddsAnEntryTheUnitLearns) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    // Entry 1 drives the level of input 2 from MIDI channel 1, CC 7; entry 2 is free.
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(1), portAndDestination, {0x03, 0x01});
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(1), channelBitmap,
                      {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(1), controlId, {0x10});
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(1), midiChannelMask, {0x00, 0x00, 0x01});
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(1), controlChange, {0x07});
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(2), midiChannelMask, {0x00, 0x00, 0x00});
    ASSERT_TRUE(OpenFirstUnitSection("automation"));

    // All 64 entries read; entry 1 is listed, the free ones are not.
    ASSERT_TRUE(WaitFor("document.querySelector('#automationEntry-1') && !document.querySelector('#automationReading')"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Text("#automationControl-1"), "Level");
    EXPECT_EQ(Text("#automationMidiChannels-1"), "1");
    EXPECT_EQ(Text("#automationCC-1"), "7");
    EXPECT_EQ(Script("return String(document.querySelector('#automationEntry-2'));"), "null");

    // "Level" of input 1.
    Script("const side = document.querySelector('#automationSide'); side.value = 'input';"
           "side.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(Fill("#automationChannel", "1"));
    Script("const control = document.querySelector('#automationControl'); control.value = '16';"
           "control.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(Click("#automationAdd button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#automationLearning')?.textContent.includes('waiting for a MIDI control')"))
        << Script("return document.querySelector('main').innerHTML;");

    // The lowest free entry, 2: port 3 with destination 1 (an input), channel 1, control 16,
    // bounds 0 and 15360, no MIDI channels yet; then the assign command for it.
    const auto written = LastWriteOf(unit, 2);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.at(portAndDestination), (ByteVector{0x03, 0x01}));
    EXPECT_EQ(written.at(channelBitmap), (ByteVector{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(written.at(sourceChannel), (ByteVector{0x00}));
    EXPECT_EQ(written.at(controlId), (ByteVector{0x10}));
    EXPECT_EQ(written.at(boundMin), (ByteVector{0x00, 0x00, 0x00}));
    EXPECT_EQ(written.at(boundMax), (ByteVector{0x00, 0x78, 0x00}));
    EXPECT_EQ(written.at(midiChannelMask), (ByteVector{0x00, 0x00, 0x00}));
    EXPECT_TRUE(LastWriteOf(unit, 1).empty());
    EXPECT_EQ(AssignCommandsFor(unit, 2), 1u);

    // The unit learns MIDI channel 3, CC 21; the list shows entry 2 after at most one more read.
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(2), controlChange, {0x15});
    unit.setParameter(SysEx2DataType::AudioAutomation, EntrySelectors(2), midiChannelMask, {0x00, 0x00, 0x04});
    const std::size_t readsBeforeLearning = ReadsOf(unit, 2);
    ASSERT_TRUE(WaitFor("document.querySelector('#automationMidiChannels-2')?.textContent === '3'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_LE(ReadsOf(unit, 2), readsBeforeLearning + 1);
    EXPECT_EQ(Text("#automationCC-2"), "21");
    EXPECT_EQ(Text("#automationControl-2"), "Level");
    EXPECT_EQ(Text("#automationChannel-2"), "1");
    EXPECT_EQ(Text("#automationPort-2"), "Audio port 3 · Input");
    EXPECT_TRUE(WaitFor("!document.querySelector('#automationLearning') && document.querySelector('#automationStatus "
                        "[role=status]')?.textContent === 'Entry 2 learned its MIDI control.'"));
    Screenshot("page-automation");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
