/*
 * Converts numbers, strings and bytes for SysEx messages: 7-bit groups, big-endian bytes, nibble
 * pairs, a 7-bit checksum and hexadecimal text for logs. Checked readers test the remaining length
 * with hasBytes and leave the cursor in place on a short read. Most unchecked forms call exhaust
 * first, so a walk through a reply yields defaults from its first short read on. Writers append to
 * a caller's vector and never fail.
 */
#include "foundation/SysExCodec.h"

namespace Quorvane {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// A read that needs more than remains consumes what is left, so the walk ends there.
void exhaust(ByteCursor& cursor) {
    // A cursor already past its end is left where it is; only a position before the end is moved.
    if (cursor.pos < cursor.end) {
        cursor.pos = cursor.end;
    }
}

std::uint32_t nibblesAt(const std::uint8_t* bytes, int n) {
    std::uint32_t result = 0;
    // For n = 1 the bytes 0x03, 0x01 give 0x13; for n of 4 or more only the first eight bytes are
    // read, though readNibbles still advances by 2*n.
    const int count = n < 4 ? 2 * n : 8; // nibble 8 would start at bit 32
    for (int k = 0; k < count; ++k) {
        // Bytes are not masked to 4 bits, so a byte above 0x0F spills into the next nibble's bits.
        result |= static_cast<std::uint32_t>(bytes[k]) << (4 * k);
    }
    return result;
}

int signed16From(std::uint64_t groups) {
    // Only the low 16 bits count: groups giving 0xFFFF return -1, and 0x7FFF returns 32767.
    const int low = static_cast<int>(groups & 0xFFFF);
    if (low == 0x8000) {
        return 0x8000;
    }
    return low >= 0x8000 ? low - 0x10000 : low;
}

} // namespace

void appendBytes(ByteVector& out, std::uint64_t value, int n) {
    for (int k = 0; k < n; ++k) {
        // For value 0x1234 and n = 2 this writes 12 34; with n = 10 the first two bytes are 0.
        const int later = n - 1 - k; // bytes after this one; from 8 on the byte starts at bit 64
        out.push_back(later < 8 ? static_cast<std::uint8_t>((value >> (8 * later)) & 0xFF) : 0);
    }
}

void appendVector(ByteVector& out, ByteVector tail) { out.insert(out.end(), tail.begin(), tail.end()); }

std::uint64_t readBigEndian(ByteCursor& cursor, int n) {
    if (n <= 0 || !hasBytes(cursor, n)) {
        return 0;
    }
    std::uint64_t result = 0;
    for (int k = 0; k < n; ++k) {
        result = (result << 8) | cursor.pos[k];
    }
    cursor.pos += n;
    return result;
}

std::uint32_t readNibbles(ByteCursor& cursor, int n) {
    // The doubled count is computed in 64 bits, so a large n cannot overflow int.
    if (n <= 0 || !hasBytes(cursor, 2 * static_cast<std::int64_t>(n))) {
        return 0;
    }
    const std::uint32_t result = nibblesAt(cursor.pos, n);
    cursor.pos += 2 * static_cast<std::int64_t>(n);
    return result;
}

bool readBool(ByteCursor& cursor) {
    if (!hasBytes(cursor, 1)) {
        return false;
    }
    return *cursor.pos++ != 0;
}

int readInt16(ByteCursor& cursor) { return static_cast<int>(readSevenBit(cursor, 2)); }

int readSigned16(ByteCursor& cursor) {
    if (!hasBytes(cursor, 3)) {
        return 0;
    }
    return signed16From(readSevenBit(cursor, 3));
}

ByteVector readBytes(ByteCursor& cursor, std::int64_t n) {
    if (!hasBytes(cursor, n)) {
        return {};
    }
    ByteVector result(cursor.pos, cursor.pos + n);
    cursor.pos += n;
    return result;
}

std::uint64_t readSevenBitUnchecked(ByteCursor& cursor, int n) {
    // An n of 0 or less falls through to the checked reader, which returns 0 and leaves the cursor
    // in place.
    if (n > 0 && !hasBytes(cursor, n)) {
        exhaust(cursor);
        return 0;
    }
    return readSevenBit(cursor, n);
}

