// The controls view in the real window against a simulated second-generation unit: control 2
// given a toggle scene change, and the scene switched to B; both show as read back.

#include "PageWindow.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <algorithm>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

bool Holds(const ByteVector& value, const ByteVector& part) {
    return std::search(value.begin(), value.end(), part.begin(), part.end()) != value.end();
}

TEST_F(PageWindow, ControlsViewSetsAToggleAndSwitchesTheScene) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(OpenFirstUnitSection("controls"));

    // Control 2's event, read from the unit: no scene change yet.
    ASSERT_TRUE(WaitFor("document.querySelector('#eventControl')"));
    Script("const s = document.querySelector('#eventControl'); s.value = '2';"
           "s.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#event-sceneChangeMode')?.value === '0'"))
        << Script("return document.querySelector('main').innerHTML;");
    Script("const s = document.querySelector('#event-sceneChangeMode'); s.value = '1';"
           "s.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#event-sceneChangeMode')?.value === '1'"));
    ASSERT_TRUE(Click("#eventForm button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#eventPanel [role=status]')?.textContent === "
                        "'What control input 2 does is saved.'"))
        << Script("return document.querySelector('#eventPanel').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#event-sceneChangeMode')?.value === '1'"));
    const auto active = unit.parameter(SysEx2DataType::DeviceFeature,
                                       {{SysEx2Arg::eventScene, 1}, {SysEx2Arg::hardwareIndex, 2}},
                                       DeviceFeatureParm::controlEventActive);
    ASSERT_TRUE(active.has_value());
    EXPECT_TRUE(Holds(*active, {0x08, 0x01, 0x02, 0x00, 0x01}));

    // Scene B chosen: the unit holds it and the panel shows it as read back.
    ASSERT_TRUE(WaitFor("document.querySelector('#scene')?.value === '1'"));
    Script("const s = document.querySelector('#scene'); s.value = '2';"
           "s.dispatchEvent(new Event('change', {bubbles: true})); return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#scenePanel [role=status]')?.textContent === 'Scene B chosen.'"));
    EXPECT_TRUE(WaitFor("document.querySelector('#scene')?.value === '2'"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::scene), ByteVector{0x02});
    Screenshot("page-controls");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
