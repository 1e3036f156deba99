// The USB host ports of a first-generation unit, the devices attached to its host jack, the
// reservation that ties a host port to one port of one attached device, and the jack of a USB
// device port. Port questions read the port's detail record; the attached devices are counted
// by the unit's MIDI information and described one by one.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include "sysex1/SysEx1Requests.h"

namespace Quorvane {
namespace {

// "Timeout while waiting for USBHostVendorID - GetMIDIPortDetail"
std::string late(const std::string& operation, const char* request) {
    // The operation names the public method and the request names the inner request that ran late.
    // changePortDetail builds one of these for its read and another for its write, so the log
    // shows which half stalled.
    return "Timeout while waiting for " + operation + " - " + request;
}

// MidiInfo's byte that counts the devices on the host jack.
constexpr std::size_t attachedDeviceCountByte = 5;

// The attached-device readers word their time-outs two ways, as the unit's log readers know them.
const std::string lateInfo = "Timeout waiting for GetMIDIInfo";
// The short text is used by GetUSBHMIDIVName, GetUSBHMIDIPortCountOut, USBHMIDIInfo40 and
// USBHMIDIInfo41, and the long one by GetUSBHMIDIPName and GetUSBHMIDIPortCountIn. Swapping them
// changes what those log readers see.
const std::string lateDeviceShort = "Timeout waiting for GetUSBHostMIDIDeviceDetail";
const std::string lateDeviceLong = "Timeout while waiting for GetUSBHostMIDIDeviceDetail";

} // namespace

// ---- USB host ports ------------------------------------------------------------------------

std::future<int> SysEx1Device::USBHostVendorID(int port) {
    // Every host port reader sends its own GetMIDIPortDetail and keeps one field, so reading
    // vendor, product and port costs three round trips. A time-out gives the fallback, here 0,
    // after the ERROR line. Capturing port by reference holds because fieldOf runs the request
    // before it returns.
    return fieldOf<int>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                        late("USBHostVendorID", "GetMIDIPortDetail"), 0,
                        [](const MidiPortDetail& detail) { return detail.hostVendorId; });
}

std::future<int> SysEx1Device::USBHostProductID(int port) {
    return fieldOf<int>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                        late("USBHostProductID", "GetMIDIPortDetail"), 0,
                        [](const MidiPortDetail& detail) { return detail.hostProductId; });
}

std::future<std::string> SysEx1Device::USBHostVendorName(int port) {
    return fieldOf<std::string>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                                late("USBHostVendorName", "GetMIDIPortDetail"), std::string(),
                                [](const MidiPortDetail& detail) { return detail.hostVendorName; });
}

std::future<std::string> SysEx1Device::USBHostProductName(int port) {
    return fieldOf<std::string>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                                late("USBHostProductName", "GetMIDIPortDetail"), std::string(),
                                [](const MidiPortDetail& detail) { return detail.hostProductName; });
}

std::future<int> SysEx1Device::USBHostPortNumber(int port) {
    return fieldOf<int>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                        late("USBHostPortNumber", "GetMIDIPortDetail"), 0,
                        [](const MidiPortDetail& detail) { return detail.hostPortNumber; });
}

// The fallback false makes a time-out read the same as a port the unit reports as unreserved.
std::future<bool> SysEx1Device::USBHostReserve(int port) {
    return fieldOf<bool>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                         late("USBHostReserve", "GetMIDIPortDetail"), false,
                         [](const MidiPortDetail& detail) { return detail.hostReserved; });
}

// The name is read through hostReserved: an unreserved port answers an empty string even if its
// record still holds a vendor name, which is also the time-out answer.
std::future<std::string> SysEx1Device::USBReserveVendorName(int port) {
    return fieldOf<std::string>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                                late("USBReserveVendorName", "GetMIDIPortDetail"), std::string(),
                                [](const MidiPortDetail& detail) {
                                    return detail.hostReserved ? detail.hostVendorName : std::string();
                                });
}

