#include "network/DnsMessage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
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
// A pointer's 14 bits reach this many offsets.
constexpr std::size_t pointerTargets = 0x4000;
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

// Full-width fields: a copy whose size the compiler can bound to a byte is expanded inline into
// a string instruction that costs more than the call for labels this short.
struct LabelSpan {
    std::size_t start;
    std::size_t size;
};

// The TXT string [begin, begin + size) as one attribute, or nothing when it is ignored.
void addTxtString(DnsBytes bytes, std::size_t begin, std::size_t size, std::vector<DnsTxtAttributes::Entry>& attributes) {
    const auto* text = reinterpret_cast<const char*>(bytes.data() + begin);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = bytes[begin + i];
        if (byte == '=') {
            if (i == 0) {
                return;
            }
            attributes.emplace_back(std::string(text, i), std::string(text + i + 1, size - i - 1));
            return;
        }
        if (byte < 0x20 || byte > 0x7E) {
            return;
        }
    }
    attributes.emplace_back(std::string(text, size), std::string());
}

// Buffers for the names' text of read messages. The last name of a message to go gives its
// buffer back here, emptied but with its room, and the next read takes it: while messages are
// read and let go one after another, as the multicast DNS connections do, a read allocates no
// text at all. Grown afresh for each message instead, the buffer of a message with much distinct
// name text moved several times a read and took fresh memory each time, whose page faults were
// most of the read. One buffer is kept; the others are freed. Any thread may give a buffer back.
class NameTexts {
public:
    // A buffer for one message, empty; a new one has room for `expected` bytes.
    static std::shared_ptr<std::string> take(std::size_t expected) {
        std::unique_ptr<std::string> text;
        {
            std::lock_guard lock(instance().mutex);
            text = std::move(instance().spare);
        }
        if (!text) {
            text = std::make_unique<std::string>();
            text->reserve(expected);
        }
        // Should the control block not be allocated, the buffer goes back at once.
        return std::shared_ptr<std::string>(text.release(), &giveBack);
    }

private:
    static void giveBack(std::string* given) noexcept {
        std::unique_ptr<std::string> text(given);
        text->clear();
        std::lock_guard lock(instance().mutex);
        if (!instance().spare) {
            instance().spare = std::move(text);
        }
    }

    // Never destroyed: a name may go after static objects are.
    static NameTexts& instance() {
        static NameTexts* const texts = new NameTexts;
        return *texts;
    }

    std::mutex mutex;
    std::unique_ptr<std::string> spare;
};

// Reads the names of one message. The rest of a name that a pointer leads to does not depend
// on where the pointer sits, only the limits on the whole name do; so what a walk learns about
// each pointer target is kept, and a later name through the same target reuses its text and
// counts instead of walking the same labels again. Pointers let a record of 14 bytes name two
// names of 128 steps each, so without this a datagram of a few kilobytes costs milliseconds.
// Every name's text goes into one buffer that the names share (NameTexts), and a name that is
// all a known target's text is that text again: a datagram of many such names makes a few
// texts, not one allocation per name.
class NameReader {
public:
    // `expectedText`: room for the message's texts, should a new buffer be needed.
    explicit NameReader(DnsBytes bytes, std::size_t expectedText = 0) : bytes(bytes), texts(NameTexts::take(expectedText)) {}

    // readDnsName, with what earlier names of the message taught.
    DnsName read(std::size_t& offset);

private:
    // What is known of the name read from a pointer target on its own.
    struct Target {
        bool known = false;          // read to its end: the fields below hold
        std::uint8_t steps = 0;      // steps it took, its end byte included
        std::uint8_t textSize = 0;   // its text's length, the bytes its labels take on the wire
        std::uint32_t textAt = 0;    // where its text starts in `texts`
        // Unknown targets: no read from here ends in fewer steps (more than the limit: none
        // ends at all), and every read from here grows to this length of text at least.
        std::uint16_t leastSteps = 0;
        std::uint16_t leastTextSize = 0;
    };
    // A pointer target a walk passed, with what the walk had used before it.
    struct Visit {
        std::uint16_t target;
        std::uint8_t stepsBefore;
        std::uint8_t textBefore;
    };
    enum class Ending { Read, TooManySteps, TooLong, Broken };

