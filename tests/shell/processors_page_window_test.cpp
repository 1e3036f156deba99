// The MIDI processors view in the real window against a simulated second-generation unit: a CC
// processor written from the view reaches the unit, and the view shows the values it read back; a
// model that answers no processors of any kind gets one line.

#include "PageWindow.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <cstdint>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Selectors = SimulatedSysEx2Unit::Selectors;

TEST_F(PageWindow, ProcessorsViewWritesACCProcessorAndShowsItsReadBack) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('nav[aria-label=\"Device sections\"] a[href$=\"/processors\"]')"));
    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/processors\"]"));

    // The unit's four processors of port 1's input, each read: a fresh unit holds none.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#ccTable tbody tr').length === 4 &&"
                        "document.querySelector('#cc-4-mode')"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Text("#cc-1-read"), "Unused, no channel, controllers 0 and 0");

    // Processor 1: remap controller 7 to 72 on every channel.
    ASSERT_TRUE(Script("const s = document.querySelector('#cc-1-mode'); s.value = '3';"
                       "s.dispatchEvent(new Event('change', {bubbles: true})); return 'ok';") == "ok");
    ASSERT_TRUE(Click("#cc-1-all"));
    ASSERT_TRUE(Fill("#cc-1-ccid1", "7"));
    ASSERT_TRUE(Fill("#cc-1-ccid2", "72"));
    ASSERT_TRUE(Click("button[aria-label=\"Save CC processor 1\"]"));
    ASSERT_TRUE(WaitFor("document.querySelector(\"button[aria-label='Free CC processor 1'] + [role=status]\")?.textContent === 'CC processor 1 saved.'"))
        << Script("return document.querySelector('#ccProcessors').innerHTML;");
    EXPECT_EQ(Text("#cc-1-read"), "Remap a controller, all channels, controllers 7 and 72");
    EXPECT_EQ(Script("return document.querySelector('#cc-1-ccid2').value;"), "72");
    Screenshot("page-processors");

    const Selectors portOne{{SysEx2Arg::midiPort, 1}};
    const Selectors processorOne{{SysEx2Arg::midiPort, 1}, {SysEx2Arg::ccProcessor, 1}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, processorOne, MIDIPortInfoParm::ccProcessorIn),
              ByteVector({0x01, 0x03, 0x02, 0x03, 0x7F, 0x7F, 0x03, 0x07, 0x04, 0x48}));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portOne, MIDIPortInfoParm::featureFlagsIn),
              ByteVector({0x0F}));

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

TEST_F(PageWindow, ProcessorsViewOfAModelThatAnswersNoProcessorsSaysSoInOneLine) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    // CC processors per port side, AMP algorithm, operation and lookup-table maxima: all 0.
    for (const std::uint8_t id : {18, 11, 12, 14}) unit.setParameter(SysEx2DataType::MIDIInfo, {}, id, {0x00});
    ASSERT_TRUE(OpenFirstUnitSection("processors"));

    ASSERT_TRUE(WaitFor("document.querySelector('#familyAbsent')?.textContent === 'This model has no MIDI processors.'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Script("return String(document.querySelector('main form, main select, main table'));"), "null");

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

} // namespace
