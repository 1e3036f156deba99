#include "api/UsbHostHandlers.h"

#include <string>

#include "api/ApiHandler.h"

namespace {

// The jack every USB-device and USB-host row addresses; the page never chooses it.
constexpr int firstJack = 1;

using IntRead = std::future<int> (QuorvaneDevice::*)(int);
using StringRead = std::future<std::string> (QuorvaneDevice::*)(int);
using AttachedIntRead = std::future<int> (QuorvaneDevice::*)(int, int);
using AttachedStringRead = std::future<std::string> (QuorvaneDevice::*)(int, int);

// A read of the first jack that takes no page argument.
ApiHandler JackRead(IntRead read) {
    return [read](ApiRequest request, ApiDevice device, ApiReply reply) {
        WaitAndReply(request, device, reply, MakeIntValue, [&](QuorvaneDevice& d) { return (d.*read)(firstJack); });
    };
}

// A read of one attached device (page argument 0) on the first jack.
template <typename Read, typename MakeValue>
ApiHandler AttachedDeviceRead(Read read, MakeValue makeValue) {
    return [read, makeValue](ApiRequest request, ApiDevice device, ApiReply reply) {
        WaitAndReply(request, device, reply, makeValue,
                     [&](QuorvaneDevice& d) { return (d.*read)(firstJack, GetIntArgument(request, 0)); });
    };
}

// A read of one MIDI port (page argument 0).
template <typename Read, typename MakeValue>
ApiHandler PortRead(Read read, MakeValue makeValue) {
    return [read, makeValue](ApiRequest request, ApiDevice device, ApiReply reply) {
        WaitAndReply(request, device, reply, makeValue,
                     [&](QuorvaneDevice& d) { return (d.*read)(GetIntArgument(request, 0)); });
    };
}

} // namespace

std::vector<ApiTableRow> UsbHostPortHandlerRows() {
    return {
        {"GetUSBDPortCount", JackRead(&QuorvaneDevice::GetUSBDPortCount)},
        {"GetUSBHMIDIPortCount", JackRead(&QuorvaneDevice::GetUSBHMIDIPortCount)},
        {"GetUSBHMIDIVName",
         AttachedDeviceRead(static_cast<AttachedStringRead>(&QuorvaneDevice::GetUSBHMIDIVName), MakeStringValue)},
        {"GetUSBHMIDIPName",
         AttachedDeviceRead(static_cast<AttachedStringRead>(&QuorvaneDevice::GetUSBHMIDIPName), MakeStringValue)},
        {"GetUSBHMIDISerialNum",
         AttachedDeviceRead(static_cast<AttachedStringRead>(&QuorvaneDevice::GetUSBHMIDISerialNum), MakeStringValue)},
        {"GetUSBHMIDIPortCountIn",
         AttachedDeviceRead(static_cast<AttachedIntRead>(&QuorvaneDevice::GetUSBHMIDIPortCountIn), MakeIntValue)},
        {"GetUSBHMIDIPortCountOut",
         AttachedDeviceRead(static_cast<AttachedIntRead>(&QuorvaneDevice::GetUSBHMIDIPortCountOut), MakeIntValue)},
        {"GetUSBHostSerialNumber",
         PortRead(static_cast<StringRead>(&QuorvaneDevice::GetUSBHostSerialNumber), MakeStringValue)},
        {"GetUSBHostPortNumber", PortRead(static_cast<IntRead>(&QuorvaneDevice::USBHostPortNumber), MakeIntValue)},
        {"GetUSBReserveSerialNumber",
         PortRead(static_cast<StringRead>(&QuorvaneDevice::GetUSBReserveSerialNumber), MakeStringValue)},
        {"GetUSBReservePortNumber",
         PortRead(static_cast<IntRead>(&QuorvaneDevice::USBReservePortNumber), MakeIntValue)},
        {"GetUSBDJackNumber", PortRead(static_cast<IntRead>(&QuorvaneDevice::USBDJackNumber), MakeIntValue)},
    };
}

std::vector<ApiTableRow> UsbHostInfoHandlerRows() {
    return {
        {"GetUSBHostProductName",
         PortRead(static_cast<StringRead>(&QuorvaneDevice::USBHostProductName), MakeStringValue)},
    };
}
