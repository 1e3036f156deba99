// The USB view in the real window against a simulated second-generation unit: the attached
// devices are listed, USB-host port 3 is reserved for attached device 1 and then cleared, and the
// view shows each state as it read it back.

#include "PageWindow.h"

#include "sysex2/SysEx2Vocabulary.h"

#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Selectors = SimulatedSysEx2Unit::Selectors;

TEST_F(PageWindow, UsbViewReservesAHostPortThenClearsIt) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('nav[aria-label=\"Device sections\"] a[href$=\"/usb\"]')"));
    ASSERT_TRUE(Click("nav[aria-label=\"Device sections\"] a[href$=\"/usb\"]"));

    // The two attached devices and port 3, not reserved, as the unit holds them.
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceJack-2')?.textContent === 'USB jack 1'"))
        << Script("return document.querySelector('main').innerHTML;");
    EXPECT_EQ(Text("#attachedProduct-1"), "Keys 61");
    EXPECT_EQ(Text("#attachedSerial-2"), "SN-0002");
    EXPECT_EQ(Text("#attachedOutputs-1"), "4");
    EXPECT_EQ(Text("#hostProduct-3"), "Keys 61");
    EXPECT_EQ(Text("#reserved-3"), "no");
    Screenshot("page-usb");

    // Reserved for port 2 of attached device 1: the unit holds it, the view shows the read-back.
    ASSERT_TRUE(Fill("#reservePort-3", "2"));
    ASSERT_TRUE(Click("#reserveForm-3 button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#hostPort3 > [role=status]')?.textContent === 'Port 3 reserved.'"));
    EXPECT_EQ(Text("#reserved-3"), "yes");
    EXPECT_EQ(Text("#reservedPortNumber-3"), "2");
    EXPECT_EQ(Text("#reservedSerial-3"), "SN-0001");
    const Selectors portThree{{SysEx2Arg::midiPort, 3}};
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portThree, MIDIPortInfoParm::usbHostReserve),
              ByteVector({0x01}));

    // Cleared: the flag is 0 on the unit and in the view.
    ASSERT_TRUE(Click("#hostPort3 .btn-outline-danger"));
    ASSERT_TRUE(WaitFor("document.querySelector('#hostPort3 > [role=status]')?.textContent === "
                        "'Reservation of port 3 cleared.'"));
    EXPECT_EQ(Text("#reserved-3"), "no");
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, portThree, MIDIPortInfoParm::usbHostReserve),
              ByteVector({0x00}));

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

} // namespace
