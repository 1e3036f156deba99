// The DNS reader on the edge cases of names, records and sections, every prefix of a real
// response, and the query writer byte for byte.

#include "network/DnsMessage.h"
#include "network/RtpMidiService.h"
#include "support/DnsResponseWriter.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Bytes word(std::size_t value) { return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}; }

Bytes header(std::size_t questions, std::size_t answers, std::size_t authority, std::size_t additional) {
    return hex("00 00 84 00") + word(questions) + word(answers) + word(authority) + word(additional);
}

// A name written out in full: "host.local." -> 04 host 05 local 00.
Bytes name(const std::string& text) {
    Bytes out;
    std::size_t start = 0;
    for (std::size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
        out.push_back(static_cast<std::uint8_t>(dot - start));
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

Bytes pointer(std::size_t offset) { return {static_cast<std::uint8_t>(0xC0 | (offset >> 8)), static_cast<std::uint8_t>(offset)}; }

// Owner, type, class IN, ttl 120, RDLENGTH, body.
Bytes record(const Bytes& owner, std::uint16_t type, const Bytes& body) {
    return owner + word(type) + hex("00 01 00 00 00 78") + word(body.size()) + body;
}

Bytes padTo(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0xEE);
    return bytes;
}

Bytes txtStrings(const std::vector<std::string>& strings) {
    Bytes out;
    for (const auto& text : strings) {
        out.push_back(static_cast<std::uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    return out;
}

const Bytes address1 = hex("0A 00 00 01");
const Bytes address2 = hex("0A 00 00 02");
DnsRecordData ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return DnsIpv4Address{{a, b, c, d}}; }

// Three labels of 63 bytes and one of `last` bytes: 3 * 64 + last + 1 + 1 bytes on the wire.
std::string longName(std::size_t last) {
    const std::string label(63, 'x');
    return label + "." + label + "." + label + "." + std::string(last, 'y') + ".";
}

struct ReaderCase {
    const char* what;
    Bytes bytes;
    bool valid;
    std::vector<std::pair<std::string, DnsRecordData>> records; // name and decoded body, in order
};

// Offsets used by the pointer rows: a question "local." at 12, its type and class, then an
// answer "host" + pointer to 12, whose pointer sits at 28.
constexpr std::size_t questionName = 12;
constexpr std::size_t hostPointer = questionName + 7 + 4 + 5;

std::vector<ReaderCase> readerCases() {
    return {
        {"11-byte datagram", Bytes(11, 0), false, {}},
        {"12-byte header with all counts 0", Bytes(12, 0), true, {}},
        {"header that counts an answer it does not carry", header(0, 1, 0, 0), false, {}},
        {"question that ends the message", header(1, 0, 0, 0) + name("a.") + hex("00 0C 00 01"), true, {}},
        // The name reads ("a." through the pointer); the ten bytes of type to RDLENGTH do not fit.
        {"answer whose name leaves nine bytes", header(1, 1, 0, 0) + name("a.") + hex("00 0C 00 01") + pointer(12) + Bytes(9, 0),
         false, {}},
        {"question with the root name", header(1, 0, 0, 0) + hex("00 00 0C 00 01"), false, {}},
        {"record with the root name", header(0, 1, 0, 0) + record(hex("00"), DnsType::A, address1), true,
         {{"", ipv4(10, 0, 0, 1)}}},
        {"pointer loop in an answer", header(0, 1, 0, 0) + record(pointer(12), DnsType::A, address1), false, {}},
        // 28 is the message's length: the pointer leads one byte past its end.
        {"pointer just past the message", header(0, 1, 0, 0) + record(pointer(28), DnsType::A, address1), false, {}},
        {"pointer to a pointer",
         header(1, 2, 0, 0) + name("local.") + hex("00 0C 00 01") + record(hex("04") + Bytes{'h', 'o', 's', 't'} + pointer(questionName), DnsType::A, address1) +
             record(pointer(hostPointer), DnsType::A, address2),
         true,
         {{"host.local.", ipv4(10, 0, 0, 1)}, {"local.", ipv4(10, 0, 0, 2)}}},
        {"label beyond offset 2048 in an answer",
         padTo(header(0, 1, 0, 0) + record(pointer(2064), DnsType::A, address1), 2064) + name("a."), false, {}},
        {"label beyond offset 2048 whose name ends through a pointer to offset 0",
         padTo(header(0, 1, 0, 0) + record(pointer(2064), DnsType::A, address1), 2064) + hex("01 61") + pointer(0), false, {}},
        {"label beyond offset 2048 among the later records",
         padTo(header(0, 1, 0, 1) + record(name("h.local."), DnsType::A, address1) + record(pointer(2064), DnsType::A, address2), 2064) +
             name("a."),
         true,
         {{"h.local.", ipv4(10, 0, 0, 1)}}},
        // A label whose bytes begin at 2048 reads; one byte later it does not.
        {"label whose bytes begin at offset 2048, ending through a pointer",
         padTo(header(0, 1, 0, 1) + record(name("h.local."), DnsType::A, address1) + record(pointer(2047), DnsType::A, address2), 2047) +
             hex("01 61") + pointer(12),
         true,
         {{"h.local.", ipv4(10, 0, 0, 1)}, {"a.h.local.", ipv4(10, 0, 0, 2)}}},
        {"label whose bytes begin at offset 2049, ending through a pointer",
         padTo(header(0, 1, 0, 1) + record(name("h.local."), DnsType::A, address1) + record(pointer(2048), DnsType::A, address2), 2048) +
             hex("01 61") + pointer(12),
         true,
         {{"h.local.", ipv4(10, 0, 0, 1)}}},
        {"name whose end byte is at offset 2048",
         padTo(header(0, 1, 0, 1) + record(name("h.local."), DnsType::A, address1) + record(pointer(2046), DnsType::A, address2), 2046) +
             name("a."),
         true,
         {{"h.local.", ipv4(10, 0, 0, 1)}, {"a.", ipv4(10, 0, 0, 2)}}},
        {"name whose end byte is at offset 2049",
         padTo(header(0, 1, 0, 1) + record(name("h.local."), DnsType::A, address1) + record(pointer(2047), DnsType::A, address2), 2047) +
             name("a."),
         true,
         {{"h.local.", ipv4(10, 0, 0, 1)}}},
        {"root name beyond offset 2048 in an answer", header(0, 187, 0, 0) + Bytes(3010, 0), false, {}},
        // Records of 11 zero bytes from offset 12: the 187th starts at 2058.
        {"root name beyond offset 2048 among the later records", hex("00 00 84 00 00 00 00 00 00 00 FF FF") + Bytes(3010, 0), true,
         std::vector<std::pair<std::string, DnsRecordData>>(186, {"", DnsRecordData{}})},
        {"name of 255 bytes written out", header(0, 1, 0, 0) + record(name(longName(61)), DnsType::A, address1), true,
         {{longName(61), ipv4(10, 0, 0, 1)}}},
        {"name of 256 bytes written out", header(0, 1, 0, 0) + record(name(longName(62)), DnsType::A, address1), false, {}},
        // Lengths 0x40 to 0xBF are not pointers: they read as labels of that many bytes.
        {"labels of 64 and 128 bytes",
         header(0, 1, 0, 0) + record(hex("40") + Bytes(64, 'p') + hex("80") + Bytes(128, 'q') + hex("00"), DnsType::A, address1), true,
         {{std::string(64, 'p') + "." + std::string(128, 'q') + ".", ipv4(10, 0, 0, 1)}}},
        {"A with RDLENGTH 6, then the next record 6 bytes after the body start",
         header(0, 2, 0, 0) + record(name("h.local."), DnsType::A, hex("0A 00 00 01 FF FF")) + record(pointer(12), DnsType::A, address2),
         true,
         {{"h.local.", ipv4(0, 0, 0, 0)}, {"h.local.", ipv4(10, 0, 0, 2)}}},
        // A body shorter than eight bytes is no SRV, whatever follows it.
        {"SRV with RDLENGTH 6, then a record",
         header(0, 2, 0, 0) + record(name("s."), DnsType::SRV, hex("00 01 00 02 13 8C")) + record(name("h."), DnsType::A, address1),
         true,
         {{"s.", DnsSrvData{}}, {"h.", ipv4(10, 0, 0, 1)}}},
        {"AAAA",
         header(0, 1, 0, 0) + record(name("h.local."), DnsType::AAAA, hex("FE 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01")),
         true,
         {{"h.local.", DnsIpv6Address{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}}}},
        {"broken record after the answers",
         header(0, 1, 0, 2) + record(name("h.local."), DnsType::A, address1) + record(pointer(12), DnsType::A, address2) +
             pointer(12) + hex("00 01 00 01 00 00 00 78 00 32") + address1,
         true,
         {{"h.local.", ipv4(10, 0, 0, 1)}, {"h.local.", ipv4(10, 0, 0, 2)}}},
        {"an authority record is read as a later record",
         header(0, 1, 1, 1) + record(name("h.local."), DnsType::A, address1) + record(pointer(12), DnsType::A, address2), true,
         {{"h.local.", ipv4(10, 0, 0, 1)}, {"h.local.", ipv4(10, 0, 0, 2)}}},
        {"TXT strings a=1, b, =x, c=<01>, d<7F>=y",
         header(0, 1, 0, 0) + record(name("t.local."), DnsType::TXT, txtStrings({"a=1", "b", "=x", "c=\x01", "d\x7F=y"})),
         true,
         {{"t.local.", DnsTxtAttributes{{"a", "1"}, {"b", ""}, {"c", "\x01"}}}}},
        // Keys keep every byte from 0x20 to 0x7E; an empty string is no attribute.
        {"TXT keys at the edges of the printable range, and an empty string",
         header(0, 1, 0, 0) + record(name("t.local."), DnsType::TXT, txtStrings({" a=1", "", "b~=2", "\x1F" "c=3", "~"})),
         true,
         {{"t.local.", DnsTxtAttributes{{" a", "1"}, {"b~", "2"}, {"~", ""}}}}},
        {"TXT strings a=1 then a=2",
         header(0, 1, 0, 0) + record(name("t.local."), DnsType::TXT, txtStrings({"a=1", "a=2"})), true,
         {{"t.local.", DnsTxtAttributes{{"a", "2"}}}}},
        {"TXT of 20 strings whose keys come back later in the record",
         header(0, 1, 0, 0) + record(name("t.local."), DnsType::TXT,
                                     txtStrings({"k0=0", "k1=1", "k2=2", "k3=3", "k4=4", "k5=5", "k6=6", "k7=7", "k8=8", "k9=9",
                                                 "k3=x", "k0", "ka=a", "k3=z", "kb=b", "k9=", "kc=c", "kd=d", "ke=e", "k0=last"})),
         true,
         {{"t.local.", DnsTxtAttributes{{"k0", "last"}, {"k1", "1"}, {"k2", "2"}, {"k3", "z"}, {"k4", "4"}, {"k5", "5"},
                                        {"k6", "6"}, {"k7", "7"}, {"k8", "8"}, {"k9", ""}, {"ka", "a"}, {"kb", "b"},
                                        {"kc", "c"}, {"kd", "d"}, {"ke", "e"}}}}},
    };
}

TEST(DnsReader, EdgeCasesOfNamesRecordsAndSections) {
    for (const ReaderCase& row : readerCases()) {
        SCOPED_TRACE(row.what);
        const DnsMessage message = parseDnsMessage(row.bytes);
        EXPECT_EQ(message.valid, row.valid);
        EXPECT_TRUE(message.questions.empty());
        std::vector<std::pair<std::string, DnsRecordData>> read;
        for (const DnsRecord& entry : message.records) {
            read.emplace_back(entry.name, entry.data);
        }
        EXPECT_EQ(read, row.records);
    }
}

// a. at 0, then `count` pointers, each to the one before; the name read from the last takes
// count + 1 steps.
Bytes pointerChain(std::size_t count) {
    Bytes bytes = name("a.");
    bytes = bytes + pointer(0);
    for (std::size_t i = 1; i < count; ++i) {
        bytes = bytes + pointer(bytes.size() - 2);
    }
    return bytes;
}

TEST(DnsReader, NameStepsOffsetsAndFailures) {
    const Bytes longest = pointerChain(127);
    std::size_t offset = longest.size() - 2;
    EXPECT_EQ(readDnsName(longest, offset), "a.");
    EXPECT_EQ(offset, longest.size()) << "the offset ends two bytes after the first pointer";

    const Bytes tooLong = pointerChain(128);
    offset = tooLong.size() - 2;
    EXPECT_EQ(readDnsName(tooLong, offset), "");
    EXPECT_EQ(offset, tooLong.size() - 2) << "a failed read leaves the offset";

    const Bytes plain = name("host.local.") + hex("99");
    offset = 0;
    EXPECT_EQ(readDnsName(plain, offset), "host.local.");
    EXPECT_EQ(offset, plain.size() - 1);

    // A pointer into the middle of a label reads bytes twice: "\x03\x02." then "\x02\xC0\x01.",
    // cut at the message's six bytes.
    const Bytes overlapping = hex("02 03 02 C0 01 00");
    offset = 0;
    EXPECT_EQ(readDnsName(overlapping, offset), std::string("\x03\x02.\x02\xC0\x01"));
    EXPECT_EQ(offset, 5u);

    for (const Bytes& broken : {hex("05 61 62"), hex("C0"), hex("C0 05"), hex("01 61")}) {
        offset = 0;
        EXPECT_EQ(readDnsName(broken, offset), "");
        EXPECT_EQ(offset, 0u);
    }
}

// Names of one message through the same pointer target: each keeps the limits of the whole
// name (128 steps, 255 bytes written out) whatever an earlier name through that target read.
// The targets sit in the body of a first record of a type nobody reads, at offset 23: "a." and
// 100 pointers, each to the one before (the last, at 224, starts a name of 101 steps), then
// "yyy…" in four labels of 49 bytes (at 226: 200 bytes of text in 5 steps).
constexpr std::size_t stepsTarget = 224;
constexpr std::size_t sizeTarget = 226;

Bytes sharedTargets() {
    Bytes body = name("a.") + pointer(23);
    for (std::size_t i = 1; i < 100; ++i) {
        body = body + pointer(23 + 3 + 2 * (i - 1));
    }
    const std::string label(49, 'y');
    return body + name(label + "." + label + "." + label + "." + label + ".");
}

// x. repeated `count` times, written out.
Bytes xLabels(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out = out + hex("01 78");
    }
    return out;
}

std::string xText(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += "x.";
    }
    return out;
}

