// MAC address text (see AddressText.h).

#include "foundation/AddressText.h"

#include <sstream>

namespace Quorvane {

std::string macAddressText(ByteSpan bytes) {
    std::ostringstream text;
    text << std::hex;
    const char* separator = "";
    for (std::uint8_t byte : bytes) {
        text << separator << static_cast<int>(byte);
        separator = ":";
    }
    return text.str();
}

} // namespace Quorvane
