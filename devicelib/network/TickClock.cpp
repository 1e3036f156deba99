// The 100-microsecond tick clock of the RTP-MIDI sessions.

#include "network/TickClock.h"

#include <chrono>

namespace Quorvane {

namespace {

const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();

} // namespace

std::int64_t tickNow() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin);
    return static_cast<std::int64_t>(elapsed.count() / 100'000);
}

} // namespace Quorvane
