#pragma once

// The wait of a device for the answers its operations are made of (a first-generation device's
// every wait, a second-generation device's composite waits). On the steady clock it is a single
// wait_until; a test hands in a clock it moves itself, and the wait then looks at the answer and
// at that clock in turn, so a time-out happens when the test says.

#include <chrono>
#include <functional>
#include <future>

namespace Quorvane {

class DeviceWait {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Empty: the steady clock.
    explicit DeviceWait(Clock clock = {}) : clock(std::move(clock)) {}

    TimePoint now() const { return clock ? clock() : std::chrono::steady_clock::now(); }

    // True when the future is ready by the deadline; a deferred or empty future never is.
    template <typename T>
    bool readyBy(const std::future<T>& future, TimePoint deadline) const {
        if (!future.valid()) {
            return false;
        }
        if (!clock) {
            return future.wait_until(deadline) == std::future_status::ready;
        }
        for (;;) {
            const auto status = future.wait_for(pollSlice);
            if (status != std::future_status::timeout) {
                return status == std::future_status::ready;
            }
            if (clock() >= deadline) {
                return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }
        }
    }

private:
    static constexpr std::chrono::milliseconds pollSlice{1};
    Clock clock;
};

} // namespace Quorvane
