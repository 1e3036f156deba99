#include "sysex2/SysEx2Identity.h"

#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Device.h"

namespace Quorvane {

void applySessionInfo(Device& device, const SXSessionInfo* info) {
    if (!info) {
        return;
    }
    device.serialNumber = info->serialNo;
    device.productId = info->productId;
    device.deviceSessionId = info->sessionId;
}

std::shared_ptr<Device> makeSysEx2Device(const DeviceCreation& creation) {
    SXSessionInfo session(std::make_shared<SysEx2Message>(creation.discoveryAnswer));
    auto device = constructOnTransport<SysEx2Device>(creation);
    applySessionInfo(*device, &session);
    // The session copy keeps only the answer's body: the identity comes from its header.
    device->serialNumber = creation.discoveryAnswer.serialNo;
    device->productId = creation.discoveryAnswer.productId;
    device->deviceSessionId = creation.discoveryAnswer.sessionId;
    return device;
}

} // namespace Quorvane
