// The interface list from the system and the subnets that make our link.

#include "network/InterfaceAddresses.h"
#include "network/OnLinkSubnets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace Quorvane {
namespace {

TEST(InterfaceAddresses, LoopbackIsListedWithItsNetmaskAndTheTextsFollowTheList) {
    const auto interfaces = listUpInterfaces();
    const auto loopback = std::find_if(interfaces.begin(), interfaces.end(),
                                       [](const InterfaceAddress& entry) { return entry.text == "127.0.0.1"; });
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_EQ(loopback->address.bits(), 0x7F000001u);
    EXPECT_EQ(loopback->netmask, 0xFF000000u);

    std::vector<std::string> texts;
    for (const auto& entry : interfaces) {
        texts.push_back(entry.text);
    }
    // The two lists must match in order as well as in content, so listInterfaceAddresses gives the
    // texts in the same order as listUpInterfaces.
    EXPECT_EQ(listInterfaceAddresses(), texts);
}

TEST(InterfaceAddresses, SourcesCountAsOnLinkInsideTheSubnetOfAnyInterface) {
    OnLinkSubnets onLink({InterfaceAddress::fromText("127.0.0.1", "255.255.255.255"),
                          InterfaceAddress::fromText("192.168.10.7", "255.255.255.0")});
    struct Case {
        std::uint32_t address;
        bool onLink;
    };
    // A source is on link when it matches an interface's address under that interface's mask. For
    // example, 0xC0A80B01 masked to 0xC0A80B00 differs from 0xC0A80A00, so it is off link.
    // 0x40A80A07 differs only in the top bit, so the whole mask is compared.
    for (const Case& c : {Case{0x7F000001, true}, Case{0x7F000002, false}, Case{0xC0A80A00, true},
                          Case{0xC0A80AFE, true}, Case{0xC0A80AFF, true}, Case{0xC0A80B01, false},
                          Case{0xC0A809FF, false}, Case{0x40A80A07, false}, Case{0x00000000, false}}) {
        EXPECT_EQ(onLink.contains(Ipv4Address(c.address)), c.onLink) << Ipv4Address(c.address).text();
    }

    // replace drops the old list entirely, so the former /24 source 0xC0A80AFE becomes off link.
    onLink.replace({InterfaceAddress::fromText("127.0.0.1", "255.0.0.0")});
    EXPECT_TRUE(onLink.contains(Ipv4Address(0x7F000002u)));
    EXPECT_TRUE(onLink.contains(Ipv4Address(0x7FFFFFFFu)));
    EXPECT_FALSE(onLink.contains(Ipv4Address(0x80000001u)));
    EXPECT_FALSE(onLink.contains(Ipv4Address(0xC0A80AFEu)));

    // With no interfaces, no address is on link, loopback included.
    onLink.replace({});
    EXPECT_FALSE(onLink.contains(Ipv4Address(0x7F000001u)));
}

// Interface texts are read as the system writes them: no leading zeros.
TEST(InterfaceAddresses, InterfaceTextsReadOnlyInTheirWrittenForm) {
    const InterfaceAddress read = InterfaceAddress::fromText("192.168.10.7", "255.255.252.0");
    EXPECT_EQ(read.text, "192.168.10.7");
    EXPECT_EQ(read.address.bits(), 0xC0A80A07u);
    EXPECT_EQ(read.netmask, 0xFFFFFC00u);
    // Addresses and netmasks are parsed by the same rule. Each of these is refused: three parts, a
    // leading zero, a trailing space, an empty text, or an octet above 255.
    for (const char* text : {"127.0.0", "127.000.0.1", "127.0.0.1 ", "", "256.0.0.1"}) {
        EXPECT_THROW(InterfaceAddress::fromText(text, "255.0.0.0"), std::invalid_argument) << text;
        EXPECT_THROW(InterfaceAddress::fromText("127.0.0.1", text), std::invalid_argument) << text;
    }
    // The exception text repeats the refused input verbatim after a fixed prefix.
    try {
        InterfaceAddress::fromText("10.0.0.01", "255.0.0.0");
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "not an IPv4 address: 10.0.0.01");
    }
}

} // namespace
} // namespace Quorvane
