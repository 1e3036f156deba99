// IPv4 addresses from and to text (see Ipv4Address.h).

#include "foundation/Ipv4Address.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace Quorvane {

namespace {

// The conversion's own failures carry the texts callers have always logged.
int settingFieldNumber(const std::string& field) {
    // std::stoi skips leading blanks and stops at the first character it cannot read, so " 12abc"
    // gives 12. Its exceptions are thrown again with fixed texts, so the message does not depend
    // on the standard library's wording.
    try {
        return std::stoi(field);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

// Starts with one empty field, so "" gives one empty field and "1..2" gives "1", "" and "2". A
// trailing dot adds an empty last field, so "1.2.3.4." has five.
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

std::optional<Ipv4Address> Ipv4Address::parse(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t position = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (position >= text.size() || text[position] != '.') {
                return std::nullopt;
            }
            ++position;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        // At most three digits are read. A fourth is left unread and then fails the dot check or
        // the end check: "1234.0.0.0" stops after 123 and finds '4' where a dot must be.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' && digits < 3) {
            value = value * 10 + static_cast<std::uint32_t>(text[position] - '0');
            ++position;
            ++digits;
        }
        // Three digits keep the value at most 999, so nothing overflows before 256 and above are
        // refused.
        if (digits == 0 || value > 255) {
            return std::nullopt;
        }
        address = (address << 8) | value;
    }
    if (position != text.size()) {
        return std::nullopt;
    }
    return Ipv4Address(address);
}

std::optional<Ipv4Address> Ipv4Address::parseCanonical(std::string_view text) {
    const auto parsed = parse(text);
    // The written form is the only one without a leading zero.
    if (!parsed || parsed->text() != text) {
        return std::nullopt;
    }
    return parsed;
}

Ipv4Address Ipv4Address::fromSettingText(const std::string& text) {
    const std::vector<std::string> fields = fieldsOf(text);
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // A missing field fails as an empty one does.
        const int number = settingFieldNumber(i < fields.size() ? fields[i] : std::string());
        // stoi accepts a sign, so "-1" arrives here as a number and is refused.
        if (number < 0 || number > 255) {
            throw std::invalid_argument("IPv4 field " + std::to_string(number) + " is outside 0..255");
        }
        address = (address << 8) | static_cast<std::uint32_t>(number);
    }
    // The count is checked only after all four conversions. Too few fields has already thrown
    // "invalid stoi argument" for the empty fifth-missing field, so this catches five or more,
    // such as "1.2.3.4.5" or "1.2.3.4.".
    if (fields.size() != 4) {
        throw std::invalid_argument("an IPv4 address has four fields, not " + std::to_string(fields.size()));
    }
    return Ipv4Address(address);
}

std::string Ipv4Address::text() const {
    // A 32-bit value shifted right by 24 is already at most 255, so the top byte needs no mask.
    return std::to_string(bits_ >> 24) + "." + std::to_string((bits_ >> 16) & 0xFF) + "." +
           std::to_string((bits_ >> 8) & 0xFF) + "." + std::to_string(bits_ & 0xFF);
}

std::string Ipv4Address::endpointText(std::uint16_t port) const { return text() + ":" + std::to_string(port); }

} // namespace Quorvane