    Target* known(std::size_t target);
    Target& entry(std::size_t target);
    // After a walk: what it showed of each target it passed. `steps` of a name read, and its
    // text's size and place in `texts`; the text size reached by one that was not.
    void remember(const Visit* visits, std::size_t count, Ending ending, std::size_t steps, std::size_t textReached,
                  std::size_t textAt);

    DnsBytes bytes;
    // One slot per offset a pointer can reach, 0 or an index into `targets` plus one; made on the
    // first pointer. Two bytes a slot: the result and this scratch together stay small enough
    // that the allocator keeps the memory for the next message.
    std::vector<std::uint16_t> slots;
    std::vector<Target> targets;
    // The text of every name read; names and targets point into it.
    std::shared_ptr<std::string> texts;
};

NameReader::Target* NameReader::known(std::size_t target) {
    if (slots.empty() || slots[target] == 0) {
        return nullptr;
    }
    return &targets[slots[target] - 1];
}

NameReader::Target& NameReader::entry(std::size_t target) {
    if (slots.empty()) {
        slots.assign(std::min(bytes.size(), pointerTargets), 0);
    }
    if (slots[target] == 0) {
        targets.emplace_back();
        slots[target] = static_cast<std::uint16_t>(targets.size());
    }
    return targets[slots[target] - 1];
}

void NameReader::remember(const Visit* visits, std::size_t count, Ending ending, std::size_t steps,
                          std::size_t textReached, std::size_t textAt) {
    // In a message this small every walk together costs less than keeping what they learn.
    constexpr std::size_t smallMessage = 256;
    if (count == 0 || bytes.size() <= smallMessage) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Target& target = entry(visits[i].target);
        if (target.known) {
            continue;
        }
        switch (ending) {
        case Ending::Read:
            target.known = true;
            target.steps = static_cast<std::uint8_t>(steps - visits[i].stepsBefore);
            target.textSize = static_cast<std::uint8_t>(textReached - visits[i].textBefore);
            target.textAt = static_cast<std::uint32_t>(textAt + visits[i].textBefore);
            break;
        case Ending::TooManySteps:
            target.leastSteps = std::max<std::uint16_t>(target.leastSteps,
                                                        static_cast<std::uint16_t>(maximumNameSteps + 1 - visits[i].stepsBefore));
            [[fallthrough]];
        case Ending::TooLong:
            // The walk from the target goes the same way and reaches the same labels.
            target.leastTextSize = std::max<std::uint16_t>(target.leastTextSize,
                                                           static_cast<std::uint16_t>(textReached - visits[i].textBefore));
            break;
        case Ending::Broken: target.leastSteps = maximumNameSteps + 1; break;
        }
    }
}

