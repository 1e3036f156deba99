#pragma once

// Codec helpers shared by all message code: numbers as big-endian groups of 7 bits, plain
// big-endian bytes, strings, the SysEx checksum and hexadecimal text for logs.
//
// Readers work on a ByteCursor (position and end) and advance its position. Every reader comes
// in two forms:
//   - checked (readSevenBit, ...): when fewer bytes remain than the read needs, the result is
//     the reader's default (0, false, empty) and the cursor does not move;
//   - unchecked (readSevenBitUnchecked, ...): for reply readers that walk a layout they trust.
//     It never reads past the end either: a read that runs out yields the same default and
//     leaves the cursor at the end, so every later read of the walk yields defaults too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

using ByteVector = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

struct ByteCursor {
    const std::uint8_t* pos = nullptr;
    const std::uint8_t* end = nullptr;

    ByteCursor() = default;
    ByteCursor(const std::uint8_t* position, const std::uint8_t* last) : pos(position), end(last) {}
    explicit ByteCursor(ByteSpan bytes) : pos(bytes.data()), end(bytes.data() + bytes.size()) {}

    // Bytes left to read; 0 when the position is at or past the end.
    std::int64_t remaining() const { return pos < end ? static_cast<std::int64_t>(end - pos) : 0; }
};

// ---- writers -------------------------------------------------------------------------------

// n groups of 7 bits, most significant first; bits above 7*n are dropped.
inline void appendSevenBit(ByteVector& out, std::uint64_t value, int n) {
    for (int k = 0; k < n; ++k) {
        const int later = n - 1 - k; // groups after this one; from 10 on the group starts at bit 70
        out.push_back(later < 10 ? static_cast<std::uint8_t>((value >> (7 * later)) & 0x7F) : 0);
    }
}

inline void appendSevenBit2(ByteVector& out, std::uint64_t value) { appendSevenBit(out, value, 2); }
inline void appendSevenBit3(ByteVector& out, std::uint64_t value) { appendSevenBit(out, value, 3); }

// n bytes, big-endian, 8 bits each.
void appendBytes(ByteVector& out, std::uint64_t value, int n);

// The low byte as it is.
inline void appendByte(ByteVector& out, std::uint64_t value) { out.push_back(static_cast<std::uint8_t>(value)); }

void appendVector(ByteVector& out, ByteVector tail);

// ---- checked readers -----------------------------------------------------------------------

inline bool hasBytes(const ByteCursor& cursor, std::int64_t n) {
    return n >= 0 && cursor.pos <= cursor.end && static_cast<std::int64_t>(cursor.end - cursor.pos) >= n;
}

inline std::uint64_t readSevenBit(ByteCursor& cursor, int n) {
    if (n <= 0 || !hasBytes(cursor, n)) {
        return 0;
    }
    std::uint64_t result = 0;
    for (int k = 0; k < n; ++k) {
        result = (result << 7) | (cursor.pos[k] & 0x7Fu);
    }
    cursor.pos += n;
    return result;
}

std::uint64_t readBigEndian(ByteCursor& cursor, int n);

// 2*n bytes, least significant nibble first, bytes not masked; the result keeps 32 bits, so
// bytes whose nibble position lies at bit 32 or above add nothing.
std::uint32_t readNibbles(ByteCursor& cursor, int n);

bool readBool(ByteCursor& cursor);

// Two groups: 0 ... 16383.
int readInt16(ByteCursor& cursor);

// Three groups whose low 16 bits are a signed number; -32768 comes back as +32768.
int readSigned16(ByteCursor& cursor);

ByteVector readBytes(ByteCursor& cursor, std::int64_t n);

// ---- unchecked readers (see the note at the top) -------------------------------------------

std::uint64_t readSevenBitUnchecked(ByteCursor& cursor, int n);
std::uint64_t readBigEndianUnchecked(ByteCursor& cursor, int n);
std::uint32_t readNibblesUnchecked(ByteCursor& cursor, int n);
bool readBoolUnchecked(ByteCursor& cursor);
int readInt16Unchecked(ByteCursor& cursor);
int readSigned16Unchecked(ByteCursor& cursor);
ByteVector readBytesUnchecked(ByteCursor& cursor, std::int64_t n);

// ---- conversions ---------------------------------------------------------------------------

// All bytes as one big-endian number (the last eight bytes count).
std::uint64_t bytesToInt(ByteSpan bytes);

ByteVector int16ToBytes(std::uint16_t value);
ByteVector int32ToBytes(std::uint32_t value);
ByteVector int64ToBytes(std::uint64_t value);
ByteVector byteToVector(std::uint8_t value);
std::uint8_t negateByte(std::uint64_t value);

std::string bytesToString(ByteSpan bytes);
ByteVector stringToBytes(std::string_view text);

// (-sum of bytes[start .. start+count-1]) & 0x7F; count -1 (or any negative) runs to the end.
// A range reaching outside the bytes is cut to them; an empty range gives 0.
std::uint8_t sysExChecksum(ByteSpan bytes, std::int64_t start, std::int64_t count = -1);

// ---- hexadecimal text ----------------------------------------------------------------------

// Two upper-case digits of the low byte.
std::string hexByte(std::uint64_t value);

// "%02X " per byte, without the trailing blank.
std::string hexBytes(ByteSpan bytes);

std::string hexInt16(std::uint16_t value);
std::string hexInt32(std::uint32_t value);
std::string hexInt64(std::uint64_t value);

} // namespace Quorvane
