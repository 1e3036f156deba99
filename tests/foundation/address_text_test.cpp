#include "foundation/AddressText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/HexBytes.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::hex;

TEST(AddressText, DottedTextAndNumbersConvertBothWays) {
    struct Case {
        const char* text;
        std::uint32_t number;
    };
    for (const Case& c : {Case{"192.168.1.20", 0xC0A80114}, Case{"0.0.0.0", 0}, Case{"255.255.255.255", 0xFFFFFFFF},
                          Case{"10.0.0.1", 0x0A000001}}) {
        EXPECT_EQ(ipv4FromString(c.text), c.number) << c.text;
        EXPECT_EQ(ipv4ToString(c.number), c.text);
    }
    EXPECT_EQ(ipv4FromString(" 10. 0.0.1"), 0x0A000001u) << "blanks before a field are read past";
}

// Fields that would spill into a neighbouring byte, and a fifth field, are refused as a text
// that is no number is; a missing field fails as an empty one.
TEST(AddressText, TextThatNamesNoAddressIsRefused) {
    struct Case {
        const char* text;
        const char* what; // nullptr: a text of our own
    };
    for (const Case& c : {Case{"1.2.3.4.5", nullptr}, Case{"300.1.1.1", nullptr}, Case{"1.1.1.-1", nullptr},
                          Case{"10.0.0", "invalid stoi argument"}, Case{"", "invalid stoi argument"},
                          Case{"a.1.1.1", "invalid stoi argument"}, Case{"1..1.1", "invalid stoi argument"}}) {
        SCOPED_TRACE(c.text);
        try {
            ipv4FromString(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            if (c.what) {
                EXPECT_STREQ(e.what(), c.what);
            }
        }
    }
    EXPECT_THROW(
        {
            try {
                ipv4FromString("1.99999999999.1.1");
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "stoi argument out of range");
                throw;
            }
        },
        std::out_of_range);
}

TEST(AddressText, MacAddressBytesInLowerCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(macAddressText(hex("00 0A 35 01 7F 10")), "0:a:35:1:7f:10");
    EXPECT_EQ(macAddressText({}), "");
}

} // namespace
