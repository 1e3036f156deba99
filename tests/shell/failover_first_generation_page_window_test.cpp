// The failover section in the real window against a simulated first-generation audio unit: the
// form of its generation (time-outs in seconds, recovery and scene saving), switching to scene B
// stores scene A first, and saving stores the scene the unit is in; a time-out entered in
// seconds reaches the unit in eighths of a second, and the recovery messages, channels and ports
// reach its hardware block and are read back.

#include "PageWindow.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace Quorvane::Testing;
using Quorvane::ByteVector;

TEST_F(PageWindow, FirstGenerationFailoverViewSavesTheSceneItLeavesAndSwitches) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(7, 0x2D);
    ASSERT_TRUE(OpenFirstUnitSection("failover"));

    ASSERT_TRUE(WaitFor("document.querySelector('#failoverRecovery') !== null && "
                        "document.querySelector('#sceneSave') !== null"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Text("label[for=midiTimeout]"), std::optional<std::string>("New time-out (s)"));

    // Scene B chosen: the unit stored scene A before it switched, and the panel reads B back.
    ASSERT_TRUE(WaitFor("document.querySelector('#scene')?.value === '1'"))
        << Script("return document.querySelector('main').innerHTML;");
    Script("const s = document.querySelector('#scene'); s.value = '2';"
           "s.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#scenePanel [role=status]')?.textContent === 'Scene B chosen.'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#scene')?.value === '2'"));
    EXPECT_EQ(unit.store().scene, 2);
    EXPECT_EQ(unit.store().savedScenes, std::vector<int>{1});

    // Saving stores the scene the unit is in now.
    ASSERT_TRUE(Click("#sceneSave button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#sceneSave [role=status]')?.textContent === 'Scene saved.'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(unit.store().savedScenes, (std::vector<int>{1, 2}));
    Screenshot("page-failover-first-generation");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// The unit answers failover mode 0 whatever it does and refuses every mode, MIDI-panic and
// clear-alarm write, and it takes no preset name: the views leave those controls out, each group
// with one line, and show no stand-in value as the unit's setting.
TEST_F(PageWindow, FirstGenerationViewsOfferNoControlTheUnitCannotTake) {
    AddFirstGenerationUnit(7, 0x2D);
    ASSERT_TRUE(OpenFirstUnitSection("failover"));
    ASSERT_TRUE(WaitFor("document.querySelector('#flag-autoArm') && document.querySelector('#triggerMode') &&"
                        "!document.querySelector('#failoverSettings [aria-busy=true]')"))
        << Script("return document.querySelector('#failoverSettings').innerHTML;");
    EXPECT_EQ(Text("#failoverNotOffered"),
              "This unit does not offer a failover mode, Clear Alarm on Arm or MIDI Panic on Failover.");
    EXPECT_EQ(Script("return [...document.querySelectorAll('#failoverMode, #flag-clearAlarm, #flag-midiPanic')]"
                     ".map((e) => e.id).join(' ');"),
              "");
    EXPECT_EQ(Script("return document.querySelector('main').textContent.match(/Single Master|Dual Master|Value \\d+/)?.[0] ?? '';"),
              "");
    Screenshot("page-failover-first-generation-not-offered");

    ASSERT_TRUE(Click("header nav a"));
    ASSERT_TRUE(WaitFor("document.querySelector('#presetTools')"));
    EXPECT_EQ(Text("#presetNameNotOffered"), "This unit does not take a name for its presets.");
    EXPECT_EQ(Script("return String(!!document.querySelector('#presetName, #presetNameForm'));"), "false");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// Offsets in the unit's hardware block (the write's layout after 1, 3, 0).
constexpr std::size_t midiTimeoutHigh = 15, midiTimeoutLow = 16;
constexpr std::size_t recoveryFlagsAt = 18, recoveryChannelsAt = 19, recoveryPortBitmapAt = 23;

TEST_F(PageWindow, FirstGenerationFailoverViewWritesTimeOutsInEighthsOfASecondAndTheRecovery) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(7, 0x2D);
    ASSERT_TRUE(OpenFirstUnitSection("failover"));

    // The unit's MIDI trigger waits 200 eighths of a second and its audio trigger 80, so each
    // side shows its own field; 2.5 s goes out as 20.
    ASSERT_TRUE(WaitFor("document.querySelector('#midiTimeoutShown')?.textContent === '25 s'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#audioTimeoutShown')?.textContent === '10 s'"))
        << Script("return document.querySelector('main').innerHTML;");
    ASSERT_TRUE(WaitFor("!document.querySelector('#midiTrigger button').disabled"));
    ASSERT_TRUE(Fill("#midiTimeout", "2.5"));
    ASSERT_TRUE(Click("#midiTrigger button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#midiTrigger button + [role=status]')?.textContent === "
                        "'Failover setting saved.'"))
        << Script("return document.querySelector('#failoverSettings').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#midiTimeoutShown')?.textContent === '2.5 s'"));
    EXPECT_EQ(unit.store().hardwareBlock.at(midiTimeoutHigh), 0);
    EXPECT_EQ(unit.store().hardwareBlock.at(midiTimeoutLow), 20);

    // Recovery starts on, with All Sound Off, every channel and ports 1 and 4.
    const std::string recoverySaved = "[...document.querySelectorAll('#failoverRecovery [role=status]')]"
                                      ".some((e) => e.textContent === 'Recovery setting saved.')";
    // A change disables the switches until the four settings are read again, and its report
    // replaces the last one only then.
    const std::string recoveryIdle = "!document.querySelector('#recoveryFlag-0')?.disabled";
    ASSERT_TRUE(WaitFor("document.querySelector('#recoverySendMidi')?.checked === true && " + recoveryIdle))
        << Script("return document.querySelector('#failoverRecovery').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('#recoveryFlag-1').checked);"), "true");

    ASSERT_TRUE(Click("#recoveryFlag-0")); // Sustain Pedal Off
    ASSERT_TRUE(WaitFor(recoverySaved + " && " + recoveryIdle))
        << Script("return document.querySelector('#failoverRecovery').innerHTML;");
    EXPECT_EQ(unit.store().hardwareBlock.at(recoveryFlagsAt), 0x03);
    EXPECT_EQ(Script("return String(document.querySelector('#recoveryFlag-0').checked);"), "true");

    ASSERT_TRUE(Click("#recoveryChannel-16"));
    ASSERT_TRUE(WaitFor(recoverySaved + " && " + recoveryIdle))
        << Script("return document.querySelector('#failoverRecovery').innerHTML;");
    // 0x7FFF in three seven-bit groups.
    const ByteVector withChannels = unit.store().hardwareBlock;
    ASSERT_GE(withChannels.size(), recoveryChannelsAt + 3);
    EXPECT_EQ(ByteVector(withChannels.begin() + recoveryChannelsAt, withChannels.begin() + recoveryChannelsAt + 3),
              (ByteVector{0x01, 0x7F, 0x7F}));
    EXPECT_EQ(Script("return String(document.querySelector('#recoveryChannel-16').checked);"), "false");

    ASSERT_TRUE(Fill("#recoveryPorts", "35, 33"));
    ASSERT_TRUE(Click("#recoveryMessages button"));
    ASSERT_TRUE(WaitFor(recoverySaved + " && " + recoveryIdle))
        << Script("return document.querySelector('#failoverRecovery').innerHTML;");
    // Four ports a byte: ports 33 and 35 are bits 0 and 2 of the ninth byte, and 1 and 4 are gone.
    const ByteVector block = unit.store().hardwareBlock;
    ASSERT_GE(block.size(), recoveryPortBitmapAt + 12);
    EXPECT_EQ(ByteVector(block.begin() + recoveryPortBitmapAt, block.begin() + recoveryPortBitmapAt + 12),
              (ByteVector{0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0, 0, 0}));
    EXPECT_EQ(Script("return document.querySelector('#recoveryPorts').value;"), "33, 35");
    Screenshot("page-failover-first-generation-recovery");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
