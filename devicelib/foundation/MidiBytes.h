#pragma once

#include <cstdint>
#include <vector>

namespace Quorvane {

// One complete MIDI message as raw bytes; a SysEx runs from 0xF0 to 0xF7 inclusive.
using MidiBytes = std::vector<std::uint8_t>;

} // namespace Quorvane
