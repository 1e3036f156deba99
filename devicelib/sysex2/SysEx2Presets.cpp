/*
 * Reads and renames the unit's presets over SysEx2 parameter messages. PresetNumber answers from
 * the number the program notifications keep whenever that subscription is active and a number is
 * known, and otherwise asks the unit and stores the reply's number for later calls. Both
 * PresetName overloads build a request with a different selector and hand it to presetNameRead,
 * which adds the name parameter, sends it and fills a future from the reply. SetPresetName checks
 * the name locally and sends nothing when it fails.
 */
#include "sysex2/SysEx2Device.h"

#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Writes.h"

#include <algorithm>

namespace Quorvane {

namespace {

// The request arrives with its selector already set by the caller; only the parameter list is
// added here. The promise is shared with the reply callback so the future outlives this call. A
// reply of another type is only logged, and this callback then sets no value on the future.
std::future<std::string> presetNameRead(SysEx2Device& device, std::shared_ptr<SysEx2Message> request) {
    addParameterList(*request, {DeviceFeatureParm::presetName});
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = promise->get_future();
    device.send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType("SysEx2Device::PresetName get a response with wrong response type", *reply);
            return;
        }
        promise->set_value(standardParameterValue<std::string>(*reply, DeviceFeatureParm::presetName));
    });
    return future;
}

} // namespace

std::future<int> SysEx2Device::PresetNumber() {
    // Both values are loaded separately, so the subscription flag and the number may come from
    // different moments.
    const bool subscribed = notifications.program.active.load();
    const std::int32_t known = notifications.presetNumber.load();
    // A negative stored number means none is known yet. For example, active with 5 stored returns
    // a ready 5 and sends nothing, while active with -1 goes to the unit.
    if (subscribed && known >= 0) {
        return readyFuture(int{known});
    }
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    // `this` is captured so the reply can update the notification state, which requires the device
    // to outlive the reply.
    send(deviceFeatureRead({DeviceFeatureParm::presetNumber}), [this, promise](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType("SysEx2Device::PresetNumber get a response with wrong response type", *reply);
            return;
        }
        // The value is read even when the reply may lack the parameter; the check below decides
        // whether it is also stored.
        const int number = standardParameterValue<int>(*reply, DeviceFeatureParm::presetNumber);
        // Only a number the unit sent refreshes what the program notifications keep.
        if (carriesParameter(*reply, DeviceFeatureParm::presetNumber)) {
            notifications.presetNumber.exchange(number);
        }
        promise->set_value(number);
    });
    return future;
}

std::future<std::string> SysEx2Device::PresetName(int preset) {
    // The lambda captures `preset` by reference and is passed straight to refusingBadSelectors
    // along with the operation name.
    return refusingBadSelectors<std::string>("PresetName", [&] {
        return presetNameRead(*this, deviceFeatureMessage(SysEx2Arg::presetNumber, preset, false));
    });
}

std::future<std::string> SysEx2Device::PresetName() {
    // Selector 1 = 0 names the current preset.
    return presetNameRead(*this, deviceFeatureMessage(SysEx2Arg::presetSelector, 0, false));
}

std::future<bool> SysEx2Device::SetPresetName(std::string name) {
    // Every byte must have its top bit clear. A UTF-8 "é" (0xC3 0xA9) fails this, as does any
    // other multi-byte character.
    const bool sevenBit = std::all_of(name.begin(), name.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0x80) == 0;
    });
    if (!sevenBit) {
        makeLogLine(LogLevel::ERROR) << "SetPresetName: \"" << escapeForLog(name)
                                     << "\" has bytes above 0x7F, which SysEx cannot carry; nothing sent";
        // The refusal is reported through the log line above and a ready false, without touching
        // the unit.
        return readyFuture(false);
    }
    // No selector: the unit renames its current preset.
    auto request = parameterMessage(SysEx2DataType::DeviceFeature, true);
    addParameterValues(*request).setString(DeviceFeatureParm::presetName, name);
    return sendWrite(*this, std::move(request));
}

} // namespace Quorvane
