// One line per window for a kind of line the network can cause; the rest counted.

#include "foundation/RepeatedLogLine.h"

#include <set>

namespace Quorvane {
namespace {

// Every live instance, for the periodic flush. Never destroyed: instances made on first use
// live until exit.
struct LiveLines {
    std::mutex mutex;
    std::set<RepeatedLogLine*> lines;
};

LiveLines& liveLines() {
    static auto* live = new LiveLines;
    return *live;
}

} // namespace

RepeatedLogLine::RepeatedLogLine(std::string kind, Writer write, std::chrono::steady_clock::duration window,
                                 Clock clock)
    : kind(std::move(kind)), write(std::move(write)), window(window),
      clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    auto& live = liveLines();
    std::lock_guard lock(live.mutex);
    live.lines.insert(this);
}

RepeatedLogLine::~RepeatedLogLine() {
    {
        auto& live = liveLines();
        std::lock_guard lock(live.mutex);
        live.lines.erase(this);
    }
    writeCount(takeCount(true));
}

bool RepeatedLogLine::admit() {
    const auto now = clock();
    std::size_t due = 0;
    {
        std::lock_guard lock(mutex);
        if (windowOpen && now - windowStart < window) {
            ++suppressed;
            return false;
        }
        due = suppressed;
        suppressed = 0;
        windowOpen = true;
        windowStart = now;
    }
    writeCount(due);
    return true;
}

std::size_t RepeatedLogLine::takeCount(bool whateverTheWindow) {
    const auto now = clock();
    std::lock_guard lock(mutex);
    if (!windowOpen || (!whateverTheWindow && now - windowStart < window)) {
        return 0;
    }
    // The window is over: the next occurrence is written again.
    windowOpen = false;
    const std::size_t count = suppressed;
    suppressed = 0;
    return count;
}

void RepeatedLogLine::writeCount(std::size_t count) {
    if (count > 0) {
        write(kind + ": " + std::to_string(count) + " more like this suppressed");
    }
}

void RepeatedLogLine::flush() { writeCount(takeCount(false)); }

void RepeatedLogLine::summariseNow() { writeCount(takeCount(true)); }

void RepeatedLogLine::flushAll() {
    auto& live = liveLines();
    std::lock_guard lock(live.mutex);
    for (RepeatedLogLine* line : live.lines) {
        line->flush();
    }
}

void RepeatedLogLine::summariseAll() {
    auto& live = liveLines();
    std::lock_guard lock(live.mutex);
    for (RepeatedLogLine* line : live.lines) {
        line->summariseNow();
    }
}

} // namespace Quorvane
