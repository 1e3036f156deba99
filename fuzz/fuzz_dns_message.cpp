// Received multicast DNS datagrams: the message reader, a name read from any offset, and every
// record name written back as a query and read again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "network/DnsMessage.h"

namespace {

using namespace Quorvane;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "DNS reader check failed: %s\n", what);
        std::abort();
    }
}

// What the writer accepts of a name it is given reads back as the same text.
void checkWrittenName(const std::string& name) {
    if (name.empty() || name.back() != '.') {
        return;
    }
    DnsMessage query;
    query.questions.push_back({name, DnsType::PTR, dnsClassIn});
    const auto written = serializeDnsMessage(query);
    if (written.empty()) {
        return;
    }
    std::size_t offset = 12;
    require(readDnsName(written, offset) == name, "written name reads back");
    require(offset + 4 == written.size(), "written name ends before type and class");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DnsBytes bytes(data, size);
    const DnsMessage message = parseDnsMessage(bytes);
    require(message.valid || message.records.empty(), "an invalid message carries no records");
    require(message.questions.empty(), "questions are not kept");
    require(message.records.size() * 11 <= size, "every record takes at least 11 bytes");
    for (const DnsRecord& record : message.records) {
        require(record.name.size() <= size && record.name.size() <= 254, "name length");
        if (const auto* attributes = std::get_if<DnsTxtAttributes>(&record.data)) {
            for (const auto& [key, value] : *attributes) {
                require(!key.empty() && key.find('=') == std::string::npos, "TXT keys are non-empty, without '='");
                require(key.size() + value.size() < 256, "a TXT attribute fits one string");
            }
        }
        checkWrittenName(record.name.str());
    }
    if (size > 0) {
        std::size_t offset = data[0] % size;
        const std::size_t start = offset;
        const std::string name = readDnsName(bytes, offset);
        require(name.size() <= size && name.size() <= 254, "name length");
        // A failed read leaves the offset; a successful one moves it forward, within the bytes.
        require(offset == start ? name.empty() : offset > start && offset <= size, "the name's offset");
    }
    return 0;
}
