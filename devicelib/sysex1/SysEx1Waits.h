#pragma once

// The waits a first-generation operation is made of, as free functions on the device's wait:
// every deadline is read from that wait's clock, and the budget of a wait is the device's inner
// wait unless the caller names another (the mixer meters', the failover alarm's). A request's
// deadline is taken before the request goes out, so a time-out counts from the send.

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/DeviceWait.h"
#include "foundation/Log.h"
#include "sysex1/SysEx1Device.h"

namespace Quorvane {

// An operation without TRACE lines: a future that is ready when handed back, holding what the
// steps give or what they throw.
template <typename T, typename Steps>
std::future<T> settled(Steps&& steps) {
    std::promise<T> result;
    auto future = result.get_future();
    try {
        result.set_value(std::forward<Steps>(steps)());
    } catch (...) {
        result.set_exception(std::current_exception());
    }
    return future;
}

// The frame of an operation: TRACE "Entering", the steps, TRACE "Returning" (unless
// `closingTrace` is false), and a future that is ready when it is handed back. What the steps
// throw (a refused selector, a short reply) is what the future holds.
template <typename T, typename Steps>
std::future<T> operationFrame(Steps&& steps, bool closingTrace = true) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    auto future = settled<T>(std::forward<Steps>(steps));
    if (closingTrace) {
        makeLogLine(LogLevel::TRACE) << "Returning";
    }
    return future;
}

// True when the future is ready within `wait` from now.
template <typename T>
bool readyWithin(const DeviceWait& deviceWait, const std::future<T>& future,
                 std::chrono::nanoseconds wait = SysEx1Device::innerWait) {
    return deviceWait.readyBy(future, deviceWait.now() + wait);
}

// One inner request and its wait. The future is returned whether or not it is ready.
template <typename Send>
auto requestWithin(const DeviceWait& deviceWait, Send&& sendRequest,
                   std::chrono::nanoseconds wait = SysEx1Device::innerWait) {
    const auto deadline = deviceWait.now() + wait;
    auto future = std::forward<Send>(sendRequest)();
    const bool ready = deviceWait.readyBy(future, deadline);
    return std::pair{std::move(future), ready};
}

// One awaited inner request of an operation: its value, or nothing after the ERROR line `late`
// when it does not come within the inner wait.
template <typename Send>
auto awaited(const DeviceWait& deviceWait, Send&& sendRequest, const std::string& late)
    -> std::optional<decltype(std::declval<std::invoke_result_t<Send>&>().get())> {
    auto [future, inTime] = requestWithin(deviceWait, std::forward<Send>(sendRequest));
    if (!inTime) {
        makeLogLine(LogLevel::ERROR) << late;
        return std::nullopt;
    }
    return future.get();
}

// One awaited record and one field of it, or `fallback` after the ERROR line `late`.
template <typename T, typename Send, typename Field>
std::future<T> fieldOf(const DeviceWait& deviceWait, Send&& sendRequest, const std::string& late, T fallback,
                       Field&& field) {
    return settled<T>([&]() -> T {
        const auto record = awaited(deviceWait, std::forward<Send>(sendRequest), late);
        return record ? static_cast<T>(field(*record)) : std::move(fallback);
    });
}

// Inner waits of a walk that ran out in a row (ClearAll); any answer resets the count.
class WaitTally {
public:
    void record(bool answered) { runOut = answered ? 0 : runOut + 1; }
    bool unitWentSilent() const { return runOut >= 3; }

private:
    int runOut = 0;
};

// One inner request and its wait, told to the tally when there is one.
template <typename Send>
auto countedRequest(const DeviceWait& deviceWait, Send&& sendRequest, WaitTally* tally) {
    auto result = requestWithin(deviceWait, std::forward<Send>(sendRequest));
    if (tally) {
        tally->record(result.second);
    }
    return result;
}

// A request of a group sent together and awaited afterwards: its wait counts from its send, as
// every inner wait does, whatever the group waited for before it.
template <typename T>
struct InFlight {
    std::future<T> future;
    DeviceWait::TimePoint deadline;
};

template <typename Send>
auto sendInFlight(const DeviceWait& deviceWait, Send&& sendRequest) {
    const auto deadline = deviceWait.now() + SysEx1Device::innerWait;
    auto future = std::forward<Send>(sendRequest)();
    return InFlight<decltype(future.get())>{std::move(future), deadline};
}

template <typename T>
bool arrived(const DeviceWait& deviceWait, const InFlight<T>& request) {
    return deviceWait.readyBy(request.future, request.deadline);
}

} // namespace Quorvane
