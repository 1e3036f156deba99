#include "sysex1/SysEx1Device.h"

#include "foundation/Log.h"

#include <utility>

namespace Quorvane {

std::shared_ptr<SysEx1Message> makeSysEx1Message(const SysExMessage& message) {
    auto copy = std::make_shared<SysEx1Message>();
    static_cast<SysExMessage&>(*copy) = message;
    return copy;
}

std::shared_ptr<SysEx1Message> toSysEx1Reply(const std::shared_ptr<SysExMessage>& reply,
                                             std::uint16_t expectedCommand) {
    const SysEx1Message converted{SysExMessage(*reply)};
    if (converted.command != expectedCommand) {
        makeLogLine(LogLevel::ERROR) << "Unexpected return command: " << converted.command;
    }
    return makeSysEx1Message(converted);
}

SysEx1Device::SysEx1Device(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output,
                           const std::string& name, std::int32_t sessionId, std::int32_t firstTransactionId)
    : UnavailableOperations<Device>(std::move(input), std::move(output), name, sessionId, firstTransactionId) {}

SysEx1Device::SysEx1Device(std::shared_ptr<MidiMessageSender> sender, const std::string& name,
                           std::int32_t sessionId, std::int32_t firstTransactionId)
    : UnavailableOperations<Device>(std::move(sender), name, sessionId, firstTransactionId) {}

SysEx1Device::~SysEx1Device() = default;

std::shared_ptr<SysEx1Message> SysEx1Device::makeRequest(std::uint16_t command, ByteVector data) {
    auto request = std::make_shared<SysEx1Message>();
    request->command = command;
    request->data = std::move(data);
    return request;
}

std::future<bool> SysEx1Device::sendSet(std::uint16_t command, ByteVector data) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    send(makeRequest(command, std::move(data)),
         [promise](std::shared_ptr<SysExMessage>) { promise->set_value(true); });
    return future;
}

std::future<bool> SysEx1Device::sendReset(std::uint16_t command, ByteVector data) {
    // The reply, if any, only has to find a handler; it carries nothing the caller needs.
    send(makeRequest(command, std::move(data)), [](std::shared_ptr<SysExMessage>) {});
    return readyFuture(true);
}

std::future<std::string> SysEx1Device::GetSerialNumber() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto serial = valueCache.lookup<std::string>(ValueCache::serialNumberCode, 0, 0)) {
        return readyFuture(std::move(*serial));
    }
    // Asking the unit itself comes with the device-information request.
    return unavailableOperation<std::string>("GetSerialNumber");
}

std::future<std::string> SysEx1Device::DevModelCode() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto model = valueCache.lookup<std::string>(ValueCache::modelCodeCode, 0, 0)) {
        return readyFuture(std::move(*model));
    }
    return unavailableOperation<std::string>("DevModelCode");
}

} // namespace Quorvane
