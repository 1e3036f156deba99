#pragma once

// A multicast DNS listener for tests: keeps every message it is handed and lets the test wait
// for one that matches.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "network/MdnsListener.h"

namespace Quorvane::Testing {

class RecordingMdnsListener : public MdnsListener {
public:
    void onMdnsMessage(DnsMessage message, std::uint32_t sourceAddress) override {
        {
            std::lock_guard lock(mutex);
            received.push_back(std::move(message));
            sources_.push_back(sourceAddress);
        }
        changed.notify_all();
    }

    std::vector<DnsMessage> messages() const {
        std::lock_guard lock(mutex);
        return received;
    }

    // Where each message came from, host byte order.
    std::vector<std::uint32_t> sources() const {
        std::lock_guard lock(mutex);
        return sources_;
    }

    // True once a message with records has arrived (a connection also hears its own queries,
    // which carry none); false at the timeout.
    bool waitForRecords(std::size_t messagesWithRecords = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            std::size_t found = 0;
            for (const auto& message : received) {
                found += message.records.empty() ? 0 : 1;
            }
            return found >= messagesWithRecords;
        });
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<DnsMessage> received;
    std::vector<std::uint32_t> sources_;
};

} // namespace Quorvane::Testing
