// Meter bytes to decibels on the two paths, the interleaving of two channels and the cache.

#include "sysex2/SysEx2Meters.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sysex2/SysEx2Replies.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

// The list's reserved room is not visible: a smaller reserve gives the same values.
TEST(MeterValues, ReplyAndNotificationFormsReadTheSameBytesDifferently) {
    // Reply bytes are two 7-bit groups (hi * 128 + lo), notification bytes are full bytes (hi *
    // 256 + lo), and 8192 reads as 0 dB. Reply 20 00 is 32 * 128 = 4096, giving 20 log10(0.5) =
    // -6.0206. The same bytes as a notification give 8192, which is 0.
    struct Case {
        const char* name;
        std::vector<double> (*convert)(ByteSpan);
        const char* bytes;
        std::vector<double> expected;
    };
    // A raw 0 is raised to 1, giving 20 log10(1 / 8192) = -78.2678. Reply 7F 7F is 16383, about
    // 6.0201. A lone trailing byte adds no value.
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
            // The tolerance covers the four decimals of the expected values.
            EXPECT_NEAR(meters[i], c.expected[i], 0.0005);
        }
    }
}

// Every pair of bytes, on both paths and through the cache, gives exactly the double the
// formula gives: 20 log10(max(v, 1) / 8192) with v = hi * 128 + lo in a reply and hi * 256 + lo
// in a notification. Pairs of two 7-bit groups are what units send; the rest are compared too.
TEST(MeterValues, EveryPairReadsBitForBitAsTheFormulaGives) {
    // All 65536 pairs in high-major order, so the pair at index high * 256 + low lines up with its
    // converted value.
    std::vector<std::uint8_t> everyPair;
    for (unsigned high = 0; high < 256; ++high) {
        for (unsigned low = 0; low < 256; ++low) {
            everyPair.push_back(static_cast<std::uint8_t>(high));
            everyPair.push_back(static_cast<std::uint8_t>(low));
        }
    }
    // max(v, 1) keeps a raw 0 from reaching log10(0).
    const auto formula = [](unsigned v) { return 20.0 * std::log10(std::max(v, 1u) / 8192.0); };
    MeterCache cache;
    cache.takeNotification({4, 8, 1}, everyPair);
    const std::vector<double> fromReply = metersFromReply(everyPair);
    const std::vector<double> fromNotification = metersFromNotification(everyPair);
    // value_or gives an empty list when the cache has no entry, which the size check below then
    // reports.
    const std::vector<double> cached = cache.lookup({4, 8, 1}).value_or(std::vector<double>{});
    ASSERT_EQ(fromReply.size(), 65536u);
    ASSERT_EQ(fromNotification.size(), 65536u);
    ASSERT_EQ(cached.size(), 65536u);
    int mismatches = 0;
    // Reporting stops after five mismatches so a systematic error does not flood the output.
    for (unsigned high = 0; high < 256 && mismatches < 5; ++high) {
        for (unsigned low = 0; low < 256 && mismatches < 5; ++low) {
            const std::size_t i = high * 256 + low;
            // The bits are compared exactly, with no tolerance, so any difference in rounding
            // fails.
            const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
            const std::uint64_t reply = bits(formula(high * 128 + low));
            const std::uint64_t notification = bits(formula(high * 256 + low));
            // The cache must hold exactly what the notification path gives.
            if (bits(fromReply[i]) != reply || bits(fromNotification[i]) != notification || bits(cached[i]) != notification) {
                ++mismatches;
                ADD_FAILURE() << "pair " << high << " " << low << ": reply " << fromReply[i] << ", notification "
                              << fromNotification[i] << ", cached " << cached[i];
            }
        }
    }
}

TEST(MeterValues, TwoChannelsInterleaveOverTheShorter) {
    // Pairs are taken until the shorter list ends: 3 and 2 values give 4, and an empty first list
    // gives none.
    EXPECT_EQ(interleaveMeters({1, 2, 3}, {10, 20}), (std::vector<double>{1, 10, 2, 20}));
    EXPECT_EQ(interleaveMeters({}, {10, 20}), std::vector<double>{});
}

