#include "foundation/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace Quorvane {
namespace {

using SinkCallback = std::function<void(LogLevel, const char*)>;

std::atomic<LogLevel> threshold{LogLevel::TRACE};

// Created on first use and never destroyed, so the sink keeps working while static
// objects are torn down at exit.
struct SinkState {
    std::mutex mutex;
    SinkCallback callback;
};

SinkState& sinkState() {
    static SinkState* state = new SinkState;
    return *state;
}

const char* stderrPrefix(LogLevel level) {
    switch (level) {
    case LogLevel::TRACE: return "[TRACE]  ";
    case LogLevel::DEBUG: return "[DEBUG]  ";
    case LogLevel::INFO: return "[INFO]   ";
    case LogLevel::WARN: return "[WARN]   ";
    case LogLevel::ERROR: return "[ERROR]  ";
    case LogLevel::NONE: break;
    }
    return nullptr;
}

} // namespace

bool logLevelEnabled(LogLevel level) noexcept {
    return level >= threshold.load(std::memory_order_relaxed);
}

void logSink(LogLevel level, const char* text) {
    if (!logLevelEnabled(level)) {
        return;
    }
    SinkCallback callback;
    {
        auto& state = sinkState();
        std::lock_guard lock(state.mutex);
        callback = state.callback;
    }
    if (callback) {
        callback(level, text);
        return;
    }
    if (const char* prefix = stderrPrefix(level)) {
        std::fprintf(stderr, "%s%s\n", prefix, text);
    }
}

LogLine::~LogLine() {
    std::string text = stream_.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (!text.empty()) {
        logSink(level_, text.c_str());
    }
}

LogLineHolder makeLogLine(LogLevel level) {
    if (!logLevelEnabled(level)) {
        return nullptr;
    }
    return std::make_unique<LogLine>(level);
}

namespace {

void appendHexEscape(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0x0F]);
}

// The length of the well-formed UTF-8 sequence that `bytes` starts with, or 0 when it starts
// with none: an overlong form, a surrogate (U+D800 to U+DFFF), a code point above U+10FFFF, a
// byte that cannot lead, or a sequence cut short.
std::size_t utf8SequenceLength(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0xC2 || lead > 0xF4) {
        return 0;
    }
    std::size_t length = 4;
    // The second byte's range is narrower after these leads: that is where the overlong forms,
    // the surrogates and the code points past U+10FFFF are.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead <= 0xDF) {
        length = 2;
    } else if (lead <= 0xEF) {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else {
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (bytes.size() < length || byte(1) < secondLow || byte(1) > secondHigh) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Well-formed, but a C1 control character (U+0080 to U+009F; U+0085 ends a line) or the line or
// paragraph separator (U+2028, U+2029): readers that follow Unicode's line ends would start a
// new line there.
bool isControlOrLineSeparator(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 2) {
        return byte(0) == 0xC2 && byte(1) <= 0x9F;
    }
    return sequence.size() == 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9);
}

} // namespace

std::string escapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // Each byte of what is not well-formed is escaped on its own, and the next byte is
            // looked at afresh: a broken sequence never swallows the text after it.
            const std::size_t length = utf8SequenceLength(text.substr(at));
            if (length == 0) {
                appendHexEscape(out, byte);
                ++at;
                continue;
            }
            const std::string_view sequence = text.substr(at, length);
            if (isControlOrLineSeparator(sequence)) {
                for (const char part : sequence) {
                    appendHexEscape(out, static_cast<unsigned char>(part));
                }
            } else {
                out.append(sequence);
            }
            at += length;
            continue;
        }
        if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            appendHexEscape(out, byte);
        }
        ++at;
    }
    return out;
}

} // namespace Quorvane

namespace QuorvaneConfig {

void setLogCallback(LogCallback callback) {
    Quorvane::SinkCallback wrapper;
    if (callback) {
        wrapper = [callback = std::move(callback)](Quorvane::LogLevel level, const char* text) {
            callback(static_cast<std::int32_t>(level), text);
        };
    }
    auto& state = Quorvane::sinkState();
    std::lock_guard lock(state.mutex);
    state.callback = std::move(wrapper);
}

void setLoggingEnabled(std::int32_t enabled) {
    if (enabled == 0) {
        Quorvane::threshold.store(Quorvane::LogLevel::NONE, std::memory_order_relaxed);
    } else if (enabled == 1) {
        Quorvane::threshold.store(Quorvane::LogLevel::TRACE, std::memory_order_relaxed);
    }
}

} // namespace QuorvaneConfig
