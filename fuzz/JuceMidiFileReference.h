#pragma once

// What JUCE's own whole-file reader (juce::MidiFile) makes of the same bytes: the reference the
// firmware file target holds the program's reader to.

#include <cstdint>
#include <span>

#include "manager/FirmwareFileAccess.h"

namespace Quorvane {

MidiFileRead readMidiFileWithJuceMidiFile(std::span<const std::uint8_t> bytes);

} // namespace Quorvane