TEST(MeterValues, CacheReplacesAndTreatsAnEmptyListAsAbsent) {
    // Replacing a key overwrites its list, an empty list reads as absent, keys differing in any
    // field are separate, and clear removes every entry.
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
    // Each push is compared against a fresh conversion, so the cache must not leave stale values
    // when pairs or the length change.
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
        // An empty conversion must leave no entry at all, not an empty list.
        if (expected.empty()) {
            EXPECT_FALSE(cache.lookup({4, 8, 1}));
        } else {
            EXPECT_EQ(cache.lookup({4, 8, 1}), expected);
        }
    }
    // A list set by replace is overwritten by the next notification, not merged with it.
    cache.replace({4, 8, 1}, {1.0, 2.0, 3.0, 4.0});
    const auto bytes = hex("21 00 10 01 00 00 FF FF");
    cache.takeNotification({4, 8, 1}, bytes);
    EXPECT_EQ(cache.lookup({4, 8, 1}), metersFromNotification(bytes)) << "a replaced list is converted again";
    EXPECT_FALSE(cache.lookup({4, 8, 2})) << "another channel";
}

// Renders a read notification as text, keeping an absent meter list ("absent") apart from an empty
// one ("[]").
std::string described(const std::optional<MeterNotification>& meters) {
    if (!meters) {
        return "nothing";
    }
    const auto bytes = [](const std::optional<ByteSpan>& value) {
        return value ? "[" + hexText(std::vector<std::uint8_t>(value->begin(), value->end())) + "]" : std::string("absent");
    };
    return "port " + std::to_string(meters->port) + " channel " + std::to_string(meters->channel) + " destination " +
           bytes(meters->destination) + " source " + bytes(meters->source);
}

struct MeterBodyCase {
    const char* what;
    const char* body; // message type, data type, block count, blocks (length, type, payload)
    const char* expected;
};

