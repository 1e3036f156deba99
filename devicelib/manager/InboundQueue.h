#pragma once

// Received SysEx waiting for the device manager's inbound worker. The MIDI input thread
// appends and never waits for device work; when the worker falls behind, the oldest entry
// makes room for the newest and the loss is reported at most once a second.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/MidiBytes.h"

namespace Quorvane {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct InboundEntry {
    MidiBytes bytes;           // F0 ... F7
    std::uint64_t inputId = 0; // the device manager's id of the input it arrived on
    std::string portName;
};

class InboundQueue {
public:
    static constexpr std::size_t normalCap = 512;
    static constexpr std::size_t transferCap = 8192;

    explicit InboundQueue(SteadyClock clock);

    // Appends at the back. With `cap` entries queued the oldest is dropped first. A transfer
    // running (the larger cap in force) turns the drop report into an error.
    void push(InboundEntry entry, std::size_t cap, bool transferRunning);

    // The front entry; blocks while the queue is empty and running. Nothing once the queue is
    // stopped and drained, so the worker dispatches everything queued before it ends.
    std::optional<InboundEntry> pop();

    // Wakes every waiter; later pops drain what is left, then return nothing.
    void stop();

    std::size_t size() const;

private:
    const SteadyClock clock;
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::deque<InboundEntry> entries;
    bool running = true;
    std::uint64_t droppedSinceReport = 0;
    std::optional<std::chrono::steady_clock::time_point> lastDropReport; // none: the first drop reports
};

} // namespace Quorvane
