#include "sysex1/SysEx1Device.h"

#include "foundation/Ipv4Address.h"
#include "foundation/Log.h"

#include <stdexcept>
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

// Both generations read and write address text the same way: a field above 255 or a fifth
// field throws instead of spilling into a neighbouring byte.
std::uint32_t ipStringToInt(const std::string& text) { return Ipv4Address::fromSettingText(text).bits(); }

std::string ipIntToString(std::uint32_t address) { return Ipv4Address(address).text(); }

SysEx1Device::SysEx1Device(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output,
                           const std::string& name, std::int32_t sessionId, std::int32_t firstTransactionId)
    : Device(std::move(input), std::move(output), name, sessionId, firstTransactionId) {}

SysEx1Device::SysEx1Device(std::shared_ptr<MidiMessageSender> sender, const std::string& name,
                           std::int32_t sessionId, std::int32_t firstTransactionId)
    : Device(std::move(sender), name, sessionId, firstTransactionId) {}

SysEx1Device::~SysEx1Device() {
    // The upload thread calls DevOpMode of this class: it ends before this class does.
    stopFirmwareUpload();
}

} // namespace Quorvane
