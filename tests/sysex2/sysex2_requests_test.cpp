/*
 * Checks the SysEx2 request builders, value codecs and reply readers against fixed byte strings,
 * with no unit or thread involved. Each builder test makes a request with one of the message
 * builders, then optionally adds a parameter list or value block, and compares serializeBody()
 * with a hex body. The codec tests encode and decode device records and compare the results field
 * by field. The reply tests build a SysEx2Message, send it through toMidiMessage() and parse it
 * back as a SysExMessage, so every check reads a frame exactly as it would arrive.
 */
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Quorvane;
using Quorvane::Testing::hex;

// One row of the builder table: the label printed on a mismatch, a request built in place, and the
// expected body in hex. The spaces in the hex string only group the bytes for reading.
struct BuilderCase {
    const char* name;
    std::shared_ptr<SysEx2Message> request;
    const char* body;
};

// Returns the same request it was given, after adding the list, so a builder call and its list fit
// in a single table initializer.
std::shared_ptr<SysEx2Message> withList(std::shared_ptr<SysEx2Message> request, std::vector<std::uint8_t> ids) {
    addParameterList(*request, std::move(ids));
    return request;
}

// Like withList, but adds a value block and stores the text under the one id.
std::shared_ptr<SysEx2Message> withString(std::shared_ptr<SysEx2Message> request, std::uint8_t id,
                                          const std::string& text) {
    addParameterValues(*request).setString(id, text);
    return request;
}

// Selectors always travel before the parameter list or values, whatever the keys.
TEST(SysEx2Builders, ProduceTheWireBodies) {
    // A zero second selector is still sent. Its row has two selector pairs, like the row with 2,
    // while the row without one has a single pair. This shows that 0 is not taken for "no
    // selector".
    const BuilderCase cases[] = {
        {"port read without second selector", withList(portInfoMessage(3, false), {10}),
         "03 06 02  05 04 01 05 03  04 01 01 0A"},
        {"port read with second selector 2", withList(portInfoMessage(3, false, 2), {14}),
         "03 06 02  07 04 02 05 03 06 02  04 01 01 0E"},
        {"port read with second selector 0", withList(portInfoMessage(3, false, 0), {14}),
         "03 06 02  07 04 02 05 03 06 00  04 01 01 0E"},
        {"port write of a string", withString(portInfoMessage(3, true), 30, "ab"),
         "10 06 02  05 04 01 05 03  07 03 01 04 1E 61 62"},
        {"CC processor read", withList(ccProcessorMessage(2, 1, false), {18}),
         "03 06 02  07 04 02 05 02 0A 01  04 01 01 12"},
        {"MIDI feature read", withList(midiFeatureMessage(4, false), {3}), "03 07 02  05 04 01 07 04  04 01 01 03"},
        {"MIDI info read without selectors", withList(parameterMessage(SysEx2DataType::MIDIInfo, false), {11}),
         "03 05 01  04 01 01 0B"},
        {"device string write", withString(parameterMessage(SysEx2DataType::DeviceInfo, true), 64, "X"),
         "10 02 01  06 03 01 03 40 58"},
        {"command without values", commandMessage(SysEx2Command::rebootApp, {}), "11 00 01  06 06 01 03 01 01"},
        {"save preset 5", commandMessage(SysEx2Command::savePreset, {0x00, 0x05}),
         "11 00 01  08 06 01 05 02 03 00 05"},
        {"restore global", commandMessage(SysEx2Command::restoreGlobal, {0x00}), "11 00 01  07 06 01 04 02 42 00"},
        // Controls up to 4 are external inputs; above, panel buttons counted from 1.
        {"event of control 4 in scene 1", withList(controlEventMessage(4, 1, false), {32}),
         "03 03 02  07 04 02 02 01 04 04  04 01 01 20"},
        {"event of control 5 in scene 2", withList(controlEventMessage(5, 2, false), {41}),
         "03 03 02  07 04 02 02 02 0E 01  04 01 01 29"},
        {"event of control 1 in scene 0", withList(controlEventMessage(1, 0, false), {32}),
         "03 03 02  07 04 02 02 00 04 01  04 01 01 20"},
        {"event of control 1 without a scene", withList(controlEventMessage(1, -1, false), {32}),
         "03 03 02  05 04 01 04 01  04 01 01 20"},
    };
    // The row's name is streamed after the check, so a failing row reports which case it was.
    for (const auto& c : cases) {
        EXPECT_EQ(c.request->serializeBody(), hex(c.body)) << c.name;
    }
}

