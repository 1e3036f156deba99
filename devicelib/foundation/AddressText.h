#pragma once

// Network addresses as people write them: dotted IPv4 text to and from its 32-bit number, and a
// MAC address as the unit's bytes in hexadecimal. Both device generations use these.

#include <cstdint>
#include <string>

#include "foundation/SysExCodec.h"

namespace Quorvane {

// "a.b.c.d" as a × 2^24 + b × 2^16 + c × 2^8 + d. Each field is read as a standard string-to-int
// conversion reads it (leading blanks allowed, the digits it can read taken). Throws
// std::invalid_argument "invalid stoi argument" for a field that is missing, empty or not a
// number and std::out_of_range "stoi argument out of range" for one that does not fit an int. A
// field outside 0..255, or a fifth field, would spill into a neighbouring byte or address
// another host: std::invalid_argument naming it.
std::uint32_t ipv4FromString(const std::string& text);

// The four bytes from the most significant down, in decimal, joined by ".".
std::string ipv4ToString(std::uint32_t address);

// Every byte in lower-case hexadecimal without leading zeros, joined by ":" (0x0A gives "a").
std::string macAddressText(ByteSpan bytes);

} // namespace Quorvane
