#include "sysex2/SysEx2Device.h"

namespace Quorvane {

SysEx2Device::SysEx2Device(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output,
                           const std::string& name, std::int32_t sessionId, std::int32_t firstTransactionId)
    : Device(std::move(input), std::move(output), name, sessionId, firstTransactionId) {
    // Notification registrations own the ids above the request range.
    setLastRequestId(SysExMessageTransceiver::lastSysEx2RequestId);
}

SysEx2Device::SysEx2Device(std::shared_ptr<MidiMessageSender> sender, const std::string& name,
                           std::int32_t sessionId, std::int32_t firstTransactionId)
    : Device(std::move(sender), name, sessionId, firstTransactionId) {
    setLastRequestId(SysExMessageTransceiver::lastSysEx2RequestId);
}

SysEx2Device::~SysEx2Device() {
    // The upload thread calls DevOpMode of this class: it ends before this class does.
    stopFirmwareUpload();
    // A transfer still running ends here, logged, and the watch thread is joined.
    stopBulkTransfers();
    // Stop sending before this class's members go; the base joins the send thread.
    beginShutdown();
}

} // namespace Quorvane
