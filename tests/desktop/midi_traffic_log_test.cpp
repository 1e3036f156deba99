// The report's hex dump and its traffic lines with their counters.

#include "desktop/MidiTrafficLog.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/RecordedLog.h"

using namespace Quorvane::Testing;
using Quorvane::LogLevel;

namespace {

// Bytes count up from 0xF0 and wrap past 0xFF to 0x00, so 20 bytes end at 0x03.
std::vector<std::uint8_t> Counting(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0xF0});
    return bytes;
}

// The limit equals the count, so no total suffix is added: this is the plain dump of the first
// count bytes.
std::string Pairs(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return FormatHexDump(bytes.data(), count, count);
}

// Each byte is two upper-case hex digits, single-space separated, so n bytes take 3n-1 characters
// (20 give 59). Up to the limit there is no suffix; 100 bytes over a limit of 64 show 64 of them,
// then " ... (100 bytes total)".
TEST(HexDump, ShowsAtMostTheLimitThenTheTotal) {
    const auto bytes = Counting(100);
    EXPECT_EQ(FormatHexDump(bytes.data(), 0, 64), "");
    EXPECT_EQ(FormatHexDump(bytes.data(), 3, 64), "F0 F1 F2");
    const std::string twenty = FormatHexDump(bytes.data(), 20, 64);
    EXPECT_EQ(twenty.size(), 20u * 3 - 1);
    EXPECT_EQ(twenty.substr(0, 8), "F0 F1 F2");
    EXPECT_EQ(twenty.substr(twenty.size() - 2), "03");
    EXPECT_EQ(FormatHexDump(bytes.data(), 64, 64).find("..."), std::string::npos);
    EXPECT_EQ(FormatHexDump(bytes.data(), 100, 64), Pairs(bytes, 64) + " ... (100 bytes total)");
    const std::uint8_t small[] = {0x0A};
    EXPECT_EQ(FormatHexDump(small, 1, 64), "0A");
}

TEST(TrafficLog, CountsEachDirectionAndWritesOneLinePerMessage) {
    RecordedLog log;
    MidiTrafficCounters counters;
    const auto twenty = Counting(20);
    const auto hundred = Counting(100);
    LogMidiTraffic(counters, {MidiTrafficEvent::received, "Unit\nA", twenty.data(), 20});
    LogMidiTraffic(counters, {MidiTrafficEvent::sent, "rtp-direct", hundred.data(), 100});
    // A direction other than received or sent (7 here) is counted and labelled as received. Dumps
    // stop at 64 bytes, and the port name's newline is written as the escape \n.
    LogMidiTraffic(counters, {7, "Other", twenty.data(), 2});
    EXPECT_EQ(counters.sent.load(), 1);
    EXPECT_EQ(counters.received.load(), 2);
    EXPECT_EQ(log.textsAt(LogLevel::INFO),
              (std::vector<std::string>{"[RECV] port=\"Unit\\nA\" size=20 data=" + Pairs(twenty, 20),
                                        "[SENT] port=\"rtp-direct\" size=100 data=" + Pairs(hundred, 64) +
                                            " ... (100 bytes total)",
                                        "[RECV] port=\"Other\" size=2 data=F0 F1"}));
}

} // namespace