// `count` labels of `size` bytes of `letter`, written out, and their text.
Bytes labels(std::size_t count, std::size_t size, char letter) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out = out + Bytes{static_cast<std::uint8_t>(size)} + Bytes(size, static_cast<std::uint8_t>(letter));
    }
    return out;
}

std::string labelsText(std::size_t count, std::size_t size, char letter) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += std::string(size, letter) + ".";
    }
    return out;
}

// The root at 440, then 130 pointers, each to the one before: the name read from the one at
// 441 + 2 * (k - 1) takes k steps and has no text.
Bytes pointersToTheRoot() {
    Bytes body = hex("00") + pointer(440);
    for (std::size_t k = 2; k <= 130; ++k) {
        body = body + pointer(441 + 2 * (k - 2));
    }
    return body;
}

TEST(DnsReader, NamesThroughOneTargetKeepTheLimitsOfTheWholeName) {
    const std::string a = "a.";
    const std::string y(49, 'y');
    const std::string yyyy = y + "." + y + "." + y + "." + y + ".";
    const Bytes reach128 = xLabels(26) + pointer(stepsTarget); // 26 + 1 + 101 steps
    const Bytes reach129 = xLabels(27) + pointer(stepsTarget);
    const Bytes size254 = hex("35") + Bytes(53, 'z') + pointer(sizeTarget); // 54 + 200 bytes of text
    const Bytes size255 = hex("36") + Bytes(54, 'z') + pointer(sizeTarget);
    const std::string z53(53, 'z');
    struct Case {
        const char* what;
        std::vector<Bytes> targets; // PTR bodies, in order
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"steps: read alone first", {pointer(stepsTarget), reach128, reach129, reach128}, {a, xText(26) + a, "", xText(26) + a}},
        {"steps: one too many first", {reach129, reach128, pointer(stepsTarget), reach129}, {"", xText(26) + a, a, ""}},
        // The third body, reach128, sits at 472 and starts with a label: a label and a pointer to
        // it fail at 129 steps, which leaves 472 taking at least 128; a pointer straight to it reads.
        {"steps: one too many first, the target a label", {hex("01 77") + pointer(472), pointer(472), reach128},
         {"", xText(26) + a, xText(26) + a}},
        // The fourth body, at 491: 130 bytes of text in 26 labels, then 102 steps. Two names fail
        // at 130 and 129 steps: 491 takes at least 128 steps, not as many as its text's bytes.
        {"steps: two too many first, the target a label of much text",
         {hex("01 77 01 77") + pointer(491), hex("01 77") + pointer(491), pointer(491), labels(26, 4, 'v') + pointer(stepsTarget)},
         {"", "", labelsText(26, 4, 'v') + a, labelsText(26, 4, 'v') + a}},
        // The third body, at 611: 23 labels of little text, then 102 steps. A name failing on
        // steps through it tells nothing of its text: one of 133 bytes of text reads through it.
        {"steps: one too many first, then much text before the target",
         {xLabels(4) + pointer(611), labels(2, 50, 'b') + labels(1, 30, 'b') + pointer(611), xLabels(23) + pointer(stepsTarget)},
         {"", labelsText(2, 50, 'b') + labelsText(1, 30, 'b') + xText(23) + a, xText(23) + a}},
        // The first body is the root and the pointers to it (pointersToTheRoot): a name of only
        // pointers fails on steps, and one of 254 bytes of text then ends through the 100th pointer.
        {"steps: only pointers first, then a name of 254 bytes through them",
         {pointersToTheRoot(), pointer(699), labels(3, 63, 'b') + labels(1, 61, 'b') + pointer(639)},
         {"", "", labelsText(3, 63, 'b') + labelsText(1, 61, 'b')}},
        {"size: read alone first", {pointer(sizeTarget), size254, size255}, {yyyy, z53 + "." + yyyy, ""}},
        {"size: one too long first", {size255, size254, pointer(sizeTarget), size255}, {"", z53 + "." + yyyy, yyyy, ""}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Bytes message = header(0, 1 + row.targets.size(), 0, 0) + record(hex("00"), 99, sharedTargets());
        for (const Bytes& target : row.targets) {
            message = message + record(name("p."), DnsType::PTR, target);
        }
        const DnsMessage parsed = parseDnsMessage(message);
        ASSERT_TRUE(parsed.valid);
        std::vector<std::string> read;
        for (std::size_t i = 1; i < parsed.records.size(); ++i) {
            read.emplace_back(std::get<DnsName>(parsed.records[i].data));
        }
        EXPECT_EQ(read, row.read);
    }
}

