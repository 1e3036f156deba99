// Meter bytes to decibels on the two paths, the interleaving of two channels and the cache.

#include "sysex2/SysEx2Meters.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

TEST(MeterValues, ReplyAndNotificationFormsReadTheSameBytesDifferently) {
    struct Case {
        const char* name;
        std::vector<double> (*convert)(ByteSpan);
        const char* bytes;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"notification 20 00 is 8192", metersFromNotification, "20 00 20 00", {0.0, 0.0}},
        {"reply 20 00 is 4096", metersFromReply, "20 00 20 00", {-6.0206, -6.0206}},
        {"reply 40 00 is 8192", metersFromReply, "40 00", {0.0}},
        {"raw 0 in a reply", metersFromReply, "00 00", {-78.2678}},
        {"raw 0 in a notification", metersFromNotification, "00 00", {-78.2678}},
        {"raw 1 reads as 0 does", metersFromNotification, "00 01", {-78.2678}},
        {"the odd last byte is ignored", metersFromReply, "40 00 7F", {0.0}},
        {"one byte is no value", metersFromNotification, "20", {}},
        {"reply maximum 7F 7F", metersFromReply, "7F 7F", {6.0201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = hex(c.bytes);
        const std::vector<double> meters = c.convert(bytes);
        ASSERT_EQ(meters.size(), c.expected.size());
        for (std::size_t i = 0; i < meters.size(); ++i) {
            EXPECT_NEAR(meters[i], c.expected[i], 0.0005);
        }
    }
}

TEST(MeterValues, TwoChannelsInterleaveOverTheShorter) {
    EXPECT_EQ(interleaveMeters({1, 2, 3}, {10, 20}), (std::vector<double>{1, 10, 2, 20}));
    EXPECT_EQ(interleaveMeters({}, {10, 20}), std::vector<double>{});
}

TEST(MeterValues, CacheReplacesAndTreatsAnEmptyListAsAbsent) {
    MeterCache cache;
    EXPECT_FALSE(cache.lookup({4, 8, 1}));
    cache.replace({4, 8, 1}, {1.0});
    cache.replace({4, 8, 1}, {2.0, 3.0});
    cache.replace({4, 9, 1}, {});
    EXPECT_EQ(cache.lookup({4, 8, 1}), (std::vector<double>{2.0, 3.0}));
    EXPECT_FALSE(cache.lookup({4, 9, 1}));
    EXPECT_FALSE(cache.lookup({4, 8, 2}));
    cache.clear();
    EXPECT_FALSE(cache.lookup({4, 8, 1}));
}

// Each push leaves exactly what converting its bytes afresh gives, whichever pairs changed,
// however the length changed, and after a list set by replace.
TEST(MeterValues, NotificationsIntoTheCacheReadAsTheirBytesConvertedAfresh) {
    const char* pushes[] = {
        "20 00 10 00 00 00 7F FF",    // first push
        "20 00 10 01 00 00 7F FF",    // the second value changed
        "20 00 10 01 00 00 7F FF",    // nothing changed
        "21 00 10 01 00 00 7F FF",    // the first value's high byte changed
        "21 00 10 01",                // shorter
        "21 00 10 01 00 00 FF FF 40", // longer, with an odd last byte
        "21",                         // no value: absent
        "21 00 10 01 00 00 FF FF",    // after the empty list
        "10 00 20 00",                // shorter again
        "10 00 00 00",                // the second high byte changed to what the first low byte was
    };
    MeterCache cache;
    for (const char* push : pushes) {
        SCOPED_TRACE(push);
        const auto bytes = hex(push);
        cache.takeNotification({4, 8, 1}, bytes);
        const std::vector<double> expected = metersFromNotification(bytes);
        if (expected.empty()) {
            EXPECT_FALSE(cache.lookup({4, 8, 1}));
        } else {
            EXPECT_EQ(cache.lookup({4, 8, 1}), expected);
        }
    }
    cache.replace({4, 8, 1}, {1.0, 2.0, 3.0, 4.0});
    const auto bytes = hex("21 00 10 01 00 00 FF FF");
    cache.takeNotification({4, 8, 1}, bytes);
    EXPECT_EQ(cache.lookup({4, 8, 1}), metersFromNotification(bytes)) << "a replaced list is converted again";
    EXPECT_FALSE(cache.lookup({4, 8, 2})) << "another channel";
}

} // namespace
