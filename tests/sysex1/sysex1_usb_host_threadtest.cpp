// USB host ports, the devices on the host jack, reservations and USB device jacks of a
// first-generation unit against the simulated unit: the bytes of each request, what the
// answers read as, what a reservation writes, and the defaults and lines of late answers.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Fault = SimulatedSysEx1Unit::Fault;

// These are the command words the tests filter the unit's messages by. The timeout lines below
// name them GetMIDIInfo, GetMIDIPortInfo, GetMIDIPortDetail, SetMIDIPortDetail and
// GetUSBHostMIDIDeviceDetail.
constexpr std::uint16_t getInfo = 0x4020;
constexpr std::uint16_t getPortInfo = 0x4022;
constexpr std::uint16_t getPortDetail = 0x402A;
constexpr std::uint16_t setPortDetail = 0x402B;
constexpr std::uint16_t getDevice = 0x402E;

class SysEx1UsbHostTest : public SysEx1UnitTest {
protected:
    SysEx1UsbHostTest() {
        unit.changeStore([](SimulatedSysEx1Unit::Store& store) {
            // Port 5 a USB host port serving device 2, port 3, not reserved.
            auto& port = store.ports[5];
            port.type = 3;
            port.hostReserved = false;
            port.hostConnected = 2;
            port.hostPortNumber = 3;
            port.hostVendorId = 0x0499;
            port.hostProductId = 0x1505;
            port.hostVendorName = "Maker B";
            port.hostProductName = "Pads B";
            // The sixth info byte, 6, is what GetUSBHMIDIPortCount reports.
            store.infoBytes = {1, 2, 3, 4, 5, 6, 7};
            // The attached device on device port 3 has 4 inputs and 2 outputs.
            store.hostDevices[3] = {0, 4, 2, 0x0499, 0x1505, "Maker B", "Pads B"};
        });
    }
};

// Every field of a port record, for comparing records whole.
auto portRecordFields(const SimulatedSysEx1Unit::Port& p) {
    // Tuple equality compares every field listed here. A port field left out of this list would
    // escape the whole-record comparison.
    return std::tie(p.type, p.name, p.attr1, p.attr2, p.attr3, p.jack, p.usbConnected, p.hostReserved,
                    p.hostConnected, p.hostPortNumber, p.hostVendorId, p.hostProductId, p.hostVendorName,
                    p.hostProductName, p.rtpPortNumber, p.rtpConnected, p.rtpSessionName, p.routes);
}

