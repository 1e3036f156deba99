#include "network/DnsMessage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace Quorvane {
namespace {

constexpr std::size_t headerSize = 12;
// A question needs at least its end byte and type and class; the reader asks for 5 before the
// name and 4 after it.
constexpr std::size_t questionMinimum = 5;
constexpr std::size_t questionTail = 4;
// A record needs at least its end byte and the ten bytes of type, class, ttl and RDLENGTH.
constexpr std::size_t recordMinimum = 11;
constexpr std::size_t recordFixedFields = 10;

constexpr int maximumNameSteps = 128;
// Names are looked up in the first part of the message only; no label or end byte of a name
// may start beyond this offset.
constexpr std::size_t lastNameOffset = 2048;
constexpr std::uint8_t pointerBits = 0xC0;
// A name takes at most 255 bytes on the wire, its length bytes and end byte included. Without
// this bound pointers let a 14-byte record carry two names of some 2,000 bytes of text each, so
// that one datagram of a few kilobytes costs megabytes of text and milliseconds to read.
constexpr std::size_t longestNameOnWire = 255;

std::uint16_t read16(DnsBytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t read32(DnsBytes bytes, std::size_t at) {
    return (std::uint32_t{read16(bytes, at)} << 16) | read16(bytes, at + 2);
}

void append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

bool isPointer(std::uint8_t byte) { return (byte & pointerBits) == pointerBits; }

struct LabelSpan {
    std::uint16_t start;
    std::uint8_t size;
};

// The TXT string [begin, begin + size) as one attribute, or nothing when it is ignored.
void addTxtString(DnsBytes bytes, std::size_t begin, std::size_t size, DnsTxtAttributes& attributes) {
    const auto* text = reinterpret_cast<const char*>(bytes.data() + begin);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[begin + i];
        if (byte == '=') {
            if (i == 0) {
                return;
            }
            attributes.insert_or_assign(std::string(text, i), std::string(text + i + 1, size - i - 1));
            return;
        }
        if (byte < 0x20 || byte > 0x7E) {
            return;
        }
    }
    attributes.insert_or_assign(std::string(text, size), std::string());
}

} // namespace

std::string readDnsName(DnsBytes bytes, std::size_t& offset) {
    const std::size_t n = bytes.size();
    // Where each label's bytes are; the text is built once the name has read to its end.
    std::array<LabelSpan, maximumNameSteps> labels;
    std::size_t labelCount = 0;
    std::size_t textSize = 0;
    std::size_t position = offset;
    std::size_t afterFirstPointer = 0;
    bool followedPointer = false;

    for (int step = 0; step < maximumNameSteps; ++step) {
        if (position >= n) {
            return {};
        }
        std::uint8_t byte = bytes[position];
        if (isPointer(byte)) {
            // The pointer and what it leads to make one step; a pointer that leads to another
            // pointer costs the next step.
            if (position + 1 >= n) {
                return {};
            }
            const std::size_t target = (std::size_t{byte & 0x3Fu} << 8) | bytes[position + 1];
            if (target >= n) {
                return {};
            }
            if (!followedPointer) {
                followedPointer = true;
                afterFirstPointer = position + 2;
            }
            position = target;
            byte = bytes[position];
            if (isPointer(byte)) {
                continue;
            }
        }
        if (byte == 0) {
            if (position > lastNameOffset) {
                return {};
            }
            offset = followedPointer ? afterFirstPointer : position + 1;
            std::string text(textSize, '\0');
            std::size_t at = 0;
            for (std::size_t i = 0; i < labelCount; ++i) {
                std::memcpy(text.data() + at, bytes.data() + labels[i].start, labels[i].size);
                at += labels[i].size;
                text[at++] = '.';
            }
            // Pointers into the middle of labels can read the same bytes twice; the text still
            // never grows longer than the message.
            if (text.size() > n) {
                text.resize(n);
            }
            return text;
        }
        const std::size_t labelStart = position + 1;
        const std::size_t labelEnd = labelStart + byte;
        textSize += std::size_t{byte} + 1;
        if (labelStart > lastNameOffset || labelEnd > n || textSize + 1 > longestNameOnWire) {
            return {};
        }
        labels[labelCount++] = {static_cast<std::uint16_t>(labelStart), byte};
        position = labelEnd;
    }
    return {};
}

DnsSrvData readSrvData(DnsBytes bytes, std::size_t start, std::size_t length) {
    DnsSrvData srv;
    if (length < 8 || start > bytes.size() || bytes.size() - start < 8) {
        return srv;
    }
    srv.priority = read16(bytes, start);
    srv.weight = read16(bytes, start + 2);
    srv.port = read16(bytes, start + 4);
    std::size_t targetOffset = start + 6;
    srv.target = readDnsName(bytes, targetOffset);
    return srv;
}

DnsTxtAttributes readTxtAttributes(DnsBytes bytes, std::size_t start, std::size_t length) {
    DnsTxtAttributes attributes;
    if (start >= bytes.size()) {
        return attributes;
    }
    const std::size_t end = start + std::min(length, bytes.size() - start);
    std::size_t position = start;
    while (position < end) {
        const std::size_t size = bytes[position++];
        if (size > end - position) {
            break;
        }
        if (size > 0) {
            addTxtString(bytes, position, size, attributes);
        }
        position += size;
    }
    return attributes;
}

