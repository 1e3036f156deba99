#pragma once

// Structured logger: a fmt message plus key/value fields, written to a destination.
//
//   Quorvane::defaultLogger().with("response type", type).error("{} get a response with wrong response type", op);

#include <cstdint>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace Quorvane {

class Logger {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // Logger levels; not LogLevel values.
    static constexpr std::int32_t Info = 0;
    static constexpr std::int32_t Warn = 1;
    static constexpr std::int32_t Error = 2;

    struct Destination {
        virtual void write(std::int32_t level, const std::string& text, const Fields& fields) = 0;
        virtual ~Destination() = default;
    };

    explicit Logger(Destination* destination) : destination_(destination) {}

    template <typename... Args>
    void log(std::int32_t level, fmt::format_string<Args...> format, Args&&... args) const {
        destination_->write(level, fmt::format(format, std::forward<Args>(args)...), fields_);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        log(Info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) const {
        log(Warn, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        log(Error, format, std::forward<Args>(args)...);
    }

    // A copy with one more field; this logger is unchanged.
    template <typename Value>
    [[nodiscard]] Logger with(std::string key, const Value& value) const {
        Logger copy = *this;
        copy.fields_.emplace_back(std::move(key), formatField(value));
        return copy;
    }

    Destination* destination() const { return destination_; }
    const Fields& fields() const { return fields_; }

private:
    template <typename Value>
    static std::string formatField(const Value& value) {
        // 8-bit numbers are written as numbers, never as characters.
        if constexpr (std::is_same_v<Value, unsigned char> || std::is_same_v<Value, signed char>) {
            return fmt::format("{}", static_cast<int>(value));
        } else {
            return fmt::format("{}", value);
        }
    }

    Destination* destination_;
    Fields fields_;
};

// Hands the text, with " key=value" per field appended, to the library log sink.
struct ConsoleLogDestination final : Logger::Destination {
    void write(std::int32_t level, const std::string& text, const Logger::Fields& fields) override;
};

// Discards everything.
struct VoidLogDestination final : Logger::Destination {
    void write(std::int32_t, const std::string&, const Logger::Fields&) override {}
};

// Process-wide objects; they live until the process ends.
ConsoleLogDestination& consoleLogDestination();
VoidLogDestination& voidLogDestination();
const Logger& defaultLogger();

} // namespace Quorvane
