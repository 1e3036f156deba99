// Dotted IPv4 text and MAC address text (see AddressText.h).

#include "foundation/AddressText.h"

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Quorvane {

namespace {

// The conversion's own failures carry the texts callers have always logged.
int fieldNumber(const std::string& field) {
    try {
        return std::stoi(field);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '.') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

} // namespace

std::uint32_t ipv4FromString(const std::string& text) {
    const std::vector<std::string> fields = fieldsOf(text);
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // A missing field fails as an empty one does.
        const int number = fieldNumber(i < fields.size() ? fields[i] : std::string());
        if (number < 0 || number > 255) {
            throw std::invalid_argument("IPv4 field " + std::to_string(number) + " is outside 0..255");
        }
        address = (address << 8) | static_cast<std::uint32_t>(number);
    }
    if (fields.size() != 4) {
        throw std::invalid_argument("an IPv4 address has four fields, not " + std::to_string(fields.size()));
    }
    return address;
}

std::string ipv4ToString(std::uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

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
