#include "sysex2/SysEx2PortValues.h"

#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

TEST(PortValues, RouteBitmapSizeFollowsThePortCount) {
    struct Case {
        int ports;
        std::vector<int> destinations;
        const char* bitmap; // nullptr: refused
    };
    const Case cases[] = {
        {0, {}, "00 00"},               // no ports still gives one pair of bytes
        {8, {8, 8}, "00 08"},           // a destination twice sets its bit once
        {8, {9}, nullptr},              // beyond 4 × 2 bytes
        {17, {24, 1}, "01 00 00 00 00 08"},
        {12, {0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports);
        const PortValue value = encodeRoute(c.ports, c.destinations);
        if (c.bitmap) {
            ASSERT_TRUE(value.bytes);
            EXPECT_EQ(*value.bytes, hex(c.bitmap));
        } else {
            EXPECT_FALSE(value.bytes);
            EXPECT_FALSE(value.refusal.empty());
        }
    }
}

TEST(PortValues, EncodersRefuseBitSevenOfEveryByte) {
    using SF = QuorvaneDevice::SystemFilters;
    EXPECT_EQ(*encodeSystemFilters({SF{14}, SF{0}}).bytes, hex("01 01 02 40"));
    EXPECT_FALSE(encodeSystemFilters({SF{15}}).bytes);
    EXPECT_EQ(*encodeFeatureFlags({QuorvaneDevice::PortFeatures{6}}).bytes, hex("40"));
    // Feature 7 is refused as bit 7 of its byte; a mask one bit narrower would refuse it alike.
    EXPECT_FALSE(encodeFeatureFlags({QuorvaneDevice::PortFeatures{7}}).bytes);
    EXPECT_EQ(*encodeRemap({}).bytes, hex(""));
    EXPECT_EQ(*encodeRemap({{QuorvaneDevice::ChannelFilters{126}, 3}}).bytes, hex("7F 03")) << "the last kind byte";
    EXPECT_EQ(*encodeRemap({{QuorvaneDevice::ChannelFilters{-1}, 0}}).bytes, hex("00 00"))
        << "the kind byte 0 still travels";
}

// A feature byte of two groups carries feature 7 as the low bit of its first group. The system
// filter mask has no bit 15 on the wire: its high byte is a 7-bit SysEx byte.
TEST(PortValues, FeatureSevenArrivesInTheSecondGroup) {
    using Feature = QuorvaneDevice::PortFeatures;
    EXPECT_EQ(decodeFeatureFlags(hex("01 01")), (std::vector<Feature>{Feature{0}, Feature{7}}));
    EXPECT_EQ(decodeFeatureFlags(hex("40")), (std::vector<Feature>{Feature{6}}));
}

} // namespace
