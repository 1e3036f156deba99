#pragma once

// Per-device cache of values read from the unit, keyed by (code, parameter, index).
// Each entry remembers the type it was stored with; a lookup for another type finds nothing.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "manager/QuorvaneDevice.h"

namespace Quorvane {

class ValueCache {
public:
    using Value = std::variant<bool, std::int32_t, long, std::string, QuorvaneDevice::DevFirmwareVersion,
                               QuorvaneDevice::DevHardwareVersion, QuorvaneDevice::DeviceMode>;

    // Codes in use: the first generation's identity texts, the second generation's reads and
    // the first generation's device-information texts.
    static constexpr std::int32_t serialNumberCode = -1;
    static constexpr std::int32_t modelCodeCode = -2;
    static constexpr std::int32_t deviceInfoCode = 52;
    static constexpr std::int32_t portInfoCode = 56;
    static constexpr std::int32_t sysEx1InfoCode = 207;
    // The first generation's device mode (parameter 0, index 0) and Ethernet port numbers
    // (parameter 41, index = port).
    static constexpr std::int32_t sysEx1ModeCode = 64;
    static constexpr std::int32_t sysEx1EthernetPortCode = 311;

    // code in the top 16 bits, parameter in the next 32, index in the low 16.
    static constexpr std::uint64_t key(std::int32_t code, std::int32_t parameter, std::uint16_t index) {
        return (static_cast<std::uint64_t>(static_cast<std::int64_t>(code)) << 48) +
               (static_cast<std::uint64_t>(static_cast<std::int64_t>(parameter)) << 16) + index;
    }

    template <typename T>
    std::optional<T> lookup(std::int32_t code, std::int32_t parameter, std::uint16_t index) const {
        std::lock_guard lock(mutex);
        const auto it = entries.find(key(code, parameter, index));
        if (it == entries.end()) {
            return std::nullopt;
        }
        if (const T* value = std::get_if<T>(&it->second)) {
            return *value;
        }
        return std::nullopt;
    }

    template <typename T>
    void store(std::int32_t code, std::int32_t parameter, std::uint16_t index, T value) {
        std::lock_guard lock(mutex);
        entries.insert_or_assign(key(code, parameter, index), Value(std::move(value)));
    }

    void cacheString(std::int32_t code, std::int32_t parameter, std::uint16_t index, std::string text) {
        store<std::string>(code, parameter, index, std::move(text));
    }

private:
    mutable std::mutex mutex;
    std::map<std::uint64_t, Value> entries;
};

} // namespace Quorvane
