#pragma once

// DNS messages as multicast DNS carries them: a reader for every received datagram and a writer
// for the queries we send. The reader decodes the record bodies that service discovery uses
// (A, AAAA, PTR, SRV, TXT), follows compression pointers, and never throws: a message that does
// not read comes back with `valid` false. The writer writes questions only and never compresses.
//
// Wire layout (numbers big-endian):
//   header    id(2) flags(2) QDCOUNT(2) ANCOUNT(2) NSCOUNT(2) ARCOUNT(2)
//   question  name, type(2), class(2)
//   record    name, type(2), class(2), ttl(4), RDLENGTH(2), body(RDLENGTH)
//   name      labels, each a length byte 1..191 and its bytes, ended by a zero byte; a byte with
//             both top bits set starts a two-byte pointer: (low 6 bits << 8 | next byte) is the
//             offset in the message where the name goes on.
//
// Name text: every label followed by "." ("_apple-midi._udp.local."), label bytes copied as they
// are, without escaping; the root name is the empty text. The names of a read message share one
// buffer of text (DnsName).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "network/DnsName.h"
#include "network/DnsTxtAttributes.h"

namespace Quorvane {

using DnsBytes = std::span<const std::uint8_t>;

namespace DnsType {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
} // namespace DnsType

inline constexpr std::uint16_t dnsClassIn = 1;

struct DnsQuestion {
    std::string name;
    std::uint16_t type = 0;
    std::uint16_t dnsClass = 0;
    friend bool operator==(const DnsQuestion&, const DnsQuestion&) = default;
};

// Bytes in message order.
struct DnsIpv4Address {
    std::array<std::uint8_t, 4> bytes{};
    friend bool operator==(const DnsIpv4Address&, const DnsIpv4Address&) = default;
};

// Bytes in message order; scope 0.
struct DnsIpv6Address {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const DnsIpv6Address&, const DnsIpv6Address&) = default;
};

// SRV body: priority(2) weight(2) port(2) target(name).
struct DnsSrvData {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    DnsName target;
    friend bool operator==(const DnsSrvData&, const DnsSrvData&) = default;
};

// What a record's body decoded to: nothing for types we do not read, an address for A and
// AAAA, the SRV fields, the PTR target as name text, or the TXT attributes.
using DnsRecordData =
    std::variant<std::monostate, DnsIpv4Address, DnsIpv6Address, DnsSrvData, DnsName, DnsTxtAttributes>;

struct DnsRecord {
    DnsName name;                 // empty for the root name
    std::uint16_t type = 0;
    std::uint16_t dnsClass = 0;   // raw: the multicast cache-flush bit 0x8000 stays in it
    std::uint32_t ttl = 0;
    std::uint16_t length = 0;     // RDLENGTH
    DnsRecordData data;
    friend bool operator==(const DnsRecord&, const DnsRecord&) = default;
};

// A plain value, copied freely: every listener gets a copy of its own (the names' text is shared
// and never changes).
struct DnsMessage {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;              // raw header word
    std::vector<DnsQuestion> questions;   // written by the writer; the reader leaves it empty
    std::vector<DnsRecord> records;       // the answers, then the records read after them
    bool valid = false;                   // set by the reader
};

// The message, `valid` false when the header, a question or an answer does not read. Records
// after the answers are read while they read; the first that does not ends the list and leaves
// the message valid. NSCOUNT is not read: authority records are read as the later records.
DnsMessage parseDnsMessage(DnsBytes bytes);

// The name at `offset`. On success `offset` moves past the name (past the first pointer when one
// was followed); on failure the text is empty and `offset` is unchanged. A root name reads as
// the empty text and moves `offset` by one. At most 128 steps (a label or the end byte, with the
// pointer that led there); labels and end bytes must not start beyond offset 2048; at most 255
// bytes as the name would take written out in full. The text is cut at the message's length
// when pointers into labels make it longer.
std::string readDnsName(DnsBytes bytes, std::size_t& offset);

// True with `record` filled and `offset` at the end of its body, or false with both unchanged.
bool readDnsRecord(DnsBytes bytes, std::size_t& offset, DnsRecord& record);

// One SRV body; zeros and an empty target when it is shorter than 8 bytes. The target name may
// point anywhere in the message.
DnsSrvData readSrvData(DnsBytes bytes, std::size_t start, std::size_t length);

// One TXT body (strings of a length byte and that many bytes, "key=value" or a lone "key"),
// clipped to the end of the message. A string whose length runs past the body
// ends the reading; empty strings are skipped; a string with a byte outside 0x20..0x7E before
// its first "=", or starting with "=", is ignored; a later string replaces an earlier key.
DnsTxtAttributes readTxtAttributes(DnsBytes bytes, std::size_t start, std::size_t length);

// The bytes of a query: the header with QDCOUNT and zero record counts, then every question's
// name (cut at each "."), type and class, without compression. Records are not written. Empty
// when a name holds a label that the wire cannot carry (longer than 63 bytes, or empty between
// two dots): such a query would read back as something else.
std::vector<std::uint8_t> serializeDnsMessage(const DnsMessage& message);

} // namespace Quorvane
