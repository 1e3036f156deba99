/*
 * Tests the typed data blocks that makeDataBlock builds from a type number: parsing a payload,
 * dumping the held entries as text, and serialising them back. A payload starts with an entry
 * count, and each type reads its own entry layout. A payload that runs short fails. A repeated key
 * fails the parse, except in ParmDef, where the later entry replaces the earlier. The
 * parameter-value block also has typed accessors and setters. Definition entries turn four flag
 * bits into letters, and the bulk header, type 0x70, writes a 28-bit value and reads a kind byte.
 */
#include "foundation/DataBlock.h"

#include <gtest/gtest.h>

#include <string>

#include "support/HexBytes.h"

namespace Quorvane {
namespace {

using Quorvane::Testing::hex;

// One parameterised case: block type, hex payload, whether the parse succeeds, and the expected
// dump.
struct BlockParseCase {
    std::string name;
    int type;
    std::string payload;
    bool ok;
    std::string dump; // what the block holds afterwards
};

// Lets gtest print a failing case by its name rather than its fields.
void PrintTo(const BlockParseCase& c, std::ostream* out) { *out << c.name; }

class BlockParseTest : public ::testing::TestWithParam<BlockParseCase> {};

// Each case builds a fresh block, so the dump shows only what this one payload left.
TEST_P(BlockParseTest, ParsesPayloadAndDumpsContent) {
    const BlockParseCase& c = GetParam();
    const auto block = makeDataBlock(c.type);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->type, c.type);
    EXPECT_EQ(block->parse(hex(c.payload)), c.ok);
    EXPECT_EQ(block->dump(), c.dump);
}

// ParmVal "02 03 01 05 03 02 06" is count 2, then entries whose length byte counts itself, so "03
// 01 05" gives 01: 05. A length under 2 or past the end fails. ParmList drops every id when short
// but ignores bytes after its count. ArgVal and ParmDef read plain pairs after the count. CmdVal
// "01 04 02 01 07" gives 02 with 01 and argument 07.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockParseTest,
    ::testing::Values(
        BlockParseCase{"ParmListTwoIds", 1, "02 01 05", true, "ParmList\nNum parmIDs: 2\n01 05\n"},
        BlockParseCase{"ParmListShort", 1, "02 01", false, "ParmList\nNum parmIDs: 0\n\n"},
        BlockParseCase{"ParmListEmpty", 1, "00", true, "ParmList\nNum parmIDs: 0\n\n"},
        BlockParseCase{"ParmListIgnoresTail", 1, "01 07 09", true, "ParmList\nNum parmIDs: 1\n07\n"},
        BlockParseCase{"ParmListNoPayload", 1, "", false, "ParmList\nNum parmIDs: 0\n\n"},
        BlockParseCase{"ParmValTwoValues", 3, "02 03 01 05 03 02 06", true, "ParmVal\nNum values: 2\n01: 05\n02: 06\n"},
        BlockParseCase{"ParmValRepeatedIdFails", 3, "02 03 01 05 03 01 06", false, "ParmVal\nNum values: 1\n01: 06\n"},
        BlockParseCase{"ParmValLengthOne", 3, "01 01 01", false, "ParmVal\nNum values: 0\n"},
        BlockParseCase{"ParmValLengthBeyondEnd", 3, "01 05 01 00", false, "ParmVal\nNum values: 0\n"},
        BlockParseCase{"ParmValEmptyValue", 3, "01 02 09", true, "ParmVal\nNum values: 1\n09: \n"},
        BlockParseCase{"ParmValNone", 3, "00", true, "ParmVal\nNum values: 0\n"},
        BlockParseCase{"ArgValTwo", 4, "02 05 03 06 01", true, "ArgVal\nNum arguments: 2\n05: 03\n06: 01\n"},
        BlockParseCase{"ArgValDuplicateSelector", 4, "02 05 03 05 01", false, "ArgVal\nNum arguments: 1\n05: 01\n"},
        BlockParseCase{"ArgValShort", 4, "02 05 03 06", false, "ArgVal\nNum arguments: 1\n05: 03\n"},
        BlockParseCase{"ParmDefRepeatedIdReplaces", 2, "02 01 03 01 05", true, "ParmDef\nNum ParmDefs: 1\n01: WNPT\n"},
        BlockParseCase{"ParmDefFlagLetters", 2, "04 01 0F 02 02 03 00 04 08", true,
                       "ParmDef\nNum ParmDefs: 4\n01: WBPS\n02: RCGT\n03: RDGT\n04: RDGS\n"},
        BlockParseCase{"ParmDefShort", 2, "02 01 03 01", false, "ParmDef\nNum ParmDefs: 1\n01: WBGT\n"},
        BlockParseCase{"ParmDefNoPayload", 2, "", false, "ParmDef\nNum ParmDefs: 0\n"},
        BlockParseCase{"ParmDefNone", 2, "00", true, "ParmDef\nNum ParmDefs: 0\n"},
        BlockParseCase{"CmdDef", 5, "01 04 02 0A 0B", true, "CmdDef\nNum CmdDefs: 1\n02: 0A 0B\n"},
        BlockParseCase{"CmdDefRepeatedIdFails", 5, "02 02 01 02 01", false, "CmdDef\nNum CmdDefs: 1\n01: \n"},
        BlockParseCase{"CmdValWithArgument", 6, "01 04 02 01 07", true, "CmdVal\nNum CmdVals: 1\n02: 01, 07\n"},
        BlockParseCase{"CmdValWithoutArguments", 6, "01 03 02 01", true, "CmdVal\nNum CmdVals: 1\n02: 01\n"},
        BlockParseCase{"CmdValArgumentShort", 6, "01 05 02 01 07", false, "CmdVal\nNum CmdVals: 0\n"},
        BlockParseCase{"CmdValLengthTwo", 6, "01 02 02 01", false, "CmdVal\nNum CmdVals: 0\n"},
        BlockParseCase{"CmdValRepeatedCommandFails", 6, "02 03 02 01 03 02 05", false,
                       "CmdVal\nNum CmdVals: 1\n02: 05\n"},
        BlockParseCase{"BulkHeader", 0x70, "02 00 00 00 00 00", true, ""},
        BlockParseCase{"BulkHeaderEmpty", 0x70, "", false, ""}),
    [](const auto& info) { return info.param.name; });

