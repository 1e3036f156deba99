// The network view in the real window against a simulated second-generation unit: dynamic
// addressing switched off and a session's remote port number set reach the unit, and the view
// shows what it read back.

#include "PageWindow.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Selectors = SimulatedSysEx2Unit::Selectors;

TEST_F(PageWindow, NetworkViewSwitchesAddressingAndSetsARemotePort) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('nav[aria-label=\"Device sections\"] a[href$=\"/network\"]')"));
    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/network\"]"));

    // The interface's settings and the session of network port 4, as the unit holds them.
    ASSERT_TRUE(WaitFor("document.querySelector('#dynamicAddressing') &&"
                        "document.querySelector('#peerName-4')?.textContent === 'Laptop'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Text("#currentIp"), "192.168.1.20");
    EXPECT_EQ(Text("#currentMask"), "255.255.255.0");
    EXPECT_EQ(Text("#currentGateway"), "192.168.1.1");
    EXPECT_EQ(Text("#remotePort-4Value"), "5008");
    EXPECT_EQ(Text("#localPort-4"), "5004");
    EXPECT_EQ(Script("return String(document.querySelector('#enabled-4').checked);"), "true");
    Screenshot("page-network");

    // Dynamic addressing off: the unit holds 0, the switch shows the value read back.
    ASSERT_TRUE(Click("#dynamicAddressing"));
    ASSERT_TRUE(WaitFor("document.querySelector('#interface1 [role=status]').textContent === 'Dynamic addressing off.'"));
    EXPECT_EQ(Script("return String(document.querySelector('#dynamicAddressing').checked);"), "false");
    const Selectors jack{{SysEx2Arg::hardwareType, 5}, {SysEx2Arg::hardwareIndex, 1}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::HardwareInfo, jack, HardwareInfoParm::ethernetDynamic), ByteVector({0x00}));

    // The remote port of port 4's session: three 7-bit groups on the unit, the read-back shown.
    ASSERT_TRUE(Fill("#remotePort-4", "5010"));
    ASSERT_TRUE(Click("#remotePort-4Form button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remotePort-4Form [role=status]')?.textContent === 'Remote port set.'"));
    EXPECT_EQ(Text("#remotePort-4Value"), "5010");
    const Selectors portFour{{SysEx2Arg::midiPort, 4}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portFour, MIDIPortInfoParm::peerPortNumberR),
              ByteVector({0x00, 0x27, 0x12}));

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

} // namespace
