// The fields of an audio automation entry as they travel: each parameter read into the record,
// each field written as its parameter, and the fixed parameters every write carries.

#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "support/HexBytes.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;
using Entry = QuorvaneDevice::AudioAutomationControlEntry;

// Compares every field, the entry number acaid included; midiChannels must match element for
// element and in the same order.
bool sameEntry(const Entry& a, const Entry& b) {
    return a.acaid == b.acaid && a.audioPortId == b.audioPortId && a.destination == b.destination &&
           a.audioChannel == b.audioChannel && a.audioSrcChannel == b.audioSrcChannel &&
           a.audioControlId == b.audioControlId && a.audioControlMin == b.audioControlMin &&
           a.audioControlMax == b.audioControlMax && a.midiChannels == b.midiChannels && a.midiCCID == b.midiCCID;
}

// The fields in the order the records below list them, for a failure's message.
std::string fieldsOf(const Entry& e) {
    std::string text = std::to_string(e.acaid) + ", " + std::to_string(e.audioPortId) + ", " +
                       std::to_string(e.destination) + ", " + std::to_string(e.audioChannel) + ", " +
                       std::to_string(e.audioSrcChannel) + ", " + std::to_string(e.audioControlId) + ", " +
                       std::to_string(e.audioControlMin) + ", " + std::to_string(e.audioControlMax) + ", {";
    for (std::size_t i = 0; i < e.midiChannels.size(); ++i) {
        // Joins the MIDI channels with commas, with no separator before the first.
        text += (i == 0 ? "" : ", ") + std::to_string(e.midiChannels[i]);
    }
    return text + "}, " + std::to_string(e.midiCCID);
}

// Records below list every field in order: acaid, audioPortId, destination, audioChannel,
// audioSrcChannel, audioControlId, audioControlMin, audioControlMax, midiChannels, midiCCID.
struct ReadCase {
    // The only parameter put in the block for this case.
    std::uint8_t id;
    const char* value;
    Entry expected; // entry 4, every other field 0
};

// Parameter 1 fills port and destination from two bytes, but a single byte fills only the
// destination. Parameter 2 is a channel bitmask whose lowest set bit decides the channel.
// Parameter 5 is read most significant 7-bit group first: 03 01 00 is 3 × 16384 + 1 × 128 + 0 =
// 49280. Parameter 7 fills no field.
const ReadCase readCases[] = {
    {1, "03 01", {4, 3, 1, 0, 0, 0, 0, 0, {}, 0}},
    {1, "05", {4, 0, 5, 0, 0, 0, 0, 0, {}, 0}},
    {1, "03 01 7F", {4, 3, 1, 0, 0, 0, 0, 0, {}, 0}}, // a third byte is not part of the number
    {2, "00 00 04 00 00 00 00 00 00 00 00 00", {4, 0, 0, 11, 0, 0, 0, 0, {}, 0}},
    {2, "0A 00 00 00 00 00 00 00 00 00 00 00", {4, 0, 0, 2, 0, 0, 0, 0, {}, 0}}, // bits 1 and 3: the lower one
    {2, "00 00 00 00 00 00 00 00 00 00 00 00 02", {4, 0, 0, 50, 0, 0, 0, 0, {}, 0}},
    {2, "10 02 00 00 00 00 00 00 00 00 00 00", {4, 0, 0, 6, 0, 0, 0, 0, {}, 0}}, // bit 4 holds no channel
    {5, "03 01 00", {4, 0, 0, 0, 0, 0, 49280, 0, {}, 0}},
    {6, "00 00 7F", {4, 0, 0, 0, 0, 0, 0, 127, {}, 0}},
    {8, "00 00 05", {4, 0, 0, 0, 0, 0, 0, 0, {1, 3}, 0}},
    {8, "01 00 00", {4, 0, 0, 0, 0, 0, 0, 0, {15}, 0}},
    {8, "02 00 01", {4, 0, 0, 0, 0, 0, 0, 0, {1, 16}, 0}},
    {9, "40", {4, 0, 0, 0, 0, 0, 0, 0, {}, 64}},
    {7, "01", {4, 0, 0, 0, 0, 0, 0, 0, {}, 0}}, // not part of the record
};

// Each parameter is fed alone into an otherwise empty block, so a field filled by the wrong
// parameter shows up as a mismatch.
TEST(AutomationCodec, EachParameterReadsIntoItsField) {
    for (const auto& c : readCases) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + c.value);
        DataBlockParmVal values;
        values.values[c.id] = hex(c.value);
        // The entry number is passed separately from the values, which is why acaid is 4 in every
        // expected record.
        const Entry read = decodeAutomationEntry(4, values);
        EXPECT_TRUE(sameEntry(read, c.expected)) << "read as {" << fieldsOf(read) << "}";
    }
    // Nothing at all: entry 4 with no channel and no MIDI channels.
    EXPECT_TRUE(sameEntry(decodeAutomationEntry(4, DataBlockParmVal{}), Entry{4, 0, 0, 0, 0, 0, 0, 0, {}, 0}));
}

