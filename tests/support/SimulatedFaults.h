#pragma once

// What both simulated units share of their fault injection: the queue of faults that each apply
// to the next matching requests, and the latch that holds answers until a test releases them.

#include "foundation/MidiBytes.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

// Faults in the order injected; each has a `count` of matching requests it still affects, and
// may have a `passing` count of matching requests it first lets by.
template <typename Fault>
class FaultQueue {
public:
    void inject(Fault fault) {
        std::lock_guard lock(mutex);
        faults.push_back(std::move(fault));
    }

    // The first fault that `accepts` takes for this request, counted down; nothing when none.
    template <typename Accepts>
    std::optional<Fault> take(Accepts accepts) {
        std::lock_guard lock(mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->count > 0 && accepts(*it)) {
                if constexpr (requires { it->passing; }) {
                    if (it->passing > 0) { // a fault that starts later lets this one by
                        --it->passing;
                        continue;
                    }
                }
                Fault taken = *it;
                if (--it->count <= 0) {
                    faults.erase(it);
                }
                return taken;
            }
        }
        return std::nullopt;
    }

private:
    std::mutex mutex;
    std::deque<Fault> faults;
};

// Answers kept back until the test releases them, in the order held.
class HeldAnswers {
public:
    void hold(MidiBytes answer) {
        {
            std::lock_guard lock(mutex);
            held.push_back(std::move(answer));
        }
        changed.notify_all();
    }

    std::vector<MidiBytes> takeAll() {
        std::lock_guard lock(mutex);
        return std::exchange(held, {});
    }

    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return held.size() >= count; });
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<MidiBytes> held;
};

} // namespace Quorvane::Testing
