// The MIDI processor's records as parameter values: what writers send, what they refuse, and how
// readers walk what a unit sends.

#include "sysex2/SysEx2ProcessorRecords.h"
#include "sysex2/SysEx2ValueCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/HexBytes.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Connection = QuorvaneDevice::AMPOpConnection;
using MatchHeader = QuorvaneDevice::AMPOpMatchHeader;
using ModifyHeader = QuorvaneDevice::AMPOpModifyHeader;
using Stage = QuorvaneDevice::AMPOp2x8;
using CC = QuorvaneDevice::CCProcessorConfig;

// Flattens a record into its fields in declaration order, so that a whole decoded record can be
// compared with one EXPECT_EQ.
std::vector<int> fieldsOf(const Connection& c) {
    return {c.algorithmId, c.flags, c.inputPin, c.outputPin, c.channel, c.outputOrder, c.yExit, c.nExit, c.mExit};
}
std::vector<int> fieldsOf(const MatchHeader& h) { return {h.flags, h.eventTypeMask, h.channelMask}; }
std::vector<int> fieldsOf(const ModifyHeader& h) {
    return {h.flags, h.inEventTypeMask, h.inChannelMask, h.outEventType, h.outChannelMask};
}
// All twelve stage fields are listed, so any field a decoder leaves untouched shows up as 0.
std::vector<int> fieldsOf(const Stage& s) {
    return {s.flags,          s.lutId,         s.lutMatchVal,    s.minIn,         s.maxIn,   s.minOut,
            s.maxOut,         s.minDefaultMode, s.minDefaultVal, s.maxDefaultMode, s.maxDefaultVal,
            s.modifyDefaultVal};
}

