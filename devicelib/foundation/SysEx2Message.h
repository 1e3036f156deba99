#pragma once

// Second-generation message: the common frame with class byte 0x7D, session id (4 groups),
// transaction id (4 groups), and a body of message type, data type and either the three
// acknowledgement bytes of an Ack or a count of typed data blocks.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBlock.h"
#include "foundation/SysExMessage.h"

namespace Quorvane {

namespace SysEx2MsgType {
enum : int {
    SXTypeUndef = 0, // sent without a body
    HstSesnVal = 1,
    GetParmDef = 2,
    GetParmVal = 3,
    GetCmdDef = 4,
    SetParmVal = 0x10,
    SetCmdVal = 0x11,
    Ack = 0x40,
    DevSesnVal = 0x41,
    RetParmDef = 0x42,
    RetParmVal = 0x43,
    RetCmdDef = 0x44,
    NotParmVal = 0x50,
    BulkTransfer = 0x70,
};
} // namespace SysEx2MsgType

namespace SysEx2DataType {
enum : int {
    DataTypeNull = 0,
    SessionInfo = 1,
    DeviceInfo = 2,
    DeviceFeature = 3,
    HardwareInfo = 4,
    MIDIInfo = 5,
    MIDIPortInfo = 6,
    MIDIFeature = 7,
    AudioInfo = 8,        // global audio settings
    AudioPortInfo = 9,    // audio port data
    AudioChannelInfo = 10, // settings of one audio channel
    AudioAutomation = 11, // audio automation entries
    BulkData = 0x70,
};
} // namespace SysEx2DataType

// The message type's name with a colon, then the data type's name, e.g. "GetParmVal:DeviceInfo";
// an unknown type contributes nothing (not even the colon for a message type).
std::string sysEx2TypeName(int msgType, int dataType);

// A block's payload travels behind a one-byte length that counts itself and the type byte,
// and the block count is one byte too.
inline constexpr std::size_t maxBlockPayload = 125;
inline constexpr std::size_t maxBlockCount = 127;

// Keys of a message's block map. A received message keys each block by its type; requests use
// the same keys. The argument block goes first on the wire (the default `order`), the others
// follow in ascending key order.
namespace SysEx2BlockKey {
inline constexpr int parameterList = 1;
inline constexpr int parameterValues = 3;
// The prefilled reads of SXMessages.h keep their parameter list here; alone or after the
// arguments, it travels in the same place as under parameterList.
inline constexpr int prefilledParameterList = 3;
inline constexpr int arguments = 4;
inline constexpr int commands = 6;
inline constexpr int bulkHeader = 0x70;
} // namespace SysEx2BlockKey

class SysEx2Message : public SysExMessage {
public:
    using BlockPtr = std::shared_ptr<DataBlock>;

    // Valid and ready to be filled: numbers 0, no blocks, order {4}.
    SysEx2Message();
    // Shares the block objects with the source.
    SysEx2Message(const SysEx2Message&) = default;
    SysEx2Message& operator=(const SysEx2Message&) = default;
    ~SysEx2Message() override;

    // A received message: its fields, then `valid` = the result of parsing its body.
    explicit SysEx2Message(SysExMessage received);

    // Takes the body (types, blocks, order) of another message and leaves that message without
    // blocks; header fields stay 0 and the result is not valid. Used to hand a reply to a
    // typed reader.
    explicit SysEx2Message(std::shared_ptr<SysEx2Message> source);

    // F0, serialize(), F7; nothing when the message cannot be framed.
    MidiBytes toMidiMessage() const override;

    // The frame without F0 and F7; empty when the body cannot be framed (a block payload over
    // 125 bytes or more than 127 blocks), which is logged.
    virtual ByteVector serialize() const;

    // Types, acknowledgement bytes and blocks; empty when it cannot be framed (see serialize).
    virtual ByteVector serializeBody() const;

    // parseBody over `data`.
    virtual bool parseData();

    // Adds the body's content to this message; false when it is malformed. Never throws.
    virtual bool parseBody(ByteSpan body);

    // The frame with serial number, session id and transaction id zeroed and the received body
    // as it is; used for backup files.
    MidiBytes toAnonymousMidiMessage() const;

    // Multi-line dump for logs.
    std::string toString() const;

    // Parameter 1 of the parameter-value block under key 3 (created when missing), as 2 groups.
    void setSessionValue(std::uint64_t value);

    int msgType = 0;
    int dataType = 0;
    int ackMsgType = 0;
    int ackDataType = 0;
    std::uint8_t errorCode = 0;
    std::map<int, BlockPtr> blocks;
    std::vector<BlockPtr> blockList; // parse order; when not empty also the send order
    std::vector<int> order{SysEx2BlockKey::arguments};

private:
    bool appendBlock(ByteVector& body, const DataBlock& block) const;
};

} // namespace Quorvane
