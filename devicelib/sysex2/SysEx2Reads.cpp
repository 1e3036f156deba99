/*
 * Small integer reads and the CC-processor read setup. Each builds its request first, so a
 * selector that does not fit throws before anything is sent. It then shares a promise with the
 * reply callback and returns that promise's future at once. The shared integer path fulfils from
 * whatever reply comes; the DeviceFeature read first checks the reply type.
 */
#include "sysex2/SysEx2Reads.h"

#include <string>

namespace Quorvane {

namespace {

// Reads the id from whatever answer came: 0 when it has no value for it.
std::future<int> sendIntegerRead(SysEx2Device& device, std::shared_ptr<SysEx2Message> request, std::uint8_t id) {
    // Held by shared_ptr so the callback, which runs after this function has returned, keeps the
    // promise alive until it fulfils it.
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

std::future<QuorvaneDevice::CCProcessorConfig> ccProcessorGet(int port, int processor, std::uint8_t id,
                                                              const CCProcessorSender& sender) {
    // Built before the promise exists, so a refused port or processor throws without handing
    // anything to the sender.
    auto request = ccProcessorMessage(port, processor, false);
    addParameterList(*request, {id});
    auto promise = std::make_shared<std::promise<QuorvaneDevice::CCProcessorConfig>>();
    std::future<QuorvaneDevice::CCProcessorConfig> future = promise->get_future();
    sender(std::move(request), promise);
    return future;
}

std::future<int> deviceFeatureInt(SysEx2Device& device, std::uint8_t id, std::string_view wrongTypeText) {
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    // The text is copied into a std::string because the caller's view need not outlive this call,
    // while the callback runs later.
    device.send(deviceFeatureRead({id}), [promise, id, text = std::string(wrongTypeText)](
                                             std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType(text, *reply);
            return;
        }
        promise->set_value(standardParameterValue<int>(*reply, id));
    });
    return future;
}

} // namespace Quorvane