// Masking would address another port, channel or preset: a builder refuses instead, naming the
// selector, and builds nothing.
TEST(SysEx2Builders, RefuseSelectorsThatDoNotFitTheirByte) {
    // Each lambda builds with one selector that is out of range, and the text is the name and
    // value the refusal must report.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { portInfoMessage(0x85, false); }, "port 133"},
        {[] { portInfoMessage(-1, true); }, "port -1"},
        {[] { portInfoMessage(3, false, 128); }, "channel 128"},
        {[] { ccProcessorMessage(2, 200, false); }, "processor 200"},
        {[] { midiFeatureMessage(128, true); }, "index 128"},
        {[] { deviceFeatureMessage(SysEx2Arg::presetNumber, 128, false); }, "preset 128"},
        {[] { hardwareInfoRead(SXHardwareInfo::HWPortType1, 200, 0, {1}); }, "jack 200"},
        {[] { hardwareInfoRead(SXHardwareInfo::UsbHost, 1, 300, {1}); }, "second index 300"},
        {[] { presetCommand(SysEx2Command::savePreset, 255); }, "preset 255"},
        {[] { deviceFeatureMessage(2, 130, false); }, "scene 130"},
        {[] { deviceFeatureMessage(4, 200, true); }, "control 200"},
    };
    // Only SelectorOutOfRange is caught. Any other exception leaves the loop and fails the test,
    // and a build that returns normally is reported through ADD_FAILURE.
    for (const auto& [build, named] : cases) {
        try {
            build();
            ADD_FAILURE() << named << " was built";
        } catch (const SelectorOutOfRange& refusal) {
            // The message must match word for word: the selector's name and value, followed by the
            // fixed phrase.
            EXPECT_EQ(refusal.what(), std::string(named) + " does not fit in a 7-bit SysEx byte");
        }
    }
    // 127 is accepted and travels as 7F, which marks 127 as the top of the range refused above.
    EXPECT_EQ(presetCommand(SysEx2Command::savePreset, 127)->serializeBody(), hex("11 00 01  08 06 01 05 02 03 00 7F"));
}

// A list and a value block sit under different keys, so adding one does not remove the other.
TEST(SysEx2Builders, ParameterValuesReplaceAListUnderTheirKey) {
    // First half: a DeviceFeature write that carries id 4 both as a list entry and as a value.
    auto request = parameterMessage(SysEx2DataType::DeviceFeature, true);
    addParameterList(*request, {4});
    addParameterValues(*request).setInt(4, 2, 1);
    EXPECT_EQ(request->serializeBody(), hex("10 03 02  04 01 01 04  06 03 01 03 04 02"))
        << "a list under key 1 and values under key 3 both travel";

    auto replaced = parameterMessage(SysEx2DataType::DeviceInfo, false);
    // A list block is put under the values key by hand, so the next call has to replace it rather
    // than reuse it.
    replaced->blocks[SysEx2BlockKey::parameterValues] = std::make_shared<DataBlockParmList>();
    addParameterValues(*replaced).setByte(1, 0x7F);
    // The block was replaced, not added beside the list, because the count stays at one.
    EXPECT_EQ(replaced->blocks.size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<DataBlockParmVal>(replaced->blocks[SysEx2BlockKey::parameterValues]), nullptr);
}

