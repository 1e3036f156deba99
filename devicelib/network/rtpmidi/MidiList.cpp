// Reading the MIDI list of a received packet and checking a message before it is sent.

#include "network/rtpmidi/MidiList.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quorvane::RtpMidi {

namespace {

constexpr std::uint8_t sysExCancel = 0xF4;
constexpr std::uint8_t firstRealTime = 0xF8;
constexpr std::size_t maxDeltaTimeBytes = 4;

// Steps over a delta time; false when it runs past the list or over four bytes.
bool skipDeltaTime(const std::uint8_t*& position, const std::uint8_t* end) {
    for (std::size_t i = 0; i < maxDeltaTimeBytes; ++i) {
        if (position == end) {
            return false;
        }
        if ((*position++ & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

// One SysEx segment from its lead byte to its end byte.
bool readSegment(const std::uint8_t*& position, const std::uint8_t* end, MidiListHandler& handler) {
    handler.segmentStart(*position++);
    while (true) {
        const std::uint8_t* status = findStatusByte(position, end);
        if (status != position) {
            handler.segmentData(ByteView(position, static_cast<std::size_t>(status - position)));
        }
        if (status == end) {
            position = end;
            handler.segmentEnd(SegmentEnd::Broken);
            return false;
        }
        position = status + 1;
        switch (*status) {
        case sysExEnd:
            handler.segmentEnd(SegmentEnd::Complete);
            return true;
        case sysExStart:
            handler.segmentEnd(SegmentEnd::Continues);
            return true;
        case sysExCancel:
            handler.segmentEnd(SegmentEnd::Cancelled);
            return true;
        default:
            if (*status >= firstRealTime) {
                handler.message(ByteView(status, 1));
                continue;
            }
            handler.segmentEnd(SegmentEnd::Broken);
            return false;
        }
    }
}

bool allDataBytes(const std::uint8_t* from, const std::uint8_t* end) { return findStatusByte(from, end) == end; }

} // namespace

const std::uint8_t* findStatusByte(const std::uint8_t* from, const std::uint8_t* end) {
    // SysEx data runs to kilobytes without a status byte, so whole blocks are tested at once
    // and only the block that holds one is looked at closer.
#if defined(__SSE2__)
    while (end - from >= 64) {
        const auto* block = reinterpret_cast<const __m128i*>(from);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                         _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        if (_mm_movemask_epi8(any) != 0) {
            break;
        }
        from += 64;
    }
#endif
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    while (end - from >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, from, sizeof word);
        const std::uint64_t found = word & highBits;
        if (found != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return from + std::countr_zero(found) / 8;
            } else {
                return from + std::countl_zero(found) / 8;
            }
        }
        from += 8;
    }
    while (from != end && (*from & 0x80) == 0) {
        ++from;
    }
    return from;
}

std::size_t messageLength(std::uint8_t status) {
    if (status < 0x80) {
        return 0;
    }
    if (status < 0xF0) {
        const std::uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
        return 1;
    default:
        return status >= firstRealTime ? 1 : 0;
    }
}

bool isOneCompleteMessage(ByteView bytes) {
    if (bytes.empty()) {
        return false;
    }
    const std::uint8_t status = bytes.front();
    const std::uint8_t* data = bytes.data() + 1;
    const std::uint8_t* end = bytes.data() + bytes.size();
    if (status == sysExStart) {
        return bytes.size() >= 2 && bytes.back() == sysExEnd && allDataBytes(data, end - 1);
    }
    const std::size_t length = messageLength(status);
    return length != 0 && bytes.size() == length && allDataBytes(data, end);
}

bool readMidiList(ByteView list, bool firstHasDeltaTime, MidiListHandler& handler) {
    const std::uint8_t* position = list.data();
    const std::uint8_t* end = position + list.size();
    std::uint8_t runningStatus = 0;
    bool first = true;
    while (position != end) {
        if (!first || firstHasDeltaTime) {
            if (!skipDeltaTime(position, end) || position == end) {
                return false;
            }
        }
        first = false;

        const std::uint8_t lead = *position;
        if (lead == sysExStart || lead == sysExEnd) {
            runningStatus = 0;
            if (!readSegment(position, end, handler)) {
                return false;
            }
            continue;
        }
        if (lead >= firstRealTime) {
            handler.message(ByteView(position++, 1));
            continue;
        }

        std::uint8_t status = lead;
        const std::uint8_t* data = position + 1;
        if (lead < 0x80) {
            if (runningStatus == 0) {
                return false;
            }
            status = runningStatus;
            data = position;
        }
        const std::size_t length = messageLength(status);
        if (length == 0 || static_cast<std::size_t>(end - data) < length - 1 ||
            !allDataBytes(data, data + (length - 1))) {
            return false;
        }
        runningStatus = status < 0xF0 ? status : 0;
        std::uint8_t message[3] = {status, 0, 0};
        std::memcpy(message + 1, data, length - 1);
        handler.message(ByteView(message, length));
        position = data + (length - 1);
    }
    return true;
}

} // namespace Quorvane::RtpMidi
