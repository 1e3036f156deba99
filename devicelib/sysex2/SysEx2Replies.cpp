/*
 * Turns a received message into a second-generation reply and answers questions about it: the type
 * checks, the parameter-value block and the bytes of one id. Every lookup goes through
 * parameterValuesOf, so a reply without that block reads as holding no ids.
 */
#include "sysex2/SysEx2Replies.h"

#include "foundation/Logger.h"

namespace Quorvane {

std::shared_ptr<SysEx2Message> sysEx2Reply(const std::shared_ptr<SysExMessage>& received) {
    // A null message still yields an object, marked invalid, so callers can dereference the result
    // without a check.
    if (!received) {
        auto empty = std::make_shared<SysEx2Message>();
        empty->valid = false;
        return empty;
    }
    // A valid message of another version is copied but ends invalid, so both type checks reject
    // it.
    const bool framed = received->valid && received->version == SysExMessage::VersionSysEx2;
    auto reply = std::make_shared<SysEx2Message>(*received);
    reply->valid = reply->valid && framed;
    return reply;
}

bool isSetSuccess(const SysEx2Message& reply) {
    return reply.valid && reply.msgType == SysEx2MsgType::Ack && reply.errorCode == 0;
}

bool isParameterReply(const SysEx2Message& reply) {
    return reply.valid && reply.msgType == SysEx2MsgType::RetParmVal;
}

const DataBlockParmVal* parameterValuesOf(const SysEx2Message& reply) {
    const auto it = reply.blocks.find(DataBlockParmVal::blockType);
    // dynamic_cast gives nullptr when the block under that key is of another type, which callers
    // treat as a missing block.
    return it == reply.blocks.end() ? nullptr : dynamic_cast<const DataBlockParmVal*>(it->second.get());
}

bool carriesParameter(const SysEx2Message& reply, std::uint8_t id) {
    const DataBlockParmVal* values = parameterValuesOf(reply);
    return values != nullptr && values->values.count(id) != 0;
}

ByteVector parameterBytes(const SysEx2Message& reply, std::uint8_t id) {
    if (const DataBlockParmVal* values = parameterValuesOf(reply)) {
        if (const auto found = values->values.find(id); found != values->values.end()) {
            return found->second;
        }
    }
    return {};
}

void logWrongResponseType(std::string_view text, const SysEx2Message& reply) {
    defaultLogger().with("response type", reply.msgType).error("{}", text);
}

} // namespace Quorvane