// The CC processor record is written as tag and value pairs, and the mask takes three 7-bit bytes.
TEST(SysEx2ValueCodec, CCProcessorRecord) {
    // 0x1FFFFF fills the three mask bytes as 7F 7F 7F. 200 is kept only in its low seven bits: 200
    // & 0x7F = 72 = 0x48.
    EXPECT_EQ(encodeCCProcessorConfig({5, 0x1FFFFF, 200, 7}), hex("01 01 02 7F 7F 7F 03 48 04 07"));
    // A default record still writes all four tags, each with a zero value.
    EXPECT_EQ(encodeCCProcessorConfig({}), hex("01 00 02 00 00 00 03 00 04 00"));

    // Each decode case gives its input bytes and the four fields expected.
    struct DecodeCase {
        const char* bytes;
        QuorvaneDevice::CCProcessorConfig expected;
    };
    // In the first row the mask bytes 00 01 7F decode as 0·16384 + 1·128 + 127 = 255.
    const DecodeCase cases[] = {
        {"01 02 02 00 01 7F 04 05", {2, 255, 0, 5}},
        {"02 01 02", {0, 0, 0, 0}},             // mask without its three bytes
        {"01 02 04 05 02 00 01 7F", {2, 255, 0, 5}}, // the mask's three bytes end the record
        {"09 01 01 02", {0, 0, 0, 0}},          // unknown first tag ends the walk
        {"01 03 09 01 03 04", {3, 0, 0, 0}},    // unknown later tag keeps what was read
        {"01", {0, 0, 0, 0}},                   // fewer than two bytes
        {"", {0, 0, 0, 0}},
        {"01 01 02 7F 7F 7F 03 48 04 07", {1, 0x1FFFFF, 0x48, 7}},
        {"03 10 01", {0, 0, 0x10, 0}},          // a trailing tag without its value
    };
    // The fields are compared one by one, so a failure names the wrong field along with the input
    // bytes.
    for (const auto& c : cases) {
        const auto decoded = decodeCCProcessorConfig(hex(c.bytes));
        EXPECT_EQ(decoded.mode, c.expected.mode) << c.bytes;
        EXPECT_EQ(decoded.channelMask, c.expected.channelMask) << c.bytes;
        EXPECT_EQ(decoded.ccid1, c.expected.ccid1) << c.bytes;
        EXPECT_EQ(decoded.ccid2, c.expected.ccid2) << c.bytes;
    }
}

// An AMP stage is encoded in one of two forms, chosen by the bool: a shorter match form and a
// longer modify form.
TEST(SysEx2ValueCodec, AmpStageForms) {
    // The last field is 0x80 + 12, with the top bit set, so the modify form shows the 7-bit mask:
    // it travels as 0C.
    QuorvaneDevice::AMPOp2x8 stage{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x80 + 12};
    EXPECT_EQ(encodeAMPOp2x8(stage, true), hex("01 01 02 02 03 03 04 04 05 05"))
        << "match form: flags, lutId, lutMatchVal, minIn, maxIn";
    EXPECT_EQ(encodeAMPOp2x8(stage, false),
              hex("01 01 02 02 03 04 04 05 05 06 06 07 07 08 08 09 09 0A 0A 0B 0B 0C"))
        << "modify form: no lutMatchVal, every value & 0x7F";

    // The parameter id depends on the form as well as the index. These four pairs are fixed by the
    // test, not worked out from the stage.
    EXPECT_EQ(ampOp2x8ParmId(true, 3), 6);
    EXPECT_EQ(ampOp2x8ParmId(true, 1), 5);
    EXPECT_EQ(ampOp2x8ParmId(false, 3), 10);
    EXPECT_EQ(ampOp2x8ParmId(false, 0), 9);
}

// 21-bit numbers are appended as three 7-bit groups, high group first.
TEST(SysEx2ValueCodec, TwentyOneBitNumbers) {
    // The leading 0xAA shows that appendInt21 extends the buffer rather than replacing it.
    ByteVector out{0xAA};
    appendInt21(out, 0x1FFFFF);
    appendInt21(out, 300);
    // 300 = 2·128 + 44, so it travels as 00 02 2C.
    EXPECT_EQ(out, hex("AA 7F 7F 7F 00 02 2C"));
    EXPECT_EQ(readInt21(out, 1), 0x1FFFFF);
    EXPECT_EQ(readInt21(out, 4), 300);
    // Offset 5 leaves only 02 2C, which is too short for a number, so the read gives 0 instead of
    // a partial value.
    EXPECT_EQ(readInt21(out, 5), 0) << "two bytes left";
    EXPECT_EQ(readInt21(out, 9), 0) << "past the end";
}

