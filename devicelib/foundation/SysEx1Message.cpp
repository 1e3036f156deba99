#include "foundation/SysEx1Message.h"

#include <utility>

namespace Quorvane {

SysEx1Message::SysEx1Message() {
    valid = true;
    version = VersionSysEx1;
}

SysEx1Message::~SysEx1Message() = default;

SysEx1Message::SysEx1Message(SysExMessage received) : SysExMessage(std::move(received)) { version = VersionSysEx1; }

MidiBytes SysEx1Message::toMidiMessage() const {
    ByteVector frame;
    frame.reserve(sysEx1Prefix.size() + 16 + data.size());
    appendFrameStart(frame, sysEx1Prefix);
    appendSevenBit(frame, transactionId, 2);
    appendBytes(frame, command, 2);
    if (!appendPayloadAndChecksum(frame, data, "SysEx1 message")) {
        return {};
    }
    return wrapInSysEx(frame);
}

} // namespace Quorvane