// Type numbers outside the known ones give nullptr: 0, 7 (past CmdVal's 6) and 0x71 (past the bulk
// header).
TEST(DataBlock, UnknownTypeHasNoBlock) {
    EXPECT_EQ(makeDataBlock(0), nullptr);
    EXPECT_EQ(makeDataBlock(7), nullptr);
    EXPECT_EQ(makeDataBlock(0x71), nullptr);
}

// Parse adds to entries already set: id 1 from setByte plus parsed id 2 make two entries, and that
// disagrees with the payload's count of 1, so the result is false.
TEST(DataBlock, ParseAddsToWhatTheBlockHolds) {
    DataBlockParmVal values;
    values.setByte(1, 0x10);
    EXPECT_FALSE(values.parse(hex("01 03 02 06"))); // two entries now, one counted
    EXPECT_EQ(values.values.size(), 2u);
}

// Each block's serialised bytes must parse into a fresh block of the same type, with an equal dump
// and equal bytes.
TEST(DataBlock, SerialisedPayloadsParseBackUnchanged) {
    DataBlockParmList list;
    list.ids = {0x01, 0x32, 0x7F};
    DataBlockParmDef defs;
    defs.defs[1] = ParmDefEntry::decodeFlags(1, 0x0F);
    defs.defs[9] = ParmDefEntry::decodeFlags(9, 0x02);
    DataBlockParmVal values;
    values.setInt(1, 512, 2);
    values.setString(2, "name");
    values.values[3] = {};
    DataBlockArgVal args;
    args.args[5] = 3;
    args.args[6] = 1;
    DataBlockCmdDef cmdDefs;
    cmdDefs.cmdDefs[4] = hex("01 02");
    DataBlockCmdVal commands;
    commands.commands[2] = CmdValEntry{2, 2, hex("00")};

    const DataBlock* blocks[] = {&list, &defs, &values, &args, &cmdDefs, &commands};
    for (const DataBlock* block : blocks) {
        const auto again = makeDataBlock(block->type);
        ASSERT_TRUE(again->parse(block->serialize())) << block->dump();
        EXPECT_EQ(again->dump(), block->dump());
        EXPECT_EQ(again->serialize(), block->serialize());
    }
    // Count 03, then "04 01 04 00" for id 1 (512 as two 7-bit digits, 4·128), "06 02" and "name"
    // for id 2, and "02 03" for the empty id 3.
    EXPECT_EQ(values.serialize(), hex("03 04 01 04 00 06 02 6E 61 6D 65 02 03"));
    EXPECT_EQ(args.serialize(), hex("02 05 03 06 01"));
    EXPECT_EQ(commands.serialize(), hex("01 04 02 02 00"));
    EXPECT_EQ(defs.serialize(), hex("02 01 0F 09 02"));
}

// Counts, ids and commands keep 7 bits (0x85 → 05, 0x81 → 01, 0x82 0x83 → 02 03), while value
// bytes FF and F0 are sent as they are.
TEST(DataBlock, CountsIdsAndCommandsAreMaskedTo7BitsButValuesAreNot) {
    DataBlockParmList list;
    list.ids = {0x85};
    EXPECT_EQ(list.serialize(), hex("01 05"));

    DataBlockParmVal values;
    values.values[0x81] = hex("FF");
    EXPECT_EQ(values.serialize(), hex("01 03 01 FF"));

    DataBlockCmdVal commands;
    commands.commands[0] = CmdValEntry{0x82, 0x83, hex("F0")};
    EXPECT_EQ(commands.serialize(), hex("01 04 02 03 F0"));
}