std::future<std::string> SysEx1Device::USBReserveProductName(int port) {
    return fieldOf<std::string>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                                late("USBReserveProductName", "GetMIDIPortDetail"), std::string(),
                                [](const MidiPortDetail& detail) {
                                    return detail.hostReserved ? detail.hostProductName : std::string();
                                });
}

// Unreserved and late both give 0 here, while USBHostPortNumber above reports the field whatever
// the reservation.
std::future<int> SysEx1Device::USBReservePortNumber(int port) {
    return fieldOf<int>(deviceWait, [&] { return GetMIDIPortDetail(port); },
                        late("USBReservePortNumber", "GetMIDIPortDetail"), 0,
                        [](const MidiPortDetail& detail) { return detail.hostReserved ? detail.hostPortNumber : 0; });
}

// Both serial numbers answer an empty string at once: no request is sent and, unlike the frames
// below, no TRACE line is written.
std::future<std::string> SysEx1Device::GetUSBHostSerialNumber(int) { return readyFuture(std::string()); }

std::future<std::string> SysEx1Device::GetUSBReserveSerialNumber(int) { return readyFuture(std::string()); }

// ---- devices on the host jack ---------------------------------------------------------------

std::future<int> SysEx1Device::GetUSBHMIDIPortCount(int) {
    // The host port argument is ignored. With infoBytes[5] at 2 this answers 2, and a late
    // GetMIDIInfo answers 0 after its ERROR line.
    return operationFrame<int>([this] {
        const auto info = awaited(deviceWait, [this] { return GetMIDIInfo(); }, lateInfo);
        return info ? static_cast<int>(info->infoBytes[attachedDeviceCountByte]) : 0;
    });
}

std::future<std::string> SysEx1Device::GetUSBHMIDIVName(int, int deviceIndex) {
    // The inner fieldOf future is already settled, so get() returns its field at once or rethrows
    // the request's exception into the outer frame's future. The host port argument is ignored,
    // and deviceIndex alone selects the attached device.
    return operationFrame<std::string>([&] {
        return fieldOf<std::string>(deviceWait, [&] { return GetUSBHostMIDIDeviceDetail(deviceIndex); },
                                    lateDeviceShort, std::string(),
                                    [](const USBHostMIDIDeviceDetail& device) { return device.deviceVendorName; })
            .get();
    });
}

std::future<std::string> SysEx1Device::GetUSBHMIDIPName(int, int deviceIndex) {
    return operationFrame<std::string>([&] {
        return fieldOf<std::string>(deviceWait, [&] { return GetUSBHostMIDIDeviceDetail(deviceIndex); }, lateDeviceLong,
                                    std::string(),
                                    [](const USBHostMIDIDeviceDetail& device) { return device.deviceProductName; })
            .get();
    });
}

std::future<int> SysEx1Device::GetUSBHMIDIPortCountIn(int, int deviceIndex) {
    return operationFrame<int>([&] {
        return fieldOf<int>(deviceWait, [&] { return GetUSBHostMIDIDeviceDetail(deviceIndex); }, lateDeviceLong, 0,
                            [](const USBHostMIDIDeviceDetail& device) { return device.inputPortCount; })
            .get();
    });
}

std::future<int> SysEx1Device::GetUSBHMIDIPortCountOut(int, int deviceIndex) {
    return operationFrame<int>([&] {
        return fieldOf<int>(deviceWait, [&] { return GetUSBHostMIDIDeviceDetail(deviceIndex); }, lateDeviceShort, 0,
                            [](const USBHostMIDIDeviceDetail& device) { return device.outputPortCount; })
            .get();
    });
}

std::future<int> SysEx1Device::USBHMIDIInfo40(int, int deviceIndex) {
    return operationFrame<int>([&] {
        return fieldOf<int>(deviceWait, [&] { return GetUSBHostMIDIDeviceDetail(deviceIndex); }, lateDeviceShort, 0,
                            [](const USBHostMIDIDeviceDetail& device) { return device.deviceVendorId; })
            .get();
    });
}

