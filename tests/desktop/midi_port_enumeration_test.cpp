// Sections one and two of the report: the sequencer's ports with their cards' USB identity,
// and the port layer's lists compared with them.

#include "desktop/MidiPortEnumeration.h"

#include <gtest/gtest.h>

#include "SystemTree.h"
#include "support/RecordedLog.h"

using namespace Quorvane::Testing;
using Quorvane::LogLevel;
using Quorvane::MidiPortInfo;

namespace {

// Ports() returns whatever the test put in ports; left unset, it stands for no sequencer at all.
class FakeSequencer : public SequencerPortSource {
public:
    std::optional<std::vector<SequencerPort>> ports;
    std::optional<std::vector<SequencerPort>> Ports() override { return ports; }
};

TEST(NativeMidi, ListsInputsAndOutputsWithTheirCardsIdentity) {
    // One USB sound card, card 1, whose three identity strings show up as mfgId=0x0001,
    // prodId=0x0066 and driverVer=5.1 for its port. Ports on other cards (-1 for the through port,
    // 7 for a card not in the tree) log all-zero ids.
    SystemTree tree;
    tree.usbSoundCard(1, "1-2", "0001", "0066", "0501");
    FakeSequencer sequencer;
    // The two booleans pick the lists: the first two ports are both inputs and outputs, and
    // "Listen Only" with false first is only an output, giving 2 inputs and 3 outputs.
    sequencer.ports = std::vector<SequencerPort>{
        {"Router Port 1", true, true, 1},
        {"Midi Through Port-0", true, true, -1},
        {"Listen Only", false, true, 7}, // its card is gone: zeros
    };
    RecordedLog log;
    const auto ports = EnumerateNativeMidi(sequencer, tree.root());
    EXPECT_EQ(log.textsAt(LogLevel::INFO),
              (std::vector<std::string>{
                  "ALSA MIDI inputs: 2",
                  "  [0] INPUT: \"Router Port 1\" (mfgId=0x0001, prodId=0x0066, driverVer=5.1)",
                  "  [1] INPUT: \"Midi Through Port-0\" (mfgId=0x0000, prodId=0x0000, driverVer=0.0)",
                  "ALSA MIDI outputs: 3",
                  "  [0] OUTPUT: \"Router Port 1\" (mfgId=0x0001, prodId=0x0066, driverVer=5.1)",
                  "  [1] OUTPUT: \"Midi Through Port-0\" (mfgId=0x0000, prodId=0x0000, driverVer=0.0)",
                  "  [2] OUTPUT: \"Listen Only\" (mfgId=0x0000, prodId=0x0000, driverVer=0.0)",
              }));
    ASSERT_EQ(ports.inputs.size(), 2u);
    EXPECT_EQ(ports.inputs[1].name, "Midi Through Port-0");
    // The uniqueId matches the port's index 1 in its list, not its card -1.
    EXPECT_EQ(ports.inputs[1].uniqueId, "1");
    EXPECT_EQ(ports.outputs.size(), 3u);
}

// With ports left unset there is one warning, and both counts are still logged as zero.
TEST(NativeMidi, WithoutASequencerCountsAreZeroAfterOneWarning) {
    SystemTree tree;
    FakeSequencer sequencer;
    RecordedLog log;
    const auto ports = EnumerateNativeMidi(sequencer, tree.root());
    EXPECT_TRUE(ports.inputs.empty());
    EXPECT_TRUE(ports.outputs.empty());
    EXPECT_EQ(log.textsAt(LogLevel::WARN).size(), 1u);
    EXPECT_EQ(log.textsAt(LogLevel::INFO), (std::vector<std::string>{"ALSA MIDI inputs: 0", "ALSA MIDI outputs: 0"}));
}

// Lists are matched by name within each direction. Each native input absent from JUCE warns with
// its uniqueId, so the two "Gone" entries warn twice. A JUCE-only name warns once however often it
// repeats. The GS synth is in both output lists, so it is only tagged as filtered. With warnings
// present, no "No discrepancies" line follows the header.
TEST(PortComparison, MarksFilteredPortsAndReportsEachDiscrepancy) {
    NativeMidiPorts native;
    native.inputs = {{"A", "0"}, {"Gone", "1"}, {"Gone", "2"}};
    native.outputs = {{"A", "0"}, {"Microsoft GS Wavetable Synth", "1"}};
    const std::vector<MidiPortInfo> inputs{{"A", "a-in"}, {"Extra", "x1"}, {"Extra", "x2"}};
    const std::vector<MidiPortInfo> outputs{{"A", "a-out"}, {"Microsoft GS Wavetable Synth", "gs"}};
    RecordedLog log;
    CompareJuceMidi(native, inputs, outputs);
    EXPECT_EQ(log.textsAt(LogLevel::INFO),
              (std::vector<std::string>{
                  "JUCE MIDI inputs: 3",
                  "  [0] INPUT: \"A\" (id=\"a-in\")",
                  "  [1] INPUT: \"Extra\" (id=\"x1\")",
                  "  [2] INPUT: \"Extra\" (id=\"x2\")",
                  "JUCE MIDI outputs: 2",
                  "  [0] OUTPUT: \"A\" (id=\"a-out\")",
                  "  [1] OUTPUT: \"Microsoft GS Wavetable Synth\" (id=\"gs\") [FILTERED by DeviceManager]",
                  "--- Comparison: Native vs JUCE ---",
              }));
    EXPECT_EQ(log.textsAt(LogLevel::WARN),
              (std::vector<std::string>{
                  "INPUT missing from JUCE: \"Gone\" (native uniqueId=1)",
                  "INPUT missing from JUCE: \"Gone\" (native uniqueId=2)",
                  "INPUT in JUCE but not in native: \"Extra\"",
              }));
}

// With all three lists empty, the no-discrepancy line is logged and nothing is warned.
TEST(PortComparison, EmptyListsHaveNoDiscrepancy) {
    RecordedLog log;
    CompareJuceMidi({}, {}, {});
    EXPECT_TRUE(log.contains(LogLevel::INFO, "No discrepancies between native and JUCE enumeration."));
    EXPECT_TRUE(log.textsAt(LogLevel::WARN).empty());
}

// These are the output names the JUCE listing tags as filtered by the device manager.
TEST(PortComparison, FilteredNamesAreTheManagersOwn) {
    EXPECT_EQ(FilteredMidiPortNames(),
              (std::set<std::string>{"Microsoft GS Wavetable Synth", "Palette Multi-function Device"}));
}

} // namespace
