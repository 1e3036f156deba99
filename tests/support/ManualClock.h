#pragma once

// A steady clock that moves only when the test says so.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace Quorvane::Testing {

class ManualClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // Starts at the clock's epoch plus `start`.
    explicit ManualClock(std::chrono::nanoseconds start = std::chrono::hours(1))
        : nanoseconds(std::make_shared<std::atomic<std::int64_t>>(start.count())) {}

    time_point now() const { return time_point(std::chrono::nanoseconds(nanoseconds->load())); }
    void advance(std::chrono::nanoseconds by) { nanoseconds->fetch_add(by.count()); }

    // A callable reading this clock; it stays valid after the ManualClock is gone.
    std::function<time_point()> source() const {
        return [ns = nanoseconds] { return time_point(std::chrono::nanoseconds(ns->load())); };
    }

private:
    std::shared_ptr<std::atomic<std::int64_t>> nanoseconds;
};

} // namespace Quorvane::Testing
