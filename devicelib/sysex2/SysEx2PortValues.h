#pragma once

// How a MIDI port's routes, feature flags, filters and remaps travel as parameter values.
//
// Every value byte must stay below 0x80, or the SysEx frame ends early; a value that would not
// fit its field is refused (nothing, with the reason) instead of being masked into another
// setting. Decoders read with bounds: what a short value lacks gives an empty list or map.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/SysExCodec.h"
#include "manager/QuorvaneDevice.h"

namespace Quorvane {

// An encoded value, or why the setting cannot travel.
struct PortValue {
    std::optional<ByteVector> bytes;
    std::string refusal;

    static PortValue of(ByteVector value) { return {std::move(value), {}}; }
    static PortValue refused(std::string why) { return {std::nullopt, std::move(why)}; }
};

// Route byte count of a unit with `portCount` ports: (N − 1) div 8 + 1, truncating toward
// zero, so 0 to 8 ports give 1 and 9 to 16 give 2.
int routeByteCount(int portCount);

// Routing bitmap (parameter 7), 2 × routeByteCount bytes: destination d (from 1) is bit
// (d − 1) mod 4 of byte (d − 1) div 4; bits 4 to 7 stay clear. Refused: a destination below 1
// or beyond the bitmap (4 destinations per byte).
PortValue encodeRoute(int portCount, const std::vector<int>& destinations);
// Byte i, bit j (0 to 3) set: destination 4i + j + 1; ascending.
std::vector<int> decodeRoute(ByteSpan value);

// Feature flags (parameters 8, 9): one byte, bit k for feature k. Features 0 to 6 only: bit 7
// would end the SysEx.
PortValue encodeFeatureFlags(const std::vector<QuorvaneDevice::PortFeatures>& features);
// The value as a 7-bit number; each set bit of its low eight, from bit 0 up.
std::vector<QuorvaneDevice::PortFeatures> decodeFeatureFlags(ByteSpan value);

// System filters (parameters 12, 13): 1, mask bits 0 to 7, 2, mask bits 8 to 15. Filters 0 to
// 6 and 8 to 14 only: 7 and 15 are bit 7 of a byte.
PortValue encodeSystemFilters(const std::vector<QuorvaneDevice::SystemFilters>& filters);
// Either group order: first byte 1 gives byte 3 × 256 + byte 1, else byte 1 × 256 + byte 3.
// Fewer than four bytes: empty.
std::vector<QuorvaneDevice::SystemFilters> decodeSystemFilters(ByteSpan value);

// Channel filters (parameters 14, 15): 1, mask. Filters 0 to 6 only.
PortValue encodeChannelFilters(const std::vector<QuorvaneDevice::ChannelFilters>& filters);
// The bits of byte 1; fewer than two bytes: empty.
std::vector<QuorvaneDevice::ChannelFilters> decodeChannelFilters(ByteSpan value);

// Channel remap (parameters 16, 17): per entry in ascending key order, key + 1 and the target.
// Refused: a kind byte (key + 1) or target outside 0..127.
PortValue encodeRemap(const QuorvaneDevice::ChannelRemap& remap);
// Byte pairs (a, b) set map[a − 1] = b, a later pair of a key winning; an odd last byte is
// ignored.
QuorvaneDevice::ChannelRemap decodeRemap(ByteSpan value);

} // namespace Quorvane