TEST(ProcessorRecords, WritersSendEveryFieldInOrder) {
    struct Case {
        const char* name;
        PortValue value;
        const char* bytes;
    };
    // Each field goes out as its number followed by its value. A 21-bit mask is three 7-bit
    // groups, high first: 0xFFFF gives 03 7F 7F, and 0x81 gives 00 01 01. A match stage sends
    // fields 1 to 5 only, so its 200s never travel.
    const Case cases[] = {
        {"connection", encodeAMPOpConnection({1, 2, 3, 4, 5, 6, 7, 8, 127}),
         "01 01 02 02 03 03 04 04 05 05 06 06 07 07 08 08 09 7F"},
        {"match header", encodeAMPOpMatchHeader({0, 0, 0xFFFF}), "01 00 02 00 03 03 7F 7F"},
        {"modify header", encodeAMPOpModifyHeader({1, 2, 0x1FFFFF, 4, 0x81}), "01 01 02 02 03 7F 7F 7F 04 04 05 00 01 01"},
        {"match stage", encodeAMPStage({1, 2, 3, 4, 5, 200, 200, 200, 200, 200, 200, 200}, true),
         "01 01 02 02 03 03 04 04 05 05"},
        {"modify stage", encodeAMPStage({1, 2, 200, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false),
         "01 01 02 02 03 04 04 05 05 06 06 07 07 08 08 09 09 0A 0A 0B 0B 0C"},
        {"lookup table", encodeAMPLookupTable({1, 2, 127}), "00 01 02 7F"},
        {"empty lookup table", encodeAMPLookupTable({}), "00"},
        {"CC processor", encodeCCProcessor({1, 0xFFFF, 7, 72}), "01 01 02 03 7F 7F 03 07 04 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.value.bytes) << c.value.refusal;
        EXPECT_EQ(*c.value.bytes, hex(c.bytes));
    }
    // ampLookupTableHalfMax entries are accepted, and the value is one byte longer than that
    // because of the leading byte.
    const PortValue longest = encodeAMPLookupTable(std::vector<int>(ampLookupTableHalfMax, 9));
    ASSERT_TRUE(longest.bytes);
    EXPECT_EQ(longest.bytes->size(), ampLookupTableHalfMax + 1);
}

TEST(ProcessorRecords, ValuesThatCannotTravelAreRefusedNotMasked) {
    struct Case {
        PortValue value;
        std::string refusal;
    };
    // Each refusal names the field, its value and the range it had to fit. No bytes are produced,
    // instead of masking the value into range.
    const Case cases[] = {
        {encodeAMPOpConnection({1, 0, 0, 0, 200, 0, 0, 0, 0}), "channel 200 does not fit in 0..127"},
        {encodeAMPOpConnection({-1, 0, 0, 0, 0, 0, 0, 0, 0}), "algorithmId -1 does not fit in 0..127"},
        {encodeAMPOpMatchHeader({0, 0, 0x200000}), "channelMask 2097152 does not fit in 0..2097151"},
        {encodeAMPOpModifyHeader({0, 0, 0, 0, -5}), "outChannelMask -5 does not fit in 0..2097151"},
        {encodeAMPStage({0, 0, 0, 128, 0}, true), "minIn 128 does not fit in 0..127"},
        {encodeAMPStage({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 300}, false), "modifyDefaultVal 300 does not fit in 0..127"},
        {encodeAMPLookupTable({5, 6, 300}), "entry 2 = 300 does not fit in 0..127"},
        {encodeAMPLookupTable(std::vector<int>(ampLookupTableHalfMax + 1, 1)),
         "122 entries do not fit in one half of at most 121"},
        // A CC processor's field table only bounds its values; the bytes come from the value codec,
        // so the field numbers and widths in that table never reach the wire.
        {encodeCCProcessor({5, 0xFFFF, 7, 2}), "mode 5 does not fit in 0..3"},
        {encodeCCProcessor({1, 0xFFFF, 7, 200}), "ccid2 200 does not fit in 0..127"},
        {encodeCCProcessor({1, -1, 7, 2}), "channelMask -1 does not fit in 0..2097151"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.value.bytes) << c.refusal;
        EXPECT_EQ(c.value.refusal, c.refusal);
    }
}

TEST(ProcessorRecords, ReadersWalkWithBoundsAndKeepWhatTheyRead) {
    struct Case {
        const char* bytes;
        std::function<std::vector<int>(ByteSpan)> decode;
        std::vector<int> fields;
    };
    const auto connection = [](ByteSpan v) { return fieldsOf(decodeAMPOpConnection(v)); };
    const auto matchHeader = [](ByteSpan v) { return fieldsOf(decodeAMPOpMatchHeader(v)); };
    const auto modifyHeader = [](ByteSpan v) { return fieldsOf(decodeAMPOpModifyHeader(v)); };
    const auto matchStage = [](ByteSpan v) { return fieldsOf(decodeAMPOp2x8(v, true)); };
    const auto modifyStage = [](ByteSpan v) { return fieldsOf(decodeAMPOp2x8(v, false)); };
    // Worked: in "03 00 01 02 01 09", field 3 reads the mask 00 01 02 = (1 << 7) | 2 = 130, and
    // field 1 then gives flags 9. Field order on the wire does not matter.
    const Case cases[] = {
        // A truncated mask is 0; the walk ends there.
        {"01 05 03 01", matchHeader, {5, 0, 0}},
        {"03 00 01 02 01 09", matchHeader, {9, 0, 130}},
        // Field 12 is not a connection's: the walk stops, flags stay 0.
        {"01 04 0C 09 02 01", connection, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A one-byte field without its byte ends the walk; a repeated field keeps the later value.
        {"01 04 01 06 02", connection, {6, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"", connection, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"05 01 02 03 03 7F 7F 7F", modifyHeader, {0, 0, 0x1FFFFF, 0, (1 << 14) | (2 << 7) | 3}},
        // A mask with two of its three bytes: the record's own length check and the 21-bit reader both give
        // 0 and end the walk, so which of them refuses first cannot show.
        {"05 01 02", modifyHeader, {0, 0, 0, 0, 0}},
        {"01 01 02 02 03 03 04 04 05 05", matchStage, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"01 01 03 03 0B 0C", modifyStage, {1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 12}},
        // The match form has no field 6.
        {"01 01 06 06", matchStage, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const ByteVector bytes = hex(c.bytes);
        EXPECT_EQ(c.decode(ByteSpan(bytes)), c.fields);
    }
}

// The first byte of a half is skipped whatever its value (00 or 33), and each byte after it is one
// entry. An empty or one-byte value gives no entries.
TEST(ProcessorRecords, LookupTableHalvesDropTheirFirstByte) {
    for (const auto& [bytes, entries] : std::vector<std::pair<const char*, std::vector<int>>>{
             {"00 05 7F", {5, 127}}, {"00", {}}, {"", {}}, {"33 01", {1}}}) {
        const ByteVector value = hex(bytes);
        EXPECT_EQ(decodeAMPLookupTable(ByteSpan(value)), entries) << bytes;
    }
}

TEST(ProcessorRecords, StageAndHalfSelectorsPickTheParameter) {
    struct Case {
        int selector;
        int match;
        int modify;
        int table;
    };
    // Selector 3 picks the second parameter of a stage (6 and 10 instead of 5 and 9), and every
    // other selector, negatives included, picks the first. For table halves, 1 gives 14 and every
    // other selector gives 13.
    for (const Case& c : {Case{3, 6, 10, 13}, Case{1, 5, 9, 14}, Case{0, 5, 9, 13}, Case{2, 5, 9, 13},
                          Case{4, 5, 9, 13}, Case{-3, 5, 9, 13}}) {
        EXPECT_EQ(ampOp2x8ParmId(true, c.selector), c.match) << c.selector;
        EXPECT_EQ(ampOp2x8ParmId(false, c.selector), c.modify) << c.selector;
        EXPECT_EQ(ampLookupTableParmId(c.selector), c.table) << c.selector;
    }
}

} // namespace