// The names of a message share their text, and a name that is all an earlier pointer target's
// text is that text again: records copied out keep it once the message is gone, and while later
// messages are read on the same thread. The SRV target goes through a second target, first met
// after the first was kept.
TEST(DnsReader, RecordsKeepTheirNamesAfterTheMessageIsGone) {
    const std::string y(49, 'y');
    const std::string yyyy = y + "." + y + "." + y + "." + y + ".";
    const Bytes bytes = header(0, 3, 0, 0) + record(hex("00"), 99, sharedTargets()) +
                        record(pointer(sizeTarget), DnsType::PTR, pointer(sizeTarget)) +
                        record(name("p."), DnsType::SRV, hex("00 01 00 02 13 8C 01 73") + pointer(stepsTarget));
    DnsRecord ptr;
    DnsRecord srv;
    {
        const DnsMessage message = parseDnsMessage(bytes);
        ASSERT_EQ(message.records.size(), 3u);
        ptr = message.records[1];
        srv = message.records[2];
    }
    const DnsMessage later = parseDnsMessage(header(0, 1, 0, 0) + record(name("zzzzzzzz.local."), DnsType::PTR, name("q.")));
    ASSERT_EQ(later.records.size(), 1u);
    std::size_t offset = 0;
    EXPECT_EQ(readDnsName(name("wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww."), offset),
              "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.");
    EXPECT_EQ(later.records[0].name, "zzzzzzzz.local.");
    EXPECT_EQ(later.records[0].data, DnsRecordData("q."));
    EXPECT_EQ(ptr.name, yyyy);
    EXPECT_EQ(ptr.data, DnsRecordData(yyyy));
    EXPECT_EQ(srv.name, "p.");
    EXPECT_EQ(srv.data, DnsRecordData(DnsSrvData{1, 2, 5004, "s.a."}));
}

