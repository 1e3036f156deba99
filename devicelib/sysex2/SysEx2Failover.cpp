// Failover arming and alarm: two DeviceFeature flags, answered from what the failover
// notifications keep while they are subscribed.

#include "sysex2/SysEx2Device.h"

#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Writes.h"

#include <string>

namespace Quorvane {

namespace {

// Asks the unit for one flag and keeps its answer in `kept`; a RetParmVal without the value
// reads false.
std::future<bool> flagRead(SysEx2Device& device, std::uint8_t id, std::atomic<std::int32_t>& kept,
                           const char* wrongTypeText) {
    // The promise is shared with the reply callback, which sets it after this returns.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    // `kept` is captured by reference and written from the callback, so the atomic must outlive
    // the answer. Both callers pass a member of the device's notifications.
    device.send(deviceFeatureRead({id}), [promise, id, &kept, wrongTypeText](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            // A wrong-type answer is logged and the promise dropped, so the future ends broken and
            // `kept` keeps its old value.
            logWrongResponseType(wrongTypeText, *reply);
            return;
        }
        const bool on = standardParameterValue<bool>(*reply, id);
        // Storing 1 or 0 lets later calls answer without a request while the failover
        // notifications are active.
        kept.store(on ? 1 : 0);
        promise->set_value(on);
    });
    return future;
}

std::shared_ptr<SysEx2Message> flagWrite(std::uint8_t id, bool on) {
    auto request = parameterMessage(SysEx2DataType::DeviceFeature, true);
    addParameterValues(*request).setByte(id, on ? 1 : 0);
    return request;
}

} // namespace

std::future<bool> SysEx2Device::FailoverArmed() {
    const std::int32_t known = notifications.failoverArmed.load();
    // The kept value is used only while the failover subscription is active and the value is not
    // negative. Otherwise the unit is asked, and its answer replaces the kept value.
    if (notifications.failover.active.load() && known >= 0) {
        return readyFuture(known == 1);
    }
    return flagRead(*this, DeviceFeatureParm::failoverArmed, notifications.failoverArmed,
                    "SysEx2Device::FailoverArmed get a response with wrong response type");
}

std::future<bool> SysEx2Device::FailoverAlarm() {
    const std::int32_t known = notifications.failoverAlarm.load();
    if (notifications.failover.active.load() && known >= 0) {
        return readyFuture(known == 1);
    }
    return flagRead(*this, DeviceFeatureParm::failoverAlarm, notifications.failoverAlarm,
                    "SysEx2Device::FailoverAlarm get a response with wrong response type");
}

std::future<bool> SysEx2Device::SetFailoverArmed(bool on) {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    send(flagWrite(DeviceFeatureParm::failoverArmed, on), [this, promise, on](std::shared_ptr<SysExMessage> received) {
        const bool written = isSetSuccess(*sysEx2Reply(received));
        if (written) {
            // The kept value follows only an acknowledged write. A refused write leaves it as it
            // was.
            notifications.failoverArmed.store(on ? 1 : 0);
        }
        promise->set_value(written);
    });
    return future;
}

std::future<bool> SysEx2Device::ClearFailoverAlarm() {
    // Writes the alarm flag false. Unlike SetFailoverArmed, it leaves notifications.failoverAlarm
    // as it was.
    return sendWrite(*this, flagWrite(DeviceFeatureParm::failoverAlarm, false));
}

} // namespace Quorvane
