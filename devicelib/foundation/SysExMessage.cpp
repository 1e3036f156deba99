/*
 * Parses a received SysEx message into the fields of SysExMessage and supplies the frame pieces
 * that subclasses use to build outgoing ones. The parse reads prefix, product id and serial
 * number. It then reads the transaction fields of the generation the prefix names and a two-group
 * length. valid is set only when the payload fits in what is left; any earlier shortfall returns
 * with valid still false.
 */
#include "foundation/SysExMessage.h"

#include "foundation/Log.h"

namespace Quorvane {

namespace {

constexpr std::uint8_t sysExStart = 0xF0;
constexpr std::uint8_t sysExEnd = 0xF7;

// Prefix, product id and serial number.
constexpr std::int64_t minimumSysExData = 11;

std::uint64_t prefixValue(const std::array<std::uint8_t, 4>& prefix) { return bytesToInt(prefix); }

} // namespace

SysExMessage::~SysExMessage() = default;

SysExMessage::SysExMessage(ByteSpan received) {
    if (received.empty() || received.front() != sysExStart) {
        return;
    }
    // Everything between F0 and the last byte; the last byte itself is not looked at.
    ByteCursor cursor(received.data() + 1, received.data() + received.size() - 1);
    // With a one-byte input the cursor starts past its end, and hasBytes fails as well.
    if (received.size() < 2 || !hasBytes(cursor, minimumSysExData)) {
        return;
    }

    header = readBigEndian(cursor, 4);
    // version is set here, so a message cut short later keeps its version with valid false; an
    // unknown prefix stops the parse at once.
    if (header == prefixValue(sysEx1Prefix)) {
        version = VersionSysEx1;
    } else if (header == prefixValue(sysEx2Prefix)) {
        version = VersionSysEx2;
    } else {
        version = VersionUnknown;
        return;
    }

    productId = static_cast<std::uint16_t>(readSevenBit(cursor, 2));
    serialNo = readSevenBit(cursor, 5);

    if (version == VersionSysEx2) {
        // Session id (4), transaction id (4) and the length (2) must all be present.
        if (!hasBytes(cursor, 10)) {
            return;
        }
        sessionId = static_cast<std::uint32_t>(readSevenBit(cursor, 4));
        transactionId = static_cast<std::uint32_t>(readSevenBit(cursor, 4));
    } else {
        // Transaction id, command and length, two groups each.
        if (!hasBytes(cursor, 6)) {
            return;
        }
        sessionId = 0;
        transactionId = static_cast<std::uint32_t>(readSevenBit(cursor, 2));
        // Read back as two 7-bit groups, unlike the send side (see SysEx1Message).
        command = static_cast<std::uint16_t>(readSevenBit(cursor, 2));
    }

    const auto length = static_cast<std::int64_t>(readSevenBit(cursor, 2));
    // Length groups 01 48 give 200; the payload is copied only when 200 bytes remain before the
    // last byte.
    if (hasBytes(cursor, length)) {
        data.assign(cursor.pos, cursor.pos + length);
        valid = true;
    }
    // The checksum and anything after the payload are neither read nor checked.
}

MidiBytes SysExMessage::toMidiMessage() const { return MidiBytes{sysExStart, sysExEnd}; }

void SysExMessage::appendFrameStart(ByteVector& frame, const std::array<std::uint8_t, 4>& prefix) const {
    frame.insert(frame.end(), prefix.begin(), prefix.end());
    appendSevenBit(frame, productId, 2);
    appendSevenBit(frame, serialNo, 5);
}

bool SysExMessage::appendPayloadAndChecksum(ByteVector& frame, ByteSpan payload, const char* what) {
    if (payload.size() > maxSysExPayload) {
        makeLogLine(LogLevel::ERROR) << "Cannot frame " << what << ": payload of " << payload.size()
                                     << " bytes exceeds " << maxSysExPayload;
        return false;
    }
    // The two groups hold at most 0x3FFF, which is why the size check above uses maxSysExPayload.
    appendSevenBit(frame, payload.size(), 2);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The sum starts after the four prefix bytes, so it covers product id, serial number,
    // transaction fields, length and payload.
    frame.push_back(sysExChecksum(frame, static_cast<std::int64_t>(sysEx1Prefix.size())));
    return true;
}

MidiBytes SysExMessage::wrapInSysEx(ByteSpan frame) {
    if (frame.empty()) {
        return {};
    }
    MidiBytes midi;
    midi.reserve(frame.size() + 2);
    midi.push_back(sysExStart);
    midi.insert(midi.end(), frame.begin(), frame.end());
    midi.push_back(sysExEnd);
    return midi;
}

} // namespace Quorvane