// Each write reads the port's detail and sends it back with only its own bytes changed: after
// it, every port record equals the one before with only those fields changed. The device and
// device port written differ from the ones the port held (2 and 3), so a swap of the two shows.
TEST_F(SysEx1UsbHostTest, EachReservationWriteChangesOnlyItsOwnBytes) {
    using Port = SimulatedSysEx1Unit::Port;
    struct Case {
        const char* name;
        int port;
        std::function<bool()> write;
        const char* request; // version 1, port (2), type, then for a host port: reserved, device, device port
        std::function<void(Port&)> change;
    };
    // The rows run in order against the same store. The clear row sends device 6 and port 4
    // because it sends back what the first row wrote, changing only the reserved byte.
    const std::vector<Case> cases{
        {"SetUSBReservation (5, 6, 4)", 5, [&] { return device.SetUSBReservation(5, 6, 4, true).get(); },
         "01 00 05 03 01 06 04",
         [](Port& p) {
             p.hostReserved = true;
             p.hostConnected = 6;
             p.hostPortNumber = 4;
         }},
        {"ClearUSBReservation (5)", 5, [&] { return device.ClearUSBReservation(5).get(); }, "01 00 05 03 00 06 04",
         [](Port& p) { p.hostReserved = false; }},
        {"SetUSBReservation (5, 127, 0)", 5, [&] { return device.SetUSBReservation(5, 127, 0, true).get(); },
         "01 00 05 03 01 7F 00",
         [](Port& p) {
             p.hostReserved = true;
             p.hostConnected = 127;
             p.hostPortNumber = 0;
         }},
        // A DIN port: port and type alone, nothing of the record changes.
        {"SetUSBReservation (1, 6, 4)", 1, [&] { return device.SetUSBReservation(1, 6, 4, true).get(); }, "01 00 01 01",
         [](Port&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected records are the store as it was before this write, with only this row's
        // fields changed.
        auto expected = unit.store().ports;
        c.change(expected.at(c.port));
        EXPECT_TRUE(c.write());
        EXPECT_EQ(unit.receivedWith(setPortDetail).back().data, hex(c.request));
        const auto after = unit.store().ports;
        ASSERT_EQ(after.size(), expected.size());
        for (const auto& [number, record] : expected) {
            EXPECT_TRUE(portRecordFields(after.at(number)) == portRecordFields(record)) << "port " << number;
        }
    }
    // Every write, including the one to the DIN port, is preceded by exactly one detail read.
    EXPECT_EQ(unit.receivedWith(getPortDetail).size(), cases.size()); // one read before each write
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
    EXPECT_TRUE(log.textsAt(LogLevel::TRACE).empty());
}

TEST_F(SysEx1UsbHostTest, ReservationOfADeviceTheWireCannotNameIsRefusedAndNothingSent) {
    // One 7-bit group each: 130 would reserve device 2.
    for (const auto& [device, devicePort] : std::vector<std::pair<int, int>>{{130, 1}, {2, 128}, {-1, 1}}) {
        SCOPED_TRACE(device);
        log.clear();
        EXPECT_FALSE(valueOf(this->device.SetUSBReservation(5, device, devicePort, true)));
        EXPECT_EQ(log.matching(LogLevel::ERROR, "is outside 0-127; nothing sent").size(), 1u);
    }
    // An out-of-range port throws std::out_of_range, while an out-of-range device or device port
    // only gives false.
    EXPECT_THROW(valueOf(device.SetUSBReservation(16384, 1, 1, true)), std::out_of_range);
    EXPECT_TRUE(everythingSent().empty());
}

TEST_F(SysEx1UsbHostTest, PortReadersReportTheDeviceAndTheReservationOnlyWhileReserved) {
    struct Case {
        const char* name;
        std::function<std::string()> call;
        std::string unreserved, reserved;
    };
    // 0x0499 is 1177 and 0x1505 is 5381 in decimal. The reservation readers give an empty name or
    // 0 until the port is marked reserved, whereas the host readers report the device either way.
    const std::vector<Case> cases{
        {"USBHostVendorID", [&] { return std::to_string(device.USBHostVendorID(5).get()); }, "1177", "1177"},
        {"USBHostProductID", [&] { return std::to_string(device.USBHostProductID(5).get()); }, "5381", "5381"},
        {"USBHostVendorName", [&] { return device.USBHostVendorName(5).get(); }, "Maker B", "Maker B"},
        {"USBHostProductName", [&] { return device.USBHostProductName(5).get(); }, "Pads B", "Pads B"},
        {"USBHostPortNumber", [&] { return std::to_string(device.USBHostPortNumber(5).get()); }, "3", "3"},
        {"USBHostReserve", [&] { return std::to_string(device.USBHostReserve(5).get()); }, "0", "1"},
        {"USBReserveVendorName", [&] { return device.USBReserveVendorName(5).get(); }, "", "Maker B"},
        {"USBReserveProductName", [&] { return device.USBReserveProductName(5).get(); }, "", "Pads B"},
        {"USBReservePortNumber", [&] { return std::to_string(device.USBReservePortNumber(5).get()); }, "0", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.unreserved);
    }
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.ports[5].hostReserved = true; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.reserved);
    }
    // Each reader asks for port 5's detail, carried as two 7-bit groups.
    EXPECT_EQ(unit.receivedWith(getPortDetail).back().data, hex("00 05"));
    EXPECT_TRUE(log.textsAt(LogLevel::TRACE).empty());
}