// entry is encoded whole, and only the value under id is compared with the expected bytes.
struct WriteCase {
    const char* name;
    Entry entry;
    std::uint8_t id;
    const char* value;
};

// The channel bitmask grows with the channel: no channel gives twelve zero bytes, while channel 50
// needs a thirteenth byte. MIDI channels {16, 1} give the same bytes as {1, 16}, so list order
// does not matter. Three 7-bit groups hold at most 2^21 − 1 = 2097151, which is all 7F.
const WriteCase writeCases[] = {
    {"channel 11", {0, 0, 0, 11, 0, 0, 0, 0, {}, 0}, 2, "00 00 04 00 00 00 00 00 00 00 00 00"},
    {"no channel", {0, 0, 0, 0, 0, 0, 0, 0, {}, 0}, 2, "00 00 00 00 00 00 00 00 00 00 00 00"},
    {"channel 50", {0, 0, 0, 50, 0, 0, 0, 0, {}, 0}, 2, "00 00 00 00 00 00 00 00 00 00 00 00 02"},
    {"channel 127", {0, 0, 0, 127, 0, 0, 0, 0, {}, 0}, 2,
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04"},
    {"MIDI channels 1 and 16", {0, 0, 0, 0, 0, 0, 0, 0, {16, 1}, 0}, 8, "02 00 01"},
    {"no MIDI channels", {0, 0, 0, 0, 0, 0, 0, 0, {}, 0}, 8, "00 00 00"},
    {"port 4, destination 0", {0, 4, 0, 0, 0, 0, 0, 0, {}, 0}, 1, "04 00"},
    {"port 3, destination 1", {0, 3, 1, 0, 0, 0, 0, 0, {}, 0}, 1, "03 01"},
    {"source channel", {0, 0, 0, 0, 1, 0, 0, 0, {}, 0}, 3, "01"},
    {"control", {0, 0, 0, 0, 0, 19, 0, 0, {}, 0}, 4, "13"},
    {"lower bound 49280", {0, 0, 0, 0, 0, 0, 49280, 0, {}, 0}, 5, "03 01 00"},
    {"upper bound 127", {0, 0, 0, 0, 0, 0, 0, 127, {}, 0}, 6, "00 00 7F"},
    {"highest bound", {0, 0, 0, 0, 0, 0, 0, 2097151, {}, 0}, 6, "7F 7F 7F"},
    {"CC 127", {0, 0, 0, 0, 0, 0, 0, 0, {}, 127}, 9, "7F"},
};

TEST(AutomationCodec, EachFieldWritesAsItsParameter) {
    for (const auto& c : writeCases) {
        SCOPED_TRACE(c.name);
        auto encoded = encodeAutomationEntry(c.entry);
        // A failed encoding holds a string, which is printed as the reason.
        ASSERT_TRUE(std::holds_alternative<AutomationEntryValues>(encoded)) << std::get<std::string>(encoded);
        EXPECT_EQ(std::get<AutomationEntryValues>(encoded).values.at(c.id), hex(c.value));
    }
}

// Entry number 99 is not among the written ids. Ids 7, 10, 11 and 12 carry fixed values whatever
// the entry holds. MIDI channels 1 and 16 set mask bits 0 and 15: 1 + 32768 = 32769.
TEST(AutomationCodec, EveryWriteCarriesTheFixedParametersAndNotTheEntryNumber) {
    auto encoded = encodeAutomationEntry(Entry{99, 3, 1, 2, 0, 16, 0, 15360, {1, 16}, 7});
    ASSERT_TRUE(std::holds_alternative<AutomationEntryValues>(encoded));
    const auto& written = std::get<AutomationEntryValues>(encoded);
    EXPECT_EQ(written.midiChannelMask, 32769) << "the mask the standard-output line shows";
    std::vector<std::uint8_t> ids;
    // The ids come out of the map in ascending order, so comparing with 1 to 12 checks both which
    // ids are present and that none is missing.
    for (const auto& [id, value] : written.values) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << "acaid is not sent";
    EXPECT_EQ(written.values.at(7), hex("01"));
    EXPECT_EQ(written.values.at(10), hex("00"));
    EXPECT_EQ(written.values.at(11), hex("7F"));
    EXPECT_EQ(written.values.at(12), hex("3F"));
}

TEST(AutomationCodec, WrittenEntryReadsBack) {
    // Encoding and then decoding must give back every field, including a three-channel MIDI list,
    // the three-group bound 49280 and the entry number passed back in.
    const Entry entry{7, 5, 0, 33, 1, 6, 49280, 0, {2, 9, 16}, 64};
    auto encoded = encodeAutomationEntry(entry);
    ASSERT_TRUE(std::holds_alternative<AutomationEntryValues>(encoded));
    DataBlockParmVal values;
    values.values = std::get<AutomationEntryValues>(encoded).values;
    EXPECT_TRUE(sameEntry(decodeAutomationEntry(7, values), entry));
}

} // namespace
