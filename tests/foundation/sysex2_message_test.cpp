#include "foundation/SysEx2Message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HexBytes.h"
#include "foundation/SXMessages.h"

namespace Quorvane {
namespace {

using Quorvane::Testing::hex;

std::shared_ptr<DataBlockParmList> parmList(std::vector<std::uint8_t> ids) {
    auto list = std::make_shared<DataBlockParmList>();
    list->ids = std::move(ids);
    return list;
}

std::shared_ptr<DataBlockArgVal> argVal(std::map<int, std::uint8_t> args) {
    auto block = std::make_shared<DataBlockArgVal>();
    block->args = std::move(args);
    return block;
}

std::vector<int> typesOf(const std::vector<SysEx2Message::BlockPtr>& list) {
    std::vector<int> types;
    for (const auto& block : list) {
        types.push_back(block->type);
    }
    return types;
}

std::vector<int> keysOf(const std::map<int, SysEx2Message::BlockPtr>& blocks) {
    std::vector<int> keys;
    for (const auto& entry : blocks) {
        keys.push_back(entry.first);
    }
    return keys;
}

// A received second-generation frame around the given body.
SysExMessage receivedWithBody(const std::string& body) {
    const ByteVector bodyBytes = hex(body);
    ByteVector frame = hex("F0 00 3A 51 7D 00 03 00 00 00 24 34 00 00 02 02 00 00 00 09");
    appendSevenBit(frame, bodyBytes.size(), 2);
    frame.insert(frame.end(), bodyBytes.begin(), bodyBytes.end());
    frame.push_back(0x00); // checksum, not checked
    frame.push_back(0xF7);
    return SysExMessage(frame);
}

// ---- building requests ---------------------------------------------------------------------

TEST(SysEx2Request, SessionProbeFrame) {
    SXSessionInfo probe(SysEx2MsgType::HstSesnVal);
    probe.sessionId = 0x0102;
    probe.transactionId = 1;
    probe.setSessionValue(512);
    EXPECT_EQ(probe.serializeBody(), hex("01 01 01 07 03 01 04 01 04 00"));
    EXPECT_EQ(probe.serialize(), hex("00 3A 51 7D 00 00 00 00 00 00 00 00 00 02 02 00 00 00 01 00 0A "
                                     "01 01 01 07 03 01 04 01 04 00 5A"));
    EXPECT_EQ(probe.toMidiMessage(), hex("F0 00 3A 51 7D 00 00 00 00 00 00 00 00 00 02 02 00 00 00 01 00 0A "
                                         "01 01 01 07 03 01 04 01 04 00 5A F7"));
}

TEST(SysEx2Request, SessionValueIsReplacedNotAdded) {
    SXSessionInfo probe(SysEx2MsgType::HstSesnVal);
    probe.setSessionValue(1);
    probe.setSessionValue(512);
    EXPECT_EQ(probe.blocks.size(), 1u);
    EXPECT_EQ(probe.readParm1(), 512u);
    EXPECT_EQ(probe.serializeBody(), hex("01 01 01 07 03 01 04 01 04 00"));
}

struct BodyCase {
    std::string name;
    std::shared_ptr<SysEx2Message> message;
    std::string body;
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

std::shared_ptr<SysEx2Message> hardwareRead() {
    return std::make_shared<SXHardwareInfo>(std::map<std::uint8_t, std::uint8_t>{{4, 1}, {3, 5}},
                                            std::vector<std::uint8_t>{50});
}

std::shared_ptr<SysEx2Message> request(int msgType, int dataType, std::map<int, SysEx2Message::BlockPtr> blocks,
                                       std::vector<int> order = {4}) {
    auto message = std::make_shared<SysEx2Message>();
    message->msgType = msgType;
    message->dataType = dataType;
    message->blocks = std::move(blocks);
    message->order = std::move(order);
    return message;
}

class RequestBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(RequestBodyTest, SerialisesBlocksInSendOrder) {
    EXPECT_EQ(GetParam().message->serializeBody(), hex(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    SysEx2Request, RequestBodyTest,
    ::testing::Values(
        BodyCase{"DeviceInfoWithoutIds", std::make_shared<SXDeviceInfo>(std::vector<std::uint8_t>{}), "03 02 01 03 01 00"},
        BodyCase{"DeviceFeature", std::make_shared<SXDeviceFeature>(std::vector<std::uint8_t>{2, 9}),
                 "03 03 01 05 01 02 02 09"},
        BodyCase{"HardwareInfoSelectorsFirst", hardwareRead(), "03 04 02 07 04 02 03 05 04 01 04 01 01 32"},
        BodyCase{"HardwareInfoWithoutSelectors",
                 std::make_shared<SXHardwareInfo>(std::map<std::uint8_t, std::uint8_t>{},
                                                  std::vector<std::uint8_t>{50}),
                 "03 04 02 03 04 00 04 01 01 32"},
        BodyCase{"OrderEmptiedSendsKeysAscending",
                 request(3, 6, {{3, parmList({7})}, {4, argVal({{5, 2}})}}, {}), "03 06 02 04 01 01 07 05 04 01 05 02"},
        BodyCase{"OrderNamesMissingKey", request(3, 6, {{3, parmList({7})}}, {9, 4}), "03 06 01 04 01 01 07"},
        BodyCase{"OrderWithRepeatedKey", request(3, 6, {{3, parmList({7})}, {4, argVal({})}}, {4, 4}),
                 "03 06 02 03 04 00 04 01 01 07"},
        BodyCase{"CommandWithoutBlocks", request(0x11, 0, {}), "11 00"},
        BodyCase{"TypesMaskedTo7Bits", request(0x83, 0x86, {}), "03 06"},
        BodyCase{"AckWithBlocks",
                 [] {
                     auto ack = request(0x40, 3, {{3, parmList({1})}});
                     ack->ackMsgType = 0x10;
                     ack->ackDataType = 3;
                     ack->errorCode = 2;
                     return ack;
                 }(),
                 "40 03 10 03 02 01 04 01 01 01"}),
    [](const auto& info) { return info.param.name; });

TEST(SysEx2Request, MessageTypeZeroHasNoBody) {
    SXDeviceInfo message({1, 2});
    message.msgType = SysEx2MsgType::SXTypeUndef;
    const ByteVector frame = message.serialize();
    ASSERT_EQ(frame.size(), 22u);
    EXPECT_EQ(frame[19], 0x00);
    EXPECT_EQ(frame[20], 0x00);
}

TEST(SysEx2Request, BlockListWhenPresentIsTheSendOrder) {
    SysEx2Message message;
    message.msgType = SysEx2MsgType::SetParmVal;
    message.dataType = SysEx2DataType::MIDIPortInfo;
    message.blocks[4] = argVal({{5, 1}});
    const auto first = parmList({1});
    const auto second = parmList({2});
    message.blockList = {first, second};
    EXPECT_EQ(message.serializeBody(), hex("10 06 02 04 01 01 01 04 01 01 02"));
}

TEST(SysEx2Request, LargestBlockTravelsAndParsesBack) {
    auto values = std::make_shared<DataBlockParmVal>();
    values->values[1] = ByteVector(122, 0x55); // count, length, id and 122 bytes
    ASSERT_EQ(values->serialize().size(), 125u);

    SysEx2Message message;
    message.msgType = SysEx2MsgType::SetParmVal;
    message.dataType = SysEx2DataType::DeviceInfo;
    message.blocks[3] = values;
    const ByteVector body = message.serializeBody();
    ASSERT_EQ(body.size(), 2u + 1u + 2u + 125u);
    EXPECT_EQ(body[3], 127);

    SysEx2Message parsed;
    ASSERT_TRUE(parsed.parseBody(body));
    auto back = std::dynamic_pointer_cast<DataBlockParmVal>(parsed.blocks.at(3));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->values, values->values);
}

TEST(SysEx2Request, BodiesThatCannotBeFramedSerialiseToNothing) {
    SysEx2Message message;
    message.msgType = SysEx2MsgType::SetParmVal;
    message.dataType = SysEx2DataType::DeviceInfo;
    auto values = std::make_shared<DataBlockParmVal>();
    values->values[1] = ByteVector(123, 0x01); // payload 126
    message.blocks[3] = values;
    EXPECT_TRUE(message.serializeBody().empty());
    EXPECT_TRUE(message.serialize().empty());
    EXPECT_TRUE(message.toMidiMessage().empty());

    SysEx2Message many;
    many.msgType = SysEx2MsgType::SetParmVal;
    for (int i = 0; i < 128; ++i) {
        many.blockList.push_back(parmList({}));
    }
    EXPECT_TRUE(many.toMidiMessage().empty());
    many.blockList.pop_back();
    EXPECT_FALSE(many.toMidiMessage().empty());
}

// ---- parsing replies -----------------------------------------------------------------------

struct ReplyCase {
    std::string name;
    std::string body;
    bool valid;
    int msgType;
    int dataType;
    int ackMsgType;
    int ackDataType;
    int errorCode;
    std::vector<int> listTypes; // blockList
    std::vector<int> keys;      // blocks
    std::vector<int> order;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReplyBodyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyBodyTest, ParsesBodyOfReceivedMessage) {
    const ReplyCase& c = GetParam();
    const SysEx2Message reply(receivedWithBody(c.body));
    EXPECT_EQ(reply.valid, c.valid);
    EXPECT_EQ(reply.version, 2);
    EXPECT_EQ(reply.productId, 3);
    EXPECT_EQ(reply.transactionId, 9u);
    EXPECT_EQ(reply.msgType, c.msgType);
    EXPECT_EQ(reply.dataType, c.dataType);
    EXPECT_EQ(reply.ackMsgType, c.ackMsgType);
    EXPECT_EQ(reply.ackDataType, c.ackDataType);
    EXPECT_EQ(reply.errorCode, c.errorCode);
    EXPECT_EQ(typesOf(reply.blockList), c.listTypes);
    EXPECT_EQ(keysOf(reply.blocks), c.keys);
    EXPECT_EQ(reply.order, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    SysEx2Reply, ReplyBodyTest,
    ::testing::Values(
        ReplyCase{"EmptyBody", "", true, 0, 0, 0, 0, 0, {}, {}, {4}},
        ReplyCase{"OneByte", "43", true, 0, 0, 0, 0, 0, {}, {}, {4}},
        ReplyCase{"TypesOnly", "43 02", true, 0x43, 2, 0, 0, 0, {}, {}, {4}},
        ReplyCase{"AckShort", "40 00 11 00", false, 0x40, 0, 0, 0, 0, {}, {}, {4}},
        ReplyCase{"Ack", "40 00 11 00 00", true, 0x40, 0, 0x11, 0, 0, {}, {}, {4}},
        ReplyCase{"AckWithError", "40 02 10 02 05", true, 0x40, 2, 0x10, 2, 5, {}, {}, {4}},
        ReplyCase{"AckWithTrailingByte", "40 00 11 00 00 00", false, 0x40, 0, 0x11, 0, 0, {}, {}, {4}},
        ReplyCase{"NoBlocks", "43 02 00", true, 0x43, 2, 0, 0, 0, {}, {}, {}},
        ReplyCase{"ParameterValues", "43 02 01 07 03 01 04 01 04 00", true, 0x43, 2, 0, 0, 0, {3}, {3}, {3}},
        ReplyCase{"SecondBlockMissing", "43 02 02 07 03 01 04 01 04 00", false, 0x43, 2, 0, 0, 0, {3}, {3}, {3}},
        ReplyCase{"SecondBlockHeaderCut", "43 02 02 07 03 01 04 01 04 00 05", false, 0x43, 2, 0, 0, 0, {3}, {3}, {3}},
        ReplyCase{"TwoValueBlocks", "43 02 02 06 03 01 03 01 05 06 03 01 03 02 06", true, 0x43, 2, 0, 0, 0, {3, 3},
                  {3}, {3, 3}},
        ReplyCase{"BlocksKeyedByType", "43 04 02 05 04 01 03 06 04 01 01 32", true, 0x43, 4, 0, 0, 0, {4, 1}, {1, 4},
                  {4, 1}},
        ReplyCase{"TrailingBytesIgnored", "43 02 01 03 01 00 7F 7F", true, 0x43, 2, 0, 0, 0, {1}, {1}, {1}},
        ReplyCase{"BlockLengthOne", "43 02 01 01 03", false, 0x43, 2, 0, 0, 0, {}, {}, {}},
        ReplyCase{"BlockBeyondEnd", "43 02 01 09 03 01", false, 0x43, 2, 0, 0, 0, {}, {}, {}},
        ReplyCase{"UnknownBlockType", "43 02 01 03 08 00", false, 0x43, 2, 0, 0, 0, {}, {}, {}},
        ReplyCase{"BlockParseFails", "43 02 01 04 03 01 01", false, 0x43, 2, 0, 0, 0, {}, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(SysEx2Reply, TwoValueBlocksKeepTheSecondUnderItsType) {
    const SysEx2Message reply(receivedWithBody("43 02 02 06 03 01 03 01 05 06 03 01 03 02 06"));
    ASSERT_EQ(reply.blockList.size(), 2u);
    EXPECT_EQ(reply.blocks.at(3), reply.blockList[1]);
    EXPECT_EQ(reply.blockList[0]->dump(), "ParmVal\nNum values: 1\n01: 05\n");
}

TEST(SysEx2Reply, ParseRepliesSerialiseInTheirReceivedOrder) {
    const std::string body = "43 04 02 05 04 01 03 06 04 01 01 32";
    const SysEx2Message reply(receivedWithBody(body));
    ASSERT_TRUE(reply.valid);
    EXPECT_EQ(reply.serializeBody(), hex(body));
}

TEST(SysEx2Reply, ValidityComesFromTheBodyParse) {
    SysExMessage received(hex("F0 00 3A 51 7D 00 03 00 00 00 24 34 00 00 02 02 00 00 00 09 00 05 43 F7"));
    ASSERT_FALSE(received.valid);
    // The body parse decides: an empty body parses, so the message counts as valid.
    const SysEx2Message reply(received);
    EXPECT_TRUE(reply.valid);
    EXPECT_EQ(reply.msgType, 0);
}

TEST(SysEx2Reply, AnonymousRenderingZeroesIdentityAndKeepsTheBody) {
    const SysEx2Message reply(receivedWithBody("43 02 00"));
    EXPECT_EQ(reply.toAnonymousMidiMessage(),
              hex("F0 00 3A 51 7D 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 43 02 00 35 F7"));
}

TEST(SysEx2Message, ConstructorDefaults) {
    const SysEx2Message message;
    EXPECT_TRUE(message.valid);
    EXPECT_EQ(message.version, 2);
    EXPECT_EQ(message.order, std::vector<int>{4});
    EXPECT_TRUE(message.blocks.empty());
}

TEST(SysEx2Message, CopySharesBlocks) {
    SXDeviceInfo request({1});
    const SysEx2Message copy(request);
    EXPECT_EQ(copy.blocks.at(3), request.blocks.at(3));
    EXPECT_EQ(copy.serializeBody(), request.serializeBody());
}

TEST(SysEx2Message, TakingTheBodyEmptiesTheSource) {
    auto source = std::make_shared<SysEx2Message>(receivedWithBody("43 02 01 07 03 01 04 01 04 00"));
    ASSERT_TRUE(source->valid);
    const auto block = source->blocks.at(3);

    const SXDeviceInfo wrapped(source);
    EXPECT_FALSE(wrapped.valid);
    EXPECT_EQ(wrapped.version, 0);
    EXPECT_EQ(wrapped.productId, 0);
    EXPECT_EQ(wrapped.transactionId, 0u);
    EXPECT_EQ(wrapped.msgType, 0x43);
    EXPECT_EQ(wrapped.dataType, 2);
    EXPECT_EQ(wrapped.blocks.at(3), block);
    EXPECT_EQ(wrapped.order, std::vector<int>{3});
    EXPECT_TRUE(source->blocks.empty());
    EXPECT_TRUE(source->blockList.empty());

    const SysEx2Message fromNothing(std::shared_ptr<SysEx2Message>{});
    EXPECT_FALSE(fromNothing.valid);
    EXPECT_TRUE(fromNothing.blocks.empty());
}

TEST(SysEx2Message, TypeNames) {
    EXPECT_EQ(sysEx2TypeName(3, 2), "GetParmVal:DeviceInfo");
    EXPECT_EQ(sysEx2TypeName(0x70, 0x70), "BulkTransfer:BulkData");
    EXPECT_EQ(sysEx2TypeName(0x40, 12), "Ack:");
    EXPECT_EQ(sysEx2TypeName(0x12, 6), "MIDIPortInfo");
    EXPECT_EQ(sysEx2TypeName(0x12, 12), "");
    EXPECT_EQ(sysEx2TypeName(0x12, 9), "");
    EXPECT_EQ(sysEx2TypeName(3, 8), "GetParmVal:");
    EXPECT_EQ(sysEx2TypeName(3, 9), "GetParmVal:");
    EXPECT_EQ(sysEx2TypeName(0x10, 10), "SetParmVal:");
    EXPECT_EQ(sysEx2TypeName(3, 11), "GetParmVal:");
}

TEST(SysEx2Message, TextDump) {
    SXHardwareInfo request({{3, 5}}, {0x32});
    request.productId = 0x0102;
    request.serialNo = 0x1234;
    request.transactionId = 7;
    request.sessionId = 0x0ABCDEF;
    EXPECT_EQ(request.toString(),
              "GetParmVal:HardwareInfo\n"
              "\tProductID :01 02\n"
              "\tserialNo :00 00 00 00 00 00 12 34\n"
              "\ttransactionID :00 00 00 07\n"
              "\tsessionID :00 AB CD EF\n\n"
              "\tNum data blocks: 2\n"
              "\t\tParmList\n\t\t\tNum parmIDs: 1\n\t\t\t32\n\t\t\t"
              "\t\tArgVal\n\t\t\tNum arguments: 1\n\t\t\t03: 05\n\t\t\t");

    const SysEx2Message ack(receivedWithBody("40 02 10 02 05"));
    const std::string text = ack.toString();
    EXPECT_NE(text.find("\n\n\tResponce to Host Message SetParmVal:DeviceInfo\n\tError Code :05\n"
                        "\tNum data blocks: 0\n"),
              std::string::npos)
        << text;
}

// ---- session and parameter-read messages ---------------------------------------------------

TEST(SXSessionInfo, AnswerAccessors) {
    auto answer = std::make_shared<SysEx2Message>(
        receivedWithBody("41 01 02 0D 03 03 03 13 02 04 01 04 00 03 05 09 07 02 02 01 03 04 08"));
    ASSERT_TRUE(answer->valid);
    SXSessionInfo session(answer);
    EXPECT_EQ(session.readParm19(), 2u);
    EXPECT_EQ(session.readParm16(), 0u);
    EXPECT_EQ(session.readParm1(), 512u);
    EXPECT_TRUE(session.hasParm(5));
    EXPECT_FALSE(session.hasParm(17));
    EXPECT_EQ(*session.parm5Bytes(), hex("09"));
    EXPECT_EQ(session.definedParms({4, 1, 3, 5}), (std::vector<std::uint8_t>{4, 1}));
    EXPECT_EQ(session.parmDefs().defs.size(), 2u);
}

TEST(SXSessionInfo, ReadingAParameterCreatesTheValueBlock) {
    SXSessionInfo session(SysEx2MsgType::DevSesnVal);
    EXPECT_FALSE(session.hasParm(19));
    EXPECT_TRUE(session.blocks.empty());
    EXPECT_EQ(session.readParm1(), 0u);
    EXPECT_EQ(session.parm5Bytes()->size(), 0u);
    EXPECT_TRUE(session.blocks.empty());
    EXPECT_EQ(session.readParm19(), 0u);
    ASSERT_EQ(session.blocks.count(3), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<DataBlockParmVal>(session.blocks.at(3)), nullptr);
    EXPECT_TRUE(session.parmDefs().defs.empty());
    EXPECT_TRUE(session.definedParms({1, 2}).empty());
}

TEST(SXSessionInfo, AccessorsTolerateAForeignBlockUnderKey3) {
    SXDeviceInfo request({1});
    request.setSessionValue(512); // key 3 holds a parameter list: left alone
    EXPECT_EQ(request.serializeBody(), hex("03 02 01 04 01 01 01"));
    auto shared = std::make_shared<SysEx2Message>(request);
    SXSessionInfo session(shared);
    EXPECT_EQ(session.readParm19(), 0u);
    EXPECT_EQ(session.readParm1(), 0u);
    EXPECT_FALSE(session.hasParm(1));
}

TEST(SXMessages, RandomSessionIdFitsTheSessionField) {
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LE(randomSessionId(), 0x0FFFFFFFu);
    }
}

} // namespace
} // namespace Quorvane
