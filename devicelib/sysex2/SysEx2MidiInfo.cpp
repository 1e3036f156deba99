#include "sysex2/SysEx2Device.h"

#include "sysex2/CompositeWait.h"

namespace Quorvane {

namespace {

// Reads the id from whatever answer came: 0 when it has no value for it.
std::future<int> sendIntegerRead(SysEx2Device& device, std::shared_ptr<SysEx2Message> request, std::uint8_t id) {
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    device.send(std::move(request), [promise, id](std::shared_ptr<SysExMessage> received) {
        promise->set_value(standardParameterValue<int>(*sysEx2Reply(received), id));
    });
    return future;
}

} // namespace

std::future<int> midiInfoInt(SysEx2Device& device, std::uint8_t id) {
    auto request = parameterMessage(SysEx2DataType::MIDIInfo, false);
    addParameterList(*request, {id});
    return sendIntegerRead(device, std::move(request), id);
}

std::future<int> ampAlgorithmGet(SysEx2Device& device, int port, std::uint8_t id) {
    auto request = portInfoMessage(port, false);
    addParameterList(*request, {id});
    return sendIntegerRead(device, std::move(request), id);
}

std::future<bool> ampAlgorithmSet(SysEx2Device& device, int port, std::uint8_t id, int algorithm, bool input) {
    using Feature = QuorvaneDevice::PortFeatures;
    const std::vector<Feature> allFeatures{Feature{0}, Feature{1}, Feature{2}, Feature{3}, Feature{4}};
    QuorvaneDevice& self = device;
    std::future<bool> features =
        input ? self.SetPortFeatureFlagsIn(port, allFeatures) : self.SetPortFeatureFlagsOut(port, allFeatures);
    const std::optional<bool> enabled = resultWithin(features, algorithmWriteWait, "ampAlgorithmSet");
    if (!enabled || !*enabled) {
        return readyFuture(false);
    }
    auto request = portInfoMessage(port, true);
    addParameterValues(*request).setByte(id, static_cast<std::uint8_t>(algorithm & 0x7F));
    return device.sendWrite(std::move(request));
}

} // namespace Quorvane
