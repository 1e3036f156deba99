#pragma once

// Reads a standard MIDI file with JUCE into the form the firmware check takes: per track, each
// event's bytes. Nothing here judges the events; that is FirmwareFileCheck's job.

#include <cstdint>
#include <filesystem>
#include <span>

#include "manager/FirmwareFileAccess.h"

namespace Quorvane {

// Only a regular file is read, and only when it holds at most `maxBytes` bytes; the open never
// waits (a named pipe without a writer). Anything else is NotMidi, unread.
MidiFileRead readMidiFileWithJuce(const std::filesystem::path& path, std::uint64_t maxBytes);
// The same over bytes in memory (the fuzz target feeds it); as JUCE's reader, it takes at most
// the first 200 MiB. A span, so that a path given as a C string cannot land here.
MidiFileRead readMidiFileWithJuce(std::span<const std::uint8_t> bytes);

} // namespace Quorvane