// The five groups read make 35 bits and only the low 32 are kept: a sum started at 1 instead
// of 0 ends at bit 35 and is cut off, so no value can tell the two starts apart.
TEST(SysEx2ValueCodec, UserDataDecoding) {
    // Each case gives a hex value and the signed 32-bit result expected from it.
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    // The first row reads the five groups 00 00 00 01 05 as 1·128 + 5 = 133. A second byte other
    // than 1, fewer than eleven bytes, or an empty value each give 0.
    const Case cases[] = {
        {"00 01 00 00 00 00 00 00 00 01 05", 133},
        {"00 01 7F 7F 7F 7F 7F 7F 7F 7F 7E", -2},
        {"00 01 00 00 00 00 0F 7F 7F 7F 7F", -1},         // only the low 4 bits of byte 6 reach the top
        {"00 02 00 00 00 00 00 00 00 01 05", 0},          // second byte not 1
        {"00 01 00 00 00 00 00 00 00 01", 0},             // ten bytes
        {"", 0},
        {"00 01 00 00 00 00 00 00 00 01 05 7F", 133},     // bytes after the eleventh are not read
    };
    // The value string is streamed after the check, so a failing row shows its bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUserData(hex(c.value)), c.expected) << c.value;
    }
    // Encoding -2 gives the same eleven bytes that the second row decodes, so -2 survives a round
    // trip.
    EXPECT_EQ(encodeUserData(-2), hex("00 01 7F 7F 7F 7F 7F 7F 7F 7F 7E"));
}

// Sends the reply through the full MIDI frame and parses it back, with fixed product id, serial
// number and transaction id. The reply readers therefore see a frame as it would arrive from a
// unit.
std::shared_ptr<SysExMessage> received(SysEx2Message reply) {
    reply.productId = 0x11;
    reply.serialNo = 0x22;
    reply.transactionId = 7;
    // wire has to stay alive while SysExMessage is built from a span over it, and it does so until
    // the function returns.
    const MidiBytes wire = reply.toMidiMessage();
    return std::make_shared<SysExMessage>(ByteSpan(wire));
}

// An acknowledgment of a parameter write. An error code of 0 is what the tests treat as success.
SysEx2Message ack(std::uint8_t errorCode) {
    SysEx2Message reply;
    reply.msgType = SysEx2MsgType::Ack;
    reply.ackMsgType = SysEx2MsgType::SetParmVal;
    reply.errorCode = errorCode;
    return reply;
}

// A reply that carries only a value block with the given entries. By default its type is
// RetParmVal.
SysEx2Message values(std::map<std::uint8_t, ByteVector> entries, int type = SysEx2MsgType::RetParmVal) {
    SysEx2Message reply;
    reply.msgType = type;
    auto block = std::make_shared<DataBlockParmVal>();
    block->values = std::move(entries);
    reply.blocks[SysEx2BlockKey::parameterValues] = block;
    return reply;
}

