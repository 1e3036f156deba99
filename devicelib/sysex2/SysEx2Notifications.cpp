/*
 * Subscribes this device to classes of unit notifications and caches the values they carry. Each
 * registration draws a transaction id from a counter shared by every device, records it in the
 * device's live set, installs a handler under it and then sends the register command;
 * unregistering undoes these steps. changeSubscription counts subscribers per class, so only the
 * first "on" registers and only the last "off" unregisters. The last "off" then resets that
 * class's cached values through the subscription's forget callback. Failover and program
 * notifications land in atomic fields that notifiedValues reads.
 */
#include "sysex2/SysEx2Device.h"

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"

namespace Quorvane {

namespace {

// One counter serves every device in the process, so ids drawn by different devices interleave.
// Each device keeps its own set of ids in use.
std::atomic<std::uint32_t> nextNotificationId{SysEx2NotificationId::first};

// Takes the counter's value and advances it, wrapping after the last id, in one atomic step:
// no caller ever sees an id outside the range.
std::uint32_t drawNotificationId() {
    std::uint32_t current = nextNotificationId.load();
    // On failure, compare_exchange_weak reloads current with the value another thread stored, so
    // the loop retries from that value. A spurious failure just loops once more.
    while (!nextNotificationId.compare_exchange_weak(
        current, current >= SysEx2NotificationId::last ? SysEx2NotificationId::first : current + 1)) {
    }
    return current;
}

// One byte per class, in the caller's order.
ByteVector classBytes(const std::vector<std::uint8_t>& classes) { return ByteVector(classes.begin(), classes.end()); }

// The unit's Ack of the registration arrives under the same id and is not a notification.
ReplyCallback parsedNotifications(SysEx2Device::NotificationHandler handler) {
    // Raw traffic under the id is parsed here, so the caller's handler only ever receives a
    // parsed, valid parameter-value notification.
    return [handler = std::move(handler)](std::shared_ptr<SysExMessage> received) {
        auto message = sysEx2Reply(received);
        // Invalid parses and any other message type, such as that Ack, are dropped without calling
        // the handler.
        if (message->valid && message->msgType == SysEx2MsgType::NotParmVal) {
            handler(std::move(message));
        }
    };
}

} // namespace

std::optional<std::uint32_t> SysEx2Device::claimNotificationId() {
    // idsMutex pairs this check-and-insert with the erase in UnregisterNotifications, so two
    // registrations on one device cannot both take one id.
    std::lock_guard lock(notifications.idsMutex);
    // After 256 registrations the counter comes round again; an id this device still uses is
    // skipped, or its subscription's handler would be replaced.
    for (std::uint32_t tries = 0; tries < SysEx2NotificationId::count; ++tries) {
        const std::uint32_t id = drawNotificationId();
        // insert returns false for an id already live. That draw is used up, and the loop draws
        // the next one.
        if (notifications.liveIds.insert(id).second) {
            return id;
        }
    }
    // Reached only when count draws in a row all hit ids this device still holds.
    return std::nullopt;
}

std::uint32_t SysEx2Device::RegisterNotifications(std::vector<std::uint8_t> classes, NotificationHandler handler) {
    return registerReceivedNotifications(std::move(classes), parsedNotifications(std::move(handler)));
}

std::uint32_t SysEx2Device::registerReceivedNotifications(std::vector<std::uint8_t> classes, ReplyCallback handler) {
    // Claiming the id first means the handler below is installed under an id no other live
    // subscription of this device uses.
    const std::optional<std::uint32_t> id = claimNotificationId();
    if (!id) {
        makeLogLine(LogLevel::ERROR) << "RegisterNotifications: every notification id is held by a live "
                                        "subscription of this device; nothing registered";
        // Callers read 0 as nothing registered; changeSubscription skips the unregister when the
        // stored id is 0.
        return 0;
    }
    // The handler goes in before the command is sent, so it is in place by the time the unit can
    // answer under this id.
    setNotificationHandler(static_cast<std::int32_t>(*id), std::move(handler));
    // The id travels with the request as its transaction id; the empty callback ignores the send's
    // own reply.
    send(commandMessage(SysEx2Command::registerNotifications, classBytes(classes)),
         [](std::shared_ptr<SysExMessage>) {}, static_cast<std::int32_t>(*id));
    return *id;
}

void SysEx2Device::UnregisterNotifications(std::vector<std::uint8_t> classes, std::uint32_t transactionId) {
    send(commandMessage(SysEx2Command::unregisterNotifications, classBytes(classes)),
         [](std::shared_ptr<SysExMessage>) {});
    // The id leaves the live set only after its handler is removed, so a new registration cannot
    // reuse it while the old handler is still installed.
    removeNotificationHandler(static_cast<std::int32_t>(transactionId));
    std::lock_guard lock(notifications.idsMutex);
    notifications.liveIds.erase(transactionId);
}

void SysEx2Device::changeSubscription(bool on, const CountedSubscription& subscription) {
    // A single mutex covers both classes, so every on and off of this device runs one at a time,
    // and a register and an unregister of one class never overlap.
    std::lock_guard lock(notifications.subscriptionMutex);
    if (on) {
        // fetch_add returns the old count, so only the step from 0 to 1 registers. Example: on,
        // on, off, off registers at the first call and unregisters at the fourth.
        if (subscription.state.subscribers.fetch_add(1) != 0) {
            return;
        }
        subscription.state.active.store(true);
        const std::uint32_t id = registerReceivedNotifications({subscription.notificationClass}, subscription.handler);
        subscription.state.transaction.store(static_cast<std::int32_t>(id));
        defaultLogger().with("txn", id).info("{} subscribed{}", subscription.tag, subscription.subscribedNote);
        return;
    }
    std::int32_t before = subscription.state.subscribers.load();
    // Decrements but never below 0, so an off without a matching on leaves the count at 0. before
    // keeps the count seen just before the step.
    while (before > 0 && !subscription.state.subscribers.compare_exchange_weak(before, before - 1)) {
    }
    // Only the step from 1 to 0 goes on, and the exchange lets just one caller clear active and
    // unregister.
    if (before > 1 || !subscription.state.active.exchange(false)) {
        return;
    }
    // exchange(0) hands the id to this call alone; a 0 here means no registration went out.
    const std::int32_t id = subscription.state.transaction.exchange(0);
    if (id != 0) {
        UnregisterNotifications({subscription.notificationClass}, static_cast<std::uint32_t>(id));
    }
    // Cached values go back to -1, so readers can tell them from values the unit reported.
    subscription.forgetValues();
    defaultLogger().info("{} unsubscribed", subscription.tag);
}

void SysEx2Device::SetFailoverNotifications(bool on) {
    // The aggregate gives, in order, the class, the log tag, the shared counter state, the
    // parsed-notification handler and the callback that resets this class's cached values.
    changeSubscription(on, {SysEx2NotificationClass::failover, "[FAILOVERNOTIF]", notifications.failover,
                            parsedNotifications([this](std::shared_ptr<SysEx2Message> notification) {
                                takeFailoverNotification(*notification);
                            }),
                            [this] {
                                // -1 stands for unknown, next to the 1 and 0 that notifications
                                // store.
                                notifications.failoverArmed.store(-1);
                                notifications.failoverAlarm.store(-1);
                            }});
}

void SysEx2Device::SetProgramNotifications(bool on) {
    changeSubscription(on, {SysEx2NotificationClass::program, "[PROGRAMNOTIF]", notifications.program,
                            parsedNotifications([this](std::shared_ptr<SysEx2Message> notification) {
                                takeProgramNotification(*notification);
                            }),
                            [this] { notifications.presetNumber.store(-1); }});
}

void SysEx2Device::takeFailoverNotification(const SysEx2Message& notification) {
    const DataBlockParmVal* values = parameterValuesOf(notification);
    if (!values) {
        return;
    }
    // Only flags present in this notification change; an absent flag keeps its last value. Each is
    // stored as 1 or 0.
    if (values->values.count(DeviceFeatureParm::failoverArmed)) {
        notifications.failoverArmed.store(values->getBool(DeviceFeatureParm::failoverArmed) ? 1 : 0);
    }
    if (values->values.count(DeviceFeatureParm::failoverAlarm)) {
        notifications.failoverAlarm.store(values->getBool(DeviceFeatureParm::failoverAlarm) ? 1 : 0);
    }
}

void SysEx2Device::takeProgramNotification(const SysEx2Message& notification) {
    const DataBlockParmVal* values = parameterValuesOf(notification);
    // A notification without a preset number leaves the cached one as it was.
    if (values && values->values.count(DeviceFeatureParm::presetNumber)) {
        notifications.presetNumber.store(standardParameterValue<std::int32_t>(notification, DeviceFeatureParm::presetNumber));
    }
}

SysEx2Device::NotifiedValues SysEx2Device::notifiedValues() const {
    // These are three separate loads, so the triple may mix values from different notifications.
    return {notifications.presetNumber.load(), notifications.failoverArmed.load(), notifications.failoverAlarm.load()};
}

} // namespace Quorvane
