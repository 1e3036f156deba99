#pragma once

// Composite operations use the result of another operation of the same device, and wait for it
// only so long: a result that is late or broken counts as missing, and the caller answers its
// stated fallback.

#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <string_view>

#include "foundation/DeviceWait.h"
#include "foundation/Log.h"

namespace Quorvane {

// The inner wait of the core's composite operations, and of the AMP algorithm write.
inline constexpr std::chrono::milliseconds compositeWait{200};
inline constexpr std::chrono::milliseconds algorithmWriteWait{1000};
// The inner wait of the audio family's composite operations (model code, channel snapshots).
inline constexpr std::chrono::milliseconds audioCompositeWait{500};
// Each channel of the two-channel meter read; its waits log nothing (a silent unit polled every
// 125 ms would flood the log).
inline constexpr std::chrono::milliseconds meterChannelWait{70};

// The inner result when it is ready within `wait` on the device's clock; otherwise nothing, and
// the reason is logged.
template <typename T>
std::optional<T> resultWithin(std::future<T>& inner, std::chrono::nanoseconds wait, std::string_view operation,
                              const DeviceWait& clock) {
    const auto deadline = clock.now() + std::chrono::duration_cast<DeviceWait::TimePoint::duration>(wait);
    if (!clock.readyBy(inner, deadline)) {
        makeLogLine(LogLevel::WARN) << operation << ": inner result not ready within "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()
                                    << " ms";
        return std::nullopt;
    }
    try {
        return inner.get();
    } catch (const std::exception& e) {
        makeLogLine(LogLevel::ERROR) << operation << ": inner operation failed: " << escapeForLog(e.what());
    }
    return std::nullopt;
}

} // namespace Quorvane
