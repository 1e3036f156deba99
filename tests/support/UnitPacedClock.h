#pragma once

// The clock of a device's inner waits when it talks to a simulated unit: it runs only while the
// device has nothing left to send and the unit has nothing left to handle. A request the unit
// answers is answered before any of its wait has passed, however slow the machine or late its
// send thread; a wait on one the unit held or dropped runs out in about real time.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace Quorvane::Testing {

class UnitPacedClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    UnitPacedClock(std::function<bool()> deviceSentAll, std::function<bool()> unitIdle)
        : state(std::make_shared<State>(std::move(deviceSentAll), std::move(unitIdle))) {}

    // A callable reading this clock; it stays valid after the UnitPacedClock is gone.
    std::function<time_point()> source() const {
        return [state = state] { return state->read(); };
    }

private:
    struct State {
        State(std::function<bool()> deviceSentAll, std::function<bool()> unitIdle)
            : deviceSentAll(std::move(deviceSentAll)), unitIdle(std::move(unitIdle)) {}

        time_point read() {
            std::lock_guard lock(mutex);
            const auto real = std::chrono::steady_clock::now();
            // The time since the last reading counts only if the device has sent everything and
            // the unit is idle now; while a request waits to be sent or the unit works on it, a
            // wait on it cannot run out. The device is asked first: a request it has sent has
            // reached the unit, so the unit's answer covers it.
            if (deviceSentAll() && unitIdle()) {
                paced += real - lastRead;
            }
            lastRead = real;
            return paced;
        }

        const std::function<bool()> deviceSentAll;
        const std::function<bool()> unitIdle;
        std::mutex mutex;
        time_point lastRead = std::chrono::steady_clock::now();
        time_point paced = lastRead;
    };
    std::shared_ptr<State> state;
};

} // namespace Quorvane::Testing