DnsName NameReader::read(std::size_t& offset) {
    const std::size_t n = bytes.size();
    // Where each label's bytes are; the text is built once the name has read to its end.
    std::array<LabelSpan, maximumNameSteps> labels;
    std::array<Visit, maximumNameSteps> visits;
    std::size_t labelCount = 0;
    std::size_t visitCount = 0;
    std::size_t textSize = 0;
    std::size_t position = offset;
    std::size_t afterFirstPointer = 0;
    bool followedPointer = false;
    const Target* rest = nullptr; // a known target the name ends with
    std::size_t steps = 0;
    std::size_t textReached = 0;
    Ending ending = Ending::TooManySteps;

    for (std::size_t step = 0; step < maximumNameSteps; ++step) {
        if (position >= n) {
            ending = Ending::Broken;
            break;
        }
        std::uint8_t byte = bytes[position];
        if (isPointer(byte)) {
            // The pointer and what it leads to make one step; a pointer that leads to another
            // pointer costs the next step.
            if (position + 1 >= n) {
                ending = Ending::Broken;
                break;
            }
            const std::size_t target = (std::size_t{byte & 0x3Fu} << 8) | bytes[position + 1];
            if (target >= n) {
                ending = Ending::Broken;
                break;
            }
            if (!followedPointer) {
                followedPointer = true;
                afterFirstPointer = position + 2;
            }
            position = target;
            byte = bytes[position];
            const std::size_t stepsBefore = step + (isPointer(byte) ? 1 : 0);
            if (const Target* seen = known(target)) {
                if (seen->known) {
                    steps = stepsBefore + seen->steps;
                    textReached = textSize + seen->textSize;
                    if (steps > maximumNameSteps) {
                        ending = Ending::TooManySteps;
                    } else if (textReached + 1 > longestNameOnWire) {
                        ending = Ending::TooLong;
                    } else {
                        rest = seen;
                        ending = Ending::Read;
                    }
                    break;
                }
                textReached = textSize + seen->leastTextSize;
                if (seen->leastSteps > maximumNameSteps) {
                    ending = Ending::Broken;
                    break;
                }
                if (stepsBefore + seen->leastSteps > maximumNameSteps) {
                    ending = Ending::TooManySteps;
                    break;
                }
                if (textReached + 1 > longestNameOnWire) {
                    ending = Ending::TooLong;
                    break;
                }
            }
            visits[visitCount++] = {static_cast<std::uint16_t>(target), static_cast<std::uint8_t>(stepsBefore),
                                    static_cast<std::uint8_t>(textSize)};
            if (isPointer(byte)) {
                continue;
            }
        }
        if (byte == 0) {
            if (position > lastNameOffset) {
                ending = Ending::Broken;
                break;
            }
            steps = step + 1;
            ending = Ending::Read;
            break;
        }
        const std::size_t labelStart = position + 1;
        const std::size_t labelEnd = labelStart + byte;
        textSize += std::size_t{byte} + 1;
        if (labelStart > lastNameOffset || labelEnd > n) {
            ending = Ending::Broken;
            break;
        }
        if (textSize + 1 > longestNameOnWire) {
            ending = Ending::TooLong;
            textReached = textSize;
            break;
        }
        labels[labelCount++] = {labelStart, byte};
        position = labelEnd;
        textReached = textSize;
    }

    if (ending != Ending::Read) {
        remember(visits.data(), visitCount, ending, 0, textReached, 0);
        return {};
    }
    offset = followedPointer ? afterFirstPointer : position + 1;
    const std::size_t size = textSize + (rest != nullptr ? rest->textSize : 0);
    std::size_t textAt = 0;
    if (labelCount == 0 && rest != nullptr) {
        textAt = rest->textAt;
    } else if (size > 0) {
        textAt = texts->size();
        texts->resize(textAt + size);
        char* text = texts->data() + textAt;
        std::size_t at = 0;
        for (std::size_t i = 0; i < labelCount; ++i) {
            std::memcpy(text + at, bytes.data() + labels[i].start, labels[i].size);
            at += labels[i].size;
            text[at++] = '.';
        }
        if (rest != nullptr) {
            std::memcpy(text + at, texts->data() + rest->textAt, rest->textSize);
        }
    }
    remember(visits.data(), visitCount, ending, steps, size, textAt);
    if (size == 0) {
        return {};
    }
    // Pointers into the middle of labels can read the same bytes twice; the text still never
    // grows longer than the message.
    return DnsName(texts, textAt, std::min(size, n));
}

} // namespace

std::string readDnsName(DnsBytes bytes, std::size_t& offset) { return NameReader(bytes).read(offset).str(); }

