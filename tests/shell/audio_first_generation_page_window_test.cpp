// The audio view in the real window against a simulated first-generation unit: the strips of
// its audio ports 1 and 2 counted from their meter lists and filled from the unit's records, and
// a mute written to the unit and read back. The unit starts with odd inputs muted with high
// impedance and even ones phantom-powered and linked, odd outputs muted.

#include "PageWindow.h"

#include <string>

namespace {

using namespace Quorvane::Testing;

TEST_F(PageWindow, FirstGenerationAudioViewShowsTheStripsOfEachPort) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(8, 0x2B);
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.audio.controls[{1, SimulatedSysEx1Unit::inputController, 3}].mute = false;
        store.audio.controls[{2, SimulatedSysEx1Unit::outputController, 1}].volume = -12 * 256;
    });
    ASSERT_TRUE(OpenFirstUnitSection("audio"));

    // Port 1 has 8 inputs and outputs, port 2 has 2 of each: one strip per meter.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#strips-1-in tbody tr').length === 8 &&"
                        "document.querySelectorAll('#strips-1-out tbody tr').length === 8 &&"
                        "document.querySelectorAll('#strips-2-in tbody tr').length === 2 &&"
                        "document.querySelectorAll('#strips-2-out tbody tr').length === 2"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelectorAll('[id^=strips-3], [id^=strips-4], [id^=strips-5]').length);"),
              "0");

    // The records as the unit holds them, the last strip's last field included.
    ASSERT_TRUE(WaitFor("document.querySelector('#highImpedance-2-in-2') !== null &&"
                        "document.querySelector('#stereo-2-out-2') !== null"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('#mute-1-in-3').checked);"), "false");
    EXPECT_EQ(Script("return String(document.querySelector('#mute-1-in-1').checked);"), "true");
    EXPECT_EQ(Script("return String(document.querySelector('#highImpedance-1-in-1').checked);"), "true");
    EXPECT_EQ(Script("return String(document.querySelector('#phantom-1-in-1').checked);"), "false");
    EXPECT_EQ(Script("return String(document.querySelector('#phantom-1-in-2').checked);"), "true");
    EXPECT_EQ(Script("return String(document.querySelector('#stereo-1-out-2').checked);"), "true");
    EXPECT_EQ(Script("return String(document.querySelector('#mute-1-out-2').checked);"), "false");
    EXPECT_EQ(Script("return document.querySelector('#level-2-out-1').value;"), "-12");
    EXPECT_EQ(Script("return String(document.querySelector('#phantom-1-out-1'));"), "null");
    EXPECT_NE(Text("#globalMuteNote"), std::nullopt);
    Screenshot("page-audio-first-generation");

    // Unmuting input 1 of port 1: the unit's record changes and the strip reads it back; output 1
    // stays muted.
    ASSERT_TRUE(Click("#mute-1-in-1"));
    ASSERT_TRUE(WaitFor("document.querySelector('#mute-1-in-1')?.closest('tr').querySelector('[role=status]').textContent === 'Input 1 mute set.'"));
    EXPECT_TRUE(WaitFor("document.querySelector('#mute-1-in-1')?.checked === false"));
    EXPECT_FALSE(unit.store().audio.controls.at({1, SimulatedSysEx1Unit::inputController, 1}).mute);
    EXPECT_TRUE(unit.store().audio.controls.at({1, SimulatedSysEx1Unit::outputController, 1}).mute);

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