std::future<int> SysEx1Device::USBHMIDIInfo41(int, int deviceIndex) {
    return operationFrame<int>([&] {
        return fieldOf<int>(deviceWait, [&] { return GetUSBHostMIDIDeviceDetail(deviceIndex); }, lateDeviceShort, 0,
                            [](const USBHostMIDIDeviceDetail& device) { return device.deviceProductId; })
            .get();
    });
}

// No request is sent: the frame writes TRACE Entering, this WARN line and TRACE Returning, then
// answers an empty serial number.
std::future<std::string> SysEx1Device::GetUSBHMIDISerialNum(int, int) {
    return operationFrame<std::string>([] {
        makeLogLine(LogLevel::WARN) << "Function not implemented";
        return std::string();
    });
}

// ---- reservations ----------------------------------------------------------------------------

bool SysEx1Device::changePortDetail(const std::string& operation, int port,
                                    const std::function<void(MidiPortDetail&)>& change) {
    // The current record is read first so that the change touches only the fields it names, and
    // every other field goes back to the unit as it was.
    auto detail = awaited(deviceWait, [&] { return GetMIDIPortDetail(port); }, late(operation, "GetMIDIPortDetail"));
    // A late read ends here with false after its ERROR line, and no SetMIDIPortDetail is sent.
    if (!detail) {
        return false;
    }
    change(*detail);
    // A late write also answers false, after an ERROR line naming SetMIDIPortDetail; otherwise the
    // unit's own answer decides.
    return awaited(deviceWait, [&] { return SetMIDIPortDetail(*detail); },
                   late(operation, "SetMIDIPortDetail")).value_or(false);
}

// The trailing bool is unnamed and ignored, so every call that passes the check reserves. The
// selectors are checked before anything is read, so a refused call costs no round trip.
std::future<bool> SysEx1Device::SetUSBReservation(int port, int device, int devicePort, bool) {
    // Each travels as one 7-bit group: a masked number would reserve another device.
    if (!selectorsFit(SysEx1Rows::setUSBReservation, {device, devicePort})) {
        makeLogLine(LogLevel::ERROR) << "SetUSBReservation: device " << device << " port " << devicePort
                                     << " is outside 0-127; nothing sent";
        return readyFuture(false);
    }
    // settled turns a throw from either request into the future's exception instead of letting it
    // leave the call.
    return settled<bool>([&] {
        return changePortDetail("SetUSBReservation", port, [&](MidiPortDetail& detail) {
            detail.hostReserved = true;
            // The device goes to hostConnected and the device port to hostPortNumber, so after
            // SetUSBReservation(1, 4, 2) answers true, USBReservePortNumber(1) answers 2.
            detail.hostConnected = static_cast<std::uint8_t>(device);
            detail.hostPortNumber = static_cast<std::uint8_t>(devicePort);
        });
    });
}

std::future<bool> SysEx1Device::ClearUSBReservation(int port) {
    return settled<bool>([&] {
        // Only hostReserved is cleared: the device and port numbers stay in the record, so
        // USBHostPortNumber still reports the old port while the USBReserve readers answer empty
        // or 0.
        return changePortDetail("ClearUSBReservation", port,
                                [](MidiPortDetail& detail) { detail.hostReserved = false; });
    });
}

// ---- USB device ports --------------------------------------------------------------------------

std::future<int> SysEx1Device::USBDJackNumber(int port) {
    // The jack number is the first byte of jackInfo; an empty jackInfo and a late GetMIDIPortInfo
    // both answer 0.
    return fieldOf<int>(deviceWait, [&] { return GetMIDIPortInfo(port); }, late("USBDJackNumber", "GetMIDIPortInfo"), 0,
                        [](const MidiPortInfo& info) { return info.jackInfo.empty() ? 0 : info.jackInfo[0]; });
}

} // namespace Quorvane