TEST(DnsReader, ARecordReadOnItsOwnMovesTheOffsetPastItsBodyOrNothing) {
    const Bytes bytes = hex("99") + record(name("h."), DnsType::A, address1) + hex("99");
    std::size_t offset = 1;
    DnsRecord read;
    ASSERT_TRUE(readDnsRecord(bytes, offset, read));
    EXPECT_EQ(offset, 18u);
    EXPECT_EQ(read.name, "h.");
    EXPECT_EQ(read.data, ipv4(10, 0, 0, 1));

    const Bytes cut(bytes.begin(), bytes.end() - 2); // one byte of the address missing
    offset = 1;
    EXPECT_FALSE(readDnsRecord(cut, offset, read));
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(read.name, "h.") << "the record is left as it was";
}

Bytes typicalResponse(DnsResponseWriter::Names names) {
    return DnsResponseWriter(names)
        .ptr("_apple-midi._udp.local.", "Studio A._apple-midi._udp.local.")
        .srv("Studio A._apple-midi._udp.local.", 5004, "studio-a.local.")
        .txt("Studio A._apple-midi._udp.local.", {"f=1", "s=2"})
        .a("studio-a.local.", {192, 168, 1, 20})
        .bytes();
}

TEST(DnsReader, TypicalResponseReadsWithAndWithoutCompression) {
    for (auto names : {DnsResponseWriter::Names::Compressed, DnsResponseWriter::Names::Full}) {
        const DnsMessage message = parseDnsMessage(typicalResponse(names));
        ASSERT_TRUE(message.valid);
        EXPECT_EQ(message.flags, 0x8400);
        ASSERT_EQ(message.records.size(), 4u);
        const auto& ptr = message.records[0];
        EXPECT_EQ(ptr.name, rtpMidiServiceName);
        EXPECT_EQ(ptr.dnsClass, 0x0001);
        EXPECT_EQ(ptr.ttl, 120u);
        EXPECT_EQ(ptr.data, DnsRecordData(std::string("Studio A._apple-midi._udp.local.")));
        const auto& srv = message.records[1];
        EXPECT_EQ(srv.dnsClass, 0x8001) << "the cache-flush bit stays";
        EXPECT_EQ(srv.data, DnsRecordData(DnsSrvData{0, 0, 5004, "studio-a.local."}));
        EXPECT_EQ(message.records[2].data, DnsRecordData(DnsTxtAttributes{{"f", "1"}, {"s", "2"}}));
        EXPECT_EQ(message.records[3].name, "studio-a.local.");
        EXPECT_EQ(message.records[3].data, ipv4(192, 168, 1, 20));
    }
}

