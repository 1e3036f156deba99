// The Ethernet, RTP-MIDI session and USB handlers end to end against a simulated first-generation
// unit (see ApiEndToEndSysEx1 in ApiEndToEndFixture.h): each call in page order, its reply, and
// what the writes left on the unit.

#include "ApiEndToEndFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

// One call of RunSteps: its API name, its arguments, and the single value its reply must carry.
struct Step {
    std::string name;
    std::vector<Bridge::ValuePtr> arguments;
    Bridge::ValuePtr expected;
};

class NetworkEndToEndSysEx1 : public ApiEndToEndSysEx1 {
protected:
    // Calls every step in order and checks each reply's one value.
    void RunSteps(const std::vector<Step>& steps) {
        // Counting earlier replies lets RunSteps follow calls already made in the same test, such
        // as the GetEthCurrentIp call with id 100.
        const std::size_t before = replies.All().size(); // replies of earlier calls
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // The step's index serves as the call's id, and each reply's first argument is checked
            // against it further down.
            Call(steps[i].name, steps[i].arguments, static_cast<int>(i));
        }
        // WaitForIndices takes the total count of replies, earlier ones included, and returns
        // their ids.
        ASSERT_EQ(replies.WaitForIndices(before + steps.size()).size(), before + steps.size());
        const auto all = replies.All();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i].name + " (step " + std::to_string(i) + ")");
            // Replies are read by position, which assumes they arrive in call order. The id check
            // on the next lines confirms this.
            const auto arguments = all.at(before + i).second->GetArgumentList();
            // A reply holds exactly two arguments: the id and one value.
            ASSERT_EQ(arguments->GetSize(), 2u);
            EXPECT_EQ(arguments->GetInt(0), static_cast<int>(i));
            EXPECT_TRUE(arguments->GetValue(1)->IsEqual(*steps[i].expected));
        }
    }
};

TEST_F(NetworkEndToEndSysEx1, EthernetAddressingIsReadAndWritten) {
    StandardStreamCapture output;
    Call("GetEthCurrentIp", {Int(1)}, 100);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{100});
    const auto arguments = replies.All()[0].second->GetArgumentList();
    // The read answers with the id followed by three strings: address, mask and gateway.
    ASSERT_EQ(arguments->GetSize(), 4u);
    EXPECT_EQ(arguments->GetString(1), "192.168.1.21");
    EXPECT_EQ(arguments->GetString(2), "255.255.0.0");
    EXPECT_EQ(arguments->GetString(3), "192.168.1.254");

    RunSteps({
        {"SetEthCurrentIp", {Int(1), String("10.0.0.5"), String("255.0.0.0"), String("10.0.0.1")}, Bool(true)},
        {"SetEthDynamicAddressing", {Int(1), Bool(true)}, Bool(true)},
        {"GetEthDynamicAddressing", {Int(1)}, Bool(true)},
    });
    const auto ethernet = unit.store().ethernet;
    EXPECT_EQ(ethernet.staticAddresses, (std::array<std::uint32_t, 3>{0x0A000005, 0xFF000000, 0x0A000001}));
    EXPECT_EQ(ethernet.currentAddresses, (std::array<std::uint32_t, 3>{0xC0A80115, 0xFFFF0000, 0xC0A801FE}))
        << "the addresses in use are the unit's own";
    // No call in this test may write anything to the standard streams.
    EXPECT_EQ(output.text(), "");
}

