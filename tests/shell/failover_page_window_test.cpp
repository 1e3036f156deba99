// The failover section in the real window against a simulated second-generation unit: the MIDI
// trigger's time-out set to 10 ms is stored beside the unit's level and channel, and the view
// shows it as read back.

#include "PageWindow.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

TEST_F(PageWindow, FailoverViewSetsTheMidiTimeoutAndShowsItReadBack) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(OpenFirstUnitSection("failover"));

    // The unit's MIDI trigger starts at 192 eighths of a millisecond.
    ASSERT_TRUE(WaitFor("document.querySelector('#midiTimeoutShown')?.textContent === '24 ms'"))
        << Script("return document.querySelector('main').innerHTML;");
    ASSERT_TRUE(WaitFor("!document.querySelector('#midiTrigger button').disabled"));
    // This generation has every setting of the section, and no line saying otherwise.
    EXPECT_EQ(Script("return ['#failoverMode', '#flag-clearAlarm', '#flag-midiPanic', '#failoverNotOffered']"
                     ".map((s) => s + (document.querySelector(s) ? ' shown' : ' absent')).join(', ');"),
              "#failoverMode shown, #flag-clearAlarm shown, #flag-midiPanic shown, #failoverNotOffered absent");
    ASSERT_TRUE(Fill("#midiTimeout", "10"));
    ASSERT_TRUE(Click("#midiTrigger button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#midiTrigger button + [role=status]')?.textContent === "
                        "'Failover setting saved.'"))
        << Script("return document.querySelector('#failoverSettings').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#midiTimeoutShown')?.textContent === '10 ms'"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::midiTrigger),
              (ByteVector{0x01, 0x02, 0x02, 0x03, 0x03, 0x00, 0x50}));
    Screenshot("page-failover");

    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
