// The first-generation command set against the simulated unit: the bytes each request carries,
// what its reply decodes to, and how replies that do not fit and selectors that do not travel
// end.

#include "SysEx1TestSupport.h"

#include "support/HexBytes.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;

// The simulated unit, the device and the log used below all come from SysEx1UnitTest.
class SysEx1CommandsTest : public SysEx1UnitTest {};

// One request member each: the payload it sends and every field of the record decoded from the
// unit's store. Neighbouring fields of each record hold different values, so a field read from
// another's place shows.
TEST_F(SysEx1CommandsTest, EachRequestCarriesItsPayloadAndDecodesTheUnitsRecord) {
    // Every store value is set before any request, so each case's decoded record can be checked
    // against known numbers.
    unit.changeStore([](SimulatedSysEx1Unit::Store& s) {
        // These seven info bytes, 11 to 17, must come back in the GetMIDIInfo case as hex 0B to
        // 11.
        s.infoBytes = {11, 12, 13, 14, 15, 16, 17};
        // Port 6 is the USB device port that the GetMIDIPortInfo case and the first
        // GetMIDIPortDetail case read. Its three attributes get 0x21, 0x22 and 0x23, so a field
        // read from the wrong offset shows.
        auto& usb = s.ports[6];
        usb.attr1 = 0x21;
        // The jack record is 2 followed by three more bytes, and the decoded jackInfo must equal
        // all four.
        usb.jack = {2, 0x31, 0x32, 0x33};
        usb.attr2 = 0x22;
        usb.attr3 = 0x23;
        // Port 10 decodes as a USB host port, type 3, in its detail case.
        auto& host = s.ports[10];
        host.hostReserved = true;
        host.hostConnected = 6;
        host.hostPortNumber = 4;
        // Port 14 is the RTP port. Only its connected count is set here; the 5006 and the session
        // name the case expects are not.
        s.ports[14].rtpConnected = 3;
        // The key is port 3 with direction 2, the same pair the GetMIDIPortFilter case sends as
        // "00 03 02".
        auto& read = s.filters[{3, 2}];
        read.entryCount = 1;
        read.systemFilters = 0x1234;
        read.channelFilters = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
        read.entries = hex("41 42 43 44 45");
        // The key is port 4 with direction 1, which GetMIDIPortRemap(4, 1) reads back.
        auto& remap = s.remaps[{4, 1}];
        remap.entryCount = 1;
        // The 32 remap bytes run from 0x60 to 0x7F and each one differs, so a decoder off by one
        // byte fails the comparison.
        for (std::size_t i = 0; i < 32; ++i) {
            remap.channelRemaps[i] = static_cast<std::uint8_t>(0x60 + i);
        }
        remap.entries = hex("51 52 53 54 55 56");
        s.ethernet.port = 2;
        s.ethernet.dynamicAddressing = true;
        s.ethernet.staticAddresses = {0x0A010203, 0xFFFF0000, 0x0A010001};
        s.ethernet.currentAddresses = {0x0A090807, 0xFF000000, 0x0A0000FE};
        // Attached device 1 gets attr1 7, which GetUSBHostMIDIDeviceDetail(1) must return.
        s.hostDevices[1].attr1 = 7;
    });
    // Expected payload: version 01, port 00 03, direction 01, entry count 02, and system filters
    // 0x0101 as "02 01" (257 = 2*128 + 1). The 16 channel bytes and the five entries follow.
    Device::MIDIPortFilter filter;
    filter.port = 3;
    filter.direction = 1;
    filter.entryCount = 2; // as stored, not counted from the entries
    filter.systemFilters = 0x0101;
    filter.channelFilters = ByteVector(16, 0);
    filter.channelFilters[0] = 0x7F;
    filter.entries = {1, 2, 3, 4, 5};

    Device::EthernetPortInfo ethernet;
    ethernet.port = 1;
    ethernet.dynamicAddressing = true;
    ethernet.staticAddress = "10.0.0.2";
    ethernet.staticMask = "255.0.0.0";
    ethernet.staticGateway = "10.0.0.1";
    ethernet.currentAddress = "1.2.3.4"; // the current values, MAC and name never travel
    ethernet.macAddress = "ABCDEF";
    ethernet.name = "renamed";

    // Expected payload: 01, port 00 0E, then 03 05 06. The address 0xC0A8011E goes as 0C 05 20 02
    // 1E, and 5010 as 00 27 12 (39*128 + 18). Last come the name length 02 and the bytes of "Ab".
    Device::RTPMIDIConnectionParm parm;
    parm.port = 14;
    parm.attr1 = 3;
    parm.attr2 = 5;
    parm.sessionFlags = 6;
    parm.ipAddress = "192.168.1.30";
    parm.rtpPort = 5010;
    parm.sessionName = "Ab";

    // Each case pairs a call with the command and the payload hex that the unit must have received
    // from it.
    struct Case {
        const char* name;
        std::uint16_t command;
        std::string payload;
        std::function<void()> call;
    };
    const std::vector<Case> cases{
        {"GetMIDIInfo", 0x4020, "",
         [&] {
             // Port count 16 and host port 5 are not set in the store edit above, so they come
             // from the simulated unit itself.
             const auto info = valueOf(device.GetMIDIInfo());
             EXPECT_EQ(info.portCount, 16);
             EXPECT_EQ(info.hostPort, 5);
             EXPECT_EQ(ByteVector(info.infoBytes.begin(), info.infoBytes.end()), hex("0B 0C 0D 0E 0F 10 11"));
         }},
        {"GetMIDIPortInfo", 0x4022, "00 06",
         [&] {
             const auto info = valueOf(device.GetMIDIPortInfo(6));
             EXPECT_EQ(info.attr1, 0x21);
             EXPECT_EQ(info.jackInfo, hex("02 31 32 33"));
             EXPECT_EQ(info.attr2, 0x22);
             EXPECT_EQ(info.attr3, 0x23);
             // "USB 6" is not written above; it is the name the unit already holds for port 6.
             EXPECT_EQ(info.name, "USB 6");
         }},
        {"GetMIDIPortDetail of a USB device port", 0x402A, "00 06",
         [&] {
             // A port travels as two 7-bit groups, so port 6 is sent as "00 06".
             const auto detail = valueOf(device.GetMIDIPortDetail(6));
             EXPECT_EQ(detail.port, 6);
             EXPECT_EQ(detail.portType, 2);
             EXPECT_EQ(detail.usbConnected, 1);
         }},
        {"GetMIDIPortDetail of a USB host port", 0x402A, "00 0A",
         [&] {
             // The host port's detail also carries the attached device's ids and names, which the
             // store edit above does not set.
             const auto detail = valueOf(device.GetMIDIPortDetail(10));
             EXPECT_EQ(detail.port, 10);
             EXPECT_EQ(detail.portType, 3);
             EXPECT_TRUE(detail.hostReserved);
             EXPECT_EQ(detail.hostConnected, 6);
             EXPECT_EQ(detail.hostPortNumber, 4);
             EXPECT_EQ(detail.hostVendorId, 0x0763);
             EXPECT_EQ(detail.hostProductId, 0x2001);
             EXPECT_EQ(detail.hostVendorName, "Vendor A");
             EXPECT_EQ(detail.hostProductName, "Keyboard A");
         }},
        {"GetMIDIPortDetail of an RTP port", 0x402A, "00 0E",
         [&] {
             const auto detail = valueOf(device.GetMIDIPortDetail(14));
             EXPECT_EQ(detail.port, 14);
             EXPECT_EQ(detail.portType, 4);
             EXPECT_EQ(detail.rtpPortNumber, 5006);
             EXPECT_EQ(detail.rtpConnected, 3);
             EXPECT_EQ(detail.rtpSessionName, "Session 14");
         }},
        {"SetMIDIPortFilter", 0x4025, "01 00 03 01 02 02 01 7F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 03 04 05",
         [&] { EXPECT_TRUE(valueOf(device.SetMIDIPortFilter(filter))); }},
        {"GetMIDIPortFilter", 0x4024, "00 03 02",
         [&] {
             // Every decoded field must match the record stored under {3, 2}, so each layout
             // offset is checked.
             const auto read = valueOf(device.GetMIDIPortFilter(3, 2));
             EXPECT_EQ(read.port, 3);
             EXPECT_EQ(read.direction, 2);
             EXPECT_EQ(read.entryCount, 1);
             EXPECT_EQ(read.systemFilters, 0x1234);
             EXPECT_EQ(read.channelFilters, hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"));
             EXPECT_EQ(read.entries, hex("41 42 43 44 45"));
         }},
        {"GetMIDIPortRemap", 0x4026, "00 04 01",
         [&] {
             const auto read = valueOf(device.GetMIDIPortRemap(4, 1));
             EXPECT_EQ(read.port, 4);
             EXPECT_EQ(read.direction, 1);
             EXPECT_EQ(read.entryCount, 1);
             EXPECT_EQ(read.channelRemaps, hex("60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F "
                                               "70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F"));
             EXPECT_EQ(read.entries, hex("51 52 53 54 55 56"));
         }},
        {"GetEthernetPortInfo", 0x400D, "00 01",
         [&] {
             // The call takes no argument, yet the case expects "00 01" on the wire, while the
             // decoded port is the stored 2.
             const auto info = valueOf(device.GetEthernetPortInfo());
             EXPECT_EQ(info.port, 2);
             EXPECT_TRUE(info.dynamicAddressing);
             EXPECT_EQ(info.staticAddress, "10.1.2.3");
             EXPECT_EQ(info.staticMask, "255.255.0.0");
             EXPECT_EQ(info.staticGateway, "10.1.0.1");
             EXPECT_EQ(info.currentAddress, "10.9.8.7");
             EXPECT_EQ(info.currentMask, "255.0.0.0");
             EXPECT_EQ(info.currentGateway, "10.0.0.254");
             EXPECT_EQ(info.macAddress, "0012AB34CD56");
             EXPECT_EQ(info.name, "Ethernet 1");
         }},
        {"SetEthernetPortInfo", 0x400E,
         "01 00 01 01 00 50 00 00 02 0F 78 00 00 00 00 50 00 00 01 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 01 00",
         [&] { EXPECT_TRUE(valueOf(device.SetEthernetPortInfo(ethernet))); }},
        {"GetRTPMIDIConnectionDetail", 0x402C, "00 0D 01",
         [&] {
             // The expected payload "00 0D 01" carries a byte after the two-group port that the
             // call has no argument for.
             const auto detail = valueOf(device.GetRTPMIDIConnectionDetail(13));
             EXPECT_EQ(detail.port, 13);
             EXPECT_EQ(detail.ipAddress, "192.168.1.11");
             EXPECT_EQ(detail.rtpPort, 5104);
             EXPECT_EQ(detail.sessionName, "Peer 13");
         }},
        {"GetUSBHostMIDIDeviceDetail", 0x402E, "01 01",
         [&] {
             // Only attr1 comes from the store edit above; the port counts, ids and names are the
             // unit's own.
             const auto detail = valueOf(device.GetUSBHostMIDIDeviceDetail(1));
             EXPECT_EQ(detail.attr1, 7);
             EXPECT_EQ(detail.inputPortCount, 2);
             EXPECT_EQ(detail.outputPortCount, 1);
             EXPECT_EQ(detail.deviceVendorId, 0x0763);
             EXPECT_EQ(detail.deviceProductId, 0x2001);
             EXPECT_EQ(detail.deviceVendorName, "Vendor A");
             EXPECT_EQ(detail.deviceProductName, "Keyboard A");
         }},
        {"SetRTPMIDIConnectionParm", 0x407F, "01 00 0E 03 05 06 0C 05 20 02 1E 00 27 12 02 41 62",
         [&] { EXPECT_TRUE(valueOf(device.SetRTPMIDIConnectionParm(parm))); }},
        {"GetRTPMIDIConnectionParm reads the write back", 0x407E, "00 0E 01",
         [&] {
             // This reads back the SetRTPMIDIConnectionParm case just before it, so every field
             // that write carried must have landed in the unit's store. The case depends on the
             // order of the vector.
             const auto read = valueOf(device.GetRTPMIDIConnectionParm(14));
             EXPECT_EQ(read.port, 14);
             EXPECT_EQ(read.attr1, 3);
             EXPECT_EQ(read.attr2, 5);
             EXPECT_EQ(read.sessionFlags, 6);
             EXPECT_EQ(read.ipAddress, "192.168.1.30");
             EXPECT_EQ(read.rtpPort, 5010);
             EXPECT_EQ(read.sessionName, "Ab");
         }},
        {"SaveRestore", 0x4011, "01", [&] { EXPECT_TRUE(valueOf(device.SaveRestore(1))); }},
        {"GetInfo", 0x4007, "05", [&] { EXPECT_EQ(valueOf(device.GetInfo(5)), "2.1.13"); }},
        {"GetInfoList", 0x4005, "",
         [&] { EXPECT_EQ(valueOf(device.GetInfoList()), (std::vector<std::uint8_t>{1, 3, 4, 5, 6, 16})); }},
        {"GetCommandList", 0x4003, "",
         [&] {
             const auto commands = valueOf(device.GetCommandList());
             // A command word is rebuilt from two 7-bit groups: (0x40 << 7) | 0x20 is 8224, which
             // is 0x4020 in the form the list uses.
             EXPECT_NE(std::find(commands.begin(), commands.end(), (0x40 << 7) | 0x20), commands.end());
         }},
    };
    // total counts the requests made so far and is passed to the recorder along with each command.
    std::size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // Only the last request with this command is compared, because GetMIDIPortDetail and
        // others appear more than once.
        const auto sent = both.requestsWith(c.command, ++total);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().data, hex(c.payload));
        // Requests carry a zero product id and serial number; the command code does not fill them
        // in.
        EXPECT_EQ(sent.back().productId, 0u);
        EXPECT_EQ(sent.back().serialNo, 0u);
    }
    // Exactly one save is expected, the one from the SaveRestore case.
    EXPECT_EQ(unit.store().saves(), 1);
    // The SetEthernetPortInfo write changed the stored static address to 10.0.0.2.
    EXPECT_EQ(unit.store().ethernet.staticAddresses[0], 0x0A000002u);
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

