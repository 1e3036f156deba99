#include "foundation/SysEx2Message.h"

#include <algorithm>
#include <utility>

#include "foundation/Log.h"

namespace Quorvane {

namespace {

void appendGroup(ByteVector& out, std::uint64_t value) { appendSevenBit(out, value, 1); }

std::uint8_t readGroup(ByteCursor& cursor) { return static_cast<std::uint8_t>(readSevenBit(cursor, 1)); }

const char* msgTypeName(int msgType) {
    switch (msgType) {
    case SysEx2MsgType::SXTypeUndef: return "SXTypeUndef:";
    case SysEx2MsgType::HstSesnVal: return "HstSesnVal:";
    case SysEx2MsgType::GetParmDef: return "GetParmDef:";
    case SysEx2MsgType::GetParmVal: return "GetParmVal:";
    case SysEx2MsgType::GetCmdDef: return "GetCmdDef:";
    case SysEx2MsgType::SetParmVal: return "SetParmVal:";
    case SysEx2MsgType::SetCmdVal: return "SetCmdVal:";
    case SysEx2MsgType::Ack: return "Ack:";
    case SysEx2MsgType::DevSesnVal: return "DevSesnVal:";
    case SysEx2MsgType::RetParmDef: return "RetParmDef:";
    case SysEx2MsgType::RetParmVal: return "RetParmVal:";
    case SysEx2MsgType::RetCmdDef: return "RetCmdDef:";
    case SysEx2MsgType::NotParmVal: return "NotParmVal:";
    case SysEx2MsgType::BulkTransfer: return "BulkTransfer:";
    default: return "";
    }
}

// The audio data types (8 to 11) have no name.
const char* dataTypeName(int dataType) {
    switch (dataType) {
    case SysEx2DataType::DataTypeNull: return "DataTypeNull";
    case SysEx2DataType::SessionInfo: return "SessionInfo";
    case SysEx2DataType::DeviceInfo: return "DeviceInfo";
    case SysEx2DataType::DeviceFeature: return "DeviceFeature";
    case SysEx2DataType::HardwareInfo: return "HardwareInfo";
    case SysEx2DataType::MIDIInfo: return "MIDIInfo";
    case SysEx2DataType::MIDIPortInfo: return "MIDIPortInfo";
    case SysEx2DataType::MIDIFeature: return "MIDIFeature";
    case SysEx2DataType::BulkData: return "BulkData";
    default: return "";
    }
}

std::string indentLines(const std::string& text, const std::string& indent) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') {
            out += indent;
        }
    }
    return out;
}

} // namespace

std::string sysEx2TypeName(int msgType, int dataType) {
    return std::string(msgTypeName(msgType)) + dataTypeName(dataType);
}

SysEx2Message::SysEx2Message() {
    valid = true;
    version = VersionSysEx2;
}

SysEx2Message::~SysEx2Message() = default;

SysEx2Message::SysEx2Message(SysExMessage received) : SysExMessage(std::move(received)) { valid = parseData(); }

SysEx2Message::SysEx2Message(std::shared_ptr<SysEx2Message> source) {
    if (!source) {
        return;
    }
    msgType = source->msgType;
    dataType = source->dataType;
    ackMsgType = source->ackMsgType;
    ackDataType = source->ackDataType;
    errorCode = source->errorCode;
    blocks = std::move(source->blocks);
    blockList = std::move(source->blockList);
    source->blocks.clear();
    source->blockList.clear();
    order = source->order;
}

MidiBytes SysEx2Message::toMidiMessage() const { return wrapInSysEx(serialize()); }

ByteVector SysEx2Message::serialize() const {
    ByteVector body;
    if (msgType != SysEx2MsgType::SXTypeUndef) {
        body = serializeBody();
        if (body.empty()) {
            return {};
        }
    }
    ByteVector frame;
    frame.reserve(sysEx2Prefix.size() + 20 + body.size());
    appendFrameStart(frame, sysEx2Prefix);
    appendSevenBit(frame, sessionId, 4);
    appendSevenBit(frame, transactionId, 4);
    if (!appendPayloadAndChecksum(frame, body, "SysEx2 message")) {
        return {};
    }
    return frame;
}

bool SysEx2Message::appendBlock(ByteVector& body, const DataBlock& block) const {
    const std::size_t at = body.size();
    body.push_back(0); // length, known once the payload is written
    appendGroup(body, static_cast<std::uint64_t>(block.type));
    block.appendPayload(body);
    const std::size_t payloadSize = body.size() - at - 2;
    if (payloadSize > maxBlockPayload) {
        makeLogLine(LogLevel::ERROR) << "Cannot frame SysEx2 message " << sysEx2TypeName(msgType, dataType)
                                     << ": block of type " << block.type << " has a payload of " << payloadSize
                                     << " bytes, at most " << maxBlockPayload << " fit";
        return false;
    }
    body[at] = static_cast<std::uint8_t>(payloadSize + 2);
    return true;
}

