// The failover trigger record both ways, without a unit.

#include "sysex2/SysEx2ValueCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HexBytes.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::hex;

TEST(TriggerRecord, DecodesTaggedFields) {
    struct Case {
        std::string bytes;
        TriggerRecord expected;
    };
    const std::vector<Case> cases{
        {"01 03 02 05 03 01 10", {3, 5, 144}},
        {"00 7F 01 02", {2, 0, 0}},                  // tag 0 skips one byte
        {"09 01 04", {4, 0, 0}},                     // an unknown tag is skipped by itself
        {"01 01 01 06", {6, 0, 0}},                  // the later of two entries counts
        {"01 05 03 01", {5, 0, 0}},                  // a timeout cut short is left out
        {"01 05 02", {5, 0, 0}},                     // a channel without its byte
        {"00", {0, 0, 0}},                           // a filler without its byte
        {"", {0, 0, 0}},
        {"01 FF 02 81 03 FF FF", {0x7F, 0x01, 0x3FFF}}, // only the low seven bits of each byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto bytes = hex(c.bytes);
        EXPECT_EQ(decodeTriggerRecord(ByteSpan(bytes)), c.expected);
    }
}

TEST(TriggerRecord, EncodesSevenBytes) {
    EXPECT_EQ(encodeTriggerRecord({1, 2, 800}), hex("01 01 02 02 03 06 20"));
    EXPECT_EQ(encodeTriggerRecord({}), hex("01 00 02 00 03 00 00"));
    EXPECT_EQ(encodeTriggerRecord({triggerFieldLimit, triggerFieldLimit, triggerTimeoutLimit}),
              hex("01 7F 02 7F 03 7F 7F"));
    const auto bytes = encodeTriggerRecord({3, 5, 144});
    EXPECT_EQ(decodeTriggerRecord(ByteSpan(bytes)), (TriggerRecord{3, 5, 144}));
}

} // namespace