TEST_F(SysEx1CommandsTest, WritesReadBack) {
    Device::MIDIPortRemap remap;
    remap.port = 3;
    remap.direction = 2;
    remap.entryCount = 1;
    // Only the second remap byte is nonzero, so the payload shows 00 05 after the entry count.
    remap.channelRemaps = ByteVector(32, 0);
    remap.channelRemaps[1] = 5;
    remap.entries = {9, 8, 7, 6, 5, 4};
    ASSERT_TRUE(valueOf(device.SetMIDIPortRemap(remap)));
    // version 1, port (2), direction, entry count, the 32 remap bytes and the entries as they are
    EXPECT_EQ(unit.receivedWith(0x4027).back().data, hex("01 00 03 02 01 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                                         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09 08 07 06 05 04"));
    const auto read = valueOf(device.GetMIDIPortRemap(3, 2));
    EXPECT_EQ(read.channelRemaps, remap.channelRemaps);
    EXPECT_EQ(read.entries, remap.entries);

    // Starting from the port's current detail keeps the unchanged fields as read. The payload's
    // type byte 03 shows that port 9 reads as a host port.
    Device::MidiPortDetail reservation = valueOf(device.GetMIDIPortDetail(9));
    reservation.hostReserved = true;
    reservation.hostConnected = 1;
    reservation.hostPortNumber = 2;
    ASSERT_TRUE(valueOf(device.SetMIDIPortDetail(reservation)));
    // Expected payload: version 01, port 00 09, type 03, reserved 01, connected 01, port number
    // 02.
    EXPECT_EQ(unit.receivedWith(0x402B).back().data, hex("01 00 09 03 01 01 02"));
    const auto after = valueOf(device.GetMIDIPortDetail(9));
    EXPECT_TRUE(after.hostReserved);
    EXPECT_EQ(after.hostPortNumber, 2);
}

