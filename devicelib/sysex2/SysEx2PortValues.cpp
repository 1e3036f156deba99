/*
 * Converts typed port settings to and from the byte layouts of MIDI port parameter values. Bit-set
 * settings share two helpers: maskOf builds a mask and refuses any bit that would set bit 7 of a
 * byte, and bitsOf turns a mask back into a list in ascending bit order. Encoders return a
 * PortValue holding either bytes or the refusal text, while decoders accept any span and never
 * refuse.
 */
#include "sysex2/SysEx2PortValues.h"

#include <cstddef>
#include <string_view>

namespace Quorvane {

namespace {

// Sets one bit per value; refuses a value that would be bit 7 of a byte or outside the mask.
template <typename Value>
std::optional<std::uint32_t> maskOf(const std::vector<Value>& values, int width, std::string_view what,
                                    std::string& refusal) {
    std::uint32_t mask = 0;
    for (Value value : values) {
        const int bit = static_cast<int>(value);
        // Width 8 allows bits 0 to 6; width 16 allows 0 to 6 and 8 to 14. Example: features {0, 2}
        // give mask 5, while feature 7 is refused.
        if (bit < 0 || bit >= width || bit % 8 == 7) {
            // refusal is written only on this path, and the first bad value ends the scan.
            refusal = std::string(what) + " " + std::to_string(bit) + " cannot travel in a 7-bit SysEx value";
            return std::nullopt;
        }
        // A repeated value sets the same bit again, so duplicates change nothing.
        mask |= std::uint32_t{1} << bit;
    }
    return mask;
}

template <typename Value>
std::vector<Value> bitsOf(std::uint32_t mask, int width) {
    std::vector<Value> values;
    // Bits at or above width are ignored, and values come out in ascending order whatever order
    // they were set in.
    for (int bit = 0; bit < width; ++bit) {
        if (mask & (std::uint32_t{1} << bit)) {
            values.push_back(static_cast<Value>(bit));
        }
    }
    return values;
}

} // namespace

// Example: 16 ports give 15 / 8 + 1 = 2; 17 ports give 3.
int routeByteCount(int portCount) { return (portCount - 1) / 8 + 1; }

PortValue encodeRoute(int portCount, const std::vector<int>& destinations) {
    // Example: 16 ports give 2 route bytes, a 4-byte bitmap and destinations 1 to 16.
    ByteVector bitmap(static_cast<std::size_t>(2 * routeByteCount(portCount)), 0);
    const int last = static_cast<int>(bitmap.size()) * 4;
    for (int destination : destinations) {
        if (destination < 1 || destination > last) {
            return PortValue::refused("destination " + std::to_string(destination) + " is outside 1.." +
                                      std::to_string(last));
        }
        // Destination 6 lands in byte 5 / 4 = 1 at bit 5 % 4 = 1, so byte 1 gets 0x02. An empty
        // list leaves every byte 0.
        bitmap[static_cast<std::size_t>((destination - 1) / 4)] |=
            static_cast<std::uint8_t>(1u << ((destination - 1) % 4));
    }
    return PortValue::of(std::move(bitmap));
}

std::vector<int> decodeRoute(ByteSpan value) {
    std::vector<int> destinations;
    // Every byte is read, whatever the span's length; bits 4 to 7 never yield a destination.
    for (std::size_t i = 0; i < value.size(); ++i) {
        for (int j = 0; j < 4; ++j) {
            if (value[i] & (1u << j)) {
                destinations.push_back(static_cast<int>(4 * i) + j + 1);
            }
        }
    }
    return destinations;
}

PortValue encodeFeatureFlags(const std::vector<QuorvaneDevice::PortFeatures>& features) {
    std::string refusal;
    const auto mask = maskOf(features, 8, "feature", refusal);
    return mask ? PortValue::of({static_cast<std::uint8_t>(*mask)}) : PortValue::refused(refusal);
}

std::vector<QuorvaneDevice::PortFeatures> decodeFeatureFlags(ByteSpan value) {
    std::uint64_t number = 0;
    for (std::uint8_t byte : value) {
        // Seven bits per byte, with the first byte most significant. Example: bytes 0x01, 0x05
        // give 133, so bits 0, 2 and 7.
        number = (number << 7) | (byte & 0x7Fu);
    }
    return bitsOf<QuorvaneDevice::PortFeatures>(static_cast<std::uint32_t>(number & 0xFF), 8);
}

PortValue encodeSystemFilters(const std::vector<QuorvaneDevice::SystemFilters>& filters) {
    std::string refusal;
    const auto mask = maskOf(filters, 16, "system filter", refusal);
    if (!mask) {
        return PortValue::refused(refusal);
    }
    // Example: filters {1, 9} give mask 0x202 and the bytes 1, 0x02, 2, 0x02.
    return PortValue::of({1, static_cast<std::uint8_t>(*mask & 0xFF), 2, static_cast<std::uint8_t>(*mask >> 8)});
}

std::vector<QuorvaneDevice::SystemFilters> decodeSystemFilters(ByteSpan value) {
    if (value.size() < 4) {
        return {};
    }
    // Example: 1, 0x02, 2, 0x02 gives 2 × 256 + 2 = 0x202. Bytes past the fourth are ignored.
    const std::uint32_t mask = value[0] == 1 ? value[3] * 256u + value[1] : value[1] * 256u + value[3];
    return bitsOf<QuorvaneDevice::SystemFilters>(mask, 16);
}

PortValue encodeChannelFilters(const std::vector<QuorvaneDevice::ChannelFilters>& filters) {
    std::string refusal;
    const auto mask = maskOf(filters, 8, "channel filter", refusal);
    return mask ? PortValue::of({1, static_cast<std::uint8_t>(*mask)}) : PortValue::refused(refusal);
}

std::vector<QuorvaneDevice::ChannelFilters> decodeChannelFilters(ByteSpan value) {
    if (value.size() < 2) {
        return {};
    }
    // Byte 0 is not checked; only byte 1 is read.
    return bitsOf<QuorvaneDevice::ChannelFilters>(value[1], 8);
}

PortValue encodeRemap(const QuorvaneDevice::ChannelRemap& remap) {
    ByteVector pairs;
    for (const auto& [kind, target] : remap) {
        // Kind k travels as k + 1.
        const int kindByte = static_cast<int>(kind) + 1;
        // A refusal at any entry drops every pair built so far, so nothing partial is returned.
        if (kindByte < 0 || kindByte > 0x7F) {
            return PortValue::refused("remap kind " + std::to_string(static_cast<int>(kind)) +
                                      " cannot travel in a 7-bit SysEx value");
        }
        if (target < 0 || target > 0x7F) {
            return PortValue::refused("remap target " + std::to_string(target) +
                                      " cannot travel in a 7-bit SysEx value");
        }
        pairs.push_back(static_cast<std::uint8_t>(kindByte));
        pairs.push_back(static_cast<std::uint8_t>(target));
    }
    return PortValue::of(std::move(pairs));
}

QuorvaneDevice::ChannelRemap decodeRemap(ByteSpan value) {
    QuorvaneDevice::ChannelRemap remap;
    // The bound i + 1 < size stops before an odd last byte. Example: 1, 3, 2, 3 sets kinds 0 and 1
    // to 3.
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        remap[static_cast<QuorvaneDevice::ChannelFilters>(value[i] - 1)] = value[i + 1];
    }
    return remap;
}

} // namespace Quorvane
