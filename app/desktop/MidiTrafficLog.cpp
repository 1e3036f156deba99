#include "desktop/MidiTrafficLog.h"

#include "foundation/Log.h"

#include <algorithm>

std::string FormatHexDump(const std::uint8_t* data, std::uint64_t size, std::uint64_t maxBytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    const std::uint64_t shown = data == nullptr ? 0 : std::min(size, maxBytes);
    text.reserve(shown * 3 + 32);
    for (std::uint64_t i = 0; i < shown; ++i) {
        if (i > 0) text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    if (size > maxBytes) text += " ... (" + std::to_string(size) + " bytes total)";
    return text;
}

void LogMidiTraffic(MidiTrafficCounters& counters, const MidiTrafficEvent& event) {
    const bool sent = event.direction == MidiTrafficEvent::sent;
    (sent ? counters.sent : counters.received).fetch_add(1);
    const auto size = static_cast<std::uint64_t>(std::max<std::int32_t>(event.size, 0));
    Quorvane::makeLogLine(Quorvane::LogLevel::INFO)
        << "[" << (sent ? "SENT" : "RECV") << "] port=\"" << Quorvane::escapeForLog(event.port) << "\" size=" << size
        << " data=" << FormatHexDump(event.data, size, 64);
}