// No message stands for an empty reply marked not valid; were it marked valid nothing would
// change, as every check that reads the mark also reads a message type an empty reply lacks.
TEST(SysEx2Replies, SetCheckAndReadCheck) {
    // A write succeeds only for an Ack whose error code is 0. Error code 3 and a value reply both
    // count as failures.
    EXPECT_TRUE(isSetSuccess(*sysEx2Reply(received(ack(0)))));
    EXPECT_FALSE(isSetSuccess(*sysEx2Reply(received(ack(3)))));
    EXPECT_FALSE(isSetSuccess(*sysEx2Reply(received(values({})))));
    // A value reply counts as a parameter reply even when it has no entries, while an Ack does
    // not.
    EXPECT_TRUE(isParameterReply(*sysEx2Reply(received(values({})))));
    EXPECT_FALSE(isParameterReply(*sysEx2Reply(received(ack(0)))));

    // A complete frame of the older generation. sysEx2Reply must not read it as a
    // second-generation answer.
    const auto firstGeneration = std::make_shared<SysExMessage>(ByteSpan(hex(
        "F0 00 3A 51 7E 00 01 00 00 00 00 01 00 05 40 02 00 00 00 F7")));
    EXPECT_FALSE(isSetSuccess(*sysEx2Reply(firstGeneration))) << "not a second-generation answer";
    // A null message gives an empty reply, and checking that reply reports failure instead of
    // throwing.
    EXPECT_FALSE(isSetSuccess(*sysEx2Reply(nullptr)));

    // A body that reads as a taken write is still no answer in another generation's frame, or in
    // a frame that did not hold together.
    auto otherFrame = received(ack(0));
    // Only the frame's version mark is changed, so the body that would be read is the same as in
    // the successful ack(0) above.
    otherFrame->version = SysExMessage::VersionSysEx1;
    EXPECT_FALSE(isSetSuccess(*sysEx2Reply(otherFrame))) << "a first-generation frame";
    auto brokenFrame = received(ack(0));
    brokenFrame->valid = false;
    EXPECT_FALSE(isSetSuccess(*sysEx2Reply(brokenFrame))) << "a frame marked not valid";
}

// standardParameterValue converts the raw bytes under an id into the requested type.
TEST(SysEx2Replies, StandardParameterValues) {
    const auto reply = sysEx2Reply(received(values({{1, hex("01 02")}, {2, hex("48 69")}, {3, hex("00 01")},
                                                    {4, hex("01")}, {5, hex("02")}, {6, {}}})));
    // The bytes 01 02 are read as 7-bit groups: 1·128 + 2 = 130. The int and long forms agree.
    EXPECT_EQ(standardParameterValue<int>(*reply, 1), 130);
    EXPECT_EQ(standardParameterValue<long>(*reply, 1), 130L);
    EXPECT_EQ(standardParameterValue<std::string>(*reply, 2), "Hi");
    // Value 00 01 reads as false because only its first byte, 00, is looked at.
    EXPECT_FALSE(standardParameterValue<bool>(*reply, 3)) << "only the first byte counts";
    EXPECT_TRUE(standardParameterValue<bool>(*reply, 4));
    EXPECT_FALSE(standardParameterValue<bool>(*reply, 6)) << "empty value";
    // Byte 01 gives Application and byte 02 gives Bootloader.
    EXPECT_EQ(standardParameterValue<QuorvaneDevice::DeviceMode>(*reply, 4), QuorvaneDevice::DeviceMode::Application);
    EXPECT_EQ(standardParameterValue<QuorvaneDevice::DeviceMode>(*reply, 5), QuorvaneDevice::DeviceMode::Bootloader);

    // A missing id, and an answer without a value block at all.
    for (const auto& answer : {reply, sysEx2Reply(received(ack(0)))}) {
        // A missing id, or no value block at all, gives the type's empty default: 0, an empty
        // string or false. DeviceMode defaults to Bootloader.
        EXPECT_EQ(standardParameterValue<int>(*answer, 9), 0);
        EXPECT_EQ(standardParameterValue<std::string>(*answer, 9), "");
        EXPECT_FALSE(standardParameterValue<bool>(*answer, 9));
        EXPECT_EQ(standardParameterValue<QuorvaneDevice::DeviceMode>(*answer, 9),
                  QuorvaneDevice::DeviceMode::Bootloader);
        EXPECT_FALSE(carriesParameter(*answer, 9));
    }
    // Empty bytes under an id still count as present for carriesParameter, even though the bool
    // read above gives false for them.
    EXPECT_TRUE(carriesParameter(*reply, 6)) << "an empty value was still sent";
}

} // namespace
