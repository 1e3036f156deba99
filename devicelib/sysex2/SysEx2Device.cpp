#include "sysex2/SysEx2Device.h"

#include <algorithm>

#include "foundation/Log.h"
#include "sysex2/CompositeWait.h"

namespace Quorvane {

namespace {

bool isSevenBitText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

} // namespace

SysEx2Device::SysEx2Device(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output,
                           const std::string& name, std::int32_t sessionId, std::int32_t firstTransactionId)
    : UnavailableOperations<Device>(std::move(input), std::move(output), name, sessionId, firstTransactionId) {
    // Notification registrations own the ids above the request range.
    setLastRequestId(SysExMessageTransceiver::lastSysEx2RequestId);
}

SysEx2Device::SysEx2Device(std::shared_ptr<MidiMessageSender> sender, const std::string& name,
                           std::int32_t sessionId, std::int32_t firstTransactionId)
    : UnavailableOperations<Device>(std::move(sender), name, sessionId, firstTransactionId) {
    setLastRequestId(SysExMessageTransceiver::lastSysEx2RequestId);
}

SysEx2Device::~SysEx2Device() {
    // Stop sending before this class's members go; the base joins the send thread.
    beginShutdown();
}

void SysEx2Device::logWrongResponseType(std::string_view text, const SysEx2Message& reply) {
    defaultLogger().with("response type", reply.msgType).error("{}", text);
}

std::future<bool> SysEx2Device::sendWrite(std::shared_ptr<SysEx2Message> request) {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
        promise->set_value(isSetSuccess(*sysEx2Reply(received)));
    });
    return future;
}

std::future<bool> SysEx2Device::sendWriteThenSave(std::shared_ptr<SysEx2Message> request) {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    send(std::move(request), [this, promise](std::shared_ptr<SysExMessage> received) {
        const bool written = isSetSuccess(*sysEx2Reply(received));
        // Queued before the caller learns the result, so the save precedes the caller's next request.
        SaveGlobal();
        promise->set_value(written);
    });
    return future;
}

std::future<bool> SysEx2Device::sendStringWrite(std::shared_ptr<SysEx2Message> request, std::uint8_t id,
                                                const std::string& text, std::string_view operation) {
    if (!isSevenBitText(text)) {
        makeLogLine(LogLevel::ERROR) << operation << ": parameter " << static_cast<int>(id) << " not written: \""
                                     << escapeForLog(text) << "\" has bytes above 0x7F, which SysEx cannot carry";
        return readyFuture(false);
    }
    addParameterValues(*request).setString(id, text);
    return sendWriteThenSave(std::move(request));
}

std::future<bool> SysEx2Device::setDeviceString(std::uint8_t id, const std::string& text) {
    return sendStringWrite(parameterMessage(SysEx2DataType::DeviceInfo, true), id, text, "setDeviceString");
}

std::future<bool> SysEx2Device::setPortString(std::uint8_t id, int port, const std::string& text) {
    return sendStringWrite(portInfoMessage(port, true), id, text, "setPortString");
}

std::future<bool> SysEx2Device::setPortString(std::uint8_t id, int port, std::future<std::string> text) {
    std::optional<std::string> value = resultWithin(text, compositeWait, "setPortString");
    if (!value) {
        return readyFuture(false);
    }
    return setPortString(id, port, *value);
}

std::future<QuorvaneDevice::CCProcessorConfig> SysEx2Device::ccProcessorGet(int port, int processor, std::uint8_t id,
                                                                           const CCProcessorSender& sender) {
    auto promise = std::make_shared<std::promise<CCProcessorConfig>>();
    std::future<CCProcessorConfig> future = promise->get_future();
    auto request = ccProcessorMessage(port, processor, false);
    addParameterList(*request, {id});
    sender(std::move(request), promise);
    return future;
}

} // namespace Quorvane