TEST_F(SysEx1UsbHostTest, AttachedDevicesAreCountedAndDescribed) {
    EXPECT_EQ(valueOf(device.GetUSBHMIDIPortCount(1)), 6); // the sixth info byte
    EXPECT_EQ(valueOf(device.GetUSBHMIDIVName(1, 3)), "Maker B");
    // Jacks 1 and 7 produce identical requests, so the jack has no effect on what is asked.
    EXPECT_EQ(valueOf(device.GetUSBHMIDIVName(7, 3)), "Maker B"); // the jack is not sent
    const auto asked = unit.receivedWith(getDevice);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].data, hex("01 03"));
    EXPECT_EQ(asked[1].data, asked[0].data);
    EXPECT_EQ(valueOf(device.GetUSBHMIDIPName(1, 3)), "Pads B");
    EXPECT_EQ(valueOf(device.GetUSBHMIDIPortCountIn(1, 3)), 4);
    EXPECT_EQ(valueOf(device.GetUSBHMIDIPortCountOut(1, 3)), 2);
    EXPECT_EQ(valueOf(device.USBHMIDIInfo40(1, 3)), 0x0499);
    EXPECT_EQ(valueOf(device.USBHMIDIInfo41(1, 3)), 0x1505);
    // Eight calls each log one Entering and one Returning line.
    EXPECT_EQ(log.textsAt(LogLevel::TRACE).size(), 16u); // Entering and Returning each
    // 128 is one past the 0-127 device-port range.
    EXPECT_THROW(valueOf(device.GetUSBHMIDIVName(1, 128)), std::out_of_range);
}

TEST_F(SysEx1UsbHostTest, SerialNumbersAreEmptyWithoutAsking) {
    EXPECT_EQ(valueOf(device.GetUSBHostSerialNumber(5)), "");
    EXPECT_EQ(valueOf(device.GetUSBReserveSerialNumber(5)), "");
    // The host and reservation serial numbers answer with no trace lines, unlike the attached
    // device's serial number below.
    EXPECT_TRUE(log.textsAt(LogLevel::TRACE).empty());
    EXPECT_EQ(valueOf(device.GetUSBHMIDISerialNum(1, 1)), "");
    EXPECT_EQ(log.textsAt(LogLevel::WARN), std::vector<std::string>{"Function not implemented"});
    EXPECT_EQ(log.textsAt(LogLevel::TRACE), (std::vector<std::string>{"Entering", "Returning"}));
    EXPECT_TRUE(everythingSent().empty());
}

TEST_F(SysEx1UsbHostTest, UsbDevicePortsNameTheirJack) {
    // The jack number is the first element of the port's jack field.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.ports[3].jack = {2, 0, 0, 0}; });
    EXPECT_EQ(valueOf(device.USBDJackNumber(3)), 2);
    EXPECT_EQ(unit.receivedWith(getPortInfo).back().data, hex("00 03"));
    EXPECT_EQ(valueOf(device.USBDJackNumber(6)), 2); // the preset's USB device port 6: jack 2
    EXPECT_TRUE(log.textsAt(LogLevel::TRACE).empty());
}

