/*
 * Sends queued SysEx requests on its own thread and routes incoming messages to callbacks by
 * transaction id. queueRequest assigns an id and enqueues. The send thread moves the entry's
 * callback into pendingCallbacks, stamps the send time and transmits, on the USB output if one is
 * set and otherwise on the RTP sender. handleSysExMessage removes and runs the pending callback
 * for a message's id and also runs any notification handler registered under it, which stays.
 * keepAlive sends polls straight to the transport and reports false once replies stay away too
 * long.
 */
#include "foundation/SysExMessageTransceiver.h"

#include "foundation/Log.h"
#include "foundation/SXMessages.h"
#include "foundation/SysEx1Message.h"
#include "foundation/ThreadEdge.h"

namespace Quorvane {
namespace {

// When more than this many polls in a row pass with no reply in between, keepAlive returns false.
constexpr std::int32_t keepAliveMissLimit = 10;
constexpr std::uint64_t keepAliveSessionValue = 512;
constexpr std::uint16_t keepAliveSysEx1Command = 0x4001;

std::chrono::steady_clock::time_point saturatingDeadline(std::chrono::nanoseconds wait) {
    const auto now = std::chrono::steady_clock::now();
    // now + wait could overflow the clock's range for a very large wait such as nanoseconds::max,
    // so the deadline saturates at time_point::max instead.
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    if (wait >= room) {
        return std::chrono::steady_clock::time_point::max();
    }
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
}

// What a reply callback or notification handler threw, as one ERROR line; the inbound worker
// goes on with the next message.
auto callbackFailureLine(std::uint32_t transactionId, bool isNotification) {
    return [transactionId, isNotification](EdgeFailure error) {
        const char* handler = isNotification ? "SysEx notification handler" : "SysEx response callback";
        const char* consequence = isNotification ? "" : " -- the pending request for this transaction will fail";
        // An empty EdgeFailure means the exception carried no text, which gives the "Unknown
        // exception" line.
        if (error) {
            makeLogLine(LogLevel::ERROR) << "Exception in " << handler << " (transaction " << transactionId
                                         << "): " << escapeForLog(*error) << consequence << "\n";
        } else {
            makeLogLine(LogLevel::ERROR) << "Unknown exception in " << handler << " (transaction " << transactionId
                                         << ")" << consequence << "\n";
        }
    };
}

} // namespace

std::uint64_t monotonicNowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

SysExMessageTransceiver::SysExMessageTransceiver(std::shared_ptr<MidiMessageSender> sender, std::int32_t sessionId,
                                                 std::int32_t firstTransactionId, std::chrono::nanoseconds idleWait)
    : rtpSender(std::move(sender)), sessionId_(sessionId), nextTransactionId(firstTransactionId),
      idleWait(idleWait) {
    // The thread starts last in the body, after every member it uses has been initialised.
    startSendThread();
}

SysExMessageTransceiver::SysExMessageTransceiver(std::shared_ptr<MidiInputPort> input,
                                                 std::shared_ptr<MidiOutputPort> output, std::int32_t sessionId,
                                                 std::int32_t firstTransactionId, std::chrono::nanoseconds idleWait)
    : inputPort(std::move(input)), usbOutput(std::move(output)), sessionId_(sessionId),
      nextTransactionId(firstTransactionId), idleWait(idleWait) {
    startSendThread();
}

SysExMessageTransceiver::~SysExMessageTransceiver() {
    // beginShutdown wakes the thread; the join is required because destroying a joinable
    // std::thread calls std::terminate.
    beginShutdown();
    if (sendThread.joinable()) {
        sendThread.join();
    }
}

void SysExMessageTransceiver::beginShutdown() {
    {
        // Under the queue mutex, so the send thread cannot miss the change between its
        // look at `running` and its wait.
        std::lock_guard lock(queueMutex);
        running.store(false);
    }
    queueCondition.notify_all();
}

void SysExMessageTransceiver::startSendThread() {
    sendThread = std::thread([this] { sendThreadLoop(); });
}

void SysExMessageTransceiver::sendThreadLoop() {
    while (running.load()) {
        QueueEntry entry;
        {
            std::unique_lock lock(queueMutex);
            // Wakes on a new entry, on shutdown or at the idle deadline; a timeout with an empty
            // queue loops back to check running again.
            queueCondition.wait_until(lock, saturatingDeadline(idleWait),
                                      [this] { return !sendQueue.empty() || !running.load(); });
            // Entries still queued at shutdown are not sent.
            if (!running.load() || sendQueue.empty()) {
                continue;
            }
            entry = std::move(sendQueue.front());
            sendQueue.pop_front();
        }
        const auto id = static_cast<std::int32_t>(entry.message->transactionId);
        {
            // The callback is in place before the bytes leave, so a reply that arrives at once
            // finds it.
            std::lock_guard lock(mapMutex);
            // Replaces (and drops uncalled) an older callback under the same id.
            pendingCallbacks[id] = std::move(entry.callback);
        }
        // Stamped before serialising, so a message that cannot be framed still gets a stamp and
        // still lowers unsent by one.
        entry.message->sendTimeNs = monotonicNowNs();
        transmit(entry.message->toMidiMessage());
        unsent.fetch_sub(1);
    }
}

void SysExMessageTransceiver::transmit(const MidiBytes& bytes) {
    std::shared_ptr<MidiOutputPort> usb;
    std::shared_ptr<MidiMessageSender> rtp;
    {
        // The copied shared pointers keep a port alive for this send even if another thread
        // detaches it meanwhile, and no lock is held during I/O.
        std::lock_guard lock(transportMutex);
        usb = usbOutput;
        rtp = rtpSender;
    }
    if (bytes.empty()) {
        // The message could not be framed; its serialiser has logged why.
        return;
    }
    // USB wins when both are set; RTP is used only when there is no USB output.
    if (usb) {
        if (!usb->send(bytes)) {
            makeLogLine(LogLevel::WARN) << "SysEx send refused by MIDI output "
                                        << escapeForLog(usb->info().name);
        }
    } else if (rtp) {
        rtp->send(bytes);
    } else {
        makeLogLine(LogLevel::DEBUG) << "No transport for SysEx of " << bytes.size() << " bytes; dropped";
    }
}

void SysExMessageTransceiver::sendOnTransport(const MidiBytes& message) { transmit(message); }

void SysExMessageTransceiver::handleSysExMessage(SysExMessage message) {
    // Any incoming message counts as a reply for keepAlive, whatever its id.
    replySeen.store(true);
    auto shared = std::make_shared<SysExMessage>(std::move(message));
    const auto id = static_cast<std::int32_t>(shared->transactionId);
    ReplyCallback pending;
    ReplyCallback notification;
    {
        std::lock_guard lock(mapMutex);
        // The pending callback is one-shot and taken out of the map; a notification handler is
        // copied and stays registered.
        if (auto it = pendingCallbacks.find(id); it != pendingCallbacks.end()) {
            pending = std::move(it->second);
            pendingCallbacks.erase(it);
        }
        if (auto it = notificationHandlers.find(id); it != notificationHandlers.end()) {
            notification = it->second;
        }
    }
    // Both run outside mapMutex, so they can register or remove callbacks without deadlocking on
    // it; for one id the pending callback runs before the notification handler.
    if (pending) {
        catchAtEdge(callbackFailureLine(shared->transactionId, false), [&] { pending(shared); });
    }
    if (notification) {
        catchAtEdge(callbackFailureLine(shared->transactionId, true), [&] { notification(shared); });
    }
}

void SysExMessageTransceiver::setUsbOutput(std::shared_ptr<MidiOutputPort> output) {
    std::lock_guard lock(transportMutex);
    usbOutput = std::move(output);
}

void SysExMessageTransceiver::detachUsbOutput() {
    std::lock_guard lock(transportMutex);
    usbOutput.reset();
}

void SysExMessageTransceiver::setRtpSender(std::shared_ptr<MidiMessageSender> sender) {
    std::lock_guard lock(transportMutex);
    rtpSender = std::move(sender);
}

void SysExMessageTransceiver::clearRtpSender() {
    std::lock_guard lock(transportMutex);
    rtpSender.reset();
}

bool SysExMessageTransceiver::hasUsbOutput() const {
    std::lock_guard lock(transportMutex);
    return usbOutput != nullptr;
}

bool SysExMessageTransceiver::hasRtpSender() const {
    std::lock_guard lock(transportMutex);
    return rtpSender != nullptr;
}

std::optional<MidiPortInfo> SysExMessageTransceiver::usbInputInfo() const {
    // Only the USB constructor sets inputPort, so a transceiver built on an RTP sender reports no
    // input info.
    if (!inputPort) {
        return std::nullopt;
    }
    return inputPort->info();
}

bool SysExMessageTransceiver::sendOnUsb(const MidiBytes& message) {
    std::shared_ptr<MidiOutputPort> output;
    {
        std::lock_guard lock(transportMutex);
        output = usbOutput;
    }
    // Unlike transmit, this does not fall back to the RTP sender; it returns false when there is
    // no USB output or the output refuses.
    return output && output->send(message);
}

void SysExMessageTransceiver::setPendingCallback(ReplyCallback callback, std::int32_t transactionId) {
    std::lock_guard lock(mapMutex);
    // Overwrites any callback under the same id, which is then dropped uncalled.
    pendingCallbacks[transactionId] = std::move(callback);
}

void SysExMessageTransceiver::setNotificationHandler(std::int32_t transactionId, ReplyCallback handler) {
    std::lock_guard lock(mapMutex);
    notificationHandlers[transactionId] = std::move(handler);
}

void SysExMessageTransceiver::removeNotificationHandler(std::int32_t transactionId) {
    std::lock_guard lock(mapMutex);
    notificationHandlers.erase(transactionId);
}

void SysExMessageTransceiver::parkCallback(ReplyCallback callback) {
    std::lock_guard lock(mapMutex);
    parkedCallbacks.push_back(std::move(callback));
}

std::int32_t SysExMessageTransceiver::drawTransactionId() {
    const auto last = static_cast<std::uint32_t>(lastRequestId.load());
    std::int32_t current = nextTransactionId.load();
    for (;;) {
        // A counter outside the range (a first id of 0, or a range lowered later) restarts at 1.
        const std::int32_t drawn =
            (current == 0 || static_cast<std::uint32_t>(current) > last) ? 1 : current;
        const std::int32_t next = static_cast<std::uint32_t>(drawn) < last ? drawn + 1 : 1;
        if (nextTransactionId.compare_exchange_weak(current, next)) {
            return drawn;
        }
    }
}

void SysExMessageTransceiver::setLastRequestId(std::int32_t last) { lastRequestId.store(last); }

void SysExMessageTransceiver::queueRequest(std::shared_ptr<SysExMessage> message, ReplyCallback callback,
                                           std::optional<std::int32_t> transactionId) {
    {
        std::lock_guard lock(queueMutex);
        // An explicit id bypasses the counter and is not checked against the range.
        const std::int32_t id = transactionId ? *transactionId : drawTransactionId();
        message->transactionId = static_cast<std::uint32_t>(id);
        sendQueue.push_back({std::move(message), std::move(callback)});
        // Under the queue mutex: the send thread cannot take the entry before it is counted.
        unsent.fetch_add(1);
    }
    // The notification comes after the lock is released, so the woken thread can take the mutex at
    // once.
    queueCondition.notify_one();
}

bool SysExMessageTransceiver::keepAlive() {
    // While the firmware uploader mode is on, no poll is sent and the link counts as alive.
    if (firmwareUploaderMode_.load()) {
        return true;
    }
    // exchange clears the flag, so each poll counts only replies that arrived since the previous
    // poll.
    if (replySeen.exchange(false)) {
        missedPolls = 0;
    } else if (++missedPolls > keepAliveMissLimit) {
        // The count restarts, so the next false return again takes 11 silent polls.
        missedPolls = 0;
        return false;
    }
    // Both probes below share this id. They go straight to the transport, not through the queue,
    // so no pending callback is stored for them.
    const std::int32_t id = drawTransactionId();

    SXSessionInfo session(SysEx2MsgType::HstSesnVal);
    session.sessionId = static_cast<std::uint32_t>(sessionId_);
    session.transactionId = static_cast<std::uint32_t>(id);
    session.setSessionValue(keepAliveSessionValue);
    sendOnTransport(session.toMidiMessage());

    SysEx1Message probe;
    // The first-generation probe follows the session message on the same transport and carries the
    // same transaction id.
    probe.command = keepAliveSysEx1Command;
    probe.transactionId = static_cast<std::uint32_t>(id);
    sendOnTransport(probe.toMidiMessage());
    return true;
}

} // namespace Quorvane
