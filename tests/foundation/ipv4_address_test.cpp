#include "foundation/Ipv4Address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace Quorvane;
using namespace std::string_view_literals;

std::optional<std::uint32_t> bitsOf(const std::optional<Ipv4Address>& address) {
    return address ? std::optional<std::uint32_t>(address->bits()) : std::nullopt;
}

// `parse` is what the session library's calls accept, `parseCanonical` what the peer database
// and the interface list hold: the same set without leading zeros.
TEST(Ipv4Address, TextsThatReadAndTextsThatAreRefused) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> parsed;
        bool canonical;
    };
    const Case cases[] = {
        {"192.168.1.20", 0xC0A80114, true},
        {"0.0.0.0", 0x00000000, true},
        {"255.255.255.255", 0xFFFFFFFF, true},
        {"10.0.0.1", 0x0A000001, true},
        {"1.2.3.4", 0x01020304, true},
        // Leading zeros are decimal, never octal.
        {"010.0.0.1", 0x0A000001, false},
        {"192.168.001.020", 0xC0A80114, false},
        {"00.0.0.0", 0x00000000, false},
        {"0.0.0.00", 0x00000000, false},
        {"1.2.3.010", 0x0102030A, false},
        {"0001.0.0.0", std::nullopt, false},
        {"1.2.3.0004", std::nullopt, false},
        // Out-of-range octets, in each position.
        {"256.0.0.1", std::nullopt, false},
        {"1.256.0.1", std::nullopt, false},
        {"1.0.256.1", std::nullopt, false},
        {"1.2.3.256", std::nullopt, false},
        {"999.1.1.1", std::nullopt, false},
        // Trailing garbage and missing or extra fields.
        {"1.2.3.4 ", std::nullopt, false},
        {"1.2.3.4x", std::nullopt, false},
        {"1.2.3.4.", std::nullopt, false},
        {"1.2.3.4.5", std::nullopt, false},
        {"1.2.3.4:5004", std::nullopt, false},
        {"1.2.3.4\0"sv, std::nullopt, false},
        {"1.2.3", std::nullopt, false},
        {"1..2.3", std::nullopt, false},
        {".1.2.3", std::nullopt, false},
        // Signs, blanks, names and other families.
        {" 1.2.3.4", std::nullopt, false},
        {"+1.2.3.4", std::nullopt, false},
        {"1.2.3.-4", std::nullopt, false},
        {"a.b.c.d", std::nullopt, false},
        {"localhost", std::nullopt, false},
        {"::1", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(bitsOf(Ipv4Address::parse(c.text)), c.parsed);
        EXPECT_EQ(bitsOf(Ipv4Address::parseCanonical(c.text)), c.canonical ? c.parsed : std::nullopt);
    }
}

// The library's calls hand over a pointer and a length: a digit just past the length is not
// part of the address.
TEST(Ipv4Address, TextEndsAtItsLengthNotAtTheNextCharacter) {
    constexpr std::string_view buffer = "10.0.0.12";
    EXPECT_EQ(bitsOf(Ipv4Address::parse(buffer.substr(0, 8))), 0x0A000001u);
    EXPECT_EQ(bitsOf(Ipv4Address::parseCanonical(buffer.substr(0, 8))), 0x0A000001u);
    EXPECT_EQ(bitsOf(Ipv4Address::parse(buffer.substr(0, 7))), std::nullopt);
}

TEST(Ipv4Address, BytesAndNumberGiveTheDottedText) {
    struct Case {
        std::uint8_t bytes[4];
        std::uint32_t bits;
        const char* text;
    };
    for (const Case& c : {Case{{192, 168, 1, 20}, 0xC0A80114, "192.168.1.20"}, Case{{0, 0, 0, 0}, 0, "0.0.0.0"},
                          Case{{255, 255, 255, 255}, 0xFFFFFFFF, "255.255.255.255"},
                          Case{{1, 2, 3, 4}, 0x01020304, "1.2.3.4"}, Case{{10, 0, 0, 1}, 0x0A000001, "10.0.0.1"},
                          Case{{128, 0, 16, 255}, 0x800010FF, "128.0.16.255"}}) {
        SCOPED_TRACE(c.text);
        const Ipv4Address address = Ipv4Address::fromBytes({c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]});
        EXPECT_EQ(address.bits(), c.bits);
        EXPECT_EQ(address.text(), c.text);
        EXPECT_EQ(Ipv4Address(c.bits), address);
        EXPECT_EQ(Ipv4Address::parseCanonical(c.text), address);
    }
    EXPECT_EQ(Ipv4Address(0xC0A80114).endpointText(5004), "192.168.1.20:5004");
    EXPECT_EQ(Ipv4Address(0x0A000001).endpointText(65535), "10.0.0.1:65535");
    EXPECT_NE(Ipv4Address(0x0A000001), Ipv4Address(0x0100000A));
}

TEST(Ipv4Address, LoopbackIsTheWhole127Network) {
    struct Case {
        std::uint32_t bits;
        bool loopback;
    };
    for (const Case& c : {Case{0x7F000001, true}, Case{0x7F000000, true}, Case{0x7FFFFFFF, true},
                          Case{0x7EFFFFFF, false}, Case{0x80000000, false}, Case{0x0100007F, false},
                          Case{0xFF000000, false}, Case{0x00000000, false}}) {
        EXPECT_EQ(Ipv4Address(c.bits).isLoopback(), c.loopback) << Ipv4Address(c.bits).text();
    }
}

// Device settings typed by a person are read field by field as a string-to-int conversion
// reads them.
TEST(Ipv4Address, SettingTextReadsAsBefore) {
    struct Case {
        const char* text;
        std::uint32_t bits;
    };
    for (const Case& c : {Case{"192.168.1.20", 0xC0A80114}, Case{"0.0.0.0", 0}, Case{"255.255.255.255", 0xFFFFFFFF},
                          Case{"10.0.0.1", 0x0A000001}, Case{" 10. 0.0.1", 0x0A000001}, Case{"010.0.0.1", 0x0A000001},
                          Case{"10x.0.0.1", 0x0A000001}, Case{"+10.0.0.1", 0x0A000001}}) {
        EXPECT_EQ(Ipv4Address::fromSettingText(c.text).bits(), c.bits) << c.text;
    }
}

// Fields that would spill into a neighbouring byte, and a fifth field, are refused as a text
// that is no number is; a missing field fails as an empty one.
TEST(Ipv4Address, SettingTextThatNamesNoAddressIsRefused) {
    struct Case {
        const char* text;
        const char* what;
    };
    for (const Case& c : {Case{"1.2.3.4.5", "an IPv4 address has four fields, not 5"},
                          Case{"300.1.1.1", "IPv4 field 300 is outside 0..255"},
                          Case{"1.1.1.-1", "IPv4 field -1 is outside 0..255"}, Case{"10.0.0", "invalid stoi argument"},
                          Case{"", "invalid stoi argument"}, Case{"a.1.1.1", "invalid stoi argument"},
                          Case{"1..1.1", "invalid stoi argument"}}) {
        SCOPED_TRACE(c.text);
        try {
            Ipv4Address::fromSettingText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
    }
    EXPECT_THROW(
        {
            try {
                Ipv4Address::fromSettingText("1.99999999999.1.1");
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "stoi argument out of range");
                throw;
            }
        },
        std::out_of_range);
}

} // namespace
