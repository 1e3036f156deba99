#include "sysex2/SysEx2Device.h"

namespace Quorvane {

std::future<int> SysEx2Device::PresetNumber() {
    const bool subscribed = programNotificationsActive.load();
    const std::int32_t known = cachedPresetNumber.load();
    if (subscribed && known >= 0) {
        return readyFuture(int{known});
    }
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    send(std::make_shared<SXDeviceFeature>(std::vector<std::uint8_t>{DeviceFeatureParm::presetNumber}),
         [this, promise](std::shared_ptr<SysExMessage> received) {
             auto reply = sysEx2Reply(received);
             if (!isParameterReply(*reply)) {
                 logWrongResponseType("SysEx2Device::PresetNumber get a response with wrong response type", *reply);
                 return;
             }
             const int number = standardParameterValue<int>(*reply, DeviceFeatureParm::presetNumber);
             // Only a number the unit sent refreshes what the program notifications keep.
             if (carriesParameter(*reply, DeviceFeatureParm::presetNumber)) {
                 cachedPresetNumber.exchange(number);
             }
             promise->set_value(number);
         });
    return future;
}

std::future<std::string> SysEx2Device::presetNameRead(std::uint8_t selector, int value) {
    auto request = deviceFeatureMessage(selector, value, false);
    addParameterList(*request, {DeviceFeatureParm::presetName});
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = promise->get_future();
    send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType("SysEx2Device::PresetName get a response with wrong response type", *reply);
            return;
        }
        promise->set_value(standardParameterValue<std::string>(*reply, DeviceFeatureParm::presetName));
    });
    return future;
}

std::future<std::string> SysEx2Device::PresetName(int preset) {
    if (!selectorFits(preset)) {
        return refusedSelector<std::string>("PresetName", "preset", preset);
    }
    return presetNameRead(SysEx2Arg::presetNumber, preset);
}

std::future<std::string> SysEx2Device::PresetName() {
    // Selector 1 = 0 names the current preset.
    return presetNameRead(SysEx2Arg::presetSelector, 0);
}

} // namespace Quorvane
