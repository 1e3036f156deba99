// Cutting a long SysEx into segments; every other message travels whole.

#include "network/rtpmidi/SysExSegmenter.h"

#include <algorithm>

#include "network/rtpmidi/MidiList.h"

namespace Quorvane::RtpMidi {

namespace {

// The data between F0 and F7.
ByteView body(ByteView message) { return message.subspan(1, message.size() - 2); }

} // namespace

std::size_t packetsFor(ByteView message, std::size_t maxListBytes) {
    if (message.size() <= maxListBytes || message.front() != sysExStart) {
        return 1;
    }
    const std::size_t perSegment = maxListBytes - 2;
    return (body(message).size() + perSegment - 1) / perSegment;
}

ListPiece listFor(ByteView message, std::size_t index, std::size_t maxListBytes) {
    const std::size_t count = packetsFor(message, maxListBytes);
    if (count == 1) {
        return ListPiece{true, 0, message, 0};
    }
    const std::size_t perSegment = maxListBytes - 2;
    const ByteView data = body(message);
    const std::size_t offset = index * perSegment;
    const std::size_t length = std::min(perSegment, data.size() - offset);
    return ListPiece{false, index == 0 ? sysExStart : sysExEnd, data.subspan(offset, length),
                     index + 1 == count ? sysExEnd : sysExStart};
}

} // namespace Quorvane::RtpMidi
