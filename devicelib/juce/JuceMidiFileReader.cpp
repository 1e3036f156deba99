#include "juce/JuceMidiFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "foundation/CloseOnExec.h"
#include "foundation/SysExCodec.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace Quorvane {
namespace {

// juce::MidiFile keeps every event in a holder of its own, some 120 bytes each: a 16 MiB track of
// two-byte events took over 1 GB. So the chunks are walked here as juce::MidiFile::readFrom
// walks them, each event is parsed by juce::MidiMessage as that reader parses it, and its bytes
// go end to end into the track's list. Unlike that reader, nothing is reordered: it moved a
// note-off ahead of a note-on of the same tick, and the check refuses both at the first of them.

// juce::MidiFile takes at most this much of a stream.
constexpr std::size_t largestSensibleMidiFile = 200 * 1024 * 1024;

// A big-endian field of `n` bytes; nothing, and the cursor left where it is, when fewer remain.
std::optional<std::uint32_t> readField(ByteCursor& cursor, int n) {
    if (!hasBytes(cursor, n)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(readBigEndian(cursor, n));
}

constexpr std::uint32_t chunkType(const char (&name)[5]) {
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
           (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// The header as juce::MidiFile reads it: "MThd", or "RIFF" with "MThd" among the next eight
// words; a length that may not pass the end (the three fields follow it whatever it says); a type
// of at most 2, with exactly one track for type 0; the track count (as a signed 16-bit number);
// the time format. The count, or nothing when the header is refused.
std::optional<short> readHeader(ByteCursor& cursor) {
    std::optional<std::uint32_t> word = readField(cursor, 4);
    if (!word) {
        return std::nullopt;
    }
    if (*word != chunkType("MThd")) {
        bool found = false;
        if (*word == chunkType("RIFF")) {
            for (int i = 0; i < 8 && !found; ++i) {
                word = readField(cursor, 4);
                if (!word) {
                    return std::nullopt;
                }
                found = *word == chunkType("MThd");
            }
        }
        if (!found) {
            return std::nullopt;
        }
    }
    const auto length = readField(cursor, 4);
    if (!length || *length > cursor.remaining()) {
        return std::nullopt;
    }
    const auto type = readField(cursor, 2);
    if (!type || *type > 2) {
        return std::nullopt;
    }
    const auto tracks = readField(cursor, 2);
    if (!tracks || (*type == 0 && *tracks != 1)) {
        return std::nullopt;
    }
    if (!readField(cursor, 2)) { // the time format, which a firmware file does not use
        return std::nullopt;
    }
    return static_cast<short>(*tracks);
}

// One track chunk's events: a delta time, then a message, running status included, until the
// chunk ends or an event cannot be read.
MidiMessageList readTrack(const std::uint8_t* data, int size) {
    MidiMessageList events;
    // Each event takes at least two bytes of the chunk and adds at most one byte to them (a
    // running status), two more for a message cut at the chunk's end.
    events.reserve(static_cast<std::size_t>(size) / 2, static_cast<std::size_t>(size) + static_cast<std::size_t>(size) / 2 + 2);
    std::uint8_t lastStatus = 0;
    while (size > 0) {
        const auto delay = juce::MidiMessage::readVariableLengthValue(data, size);
        if (!delay.isValid()) {
            break;
        }
        data += delay.bytesUsed;
        size -= delay.bytesUsed;
        if (size <= 0) {
            break;
        }
        int used = 0;
        const juce::MidiMessage message(data, size, used, lastStatus, 0.0, true);
        if (used <= 0) {
            break;
        }
        data += used;
        size -= used;
        const std::uint8_t* bytes = message.getRawData();
        events.push_back({bytes, static_cast<std::size_t>(message.getRawDataSize())});
        if ((bytes[0] & 0xF0) != 0xF0) {
            lastStatus = bytes[0];
        }
    }
    return events;
}

} // namespace

MidiFileRead readMidiFileWithJuce(const std::filesystem::path& path, std::uint64_t maxBytes) {
    CloseOnExecFile file(path, CloseOnExecFile::Mode::ReadRegular);
    if (file.notRegular()) {
        // A folder, a named pipe, a device: nothing is read (a pipe would hold the read until a
        // writer comes, /dev/zero would never end).
        return {MidiFileRead::Status::NotMidi, {}};
    }
    if (!file.isOpen()) {
        return {MidiFileRead::Status::CannotOpen, {}, file.error()};
    }
    if (file.size() > maxBytes) {
        return {MidiFileRead::Status::TooLarge, {}};
    }
    // JUCE's file streams open their descriptor without close-on-exec: the bytes are read here,
    // to the end or the first failing read. A file that grew since it was opened is read up to
    // one byte past the bound, which tells it is too large.
    const std::uint64_t limit = maxBytes == std::numeric_limits<std::uint64_t>::max() ? maxBytes : maxBytes + 1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(file.size() + 1, limit)));
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used >= limit) {
                break;
            }
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(used * 2, 16384), limit)));
        }
        const long got = file.readSome(bytes.data() + used, bytes.size() - used);
        if (got <= 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    if (used > maxBytes) {
        return {MidiFileRead::Status::TooLarge, {}};
    }
    return readMidiFileWithJuce(std::span<const std::uint8_t>(bytes.data(), used));
}

MidiFileRead readMidiFileWithJuce(std::span<const std::uint8_t> bytes) {
    ByteCursor cursor(bytes.first(std::min(bytes.size(), largestSensibleMidiFile)));
    const std::optional<short> trackCount = readHeader(cursor);
    if (!trackCount) {
        return {MidiFileRead::Status::NotMidi, {}};
    }
    MidiFileRead read{MidiFileRead::Status::Read, {}};
    // As many chunks as the header counts tracks; only "MTrk" chunks are tracks, the others are
    // passed over. They must fill the file exactly.
    for (int chunk = 0; chunk < *trackCount; ++chunk) {
        const auto type = readField(cursor, 4);
        const auto length = type ? readField(cursor, 4) : std::nullopt;
        if (!length || *length > cursor.remaining()) {
            return {MidiFileRead::Status::NotMidi, {}};
        }
        if (*type == chunkType("MTrk")) {
            read.tracks.push_back(readTrack(cursor.pos, static_cast<int>(*length)));
        }
        cursor.pos += *length;
    }
    if (cursor.remaining() != 0) {
        return {MidiFileRead::Status::NotMidi, {}};
    }
    return read;
}

} // namespace Quorvane
