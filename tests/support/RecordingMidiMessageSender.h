#pragma once

// A MidiMessageSender that keeps what it is given, for tests of code that sends through one.
// Safe to call from any thread; waitForCount lets a test wait for sends made elsewhere.

#include "foundation/MidiMessageSender.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

class RecordingMidiMessageSender : public Quorvane::MidiMessageSender {
public:
    void send(Quorvane::MidiBytes message) override {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        changed_.notify_all();
    }

    std::vector<Quorvane::MidiBytes> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    // True once at least count messages have arrived; false when the timeout passes first.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Quorvane::MidiBytes> messages_;
};