std::uint64_t readBigEndianUnchecked(ByteCursor& cursor, int n) {
    if (n > 0 && !hasBytes(cursor, n)) {
        exhaust(cursor);
        return 0;
    }
    return readBigEndian(cursor, n);
}

std::uint32_t readNibblesUnchecked(ByteCursor& cursor, int n) {
    if (n > 0 && !hasBytes(cursor, 2 * static_cast<std::int64_t>(n))) {
        exhaust(cursor);
        return 0;
    }
    return readNibbles(cursor, n);
}

bool readBoolUnchecked(ByteCursor& cursor) { return readBool(cursor); }

int readInt16Unchecked(ByteCursor& cursor) { return static_cast<int>(readSevenBitUnchecked(cursor, 2)); }

int readSigned16Unchecked(ByteCursor& cursor) {
    if (!hasBytes(cursor, 3)) {
        exhaust(cursor);
        return 0;
    }
    return signed16From(readSevenBit(cursor, 3));
}

ByteVector readBytesUnchecked(ByteCursor& cursor, std::int64_t n) {
    if (n > 0 && !hasBytes(cursor, n)) {
        exhaust(cursor);
        return {};
    }
    return readBytes(cursor, n);
}

std::uint64_t bytesToInt(ByteSpan bytes) {
    std::uint64_t result = 0;
    for (std::uint8_t b : bytes) {
        // Each shift pushes earlier bytes further up, so {01 02} gives 0x0102 and bytes before the
        // last eight fall out of the 64 bits.
        result = (result << 8) | b;
    }
    return result;
}

ByteVector int16ToBytes(std::uint16_t value) {
    ByteVector out;
    appendBytes(out, value, 2);
    return out;
}

ByteVector int32ToBytes(std::uint32_t value) {
    ByteVector out;
    appendBytes(out, value, 4);
    return out;
}

ByteVector int64ToBytes(std::uint64_t value) {
    ByteVector out;
    appendBytes(out, value, 8);
    return out;
}

ByteVector byteToVector(std::uint8_t value) { return ByteVector{value}; }

// The low byte of the two's complement: 1 gives 0xFF, 0 gives 0.
std::uint8_t negateByte(std::uint64_t value) { return static_cast<std::uint8_t>((0 - value) & 0xFF); }

std::string bytesToString(ByteSpan bytes) { return std::string(bytes.begin(), bytes.end()); }

ByteVector stringToBytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

std::uint8_t sysExChecksum(ByteSpan bytes, std::int64_t start, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (start < 0 || start >= size) {
        return 0;
    }
    // A negative count, or one reaching past the end, stops at the last byte: start 4 and count
    // 100 over 10 bytes sums bytes 4 to 9.
    const std::int64_t stop = (count < 0 || count > size - start) ? size : start + count;
    unsigned sum = 0;
    for (std::int64_t i = start; i < stop; ++i) {
        sum += bytes[static_cast<std::size_t>(i)];
    }
    // Unsigned wrap-around makes 0u - sum the negation: a sum of 0x85 gives 0x7B, and 0x85 + 0x7B
    // = 0x100, whose low 7 bits are 0.
    return static_cast<std::uint8_t>((0u - sum) & 0x7F);
}

std::string hexByte(std::uint64_t value) {
    const auto b = static_cast<std::uint8_t>(value);
    return std::string{hexDigits[b >> 4], hexDigits[b & 0x0F]};
}

std::string hexBytes(ByteSpan bytes) {
    std::string text;
    if (bytes.empty()) {
        // The early return keeps pop_back below from running on an empty string.
        return text;
    }
    text.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        text.push_back(hexDigits[b >> 4]);
        text.push_back(hexDigits[b & 0x0F]);
        text.push_back(' ');
    }
    // Drops the blank after the last byte, so {0x0A, 0xFF} gives "0A FF".
    text.pop_back();
    return text;
}

// The fixed-width forms show big-endian byte order: hexInt16(0x1234) is "12 34".
std::string hexInt16(std::uint16_t value) { return hexBytes(int16ToBytes(value)); }
std::string hexInt32(std::uint32_t value) { return hexBytes(int32ToBytes(value)); }
std::string hexInt64(std::uint64_t value) { return hexBytes(int64ToBytes(value)); }

} // namespace Quorvane
