// The RTP-direct path's sender, router, packet queue, reassembly and discovery schedule.

#include "manager/RtpDirect.h"

#include "network/RtpMidiSession.h"

#include <algorithm>

namespace Quorvane {

std::vector<MidiBytes> SysExReassembly::feed(const MidiBytes& packet) {
    std::vector<MidiBytes> complete;
    if (packet.empty()) {
        return complete;
    }
    // A packet starting with 0xF0 replaces any partial message held; any other packet is appended
    // only while a message is under way.
    if (packet.front() == 0xF0) {
        partial = packet;
    } else if (!partial.empty()) {
        partial.insert(partial.end(), packet.begin(), packet.end());
    } else {
        return complete; // continues nothing
    }
    // The check runs after appending, so collected bytes past 65536 drop everything held,
    // including complete messages inside this packet that are not yet cut out.
    if (partial.size() > maximumSize) {
        partial.clear();
        return complete;
    }
    // Each pass cuts everything up to the first 0xF7. For example, holding F0 01 F7 F0 02 yields
    // F0 01 F7 and keeps F0 02 for the next packet.
    for (auto end = std::find(partial.begin(), partial.end(), 0xF7); end != partial.end();
         end = std::find(partial.begin(), partial.end(), 0xF7)) {
        MidiBytes message(partial.begin(), end + 1);
        partial.erase(partial.begin(), end + 1);
        // Bytes left between messages that do not open a new one are discarded rather than glued
        // onto a later message.
        if (!partial.empty() && partial.front() != 0xF0) {
            partial.clear(); // what follows a message must start the next one
        }
        if (message.size() >= 2 && message.front() == 0xF0) {
            complete.push_back(std::move(message));
        }
    }
    return complete;
}

void RtpDirectPacketQueue::push(MidiBytes packet) {
    if (packet.empty()) {
        return;
    }
    {
        std::lock_guard hold(mutex);
        if (!running) {
            return;
        }
        // A full queue drops from the front, so a session's receive path never waits on a slow
        // worker: with 512 queued, one more push evicts the oldest.
        while (packets.size() >= capacity) {
            packets.pop_front();
        }
        packets.push_back(std::move(packet));
    }
    // The notify comes after the lock is released, so the woken worker does not block at once on
    // the mutex.
    condition.notify_one();
}

std::optional<MidiBytes> RtpDirectPacketQueue::pop() {
    std::unique_lock hold(mutex);
    // The predicate guards against spurious wakeups, and packets still queued at stop are handed
    // out before nullopt.
    condition.wait(hold, [this] { return !packets.empty() || !running; });
    if (packets.empty()) {
        return std::nullopt;
    }
    MidiBytes packet = std::move(packets.front());
    packets.pop_front();
    return packet;
}

void RtpDirectPacketQueue::stop() {
    {
        std::lock_guard hold(mutex);
        running = false;
    }
    // Every waiting pop is woken so each one sees the queue stopped.
    condition.notify_all();
}

RtpSessionSender::RtpSessionSender(std::shared_ptr<ExecutionLock> lockIn, RtpMidiSession* sessionIn)
    : lock(std::move(lockIn)), session(sessionIn) {}

void RtpSessionSender::send(MidiBytes message) {
    std::lock_guard hold(*lock);
    if (session != nullptr) {
        session->send(std::move(message));
    }
}

void RtpSessionSender::attach(RtpMidiSession* sessionIn) {
    std::lock_guard hold(*lock);
    session = sessionIn;
}

// Clearing goes through attach so it takes the same lock that send holds while inside the session.
void RtpSessionSender::detach() { attach(nullptr); }

void DirectRtpRouter::send(MidiBytes message) { packets->push(std::move(message)); }

bool rtpDiscoveryDue(std::int32_t tick, std::chrono::steady_clock::duration sinceActivation) {
    // Tick 0 is due in both modes. At 2 s, tick 8 is due and tick 10 is not; from 3 s on, only
    // multiples of 40 are due.
    const bool fast = sinceActivation < std::chrono::seconds(3);
    return tick % (fast ? 4 : 40) == 0;
}

} // namespace Quorvane
