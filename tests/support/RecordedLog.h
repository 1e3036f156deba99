#pragma once

// Takes over the library's log callback for its lifetime and keeps every line, so tests can
// look for exact texts or parts of them and wait for lines written on other threads. Create it
// before, and destroy it after, every thread that may log.

#include "foundation/Log.h"
#include "support/Patience.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

class RecordedLog {
public:
    struct Line {
        LogLevel level;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };

    RecordedLog() {
        QuorvaneConfig::setLoggingEnabled(1);
        QuorvaneConfig::setLogCallback([lines = shared](std::int32_t level, const char* text) {
            {
                std::lock_guard lock(lines->mutex);
                lines->recorded.push_back({static_cast<LogLevel>(level), text});
            }
            lines->changed.notify_all();
        });
    }
    ~RecordedLog() { QuorvaneConfig::setLogCallback(nullptr); }

    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard lock(mutex);
        return recorded;
    }

    std::size_t count(LogLevel level, const std::string& text) const {
        std::lock_guard lock(mutex);
        return countLocked(level, text);
    }

    bool contains(LogLevel level, const std::string& text) const { return count(level, text) > 0; }

    std::vector<std::string> textsAt(LogLevel level) const {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& line : recorded) {
            if (line.level == level) {
                texts.push_back(line.text);
            }
        }
        return texts;
    }

    // Lines of that level whose text contains `part`.
    std::vector<std::string> matching(LogLevel level, const std::string& part) const {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& line : recorded) {
            if (line.level == level && line.text.find(part) != std::string::npos) {
                found.push_back(line.text);
            }
        }
        return found;
    }

    // True once a line of that level contains `part`; false at the timeout.
    bool waitForPart(LogLevel level, const std::string& part,
                     std::chrono::milliseconds timeout = patience) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            return std::any_of(recorded.begin(), recorded.end(), [&](const Line& line) {
                return line.level == level && line.text.find(part) != std::string::npos;
            });
        });
    }

    // True once `count` lines of that level and text have been written; false at the timeout.
    bool waitFor(LogLevel level, const std::string& text, std::size_t count = 1,
                 std::chrono::milliseconds timeout = patience) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return countLocked(level, text) >= count; });
    }

    void clear() {
        std::lock_guard lock(mutex);
        recorded.clear();
    }

private:
    std::size_t countLocked(LogLevel level, const std::string& text) const {
        return static_cast<std::size_t>(std::count(recorded.begin(), recorded.end(), Line{level, text}));
    }

    // The sink calls its callback outside its own lock, so a line being written while the
    // recorder is replaced may still arrive: it lands in this shared state, never in freed memory.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Line> recorded;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::mutex& mutex = shared->mutex;
    std::condition_variable& changed = shared->changed;
    std::vector<Line>& recorded = shared->recorded;
};

} // namespace Quorvane::Testing
