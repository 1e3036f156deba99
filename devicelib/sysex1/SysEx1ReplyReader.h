#pragma once

// Walks the data of a first-generation reply field by field. A field that runs past the end
// throws ShortReply: a record is read whole or not at all. Only a trailing string or byte run,
// which takes whatever is left, may be empty.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1Device.h"

namespace Quorvane {

class SysEx1ReplyReader {
public:
    SysEx1ReplyReader(const ByteVector& data, const char* request) : cursor(ByteSpan(data)), request(request) {}

    void skip(int n) {
        need(n);
        cursor.pos += n;
    }
    // n groups of 7 bits, most significant first.
    std::uint64_t number(int groups) {
        need(groups);
        return readSevenBit(cursor, groups);
    }
    ByteVector raw(std::int64_t n) {
        need(n);
        return readBytes(cursor, n);
    }
    // One 7-bit length byte, then that many bytes.
    std::string counted() {
        const auto length = static_cast<std::int64_t>(number(1));
        const ByteVector bytes = raw(length);
        return std::string(bytes.begin(), bytes.end());
    }
    ByteVector rest() { return readBytes(cursor, cursor.remaining()); }
    std::string trailingString() {
        const ByteVector bytes = rest();
        return std::string(bytes.begin(), bytes.end());
    }

private:
    void need(std::int64_t n) const {
        if (!hasBytes(cursor, n)) {
            throw ShortReply(std::string(request) + " reply is shorter than its layout");
        }
    }

    ByteCursor cursor;
    const char* request;
};

// One byte field.
inline std::uint8_t byteOf(SysEx1ReplyReader& reader) { return static_cast<std::uint8_t>(reader.number(1)); }

// A meter list: a count, then that many raw values (2 groups each) as dB,
// 20 log10(max(raw, 1) / 8192), in reply order.
inline std::vector<double> meterDecibels(SysEx1ReplyReader& reader) {
    const auto count = reader.number(1);
    std::vector<double> meters;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto raw = static_cast<double>(std::max<std::uint64_t>(reader.number(2), 1));
        meters.push_back(20.0 * std::log10(raw / 8192.0));
    }
    return meters;
}

} // namespace Quorvane