TEST_F(SysEx1CommandsTest, RepliesThatDoNotFit) {
    // A wrong reply command is logged and the reply decoded anyway.
    unit.injectFault(SimulatedSysEx1Unit::Fault::wrongReplyCommand(0x000F, {0x4020}));
    // The reply still decodes to the unit's 16 ports even though its command is wrong.
    EXPECT_EQ(valueOf(device.GetMIDIInfo()).portCount, 16);
    // The logged number is decimal: 0x000F is 15.
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Unexpected return command: 15"});
    log.clear();

    // A reply shorter than its layout fails its request instead of reading zeros.
    unit.injectFault(SimulatedSysEx1Unit::Fault::truncated(4, {0x4020}));
    auto shortInfo = device.GetMIDIInfo();
    // The future must end, carrying the exception, rather than hang.
    ASSERT_EQ(shortInfo.wait_for(patience), std::future_status::ready);
    EXPECT_THROW(shortInfo.get(), ShortReply);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "GetMIDIInfo failed").size(), 1u);

    // A port name or info text may be empty: that is no short reply.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.ports[1].name.clear(); });
    // An empty string decodes as "" instead of failing as a short reply.
    EXPECT_EQ(valueOf(device.GetMIDIPortInfo(1)).name, "");

    // An unknown port type reads as RTP with its fields empty.
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.ports[2].type = 7; });
    const auto detail = valueOf(device.GetMIDIPortDetail(2));
    // Type 7 is none of 2, 3 or 4, and it reads as 4.
    EXPECT_EQ(detail.portType, 4);
    EXPECT_EQ(detail.rtpPortNumber, 0);
    EXPECT_EQ(detail.rtpSessionName, "");
}

