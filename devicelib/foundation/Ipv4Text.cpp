/*
 * Converts between dotted decimal text and the 32-bit address whose top byte is the first field.
 * The parser consumes the view field by field, and any text left over makes it no address.
 */
#include "foundation/Ipv4Text.h"

#include <fmt/format.h>

namespace Quorvane {

std::optional<std::uint32_t> parseIpv4Text(std::string_view text) {
    std::uint32_t address = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // A fourth digit fails at once, so "1234" is refused here rather than at a later dot.
            if (++digits > 3) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint32_t>(text[digits - 1] - '0');
        }
        if (digits == 0 || value > 255) {
            return std::nullopt;
        }
        text.remove_prefix(digits);
        address = (address << 8) | value;
    }
    // Catches a trailing "x" or a fifth field, as in "1.2.3.4.5".
    if (!text.empty()) {
        return std::nullopt;
    }
    return address;
}

std::string formatIpv4Text(std::uint32_t address) {
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

} // namespace Quorvane