namespace {

// readDnsRecord without its promise to leave `read` alone on failure: the message reader reads
// straight into its list and drops the entry when it fails.
bool readRecordInto(DnsBytes bytes, std::size_t& offset, DnsRecord& read) {
    const std::size_t n = bytes.size();
    if (offset >= n) {
        return false;
    }
    // Only a zero byte is the root name, and only when it reads: a zero byte beyond offset 2048
    // fails the record like any other name there (the offset would not move past it).
    const bool rootName = bytes[offset] == 0;
    std::size_t position = offset;
    read.name = readDnsName(bytes, position);
    if (position == offset || (read.name.empty() && !rootName)) {
        return false;
    }
    if (n - position < recordFixedFields) {
        return false;
    }
    read.type = read16(bytes, position);
    read.dnsClass = read16(bytes, position + 2);
    read.ttl = read32(bytes, position + 4);
    read.length = read16(bytes, position + 8);
    position += recordFixedFields;
    if (n - position < read.length) {
        return false;
    }
    const std::size_t body = position;
    switch (read.type) {
    case DnsType::A: {
        DnsIpv4Address& address = read.data.emplace<DnsIpv4Address>();
        if (read.length == address.bytes.size()) {
            std::copy_n(bytes.data() + body, address.bytes.size(), address.bytes.begin());
        }
        break;
    }
    case DnsType::AAAA: {
        DnsIpv6Address& address = read.data.emplace<DnsIpv6Address>();
        if (read.length == address.bytes.size()) {
            std::copy_n(bytes.data() + body, address.bytes.size(), address.bytes.begin());
        }
        break;
    }
    case DnsType::PTR: {
        std::string& target = read.data.emplace<std::string>();
        if (read.length >= 2) {
            std::size_t targetOffset = body;
            target = readDnsName(bytes, targetOffset);
        }
        break;
    }
    case DnsType::SRV: read.data = readSrvData(bytes, body, read.length); break;
    case DnsType::TXT: read.data = readTxtAttributes(bytes, body, read.length); break;
    default: read.data = std::monostate{}; break;
    }
    offset = body + read.length;
    return true;
}

// Appends the record at `position` to `records`; false, with `records` as it was, when it
// does not read.
bool appendRecord(DnsBytes bytes, std::size_t& position, std::vector<DnsRecord>& records) {
    if (bytes.size() - position < recordMinimum) {
        return false;
    }
    if (!readRecordInto(bytes, position, records.emplace_back())) {
        records.pop_back();
        return false;
    }
    return true;
}

} // namespace

bool readDnsRecord(DnsBytes bytes, std::size_t& offset, DnsRecord& record) {
    std::size_t position = offset;
    DnsRecord read;
    if (!readRecordInto(bytes, position, read)) {
        return false;
    }
    offset = position;
    record = std::move(read);
    return true;
}

DnsMessage parseDnsMessage(DnsBytes bytes) {
    const std::size_t n = bytes.size();
    if (n < headerSize) {
        return {};
    }
    DnsMessage message;
    message.id = read16(bytes, 0);
    message.flags = read16(bytes, 2);
    const std::uint16_t questionCount = read16(bytes, 4);
    const std::uint16_t answerCount = read16(bytes, 6);
    const std::uint16_t laterCount = read16(bytes, 10);
    std::size_t position = headerSize;

    for (std::uint16_t i = 0; i < questionCount; ++i) {
        if (n - position < questionMinimum || readDnsName(bytes, position).empty() || n - position < questionTail) {
            return {};
        }
        position += questionTail;
    }

    // Every record takes at least 11 bytes, so the counts cannot make us reserve more than the
    // message could hold.
    message.records.reserve(std::min<std::size_t>(std::size_t{answerCount} + laterCount, (n - position) / recordMinimum));
    for (std::uint16_t i = 0; i < answerCount; ++i) {
        if (!appendRecord(bytes, position, message.records)) {
            return {};
        }
    }
    for (std::uint16_t i = 0; i < laterCount; ++i) {
        if (!appendRecord(bytes, position, message.records)) {
            break;
        }
    }
    message.valid = true;
    return message;
}

std::vector<std::uint8_t> serializeDnsMessage(const DnsMessage& message) {
    constexpr std::size_t longestLabel = 63;
    std::vector<std::uint8_t> out;
    out.reserve(headerSize + message.questions.size() * 32);
    append16(out, message.id);
    append16(out, message.flags);
    append16(out, static_cast<std::uint16_t>(message.questions.size()));
    append16(out, 0); // ANCOUNT
    append16(out, 0); // NSCOUNT
    append16(out, 0); // ARCOUNT
    for (const DnsQuestion& question : message.questions) {
        std::string_view rest = question.name;
        while (!rest.empty()) {
            const std::size_t dot = rest.find('.');
            const std::string_view label = rest.substr(0, dot);
            if (label.empty() || label.size() > longestLabel) {
                return {};
            }
            out.push_back(static_cast<std::uint8_t>(label.size()));
            out.insert(out.end(), label.begin(), label.end());
            rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        }
        out.push_back(0);
        append16(out, question.type);
        append16(out, question.dnsClass);
    }
    return out;
}

} // namespace Quorvane
