// The audio frame without a unit: the channel record both ways, the request bodies and the walk
// of a multi-channel answer.

#include "sysex2/SysEx2AudioFrame.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/HexBytes.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::hex;

TEST(AudioChannelRecord, DecodesTaggedEntries) {
    // The tags expected on and the doubles; every other field must stay false or 0.0.
    struct Case {
        const char* bytes;
        std::vector<int> on;
        double level;
        double level17;
        double pan;
    };
    const Case cases[] = {
        {"", {}, 0.0, 0.0, 0.0},
        {"10 02 00 00", {}, -128.0, 0.0, 0.0},
        {"11 02 00 00", {}, 0.0, 128.0, 0.0},
        {"10 7F 6C 00", {}, -10.0, 0.0, 0.0},
        {"10 00 02 00", {}, 1.0, 0.0, 0.0},
        {"13 7F 7F 40", {}, 0.0, 0.0, -64.0},
        {"01 05 05 01", {1, 5}, 0.0, 0.0, 0.0},
        {"00 7F 01 01", {1}, 0.0, 0.0, 0.0}, // the filler's byte is skipped
        {"08 01 02 01", {8, 2}, 0.0, 0.0, 0.0}, // tag 8, the last switch, has its value byte
        {"09 01 01", {1}, 0.0, 0.0, 0.0},    // tag 9 has no value byte
        {"01 00 01 01", {1}, 0.0, 0.0, 0.0}, // the later entry wins
        {"02 01 03 01 06 01 0F 01", {2, 3, 6, 15}, 0.0, 0.0, 0.0},
        {"81 01", {1}, 0.0, 0.0, 0.0}, // the tag's top bit is not read
        // A last entry shorter than its value ends the walk; what came before stays.
        {"01 01 10 7F", {1}, 0.0, 0.0, 0.0},
        {"05 01 13 00", {5}, 0.0, 0.0, 0.0},
        {"05", {}, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto bytes = hex(c.bytes);
        const AudioChannelRecord record = DecodeAudioChannelRecord(bytes);
        // Every tag from 0 to 15 is checked, so a switch set that no case lists fails as surely as
        // a missing one.
        for (int tag = 0; tag < 16; ++tag) {
            const bool expected = std::find(c.on.begin(), c.on.end(), tag) != c.on.end();
            EXPECT_EQ(record.switches[tag], expected) << "tag " << tag;
        }
        EXPECT_EQ(record.level, c.level);
        EXPECT_EQ(record.level17, c.level17);
        // No case uses level18's tag, so it stays 0.0 throughout.
        EXPECT_EQ(record.level18, 0.0);
        EXPECT_EQ(record.pan, c.pan);
    }
}

TEST(AudioChannelRecord, WritesOneEntry) {
    struct Case {
        double level;
        std::optional<const char*> bytes; // nothing: refused
    };
    // The level times 256, truncated, goes out as three 7-bit groups in 21-bit two's complement:
    // -0.5 gives -128, 7F 7F 00; -128 gives -32768, 7E 00 00; 127.99 gives 32765, 01 7F 7D; 0.001
    // truncates to 0.
    const Case cases[] = {
        {-10.0, "10 7F 6C 00"},
        {0.001, "10 00 00 00"},
        {-0.5, "10 7F 7F 00"},
        {-128.0, "10 7E 00 00"},
        {0.0, "10 00 00 00"},
        {127.99, "10 01 7F 7D"},
        {128.0, std::nullopt},
        {-128.01, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {1e12, std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const std::optional<ByteVector> entry = audioLevelEntry(c.level);
        // Presence is compared first, so a wrong refusal fails before the entry is dereferenced.
        ASSERT_EQ(entry.has_value(), c.bytes.has_value());
        if (entry) {
            EXPECT_EQ(*entry, hex(*c.bytes));
        }
    }
    // What is written reads back: -128 dB is 0x8000 on the way back.
    EXPECT_EQ(DecodeAudioChannelRecord(*audioLevelEntry(-128.0)).level, -128.0);
    // A round trip through the 7-bit groups returns the level exactly, with no rounding drift.
    EXPECT_EQ(DecodeAudioChannelRecord(*audioLevelEntry(-10.0)).level, -10.0);
    EXPECT_EQ(audioSwitchEntry(AudioChannelTag::mute, true), hex("01 01"));
    EXPECT_EQ(audioSwitchEntry(AudioChannelTag::stereoLink, false), hex("05 00"));
}

TEST(AudioFrame, BuildsTheRequestBodies) {
    struct Case {
        const char* name;
        std::shared_ptr<SysEx2Message> request;
        const char* body;
    };
    // The sample-rate write differs from its read in the first byte and in the final block, which
    // carries the value 2 after the parameter id.
    const Case cases[] = {
        {"sample-rate read", audioInfoMessage(AudioInfoParm::sampleRate, AudioInfoParm::selectorValue),
         "03 08 02  05 04 01 13 7F  04 01 01 40"},
        {"global-mute read, empty arguments", audioInfoMessage(AudioInfoParm::globalMute, std::nullopt),
         "03 08 02  03 04 00  04 01 01 43"},
        {"sample-rate write", audioInfoWrite(AudioInfoParm::sampleRate, AudioInfoParm::selectorValue, 2),
         "10 08 02  05 04 01 13 7F  06 03 01 03 40 02"},
        {"input record read", audioChannelMessage(4, 0, 3, false), "03 0A 02  07 04 02 10 04 11 03  04 01 01 05"},
        {"output record read, side 2", audioChannelMessage(4, 2, 1, false),
         "03 0A 02  07 04 02 10 04 12 01  04 01 01 06"},
        {"multi-channel read", audioMultiChannelMessage(4, {1, 2}),
         "03 0A 04  07 04 02 10 04 11 01  04 01 01 05  05 04 01 11 02  04 01 01 05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request->serializeBody(), hex(c.body)) << c.name;
    }
}

TEST(AudioFrame, ChannelSelectorsOutsideSevenBitsAreRefused) {
    // Refusal happens while the message is built, for a selector above 127 or below 0 in any
    // position, including one inside the channel list.
    EXPECT_THROW(audioChannelMessage(132, 0, 1, false), SelectorOutOfRange);
    EXPECT_THROW(audioChannelMessage(4, 1, -1, true), SelectorOutOfRange);
    EXPECT_THROW(audioMultiChannelMessage(4, {1, 128}), SelectorOutOfRange);
    EXPECT_THROW(audioMultiChannelMessage(-1, {1}), SelectorOutOfRange);
}

// A multi-channel answer, block by block as the unit sent it.
SysEx2Message answerOf(const std::vector<std::shared_ptr<DataBlock>>& blocks) {
    // Serialising and parsing back makes the walk see the blocks exactly as a received message
    // holds them.
    SysEx2Message answer;
    answer.msgType = SysEx2MsgType::RetParmVal;
    answer.dataType = SysEx2DataType::AudioChannelInfo;
    answer.blockList = blocks;
    return SysEx2Message(SysExMessage(ByteSpan(answer.toMidiMessage())));
}

std::shared_ptr<DataBlock> channel(std::uint8_t number) {
    auto args = std::make_shared<DataBlockArgVal>();
    // The channel number travels as the audio input channel argument, the one the walk keys
    // records by.
    args->args[SysEx2Arg::audioInputChannel] = number;
    return args;
}

std::shared_ptr<DataBlock> record(const char* bytes) {
    auto values = std::make_shared<DataBlockParmVal>();
    // Every record goes under the input record parameter, so the walk treats each as a channel
    // record.
    values->values[AudioChannelInfoParm::inputRecord] = hex(bytes);
    return values;
}

TEST(AudioFrame, WalksAMultiChannelAnswer) {
    // Each record belongs to the most recent channel argument: -1 before any, 0 when the argument
    // block lacks the channel, and a later record for the same channel replaces the earlier one
    // whole.
    const auto walked = audioChannelsOf(answerOf({
        record("01 01"),                         // before any channel: -1
        channel(1), record("10 7F 6C 00 05 01"), //
        channel(2), record("01 01"), record("06 01 13 7F 7F 40"), // the later record wins
        std::make_shared<DataBlockArgVal>(), record("01 01"),      // a block without 17 names 0
    }));
    // Four keys: -1, 1, 2 and 0.
    ASSERT_EQ(walked.size(), 4u);
    EXPECT_TRUE(walked.at(-1).mute);
    EXPECT_EQ(walked.at(1).level, -10.0);
    EXPECT_TRUE(walked.at(1).stereo);
    // Channel 2's second record has no mute tag, so the mute from its first record is gone.
    EXPECT_FALSE(walked.at(2).mute);
    EXPECT_TRUE(walked.at(2).solo);
    EXPECT_EQ(walked.at(2).pan, -64.0);
    EXPECT_TRUE(walked.at(0).mute);
}

TEST(AudioFrame, ChannelSnapshotTakesFiveFields) {
    // Tag 6 with value 00 leaves solo false, while tag 5 sets stereo; of the record's decoded
    // fields the entry keeps only these five.
    const auto entry = audioChannelEntryOf(DecodeAudioChannelRecord(hex("01 01 05 01 06 00 10 7F 6C 00 13 7F 7F 40")));
    EXPECT_EQ(entry.level, -10.0);
    EXPECT_TRUE(entry.mute);
    EXPECT_EQ(entry.pan, -64.0);
    EXPECT_FALSE(entry.solo);
    EXPECT_TRUE(entry.stereo);
}

} // namespace
