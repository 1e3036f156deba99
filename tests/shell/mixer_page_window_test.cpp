// The mixer view in the real window against a simulated second-generation unit whose mixer is on
// audio port 5: opening it registers the unit's meter notifications, a meter the unit changes
// moves on the page, input 3 set to -10 dB sits in the unit's record and reads back, and leaving
// the view unregisters.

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

TEST_F(PageWindow, MixerViewSetsAnInputLevelAndFollowsTheMeters) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    unit.setParameterString(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::modelCode, "lumbrx-2D");
    ASSERT_TRUE(OpenFirstUnitSection("mixer"));

    // Eight channels, from the length of the mixer's meter list; port 5's meters, channel 1 at
    // -0.56 dB and channel 8 at -24.08 dB.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#mixer-strips tbody tr').length === 8"))
        << Script("return document.querySelector('main').innerHTML;");
    ASSERT_TRUE(WaitFor("document.querySelector('#mixer-level-3')"));
    EXPECT_TRUE(WaitFor("Math.abs(document.querySelector('#mixer-meter-1')?.value + 0.56) < 0.01 &&"
                        "Math.abs(document.querySelector('#mixer-meter-8')?.value + 24.08) < 0.01"))
        << Script("return String(document.querySelector('#mixer-meter-1')?.value);");
    EXPECT_EQ(unit.registrations().count(SysEx2NotificationClass::audioMeters), 1u);

    // The unit's mixer meter of channel 1 rises to 0 dB; the next poll shows it.
    ByteVector meters;
    for (int channel = 0; channel < 8; ++channel) {
        meters.insert(meters.end(), {static_cast<std::uint8_t>(channel == 0 ? 0x40 : 0x20), 0x00});
    }
    unit.changeOnUnit(SysEx2DataType::AudioPortInfo, {{16, 5}}, AudioPortInfoParm::sourceMeters, meters);
    EXPECT_TRUE(WaitFor("Math.abs(document.querySelector('#mixer-meter-1')?.value) < 0.01"))
        << Script("return String(document.querySelector('#mixer-meter-1')?.value);");

    // Input 3 at -10 dB: the unit's port-5 record holds it and the page shows the value read back.
    ASSERT_TRUE(Fill("#mixer-level-3", "-10"));
    Script("document.querySelector('#mixer-level-3').dispatchEvent(new Event('change', {bubbles: true}));"
           "return '';");
    ASSERT_TRUE(WaitFor("document.querySelector('#mixer-level-3')?.closest('tr').querySelector('[role=status]').textContent === 'Input 3 level set to -10 dB.'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_TRUE(WaitFor("document.querySelector('#mixer-level-3')?.value === '-10'"));
    const auto record =
        unit.parameter(SysEx2DataType::AudioChannelInfo, {{16, 5}, {17, 3}}, AudioChannelInfoParm::inputRecord);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(Holds(*record, {0x10, 0x7F, 0x6C, 0x00}));
    Screenshot("page-mixer");

    // Leaving the view switches the meter notifications off. The switch goes to the program
    // before the overview's reads and the unit answers in order, so once the overview has
    // read everything the unit has dropped the registration.
    Script("[...document.querySelectorAll('header a')].find((a) => a.textContent === 'Overview').click();"
           "return '';");
    ASSERT_TRUE(WaitFor("!location.pathname.endsWith('/mixer') && document.querySelector('#identity') && "
                        "!document.querySelector('main [aria-busy=true]')"));
    EXPECT_EQ(unit.registrations().count(SysEx2NotificationClass::audioMeters), 0u);
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
