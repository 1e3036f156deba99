#pragma once

// The diagnostics report's view of raw MIDI traffic: one library line per message, with the
// message bytes as hex, and counters of what was sent and received.

#include "manager/QuorvaneDeviceManager.h"

#include <atomic>
#include <cstdint>
#include <string>

// Shared by the report and the observer it installs: the observer holds its own reference, so a
// call that comes late (after the observer was removed) still writes into live counters.
struct MidiTrafficCounters {
    std::atomic<std::int32_t> sent{0};
    std::atomic<std::int32_t> received{0};
};

// The first min(size, maxBytes) bytes as upper-case hex pairs split by single spaces, then
// " ... (<size> bytes total)" when bytes were left out. Size 0 gives "".
std::string FormatHexDump(const std::uint8_t* data, std::uint64_t size, std::uint64_t maxBytes);

// Counts the message and writes one library INFO line:
//   [SENT] port="<name>" size=<n> data=<hex, at most 64 bytes>      (RECV for received)
void LogMidiTraffic(MidiTrafficCounters& counters, const MidiTrafficEvent& event);