// Settings ending in R are written and read back. Those ending in X are only read, and here they
// return the unit's stored peer values for RTP port 13.
TEST_F(NetworkEndToEndSysEx1, SessionSettingsAreReadAndWrittenPerRtpPort) {
    StandardStreamCapture output;
    RunSteps({
        {"GetEthSesnFlags", {Int(13)}, Int(1)},
        {"SetEthSesnFlags", {Int(13), Bool(true), Bool(true), Bool(false)}, Bool(true)},
        {"GetEthSesnFlags", {Int(13)}, Int(3)},
        {"SetEthIPAddressR", {Int(13), String("10.0.0.9")}, Bool(true)},
        {"GetEthIPAddressR", {Int(13)}, String("10.0.0.9")},
        {"SetEthPortNumberR", {Int(13), Int(5010)}, Bool(true)},
        {"GetEthPortNumberR", {Int(13)}, Int(5010)},
        {"SetEthSesnNameR", {Int(13), String("Studio")}, Bool(true)},
        {"GetEthSesnNameR", {Int(13)}, String("Studio")},
        {"GetEthIPAddressX", {Int(13)}, String("192.168.1.11")},
        {"GetEthPortNumberX", {Int(13)}, Int(5104)},
        {"GetEthSesnNameX", {Int(13)}, String("Peer 13")},
        {"GetEthPortNumber", {Int(14)}, Int(5006)},
        {"SetEthSesnName", {Int(14), String("Desk")}, Bool(true)},
        {"GetEthSesnName", {Int(14)}, String("Desk")},
        {"GetEthSesnNameN", {Int(14)}, String("Desk")},
    });
    const auto session = unit.store().rtp.at(13);
    // The flags read 1 before the write. Setting true, true, false gives 1 + 2 + 0 = 3, with the
    // third flag left clear.
    EXPECT_EQ(session.sessionFlags, 3);
    EXPECT_EQ(session.address, 0x0A000009u);
    EXPECT_EQ(session.rtpPort, 5010);
    EXPECT_EQ(session.sessionName, "Studio");
    // SetEthSesnName on port 14 lands in the port's name, which is why GetEthSesnNameN also reads
    // "Desk".
    EXPECT_EQ(unit.store().ports.at(14).name, "Desk");
    EXPECT_EQ(output.text(), "");
}

TEST_F(NetworkEndToEndSysEx1, UsbHostDevicesJacksAndAReservation) {
    StandardStreamCapture output;
    RunSteps({
        {"GetUSBHMIDIPortCount", {}, Int(1)},
        {"GetUSBHMIDIVName", {Int(1)}, String("Vendor A")},
        {"GetUSBHMIDIPName", {Int(1)}, String("Keyboard A")},
        {"GetUSBHMIDISerialNum", {Int(1)}, String("")},
        {"GetUSBHMIDIPortCountIn", {Int(1)}, Int(2)},
        {"GetUSBHMIDIPortCountOut", {Int(1)}, Int(1)},
        {"GetUSBHostProductName", {Int(10)}, String("Keyboard A")},
        {"GetUSBHostSerialNumber", {Int(10)}, String("")},
        {"GetUSBHostPortNumber", {Int(10)}, Int(2)},
        {"GetUSBDJackNumber", {Int(7)}, Int(3)},
        {"GetUSBHostReserve", {Int(10)}, Bool(false)},
        {"GetUSBReserveVendorName", {Int(10)}, String("")},
        {"SetUSBReservation", {Int(10), Int(1), Int(1)}, Bool(true)},
        {"GetUSBHostReserve", {Int(10)}, Bool(true)},
        {"GetUSBReserveVendorName", {Int(10)}, String("Vendor A")},
        {"GetUSBReserveProductName", {Int(10)}, String("Keyboard A")},
        {"GetUSBReservePortNumber", {Int(10)}, Int(1)},
        {"ClearUSBReservation", {Int(10)}, Bool(true)},
        {"GetUSBHostReserve", {Int(10)}, Bool(false)},
    });
    // SetUSBReservation was called with 10, 1, 1.
    const auto port = unit.store().ports.at(10);
    EXPECT_FALSE(port.hostReserved);
    // The port number read 2 before the reservation and 1 after it. ClearUSBReservation only drops
    // hostReserved and leaves both values in place.
    EXPECT_EQ(port.hostConnected, 1); // the device and its port stay as the reservation wrote them
    EXPECT_EQ(port.hostPortNumber, 1);
    EXPECT_EQ(output.text(), "");
}

} // namespace