// Every prefix is copied into a buffer of its own size, so AddressSanitizer sees any read past
// its end.
TEST(DnsReader, EveryPrefixOfAResponseReadsWithinItsBytes) {
    for (auto names : {DnsResponseWriter::Names::Compressed, DnsResponseWriter::Names::Full}) {
        const Bytes full = DnsResponseWriter(names)
                               .ptr("_apple-midi._udp.local.", "Studio A._apple-midi._udp.local.")
                               .srv("Studio A._apple-midi._udp.local.", 5004, "studio-a.local.")
                               .additional()
                               .txt("Studio A._apple-midi._udp.local.", {"f=1", "s=2"})
                               .a("studio-a.local.", {192, 168, 1, 20})
                               .bytes();
        const std::size_t fullCount = parseDnsMessage(full).records.size();
        ASSERT_EQ(fullCount, 4u);
        for (std::size_t size = 0; size <= full.size(); ++size) {
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            const DnsMessage message = parseDnsMessage(prefix);
            EXPECT_LE(message.records.size(), fullCount) << size;
            EXPECT_TRUE(message.valid || message.records.empty()) << size;
        }
    }
}

TEST(DnsWriter, TheRtpMidiQueryIsFortyBytes) {
    EXPECT_EQ(serializeDnsMessage(mdnsQuery()),
              hex("00 00 00 00 00 01 00 00 00 00 00 00"
                  " 0B 5F 61 70 70 6C 65 2D 6D 69 64 69 04 5F 75 64 70 05 6C 6F 63 61 6C 00"
                  " 00 0C 00 01"));
}

