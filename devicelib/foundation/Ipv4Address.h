#pragma once

// An IPv4 address as one value, from the bytes an mDNS A record carries to the key of the
// session made with it. Text appears only where an address is stored, logged or handed over as
// text: each such place reads it once with the parser whose rules it has always had.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane {

class Ipv4Address {
public:
    // 0.0.0.0
    constexpr Ipv4Address() = default;
    // The address as one number in host byte order: a.b.c.d is a × 2^24 + b × 2^16 + c × 2^8 + d.
    constexpr explicit Ipv4Address(std::uint32_t hostOrder) : bits_(hostOrder) {}
    // The bytes as they travel, most significant first.
    static constexpr Ipv4Address fromBytes(const std::array<std::uint8_t, 4>& bytes) {
        return Ipv4Address((std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]});
    }

    // Four fields of one to three decimal digits, each at most 255, joined by "." and nothing
    // else; a leading zero is read as decimal ("010" is ten). The session library's calls.
    static std::optional<Ipv4Address> parse(std::string_view text);
    // Only what text() writes: as parse, but no field starts with a zero unless it is "0". What
    // the peer database stores and the interfaces report.
    static std::optional<Ipv4Address> parseCanonical(std::string_view text);
    // A device setting typed by a person: each field read as a standard string-to-int conversion
    // reads it (leading blanks allowed, the digits it can read taken). Throws
    // std::invalid_argument "invalid stoi argument" for a field that is missing, empty or not a
    // number and std::out_of_range "stoi argument out of range" for one that does not fit an
    // int. A field outside 0..255, or a fifth field, would spill into a neighbouring byte or
    // address another host: std::invalid_argument naming it.
    static Ipv4Address fromSettingText(const std::string& text);

    constexpr std::uint32_t bits() const { return bits_; }
    // The four bytes from the most significant down, in decimal, joined by ".".
    std::string text() const;
    // "a.b.c.d:port"
    std::string endpointText(std::uint16_t port) const;
    // 127.0.0.0/8
    constexpr bool isLoopback() const { return (bits_ >> 24) == 127; }

    constexpr auto operator<=>(const Ipv4Address&) const = default;

private:
    std::uint32_t bits_ = 0;
};

} // namespace Quorvane
