#pragma once

// The check every firmware file passes before anything is sent to a unit: a standard MIDI
// file with exactly one track, whose events are meta events (skipped) and at least one SysEx
// of ours (F0, our manufacturer id, only 7-bit bytes, F7) and nothing else.

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/MidiMessageList.h"
#include "manager/FirmwareFileAccess.h"

namespace Quorvane {

struct FirmwareCheck {
    // The upload, in track order; empty when the file was refused.
    MidiMessageList messages;
    // The rule the file broke; empty when it passed.
    std::string problem;

    bool passed() const { return problem.empty(); }
};

FirmwareCheck checkFirmwareFile(const MidiFileRead& file);

// Reads a file of at most `maxBytes` bytes and checks it. A refusal is logged at ERROR: "Cannot
// open firmware file " with the path and the system's reason for a file that cannot be opened,
// "Failed to open firmware midi file" for a file that is no regular file or no standard MIDI
// file, "Expected only 1 track for midi firmware file, found " and the count, otherwise the
// file's name and the rule (or the bound).
FirmwareCheck readFirmwareFile(FirmwareFileAccess& access, const std::filesystem::path& path, std::uint64_t maxBytes);

} // namespace Quorvane
