// The MIDI ports view in the real window against a simulated second-generation unit: a port
// renamed and a route cell toggled reach the unit, and the view shows what it read back.

#include "PageWindow.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Selectors = SimulatedSysEx2Unit::Selectors;

TEST_F(PageWindow, PortsViewRenamesAPortAndTogglesARoute) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('nav[aria-label=\"Device sections\"] a[href$=\"/ports\"]')"));
    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/ports\"]"));

    // Every port of the unit's table with its names, and how the unit is reached.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#portTable tbody tr').length === 6 &&"
                        "document.querySelector('#route-6-6')"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_NE(Text("#portTable tbody tr:nth-child(2)").value_or("").find("USB (Device)"), std::string::npos);
    EXPECT_NE(Text("#portTable tbody tr:nth-child(1) .name-in").value_or("").find("DIN 1 In"), std::string::npos);
    EXPECT_EQ(Text("#connection"), "Reached over: USB (Device)");
    Screenshot("page-ports");

    // Rename port 3: the unit holds the name, the table shows the name read back.
    ASSERT_TRUE(Script("const s = document.querySelector('#renamePort'); s.value = '3';"
                       "s.dispatchEvent(new Event('change', {bubbles: true})); return 'ok';") == "ok");
    ASSERT_TRUE(Fill("#portName", "Keys"));
    ASSERT_TRUE(Click("#portRenameForm button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#portRenameForm [role=status]').textContent === 'Port 3 renamed.'"));
    EXPECT_EQ(Text("#portTable tbody tr:nth-child(3) .name-in"), "Keys");
    EXPECT_EQ(Text("#portTable tbody tr:nth-child(3) .name-out"), "Keys");
    const Selectors portThree{{SysEx2Arg::midiPort, 3}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portThree, MIDIPortInfoParm::portNameIn),
              ByteVector({'K', 'e', 'y', 's'}));

    // Route port 1's input to port 4's output: the unit holds the bitmap, the cell the read-back.
    ASSERT_TRUE(Click("#route-1-4"));
    ASSERT_TRUE(WaitFor("document.querySelector('#routes [role=status]')?.textContent === 'Routes of port 1 saved.'"));
    EXPECT_EQ(Script("return String(document.querySelector('#route-1-4').checked);"), "true");
    const Selectors portOne{{SysEx2Arg::midiPort, 1}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portOne, MIDIPortInfoParm::routeBitmap),
              ByteVector({0x08, 0x00}));

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

} // namespace
