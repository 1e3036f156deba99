/*
 * MAC bytes print as lower-case hex joined by colons, each without leading zeros; no bytes give an
 * empty string.
 */
#include "foundation/AddressText.h"

#include <gtest/gtest.h>

#include "support/HexBytes.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::hex;

TEST(AddressText, MacAddressBytesInLowerCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(macAddressText(hex("00 0A 35 01 7F 10")), "0:a:35:1:7f:10");
    EXPECT_EQ(macAddressText({}), "");
}

} // namespace
