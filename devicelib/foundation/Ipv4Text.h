#pragma once

// IPv4 addresses as dotted decimal text and as the 32-bit number both generations send, the
// first field in the top byte: "192.168.1.20" is 0xC0A80114.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane {

// Exactly four decimal fields of 1 to 3 digits, each 0 to 255; anything else (a missing or extra
// field, a sign, blanks, 300) is no address.
std::optional<std::uint32_t> parseIpv4Text(std::string_view text);

// The four bytes, most significant first, in decimal, joined by ".".
std::string formatIpv4Text(std::uint32_t address);

} // namespace Quorvane
