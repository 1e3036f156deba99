// The mixer view in the real window against a simulated first-generation audio unit: its mixer
// 3's inputs and output meters counted from the meter list, the unit's values shown, and an input
// level written to the unit's record and read back.

#include "PageWindow.h"

#include <string>

namespace {

using namespace Quorvane::Testing;

TEST_F(PageWindow, FirstGenerationMixerViewCountsChannelsFromTheMetersAndSetsALevel) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(7, 0x2C);
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
        store.mixer.inputControls[{3, 1, 4}].level = -12 * 256;
        store.mixer.outputControls[{3, 1}].mute = true;
    });
    ASSERT_TRUE(OpenFirstUnitSection("mixer"));

    // The unit answers 18 meters: eight inputs in the mixes of outputs 1 and 2, then one meter
    // for each of the two outputs.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#mixer-strips tbody tr').length === 8"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#mixer-meter-8-mix2') !== null &&"
                        "document.querySelectorAll('[id^=mixer-output-meter-]').length === 2"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('#mixer-meter-9'));"), "null");

    // The unit's values, read from mixer 3.
    ASSERT_TRUE(WaitFor("document.querySelector('#mixer-output-mute') !== null"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Script("return document.querySelector('#mixer-level-4').value;"), "-12");
    EXPECT_EQ(Script("return document.querySelector('#mixer-level-2').value;"), "-2");
    EXPECT_EQ(Script("return String(document.querySelector('#mixer-output-mute').checked);"), "true");
    Screenshot("page-mixer-first-generation");

    // Input 2 at -20 dB: the unit's record for mixer 3, output 1, input 2 holds it, and the page
    // shows the value read back.
    ASSERT_TRUE(Fill("#mixer-level-2", "-20"));
    Script("document.querySelector('#mixer-level-2').dispatchEvent(new Event('change', {bubbles: true}));"
           "return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#mixer-level-2')?.closest('tr').querySelector('[role=status]').textContent === 'Input 2 level set to -20 dB.'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#mixer-level-2')?.value === '-20'"));
    const auto store = unit.store();
    EXPECT_EQ(store.mixer.inputControls.at({3, 1, 2}).level, -20 * 256);
    EXPECT_EQ(store.mixer.inputControls.at({1, 1, 2}).level, -2 * 256);

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