namespace {

DnsSrvData readSrvData(NameReader& names, DnsBytes bytes, std::size_t start, std::size_t length) {
    DnsSrvData srv;
    if (length < 8 || start > bytes.size() || bytes.size() - start < 8) {
        return srv;
    }
    srv.priority = read16(bytes, start);
    srv.weight = read16(bytes, start + 2);
    srv.port = read16(bytes, start + 4);
    std::size_t targetOffset = start + 6;
    srv.target = names.read(targetOffset);
    return srv;
}

} // namespace

DnsSrvData readSrvData(DnsBytes bytes, std::size_t start, std::size_t length) {
    NameReader names(bytes);
    return readSrvData(names, bytes, start, length);
}

DnsTxtAttributes readTxtAttributes(DnsBytes bytes, std::size_t start, std::size_t length) {
    if (start >= bytes.size()) {
        return {};
    }
    const std::size_t end = start + std::min(length, bytes.size() - start);
    // Room for every string that can hold an attribute, so the list is allocated once.
    std::size_t strings = 0;
    for (std::size_t at = start; at < end; at += std::size_t{bytes[at]} + 1) {
        strings += bytes[at] > 0 ? 1 : 0;
    }
    std::vector<DnsTxtAttributes::Entry> attributes;
    attributes.reserve(strings);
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
    return DnsTxtAttributes(std::move(attributes));
}

namespace {

// readDnsRecord without its promise to leave `read` alone on failure: the message reader reads
// straight into its list and drops the entry when it fails.
bool readRecordInto(NameReader& names, DnsBytes bytes, std::size_t& offset, DnsRecord& read) {
    const std::size_t n = bytes.size();
    if (offset >= n) {
        return false;
    }
    // Only a zero byte is the root name, and only when it reads: a zero byte beyond offset 2048
    // fails the record like any other name there (the offset would not move past it).
    const bool rootName = bytes[offset] == 0;
    std::size_t position = offset;
    read.name = names.read(position);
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
        DnsName& target = read.data.emplace<DnsName>();
        if (read.length >= 2) {
            std::size_t targetOffset = body;
            target = names.read(targetOffset);
        }
        break;
    }
    case DnsType::SRV: read.data = readSrvData(names, bytes, body, read.length); break;
    case DnsType::TXT: read.data = readTxtAttributes(bytes, body, read.length); break;
    default: read.data = std::monostate{}; break;
    }
    offset = body + read.length;
    return true;
}

// Appends the record at `position` to `records`; false, with `records` as it was, when it
// does not read.
bool appendRecord(NameReader& names, DnsBytes bytes, std::size_t& position, std::vector<DnsRecord>& records) {
    if (bytes.size() - position < recordMinimum) {
        return false;
    }
    if (!readRecordInto(names, bytes, position, records.emplace_back())) {
        records.pop_back();
        return false;
    }
    return true;
}

} // namespace

bool readDnsRecord(DnsBytes bytes, std::size_t& offset, DnsRecord& record) {
    std::size_t position = offset;
    DnsRecord read;
    NameReader names(bytes);
    if (!readRecordInto(names, bytes, position, read)) {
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
    // Compression makes a message's names about as long again as the message in a typical
    // response; more only grows the buffer, which is kept for the next message.
    NameReader names(bytes, 2 * n);

    for (std::uint16_t i = 0; i < questionCount; ++i) {
        if (n - position < questionMinimum || names.read(position).empty() || n - position < questionTail) {
            return {};
        }
        position += questionTail;
    }

    // Every record takes at least 11 bytes, so the counts cannot make us reserve more than the
    // message could hold.
    message.records.reserve(std::min<std::size_t>(std::size_t{answerCount} + laterCount, (n - position) / recordMinimum));
    for (std::uint16_t i = 0; i < answerCount; ++i) {
        if (!appendRecord(names, bytes, position, message.records)) {
            return {};
        }
    }
    for (std::uint16_t i = 0; i < laterCount; ++i) {
        if (!appendRecord(names, bytes, position, message.records)) {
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
