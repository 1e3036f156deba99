#include "sysex1/SysEx1Identity.h"

#include "sysex1/SysEx1Device.h"

#include <fmt/format.h>

#include <map>

namespace Quorvane {

std::optional<std::string> modelCodeForProductId(std::uint16_t productId) {
    static const std::map<std::uint16_t, std::string> modelCodes{
        {2, "port-10"},    {3, "port-01"},     {4, "qvport-01"}, {5, "qvport-02"},
        {6, "qvport-04"},  {7, "qvsound-04"},  {8, "qvsound-02"}, {9, "port-02"},
        {10, "port-04"},   {11, "sound-0012"}, {12, "qvsound4c"},
    };
    const auto it = modelCodes.find(productId);
    if (it == modelCodes.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string serialNumberText(std::uint64_t serialNumber) { return fmt::format("{:08X}", serialNumber); }

void cacheSysEx1Identity(const std::shared_ptr<SysEx1Device>& device, const SysExMessage& message) {
    if (!device) {
        return;
    }
    device->valueCache.cacheString(ValueCache::serialNumberCode, 0, 0, serialNumberText(message.serialNo));
    if (auto model = modelCodeForProductId(message.productId)) {
        device->valueCache.cacheString(ValueCache::modelCodeCode, 0, 0, std::move(*model));
    }
}

std::shared_ptr<Device> makeSysEx1Device(const DeviceCreation& creation) {
    auto device = constructOnTransport<SysEx1Device>(creation);
    device->setWaitClock(creation.waitClock);
    cacheSysEx1Identity(device, creation.discoveryAnswer);
    return device;
}

} // namespace Quorvane
