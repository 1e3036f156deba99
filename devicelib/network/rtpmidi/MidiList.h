#pragma once

// The MIDI list of an RTP-MIDI packet (RFC 6295 §3): reading it command by command, and the
// MIDI 1.0 rules the sender side checks a message against.
//
// MIDI list: [delta time] command, delta time, command, ... The first command has a delta time
// only when the section header's Z bit is set. A delta time is 1 to 4 bytes of 7 bits each,
// every byte but the last with its high bit set. Commands:
//   - channel messages (0x80-0xEF), whose status may be left out (running status) when it is
//     the status of the previous channel message of the same list; System Common and SysEx
//     end running status, Real-Time leaves it alone;
//   - System Common F1 (2 bytes), F2 (3), F3 (2), F6 (1); Real-Time F8-FF (1);
//   - SysEx segments: F0 data F7 (whole), F0 data F0 (first of several), F7 data F0 (middle),
//     F7 data F7 (last), a segment ending in F4 cancels the message. Real-Time bytes may appear
//     inside the data and stand for themselves.

#include <cstdint>

#include "network/rtpmidi/BigEndian.h"

namespace Quorvane::RtpMidi {

// The bytes that frame a SysEx message.
inline constexpr std::uint8_t sysExStart = 0xF0;
inline constexpr std::uint8_t sysExEnd = 0xF7;

enum class SegmentEnd {
    Complete,  // F7: the message ends here
    Continues, // F0: more follows in a later segment
    Cancelled, // F4: the sender gave the message up
    Broken,    // the list ended, or another status came, before an end byte
};

class MidiListHandler {
public:
    virtual ~MidiListHandler() = default;
    // A whole message outside SysEx (running status put back), or one Real-Time byte.
    virtual void message(ByteView bytes) = 0;
    // A SysEx segment begins: `lead` is F0 (a message starts) or F7 (one continues).
    virtual void segmentStart(std::uint8_t lead) = 0;
    // Data of the current segment; Real-Time bytes inside it have gone to message().
    virtual void segmentData(ByteView data) = 0;
    virtual void segmentEnd(SegmentEnd end) = 0;
};

// Reads the list in order. False when it is malformed; everything before the fault has been
// handed over and the rest is ignored (a SysEx segment cut short ends as Broken).
bool readMidiList(ByteView list, bool firstHasDeltaTime, MidiListHandler& handler);

// The length of a message with this status byte, status included; 0 for F0, F7 (SysEx has no
// fixed length) and the undefined F4 and F5; 0 below 0x80.
std::size_t messageLength(std::uint8_t status);

// True for exactly one complete MIDI message: a status byte, its data bytes (7-bit) and
// nothing more; a SysEx runs F0, 7-bit data, F7.
bool isOneCompleteMessage(ByteView bytes);

// The first byte from `from` with its high bit set, or `end`.
const std::uint8_t* findStatusByte(const std::uint8_t* from, const std::uint8_t* end);

} // namespace Quorvane::RtpMidi