TEST_F(SysEx1CommandsTest, RefusedSetIsStillTrueAndChangesNothing) {
    // Set replies carry no status the device reads: any reply is true.
    Device::MIDIPortFilter filter = valueOf(device.GetMIDIPortFilter(5, 1));
    const auto before = filter.systemFilters;
    filter.systemFilters = 0x3FFF;
    // Makes the unit refuse the filter write that follows.
    unit.injectFault(SimulatedSysEx1Unit::Fault::refusal(3, {0x4025, 5}));
    EXPECT_TRUE(valueOf(device.SetMIDIPortFilter(filter)));
    // The store still holds the old value.
    EXPECT_EQ(valueOf(device.GetMIDIPortFilter(5, 1)).systemFilters, before);
}

TEST_F(SysEx1CommandsTest, SelectorsThatDoNotTravelAreRefusedBeforeSending) {
    Device::MIDIPortFilter filter;
    // 16384 is 1 << 14, one past the largest value two 7-bit groups hold (16383).
    filter.port = 16384;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> cases{
        {"port 16384 in a read", [&] { device.GetMIDIPortInfo(16384).get(); }},
        {"port 16384 in a write", [&] { device.SetMIDIPortFilter(filter).get(); }},
        {"attached device 130", [&] { device.GetUSBHostMIDIDeviceDetail(130).get(); }},
        {"info id 130", [&] { device.GetInfo(130).get(); }},
        {"negative port", [&] { device.GetMIDIPortDetail(-1).get(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Each case fails with std::out_of_range, from the call or from its future, and writes one
        // error line.
        EXPECT_THROW(c.call(), std::out_of_range);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), 1u);
    }
    // Requests go out in order: when the marker has arrived, nothing went before it.
    valueOf(device.GetMIDIInfo());
    // Only the marker arrived, so no refused selector was sent.
    EXPECT_EQ(unit.received().size(), 1u);
}

// Each field travels in its 7-bit groups: one step too wide is refused with a line and nothing
// sent (a masked value would name another port, kind or count); the widest values go out.
TEST_F(SysEx1CommandsTest, FieldsWiderThanTheirGroupsAreRefusedAndTheWidestAreSent) {
    // These helpers keep every other field in range, so only the field under test can cause a
    // refusal. 128 still fits the uint8_t fields, so the refusal cannot come from the cast.
    const auto filter = [](int entryCount, int systemFilters) {
        Device::MIDIPortFilter f;
        f.port = 3;
        f.direction = 1;
        f.entryCount = static_cast<std::uint8_t>(entryCount);
        f.systemFilters = static_cast<std::uint16_t>(systemFilters);
        f.channelFilters = ByteVector(16, 0);
        return f;
    };
    const auto remap = [](int entryCount) {
        Device::MIDIPortRemap r;
        r.port = 3;
        r.direction = 1;
        r.entryCount = static_cast<std::uint8_t>(entryCount);
        r.channelRemaps = ByteVector(32, 0);
        return r;
    };
    const auto detail = [](int type, int connected, int portNumber) {
        Device::MidiPortDetail d;
        d.port = 10;
        d.portType = static_cast<std::uint8_t>(type);
        d.hostConnected = static_cast<std::uint8_t>(connected);
        d.hostPortNumber = static_cast<std::uint8_t>(portNumber);
        return d;
    };
    const auto parm = [](int attr1, int attr2, int flags, std::size_t nameLength) {
        Device::RTPMIDIConnectionParm p;
        p.port = 14;
        p.attr1 = static_cast<std::uint8_t>(attr1);
        p.attr2 = static_cast<std::uint8_t>(attr2);
        p.sessionFlags = static_cast<std::uint8_t>(flags);
        p.ipAddress = "10.0.0.1";
        p.rtpPort = 5010;
        p.sessionName = std::string(nameLength, 'n');
        return p;
    };
    struct Case {
        const char* name;
        std::uint16_t command;
        std::function<std::future<bool>()> call;
        const char* sentStart; // empty: refused
    };
    const std::vector<Case> cases{
        {"filter entry count 128", 0x4025, [&] { return device.SetMIDIPortFilter(filter(128, 0)); }, ""},
        {"system filters 16384", 0x4025, [&] { return device.SetMIDIPortFilter(filter(0, 16384)); }, ""},
        {"filter at 127 and 16383", 0x4025, [&] { return device.SetMIDIPortFilter(filter(127, 16383)); },
         "01 00 03 01 7F 7F 7F"},
        {"remap entry count 128", 0x4027, [&] { return device.SetMIDIPortRemap(remap(128)); }, ""},
        {"remap entry count 127", 0x4027, [&] { return device.SetMIDIPortRemap(remap(127)); }, "01 00 03 01 7F"},
        {"port type 128", 0x402B, [&] { return device.SetMIDIPortDetail(detail(128, 1, 1)); }, ""},
        {"host device 128", 0x402B, [&] { return device.SetMIDIPortDetail(detail(3, 128, 1)); }, ""},
        {"host device port 128", 0x402B, [&] { return device.SetMIDIPortDetail(detail(3, 1, 128)); }, ""},
        {"host device and port 127", 0x402B, [&] { return device.SetMIDIPortDetail(detail(3, 127, 126)); },
         "01 00 0A 03 00 7F 7E"},
        {"port type 127", 0x402B, [&] { return device.SetMIDIPortDetail(detail(127, 1, 1)); }, "01 00 0A 7F"},
        {"session attribute 1 at 128", 0x407F, [&] { return device.SetRTPMIDIConnectionParm(parm(128, 0, 0, 1)); }, ""},
        {"session attribute 2 at 128", 0x407F, [&] { return device.SetRTPMIDIConnectionParm(parm(0, 128, 0, 1)); }, ""},
        {"session flags 128", 0x407F, [&] { return device.SetRTPMIDIConnectionParm(parm(0, 0, 128, 1)); }, ""},
        {"session name of 128", 0x407F, [&] { return device.SetRTPMIDIConnectionParm(parm(0, 0, 0, 128)); }, ""},
        {"session at 127, 126, 125 and a name of 127", 0x407F,
         [&] { return device.SetRTPMIDIConnectionParm(parm(127, 126, 125, 127)); },
         "01 00 0E 7F 7E 7D 00 50 00 00 01 00 27 12 7F 6E"},
        {"save code 128", 0x4011, [&] { return device.SaveRestore(128); }, ""},
        {"save code 127", 0x4011, [&] { return device.SaveRestore(127); }, "7F"},
    };
    // sent counts the accepted cases for the final tally.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // An empty start marks a refused case: the result is false, one error line is written and
        // nothing goes out.
        const bool refused = std::string(c.sentStart).empty();
        EXPECT_EQ(valueOf(c.call()), !refused);
        EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), refused ? 1u : 0u);
        if (!refused) {
            ++sent;
            const ByteVector start = hex(c.sentStart);
            const ByteVector data = unit.receivedWith(c.command).back().data;
            ASSERT_GE(data.size(), start.size());
            // Only the leading bytes are compared, since the 127-entry and 127-character cases are
            // long. In the session case, 7F 7E 7D are the attributes and flags, 7F is the name
            // length and 6E is the first 'n'.
            EXPECT_EQ(ByteVector(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(start.size())), start);
        }
    }
    valueOf(device.GetMIDIInfo()); // marker
    // The unit must hold one message for each accepted case plus the marker; the refused cases
    // sent nothing.
    EXPECT_EQ(unit.received().size(), sent + 1);
}

