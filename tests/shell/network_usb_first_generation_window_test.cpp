// The network and USB views in the real window against a simulated first-generation unit: its
// Ethernet settings and RTP sessions (ports 13 to 16) are shown and written back, and a USB host
// port is reserved for a port of the attached device and cleared again.

#include "PageWindow.h"

#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

TEST_F(PageWindow, NetworkViewOnAFirstGenerationUnit) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(9, 0x1A);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('nav[aria-label=\"Device sections\"] a[href$=\"/network\"]')"));
    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/network\"]"));

    // The Ethernet settings, and the session of every RTP port as the unit holds it.
    ASSERT_TRUE(WaitFor("document.querySelector('#dynamicAddressing') &&"
                        "document.querySelector('#peerName-16')?.textContent === 'Peer 16'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Script("return [...document.querySelectorAll('section[id^=session]')].map(s => s.id).join(',');"),
              "session13,session14,session15,session16");
    EXPECT_EQ(Text("#currentIp"), "192.168.1.21");
    EXPECT_EQ(Text("#currentMask"), "255.255.0.0");
    EXPECT_EQ(Text("#currentGateway"), "192.168.1.254");
    EXPECT_EQ(Text("#remotePort-13Value"), "5004");
    EXPECT_EQ(Text("#peerPort-13"), "5104");
    EXPECT_EQ(Text("#localPort-14"), "5006");
    EXPECT_EQ(Text("#secondName-14"), "RTP 14"); // the port's name is its session name
    EXPECT_EQ(Text("#peerAddress-13"), "192.168.1.11");
    EXPECT_EQ(Script("return String(document.querySelector('#enabled-13').checked);"), "true");
    Screenshot("page-network-first-generation");

    // Dynamic addressing on: the unit's static values stay as they were.
    const auto staticBefore = unit.store().ethernet.staticAddresses;
    ASSERT_TRUE(Click("#dynamicAddressing"));
    ASSERT_TRUE(WaitFor("document.querySelector('#interface1 [role=status]').textContent === 'Dynamic addressing on.'"));
    EXPECT_EQ(Script("return String(document.querySelector('#dynamicAddressing').checked);"), "true");
    EXPECT_TRUE(unit.store().ethernet.dynamicAddressing);
    EXPECT_EQ(unit.store().ethernet.staticAddresses, staticBefore);

    // Port 13's remote port: the session's parameter changes, the connection that stands does not.
    ASSERT_TRUE(Fill("#remotePort-13", "5010"));
    ASSERT_TRUE(Click("#remotePort-13Form button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#remotePort-13Form [role=status]')?.textContent === 'Remote port set.'"));
    EXPECT_EQ(Text("#remotePort-13Value"), "5010");
    const auto session = unit.store().rtp.at(13);
    EXPECT_EQ(session.rtpPort, 5010);
    EXPECT_EQ(session.connectedPort, 5104);
    EXPECT_EQ(session.sessionName, "Session 13");

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available yet"), std::string::npos) << log;
}

TEST_F(PageWindow, UsbViewOnAFirstGenerationUnit) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(9, 0x1A);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('nav[aria-label=\"Device sections\"] a[href$=\"/usb\"]')"));
    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/usb\"]"));

    // The one attached device, USB host ports 9 to 12 and USB device ports 5 to 8 with their jacks.
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceJack-8')?.textContent === 'USB jack 4'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Text("#attachedProduct-1"), "Keyboard A");
    EXPECT_EQ(Text("#attachedInputs-1"), "2");
    EXPECT_EQ(Text("#hostVendor-9"), "Vendor A");
    EXPECT_EQ(Text("#reserved-9"), "no");
    EXPECT_EQ(Script("return String(document.querySelectorAll('section[id^=hostPort]').length);"), "4");
    Screenshot("page-usb-first-generation");

    // Reserved for port 1 of attached device 1 (the host port serves its port 2): the port's
    // detail record holds it.
    ASSERT_TRUE(Fill("#reservePort-9", "1"));
    ASSERT_TRUE(Click("#reserveForm-9 button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#hostPort9 > [role=status]')?.textContent === 'Port 9 reserved.'"));
    EXPECT_EQ(Text("#reserved-9"), "yes");
    EXPECT_EQ(Text("#reservedPortNumber-9"), "1");
    auto port = unit.store().ports.at(9);
    EXPECT_TRUE(port.hostReserved);
    EXPECT_EQ(port.hostConnected, 1);
    EXPECT_EQ(port.hostPortNumber, 1);

    ASSERT_TRUE(Click("#hostPort9 .btn-outline-danger"));
    ASSERT_TRUE(WaitFor("document.querySelector('#hostPort9 > [role=status]')?.textContent === "
                        "'Reservation of port 9 cleared.'"));
    EXPECT_EQ(Text("#reserved-9"), "no");
    EXPECT_FALSE(unit.store().ports.at(9).hostReserved);

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available yet"), std::string::npos) << log;
}

} // namespace