// The in-place read of a notification's body against the full parse into blocks followed by the
// reading over those blocks, on well-formed and malformed bodies. The arguments block
// "07 04 02 10 04 12 01" is port 4, channel 1; the values block "09 03 01 06 08 20 00 01 02" is
// destination meters 20 00 01 02.
TEST(MeterValues, TheInPlaceReadOfANotificationMatchesTheParseIntoBlocks) {
    // Shared expectation for the bodies that must read as port 4, channel 1 with only destination
    // meters.
    const std::string port4 = "port 4 channel 1 destination [20 00 01 02] source absent";
    // A block's length byte counts the whole block, itself included: 07 covers seven bytes. In a
    // value entry such as 06 08 20 00 01 02, the length 06 covers itself, the id 08 and four data
    // bytes. Id 08 is the destination list and 09 the source list.
    const std::vector<MeterBodyCase> cases = {
        {"arguments, then values", "50 09 02 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02", port4.c_str()},
        {"values first, no channel, both meter lists", "50 09 02 0C 03 02 04 08 7F 7F 05 09 01 02 03 05 04 01 10 05",
         "port 5 channel 0 destination [7F 7F] source [01 02 03]"},
        {"an empty meter list", "50 09 02 07 04 02 10 04 12 01 05 03 01 02 08",
         "port 4 channel 1 destination [] source absent"},
        {"top bits of lengths, types, ids and arguments are dropped",
         "50 09 02 87 84 02 90 84 92 81 89 83 81 86 88 20 00 01 02", port4.c_str()},
        {"bytes after the last block are ignored", "50 09 02 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02 7F 7F",
         port4.c_str()},
        {"a later arguments block replaces the first",
         "50 09 03 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02 07 04 02 10 03 12 02",
         "port 3 channel 2 destination [20 00 01 02] source absent"},
        {"a later values block replaces the first",
         "50 09 03 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02 08 03 01 05 09 11 22 00",
         "port 4 channel 1 destination absent source [11 22 00]"},
        {"a well-formed parameter list beside them", "50 09 03 04 01 01 08 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02",
         port4.c_str()},
        {"the highest argument selector and value id, 127",
         "50 09 02 09 04 03 10 04 12 01 7F 05 0E 03 02 06 7F 20 00 01 02 05 09 01 02 03",
         "port 4 channel 1 destination absent source [01 02 03]"},
        {"other values than meters only", "50 09 02 07 04 02 10 04 12 01 06 03 01 03 07 01",
         "port 4 channel 1 destination absent source absent"},
        {"a reply, not a notification", "43 09 02 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02", "nothing"},
        {"an Ack", "40 09 10 09 00", "nothing"},
        {"types only", "50 09", "nothing"},
        {"no blocks", "50 09 00", "nothing"},
        {"no port argument", "50 09 02 05 04 01 12 01 09 03 01 06 08 20 00 01 02", "nothing"},
        {"no values block", "50 09 01 07 04 02 10 04 12 01", "nothing"},
        {"no arguments block", "50 09 01 09 03 01 06 08 20 00 01 02", "nothing"},
        {"a repeated argument", "50 09 02 07 04 02 10 04 10 05 09 03 01 06 08 20 00 01 02", "nothing"},
        {"a repeated value id", "50 09 02 07 04 02 10 04 12 01 09 03 02 02 08 04 08 20 00", "nothing"},
        {"fewer arguments than counted", "50 09 02 07 04 03 10 04 12 01 09 03 01 06 08 20 00 01 02", "nothing"},
        {"a value running past its block", "50 09 02 07 04 02 10 04 12 01 09 03 01 07 08 20 00 01 02", "nothing"},
        {"a value length below 2", "50 09 02 07 04 02 10 04 12 01 09 03 01 01 08 20 00 01 02", "nothing"},
        {"a block running past the body", "50 09 02 07 04 02 10 04 12 01 0A 03 01 06 08 20 00 01 02", "nothing"},
        // A block length of 1 refused as "below 2" or as running past the body: the same answer.
        {"a block length below 2", "50 09 02 07 04 02 10 04 12 01 01 03", "nothing"},
        {"more blocks counted than present", "50 09 03 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02", "nothing"},
        {"an unknown block type", "50 09 03 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02 03 07 00", "nothing"},
        {"a malformed parameter list", "50 09 03 03 01 05 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02", "nothing"},
        {"an empty arguments block", "50 09 02 02 04 09 03 01 06 08 20 00 01 02", "nothing"},
    };
    // Both readers must give the same description for every body, malformed ones included.
    for (const MeterBodyCase& test : cases) {
        SCOPED_TRACE(test.what);
        SysExMessage received;
        received.valid = true;
        received.version = SysExMessage::VersionSysEx2;
        received.data = hex(test.body);
        const auto parsed = sysEx2Reply(std::make_shared<SysExMessage>(received));
        // Bodies that do not parse as a valid notification of type 50 count as nothing on the
        // block path.
        const auto throughBlocks = parsed->valid && parsed->msgType == 0x50 ? meterNotificationOf(*parsed) : std::nullopt;
        EXPECT_EQ(described(readMeterNotification(received)), test.expected);
        EXPECT_EQ(described(throughBlocks), test.expected);
    }
    SysExMessage received;
    received.version = SysExMessage::VersionSysEx2;
    received.data = hex("50 09 02 07 04 02 10 04 12 01 09 03 01 06 08 20 00 01 02");
    // The frame is otherwise well formed, but valid is unset, so nothing is read.
    EXPECT_FALSE(readMeterNotification(received)) << "a frame that did not parse";
    received.valid = true;
    // A valid frame of the first generation is refused too.
    received.version = SysExMessage::VersionSysEx1;
    EXPECT_FALSE(readMeterNotification(received)) << "a first-generation frame";
}

} // namespace