TEST(DnsWriter, EveryWordIsWrittenHighByteFirst) {
    DnsMessage query;
    query.id = 0x1234;
    query.flags = 0x0100;
    query.questions.push_back({"a.", 0x00FF, 0x8001});
    EXPECT_EQ(serializeDnsMessage(query), hex("12 34 01 00 00 01 00 00 00 00 00 00 01 61 00 00 FF 80 01"));
}

TEST(DnsWriter, NamesTheWireCannotCarryGiveNoBytes) {
    const std::string label63(63, 'x');
    const std::string label64(64, 'x');
    struct Case {
        std::string name;
        bool written;
    };
    const std::vector<Case> cases{
        {label63 + ".local.", true},
        {label64 + ".local.", false},
        {"a..local.", false},
        {".local.", false},
        {"", true}, // the root name
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DnsMessage query;
        query.questions.push_back({row.name, DnsType::PTR, dnsClassIn});
        const Bytes bytes = serializeDnsMessage(query);
        EXPECT_EQ(!bytes.empty(), row.written);
        if (!bytes.empty()) {
            std::size_t offset = 12;
            EXPECT_EQ(readDnsName(bytes, offset), row.name);
            EXPECT_EQ(offset + 4, bytes.size());
        }
    }
    DnsMessage withoutFinalDot;
    withoutFinalDot.questions.push_back({"host.local", DnsType::A, dnsClassIn});
    DnsMessage withFinalDot;
    withFinalDot.questions.push_back({"host.local.", DnsType::A, dnsClassIn});
    EXPECT_EQ(serializeDnsMessage(withoutFinalDot), serializeDnsMessage(withFinalDot));
}

} // namespace
} // namespace Quorvane::Testing
