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

std::string escapeForLog(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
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