ByteVector SysEx2Message::serializeBody() const {
    ByteVector body;
    appendGroup(body, static_cast<std::uint64_t>(msgType));
    appendGroup(body, static_cast<std::uint64_t>(dataType));
    if (msgType == SysEx2MsgType::Ack) {
        appendGroup(body, static_cast<std::uint64_t>(ackMsgType));
        appendGroup(body, static_cast<std::uint64_t>(ackDataType));
        appendGroup(body, errorCode);
    }

    // The blocks in send order: the parse order when there is one, else the keys named in
    // `order` first and then every other key ascending.
    std::vector<const DataBlock*> sendOrder;
    if (!blockList.empty()) {
        sendOrder.reserve(blockList.size());
        for (const BlockPtr& block : blockList) {
            sendOrder.push_back(block.get());
        }
    } else if (!blocks.empty()) {
        sendOrder.reserve(blocks.size());
        std::vector<int> written;
        for (int key : order) {
            const auto it = blocks.find(key);
            if (it != blocks.end() && std::find(written.begin(), written.end(), key) == written.end()) {
                sendOrder.push_back(it->second.get());
                written.push_back(key);
            }
        }
        for (const auto& [key, block] : blocks) {
            if (std::find(written.begin(), written.end(), key) == written.end()) {
                sendOrder.push_back(block.get());
            }
        }
    } else {
        return body;
    }

    if (sendOrder.size() > maxBlockCount) {
        makeLogLine(LogLevel::ERROR) << "Cannot frame SysEx2 message " << sysEx2TypeName(msgType, dataType) << ": "
                                     << sendOrder.size() << " blocks, at most " << maxBlockCount << " fit";
        return {};
    }
    body.reserve(body.size() + 1 + sendOrder.size() * (maxBlockPayload + 2));
    appendGroup(body, sendOrder.size());
    for (const DataBlock* block : sendOrder) {
        if (block == nullptr) {
            makeLogLine(LogLevel::ERROR) << "Cannot frame SysEx2 message " << sysEx2TypeName(msgType, dataType)
                                         << ": it holds an empty block pointer";
            return {};
        }
        if (!appendBlock(body, *block)) {
            return {};
        }
    }
    return body;
}

bool SysEx2Message::parseData() { return parseBody(data); }

bool SysEx2Message::parseBody(ByteSpan body) {
    ByteCursor cursor(body);
    if (!hasBytes(cursor, 2)) {
        return true;
    }
    msgType = readGroup(cursor);
    dataType = readGroup(cursor);
    if (!hasBytes(cursor, 1)) {
        return true;
    }

    if (msgType == SysEx2MsgType::Ack) {
        if (!hasBytes(cursor, 3)) {
            return false;
        }
        ackMsgType = readGroup(cursor);
        ackDataType = readGroup(cursor);
        errorCode = readGroup(cursor);
        return cursor.remaining() == 0;
    }

    const std::uint8_t count = readGroup(cursor);
    order.clear();
    blockList.reserve(blockList.size() + count);
    order.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (!hasBytes(cursor, 2)) {
            return false;
        }
        const std::uint8_t length = readGroup(cursor);
        const std::uint8_t type = readGroup(cursor);
        if (length < 2 || !hasBytes(cursor, length - 2)) {
            return false;
        }
        BlockPtr block = makeDataBlock(type);
        if (!block) {
            return false;
        }
        if (!block->parse(ByteSpan(cursor.pos, static_cast<std::size_t>(length - 2)))) {
            return false;
        }
        cursor.pos += length - 2;
        blockList.push_back(block);
        blocks[type] = std::move(block);
        order.push_back(type);
    }
    // Bytes after the last block are ignored.
    return true;
}

MidiBytes SysEx2Message::toAnonymousMidiMessage() const {
    ByteVector frame(sysEx2Prefix.begin(), sysEx2Prefix.end());
    frame.reserve(sysEx2Prefix.size() + 20 + data.size());
    appendSevenBit(frame, productId, 2);
    appendSevenBit(frame, 0, 5 + 4 + 4); // serial number, session id, transaction id
    if (!appendPayloadAndChecksum(frame, data, "anonymous SysEx2 message")) {
        return {};
    }
    return wrapInSysEx(frame);
}

std::string SysEx2Message::toString() const {
    std::string text = sysEx2TypeName(msgType, dataType) + "\n";
    text += "\tProductID :" + hexInt16(productId) + "\n";
    text += "\tserialNo :" + hexInt64(serialNo) + "\n";
    text += "\ttransactionID :" + hexInt32(transactionId) + "\n";
    text += "\tsessionID :" + hexInt32(sessionId) + "\n\n";
    if (msgType == SysEx2MsgType::Ack) {
        text += "\tResponce to Host Message " + sysEx2TypeName(ackMsgType, ackDataType) + "\n";
        text += "\tError Code :" + hexByte(errorCode) + "\n";
    }
    text += "\tNum data blocks: " + std::to_string(blocks.size()) + "\n";
    for (const auto& [key, block] : blocks) {
        if (block) {
            text += "\t\t" + indentLines(block->dump(), "\t\t\t");
        }
    }
    return text;
}

void SysEx2Message::setSessionValue(std::uint64_t value) {
    BlockPtr& slot = blocks[SysEx2BlockKey::parameterValues];
    if (!slot) {
        slot = std::make_shared<DataBlockParmVal>();
    }
    auto values = std::dynamic_pointer_cast<DataBlockParmVal>(slot);
    if (!values) {
        makeLogLine(LogLevel::ERROR) << "Session value not set: block " << SysEx2BlockKey::parameterValues
                                     << " of " << sysEx2TypeName(msgType, dataType) << " is not a parameter-value block";
        return;
    }
    values->setInt(1, value, 2);
}

} // namespace Quorvane
