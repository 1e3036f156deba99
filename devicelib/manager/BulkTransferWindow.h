#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Quorvane {

// While a firmware or bulk transfer streams, the inbound queue may hold more. The window is
// the transferring device's key and a deadline; every message of that device pushes the
// deadline on. Lock-free: the MIDI input thread reads it for every message, and a stale read
// only picks the other cap for one message.
class BulkTransferWindow {
public:
    static constexpr std::chrono::seconds length{30};

    // Opens (or extends) the window for the key until now + 30 s; key 0 does nothing.
    void open(std::uint64_t deviceKey, std::chrono::steady_clock::time_point now) {
        if (deviceKey == 0) {
            return;
        }
        key_.store(deviceKey);
        deadlineNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>((now + length).time_since_epoch())
                             .count());
    }

    bool isOpen(std::chrono::steady_clock::time_point now) const {
        return key_.load() != 0 &&
               std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() <
                   deadlineNs.load();
    }

    std::uint64_t key() const { return key_.load(); }

    // Closes the window when it still names the key; another device's window stays.
    void closeIf(std::uint64_t deviceKey) {
        std::uint64_t expected = deviceKey;
        if (deviceKey != 0 && key_.compare_exchange_strong(expected, 0)) {
            deadlineNs.store(0);
        }
    }

private:
    std::atomic<std::uint64_t> key_{0};
    std::atomic<std::int64_t> deadlineNs{0};
};

} // namespace Quorvane