// The map key 0 is not sent; only the entry's own fields are, though the dump still lists the
// entry under its key.
TEST(DataBlock, CommandEntriesSendTheirCommandNotTheirKey) {
    DataBlockCmdVal commands;
    commands.commands[0] = CmdValEntry{2, 2, hex("00")};
    EXPECT_EQ(commands.serialize(), hex("01 04 02 02 00"));
    EXPECT_EQ(commands.dump(), "CmdVal\nNum CmdVals: 1\n00: 02, 00\n");
}

// Every 4-bit flag value decodes and encodes back to itself, and bits above the low four are
// dropped (0x7F → 0x0F). 0x05 sets flagW and flagP only.
TEST(DataBlock, ParmDefFlagsEncodeBackToTheirByte) {
    for (int flags = 0; flags < 16; ++flags) {
        const auto entry = ParmDefEntry::decodeFlags(1, static_cast<std::uint8_t>(flags));
        EXPECT_EQ(entry.encodeFlags(), flags);
    }
    const auto entry = ParmDefEntry::decodeFlags(1, 0x05);
    EXPECT_TRUE(entry.flagW);
    EXPECT_TRUE(entry.flagP);
    EXPECT_FALSE(entry.flagWB);
    EXPECT_FALSE(entry.flagRC);
    EXPECT_FALSE(entry.flagS);
    EXPECT_EQ(entry.flagText(), "WNPT");
    EXPECT_EQ(ParmDefEntry::decodeFlags(1, 0x7F).encodeFlags(), 0x0F);
}

// A default header has kind 1, and value 5 serialises as "40 00 00 00 05 00". 0x10000000 needs bit
// 28, so it serialises to zeros. Parsing "82 7F" sets the kind to 0x82 and leaves value at 0.
TEST(DataBlock, BulkHeaderSendsValueAndReadsKind) {
    DataBlockBulkHeader header;
    EXPECT_EQ(header.kind, 1);
    header.value = 5;
    EXPECT_EQ(header.serialize(), hex("40 00 00 00 05 00"));
    header.value = 0x0FFFFFFF + 1; // only 28 bits travel
    EXPECT_EQ(header.serialize(), hex("40 00 00 00 00 00"));

    DataBlockBulkHeader received;
    ASSERT_TRUE(received.parse(hex("82 7F")));
    EXPECT_EQ(received.kind, 0x82);
    EXPECT_EQ(received.value, 0);
    EXPECT_EQ(received.dump(), "");
}

// getInt reads bytes as 7-bit digits, high first: "04 00" is 512. A count of 1 reads only 04;
// counts above the length, or negative, read everything; 0 reads nothing; absent ids give 0.
// getBool follows the first byte, so "00 01" is false.
TEST(DataBlockParmVal, AccessorsReadValuesAndDefaultWhenAbsent) {
    DataBlockParmVal values;
    values.values[1] = hex("04 00");
    values.values[2] = hex("00 01");
    values.values[3] = {};
    values.setString(4, "abc");

    EXPECT_EQ(values.getInt(1), 512u);
    EXPECT_EQ(values.getInt(1, 1), 4u);
    EXPECT_EQ(values.getInt(1, 5), 512u);
    EXPECT_EQ(values.getInt(1, -1), 512u);
    EXPECT_EQ(values.getInt(1, 0), 0u); // no bytes read, not the whole value
    EXPECT_EQ(values.getInt(9), 0u);
    EXPECT_EQ(values.getInt(9, 1), 0u);

    EXPECT_FALSE(values.getBool(2));
    EXPECT_TRUE(values.getBool(1));
    EXPECT_FALSE(values.getBool(3));
    EXPECT_FALSE(values.getBool(9));

    EXPECT_EQ(values.getString(4), "abc");
    EXPECT_EQ(values.getString(9), "");

    // setByte stores 0x85 without masking, and 0x1FFFF set in two bytes comes out as 7F 7F.
    values.setByte(1, 0x85);
    EXPECT_EQ(values.values[1], hex("85"));
    values.setInt(1, 0x1FFFF, 2);
    EXPECT_EQ(values.values[1], hex("7F 7F"));
}

// The dump lists each id in hex, followed by its value bytes.
TEST(DataBlock, DumpOfAValue) {
    DataBlockParmVal values;
    values.values[1] = hex("04 00");
    EXPECT_EQ(values.dump(), "ParmVal\nNum values: 1\n01: 04 00\n");
}

} // namespace
} // namespace Quorvane