TEST_F(SysEx1CommandsTest, InformationTextsAreCachedButTheDeviceName) {
    EXPECT_EQ(valueOf(device.GetInfo(16)), "Stage left");
    EXPECT_EQ(valueOf(device.GetInfo(16)), "Stage left");
    EXPECT_EQ(valueOf(device.GetInfo(4)), "0000001A");
    EXPECT_EQ(valueOf(device.GetInfo(4)), "0000001A");
    valueOf(device.GetMIDIInfo()); // marker
    // Four reads reach the unit three times. Per the test's name, the second read of id 4 comes
    // from the cache, while id 16, the device name, is asked both times.
    EXPECT_EQ(unit.receivedWith(0x4007).size(), 3u);
}

TEST_F(SysEx1CommandsTest, CommandListIsPairsOfSevenBitGroups) {
    unit.addRow(0x4003, [](const SysExMessage&) {
        // "40 01" gives (0x40 << 7) | 0x01 = 8193 and "40 03" gives 8195. The trailing 7F, half a
        // pair, is dropped.
        return SimulatedSysEx1Unit::Reply{0x0004, hex("40 01 40 03 7F")};
    });
    EXPECT_EQ(valueOf(device.GetCommandList()), (std::vector<std::uint16_t>{8193, 8195}));
    // Without a byte left over the last pair is read too.
    unit.addRow(0x4003, [](const SysExMessage&) {
        return SimulatedSysEx1Unit::Reply{0x0004, hex("40 01 40 03")};
    });
    EXPECT_EQ(valueOf(device.GetCommandList()), (std::vector<std::uint16_t>{8193, 8195}));
}

TEST_F(SysEx1CommandsTest, AddressTextMustBeFourFieldsOfAByte) {
    EXPECT_EQ(ipStringToInt("192.168.1.20"), 0xC0A80114u);
    EXPECT_EQ(ipIntToString(0xC0A80114u), "192.168.1.20");
    EXPECT_EQ(ipIntToString(0xFFFFFFFFu), "255.255.255.255");
    // Cases: three fields, five fields, a field above 255, empty text, a negative field and an
    // empty field.
    for (const char* text : {"10.0.0", "1.2.3.4.5", "192.168.1.300", "", "1.2.3.-4", "1..3.4"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ipStringToInt(text), std::invalid_argument);
        Device::RTPMIDIConnectionParm parm;
        parm.port = 13;
        parm.ipAddress = text;
        // The set throws from the call itself, not from a future.
        EXPECT_THROW(device.SetRTPMIDIConnectionParm(parm), std::invalid_argument);
    }
    valueOf(device.GetMIDIInfo()); // marker
    // Only the marker reached the unit, so no bad address was sent.
    EXPECT_EQ(unit.received().size(), 1u);
}

} // namespace
