#include "manager/InboundQueue.h"

#include "foundation/Log.h"

#include <utility>

namespace Quorvane {

InboundQueue::InboundQueue(SteadyClock clock) : clock(std::move(clock)) {}

void InboundQueue::push(InboundEntry entry, std::size_t cap, bool transferRunning) {
    std::optional<std::uint64_t> report;
    {
        std::lock_guard lock(mutex);
        if (entries.size() >= cap && !entries.empty()) {
            entries.pop_front();
            ++droppedSinceReport;
            const auto now = clock();
            if (!lastDropReport || now - *lastDropReport >= std::chrono::seconds(1)) {
                lastDropReport = now;
                report = droppedSinceReport;
                droppedSinceReport = 0;
            }
        }
        entries.push_back(std::move(entry));
    }
    arrived.notify_one();

    if (!report) {
        return;
    }
    if (transferRunning) {
        makeLogLine(LogLevel::ERROR) << "Inbound MIDI queue hit its HARD cap (" << cap
                                     << ") during a firmware/bulk transfer; dropped " << *report
                                     << " message(s) -- the transfer may stall";
    } else {
        makeLogLine(LogLevel::WARN) << "Inbound MIDI queue full (" << cap << "); dropped " << *report
                                    << " message(s) since the last warning";
    }
}

std::optional<InboundEntry> InboundQueue::pop() {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [this] { return !entries.empty() || !running; });
    if (entries.empty()) {
        return std::nullopt;
    }
    InboundEntry front = std::move(entries.front());
    entries.pop_front();
    return front;
}

void InboundQueue::stop() {
    {
        std::lock_guard lock(mutex);
        running = false;
    }
    arrived.notify_all();
}

std::size_t InboundQueue::size() const {
    std::lock_guard lock(mutex);
    return entries.size();
}

} // namespace Quorvane