TEST_F(SysEx1UsbHostTest, LateAnswersGiveTheDefaultsWithTheirLines) {
    struct Case {
        const char* name;
        std::uint16_t command;
        std::size_t arrivals;
        std::function<std::string()> call;
        std::string result;
        std::string error;
    };
    // Bool results become "1" or "0", so a late write compares as "0".
    auto text = [](auto value) { return std::to_string(value); };
    const std::vector<Case> cases{
        {"USBHostVendorID", getPortDetail, 1, [&] { return text(device.USBHostVendorID(5).get()); }, "0",
         "Timeout while waiting for USBHostVendorID - GetMIDIPortDetail"},
        {"USBHostProductID", getPortDetail, 1, [&] { return text(device.USBHostProductID(5).get()); }, "0",
         "Timeout while waiting for USBHostProductID - GetMIDIPortDetail"},
        {"USBHostVendorName", getPortDetail, 1, [&] { return device.USBHostVendorName(5).get(); }, "",
         "Timeout while waiting for USBHostVendorName - GetMIDIPortDetail"},
        {"USBHostProductName", getPortDetail, 1, [&] { return device.USBHostProductName(5).get(); }, "",
         "Timeout while waiting for USBHostProductName - GetMIDIPortDetail"},
        {"USBHostPortNumber", getPortDetail, 1, [&] { return text(device.USBHostPortNumber(5).get()); }, "0",
         "Timeout while waiting for USBHostPortNumber - GetMIDIPortDetail"},
        {"USBHostReserve", getPortDetail, 1, [&] { return text(device.USBHostReserve(5).get()); }, "0",
         "Timeout while waiting for USBHostReserve - GetMIDIPortDetail"},
        {"USBReserveVendorName", getPortDetail, 1, [&] { return device.USBReserveVendorName(5).get(); }, "",
         "Timeout while waiting for USBReserveVendorName - GetMIDIPortDetail"},
        {"USBReserveProductName", getPortDetail, 1, [&] { return device.USBReserveProductName(5).get(); }, "",
         "Timeout while waiting for USBReserveProductName - GetMIDIPortDetail"},
        {"USBReservePortNumber", getPortDetail, 1, [&] { return text(device.USBReservePortNumber(5).get()); }, "0",
         "Timeout while waiting for USBReservePortNumber - GetMIDIPortDetail"},
        {"GetUSBHMIDIPortCount", getInfo, 1, [&] { return text(device.GetUSBHMIDIPortCount(1).get()); }, "0",
         "Timeout waiting for GetMIDIInfo"},
        {"GetUSBHMIDIVName", getDevice, 1, [&] { return device.GetUSBHMIDIVName(1, 3).get(); }, "",
         "Timeout waiting for GetUSBHostMIDIDeviceDetail"},
        {"GetUSBHMIDIPName", getDevice, 1, [&] { return device.GetUSBHMIDIPName(1, 3).get(); }, "",
         "Timeout while waiting for GetUSBHostMIDIDeviceDetail"},
        {"GetUSBHMIDIPortCountIn", getDevice, 1, [&] { return text(device.GetUSBHMIDIPortCountIn(1, 3).get()); }, "0",
         "Timeout while waiting for GetUSBHostMIDIDeviceDetail"},
        {"GetUSBHMIDIPortCountOut", getDevice, 1, [&] { return text(device.GetUSBHMIDIPortCountOut(1, 3).get()); },
         "0", "Timeout waiting for GetUSBHostMIDIDeviceDetail"},
        {"USBHMIDIInfo40", getDevice, 1, [&] { return text(device.USBHMIDIInfo40(1, 3).get()); }, "0",
         "Timeout waiting for GetUSBHostMIDIDeviceDetail"},
        {"USBHMIDIInfo41", getDevice, 1, [&] { return text(device.USBHMIDIInfo41(1, 3).get()); }, "0",
         "Timeout waiting for GetUSBHostMIDIDeviceDetail"},
        {"USBDJackNumber", getPortInfo, 1, [&] { return text(device.USBDJackNumber(3).get()); }, "0",
         "Timeout while waiting for USBDJackNumber - GetMIDIPortInfo"},
        {"SetUSBReservation read", getPortDetail, 1, [&] { return text(device.SetUSBReservation(5, 2, 3, true).get()); },
         "0", "Timeout while waiting for SetUSBReservation - GetMIDIPortDetail"},
        {"SetUSBReservation write", setPortDetail, 2, [&] { return text(device.SetUSBReservation(5, 2, 3, true).get()); },
         "0", "Timeout while waiting for SetUSBReservation - SetMIDIPortDetail"},
        {"ClearUSBReservation read", getPortDetail, 1, [&] { return text(device.ClearUSBReservation(5).get()); }, "0",
         "Timeout while waiting for ClearUSBReservation - GetMIDIPortDetail"},
        {"ClearUSBReservation write", setPortDetail, 2, [&] { return text(device.ClearUSBReservation(5).get()); }, "0",
         "Timeout while waiting for ClearUSBReservation - SetMIDIPortDetail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const std::size_t before = unit.received().size();
        // arrivals counts the requests the call sends up to and including the dropped one. For a
        // write that is 2, because the detail read comes before the write.
        EXPECT_EQ(withDroppedRequest<std::string>(c.command, c.arrivals, c.call), c.result);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        // A write whose read is dropped sends nothing more, and a write whose write is dropped
        // sends both messages.
        EXPECT_EQ(everythingSent().size(), before + c.arrivals); // a write waits for its read
    }
}

} // namespace
