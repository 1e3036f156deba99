#pragma once

// Per-device request path: a FIFO send queue drained by the device's own send thread,
// transaction ids, one-shot reply routing, standing notification routing and the two
// transports (a USB MIDI output, or a network sender of raw MIDI bytes).
//
// The transceiver never times a request out: callers bound their own waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/MidiMessageSender.h"
#include "foundation/MidiPorts.h"
#include "foundation/SysExMessage.h"

namespace Quorvane {

using ReplyCallback = std::function<void(std::shared_ptr<SysExMessage>)>;

class SysExMessageHandler {
public:
    virtual ~SysExMessageHandler() = default;
    virtual void handleSysExMessage(SysExMessage message) = 0;
};

class SysExMessageTransceiver : public SysExMessageHandler {
public:
    // Request ids are 14 bits: 1 .. 0x3FFF, then 1 again; 0 is never drawn.
    static constexpr std::int32_t lastTransactionId = 0x3FFF;
    // Second-generation notification subscriptions own 0x3F00 .. 0x3FFF, so requests of that
    // generation stop below them.
    static constexpr std::int32_t lastSysEx2RequestId = 0x3EFF;
    // How long the idle send thread sleeps between looks at `running`.
    static constexpr std::chrono::nanoseconds defaultIdleWait = std::chrono::seconds(1);

    // Network form: requests travel through the sender.
    SysExMessageTransceiver(std::shared_ptr<MidiMessageSender> sender, std::int32_t sessionId,
                            std::int32_t firstTransactionId, std::chrono::nanoseconds idleWait = defaultIdleWait);
    // USB form: the input is only held; requests leave on the output.
    SysExMessageTransceiver(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output,
                            std::int32_t sessionId, std::int32_t firstTransactionId,
                            std::chrono::nanoseconds idleWait = defaultIdleWait);

    // Stops and joins the send thread; queued requests are dropped unsent and no callback is
    // called, so their callers see their own time-outs or a broken promise.
    ~SysExMessageTransceiver() override;

    SysExMessageTransceiver(const SysExMessageTransceiver&) = delete;
    SysExMessageTransceiver& operator=(const SysExMessageTransceiver&) = delete;

    // Routes a received message to the pending callback of its transaction id, then to the
    // notification handler of that id. Never throws.
    void handleSysExMessage(SysExMessage message) override;

    // Sends at once on the current transport, bypassing queue, ids and callbacks.
    void sendOnTransport(const MidiBytes& message);

    void setUsbOutput(std::shared_ptr<MidiOutputPort> output);
    void detachUsbOutput();
    void setRtpSender(std::shared_ptr<MidiMessageSender> sender);
    void clearRtpSender();
    bool hasUsbOutput() const;
    bool hasRtpSender() const;
    // The USB input's name and identifier; empty for a device reached only over the network.
    std::optional<MidiPortInfo> usbInputInfo() const;
    // Sends at once on the USB output only, never over the network; false without a USB output
    // or when the port refused the bytes.
    bool sendOnUsb(const MidiBytes& message);

    // For replies that arrive without a queued request (bulk transfers).
    void setPendingCallback(ReplyCallback callback, std::int32_t transactionId);
    void setNotificationHandler(std::int32_t transactionId, ReplyCallback handler);
    void removeNotificationHandler(std::int32_t transactionId);

    // Liveness poll, called by one thread (the port scan). False on the 11th consecutive poll
    // that saw no received message; otherwise sends a probe of each generation.
    bool keepAlive();

    // Requests queued or being sent: each counts from queueRequest until its send call has
    // returned. The device library never reads it; tests do, so that a simulated unit's
    // clock stands still while a request has not reached the unit.
    std::size_t unsentRequests() const { return unsent.load(); }

    std::int32_t sessionId() const { return sessionId_; }
    bool firmwareUploaderMode() const { return firmwareUploaderMode_.load(); }

protected:
    // The device's send path: takes `transactionId` or draws one, writes it into the message
    // and queues the request in one step, so ids enter the queue in the order they were drawn.
    void queueRequest(std::shared_ptr<SysExMessage> message, ReplyCallback callback,
                      std::optional<std::int32_t> transactionId);

    std::int32_t drawTransactionId();

    // Ordinary requests wrap to 1 after this id. A generation whose notification subscriptions
    // own the top of the id space lowers it so that no request can share an id with a live
    // subscription.
    void setLastRequestId(std::int32_t last);

    void enterFirmwareUploaderMode() { firmwareUploaderMode_.store(true); }

    // Tells the send thread to stop after the entry it is sending, without waiting for it.
    // The destructor does this itself; a derived class may do it earlier in its own.
    void beginShutdown();

    // Keeps the callback of a refused request, uncalled, for the transceiver's life.
    void parkCallback(ReplyCallback callback);

private:
    struct QueueEntry {
        std::shared_ptr<SysExMessage> message;
        ReplyCallback callback;
    };

    void startSendThread();
    void sendThreadLoop();
    void transmit(const MidiBytes& bytes);

    std::shared_ptr<MidiInputPort> inputPort;

    mutable std::mutex transportMutex;
    std::shared_ptr<MidiOutputPort> usbOutput;
    std::shared_ptr<MidiMessageSender> rtpSender;

    const std::int32_t sessionId_;
    std::atomic<std::int32_t> nextTransactionId;
    std::atomic<std::int32_t> lastRequestId{lastTransactionId};
    std::atomic<bool> running{true};
    std::atomic<bool> firmwareUploaderMode_{false};
    std::vector<ReplyCallback> parkedCallbacks; // under mapMutex

    std::atomic<bool> replySeen{true};
    std::int32_t missedPolls = 0;

    std::mutex mapMutex;
    std::map<std::int32_t, ReplyCallback> pendingCallbacks;
    std::map<std::int32_t, ReplyCallback> notificationHandlers;

    const std::chrono::nanoseconds idleWait;
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::list<QueueEntry> sendQueue;
    std::atomic<std::size_t> unsent{0};
    std::thread sendThread; // last: started by the constructors once everything above exists
};

// Nanoseconds on the monotonic clock that stamps sent messages.
std::uint64_t monotonicNowNs();

} // namespace Quorvane
