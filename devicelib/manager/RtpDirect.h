#pragma once

// The pieces of the RTP-direct path, through which the device manager reaches a unit over its
// RTP-MIDI configuration session without any MIDI port in between: the sender a device writes
// to, the router the session delivers into, the bounded packet queue between them and the
// binding's worker, and the SysEx reassembly the worker runs.
//
// Locks: a sender's session pointer is used and cleared under the ExecutionLock, so a device's
// send thread is never inside the session when its peer destroys it. The packet queue's lock
// is a leaf: nothing else is taken and nothing is called under it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/MidiBytes.h"
#include "foundation/MidiMessageSender.h"
#include "network/ExecutionLock.h"

namespace Quorvane {

class RtpMidiSession;

// Collects SysEx messages from what a session delivers. A packet that begins with 0xF0 starts a
// new message (a partial one collected before is dropped); any other packet continues the one
// being collected, or is dropped when none is; a message that grows past `maximumSize` is
// dropped whole. Several messages in one packet come out one by one.
class SysExReassembly {
public:
    static constexpr std::size_t maximumSize = 65536;

    // The complete messages (0xF0 ... 0xF7) this packet finished, in order.
    std::vector<MidiBytes> feed(const MidiBytes& packet);

private:
    MidiBytes partial;
};

// The packets a session delivered and a binding's worker has not taken yet: at most `capacity`,
// the oldest dropped first. Once stopped, pushes are dropped and `pop` hands out what is left,
// then nothing.
class RtpDirectPacketQueue {
public:
    static constexpr std::size_t capacity = 512;

    // Never blocks beyond the queue's own short lock.
    void push(MidiBytes packet);
    // Waits for a packet; empty once stopped and drained.
    std::optional<MidiBytes> pop();
    void stop();

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<MidiBytes> packets; // under mutex
    bool running = true;           // under mutex
};

// What a device bound over RTP sends through: the configuration session while it lives. The
// session is used and cleared under the ExecutionLock, which the session's peer takes before
// it destroys the session; after `detach` everything sent is dropped.
class RtpSessionSender final : public MidiMessageSender {
public:
    RtpSessionSender(std::shared_ptr<ExecutionLock> lock, RtpMidiSession* session);

    void send(MidiBytes message) override;
    // Points the sender at the session again (re-activation); under the ExecutionLock.
    void attach(RtpMidiSession* session);
    void detach();

private:
    const std::shared_ptr<ExecutionLock> lock;
    RtpMidiSession* session; // guarded by *lock
};

// Installed as the configuration session's receiver: copies what arrives into the binding's
// queue and returns, so the session's receive path never waits for device work.
class DirectRtpRouter final : public MidiMessageSender {
public:
    explicit DirectRtpRouter(std::shared_ptr<RtpDirectPacketQueue> packets) : packets(std::move(packets)) {}

    void send(MidiBytes message) override;

private:
    const std::shared_ptr<RtpDirectPacketQueue> packets;
};

// When a configuration session without a device sends discovery again: on the first tick after
// activation, then every 4th tick for 3 s, then every 40th.
bool rtpDiscoveryDue(std::int32_t tick, std::chrono::steady_clock::duration sinceActivation);

} // namespace Quorvane
