#pragma once

// A MAC address as people write it: the unit's bytes in hexadecimal. IPv4 addresses are
// Ipv4Address.h.

#include <string>

#include "foundation/SysExCodec.h"

namespace Quorvane {

// Every byte in lower-case hexadecimal without leading zeros, joined by ":" (0x0A gives "a").
std::string macAddressText(ByteSpan bytes);

} // namespace Quorvane
