#pragma once

// The library's log sink and its stream-style front end.
//
//   makeLogLine(LogLevel::ERROR) << "Unexpected return command: " << cmd;
//
// A line below the threshold is an empty holder: one comparison, no stream.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace Quorvane {

enum class LogLevel : std::int32_t { TRACE = 0, DEBUG = 1, INFO = 2, WARN = 3, ERROR = 4, NONE = 5 };

// Delivers one finished message to the installed callback, or to stderr with a level prefix.
void logSink(LogLevel level, const char* text);

// True when a message of this level passes the threshold.
bool logLevelEnabled(LogLevel level) noexcept;

class LogLine {
public:
    explicit LogLine(LogLevel level) : level_(level) {}
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    std::ostream& stream() { return stream_; }

private:
    LogLevel level_;
    std::ostringstream stream_;
};

using LogLineHolder = std::unique_ptr<LogLine>;

// An empty holder when the level is below the threshold.
LogLineHolder makeLogLine(LogLevel level);

namespace detail {
template <typename T>
void insert(std::ostream& out, const T& value) {
    // 8-bit integers are numbers in our lines, not characters; plain char stays a character.
    if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>) {
        out << static_cast<int>(value);
    } else {
        out << value;
    }
}
} // namespace detail

template <typename T>
LogLineHolder& operator<<(LogLineHolder& line, const T& value) {
    if (line) {
        detail::insert(line->stream(), value);
    }
    return line;
}

template <typename T>
LogLineHolder& operator<<(LogLineHolder&& line, const T& value) {
    return line << value;
}

inline LogLineHolder& operator<<(LogLineHolder& line, std::ostream& (*manipulator)(std::ostream&)) {
    if (line) {
        manipulator(line->stream());
    }
    return line;
}

inline LogLineHolder& operator<<(LogLineHolder&& line, std::ostream& (*manipulator)(std::ostream&)) {
    return line << manipulator;
}

// Text from outside the library (paths, URLs, port, device and network names, page strings)
// goes through this before it is put into a log line, so it cannot end the line or forge one of
// its own: control characters become \n, \r, \t or \xHH. Well-formed UTF-8 stays as it is, but
// for the C1 controls and the line and paragraph separators (U+0085, U+2028, U+2029 end lines
// for some readers); each of their bytes, and every byte of what is not well-formed UTF-8,
// becomes \xHH.
std::string escapeForLog(std::string_view text);

} // namespace Quorvane

namespace QuorvaneConfig {

using LogCallback = std::function<void(std::int32_t level, const char* text)>;

// Installs the host's callback; an empty callable restores the stderr output.
void setLogCallback(LogCallback callback);

// 0: log nothing; 1: log everything; other values leave the threshold as it is.
void setLoggingEnabled(std::int32_t enabled);

} // namespace QuorvaneConfig
