#pragma once

// Bytes and texts that every first-generation family shares on the wire and in its log lines.

#include <cstdint>
#include <string>

namespace Quorvane {

// Most set payloads begin with this byte.
inline constexpr std::uint8_t setVersion = 1;

// GetInfo's id of the device name.
inline constexpr std::uint8_t deviceNameInfoId = 16;

// The ERROR line of a setting value outside what the unit accepts.
inline const std::string outOfRange = "Input not within range.";

} // namespace Quorvane
