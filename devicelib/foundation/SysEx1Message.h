#pragma once

// First-generation message: prefix with class byte 0x7E, product id, serial number,
// transaction id (2 groups), command word, length, data, checksum.

#include "foundation/SysExMessage.h"

namespace Quorvane {

class SysEx1Message : public SysExMessage {
public:
    // Valid and ready for sending: all numbers 0, no data.
    SysEx1Message();
    SysEx1Message(const SysEx1Message&) = default;
    SysEx1Message& operator=(const SysEx1Message&) = default;
    ~SysEx1Message() override;

    // Every field of a received message, marked as first generation.
    explicit SysEx1Message(SysExMessage received);

    // The command word goes out as its two raw bytes, high byte first, while a received
    // command is read as two 7-bit groups: 0x4001 is sent as 40 01 and 40 01 reads as 0x2001.
    // Nothing when the data are too long for the length field.
    MidiBytes toMidiMessage() const override;
};

} // namespace Quorvane
