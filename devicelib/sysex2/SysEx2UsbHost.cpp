// The USB family of a second-generation unit: its USB device ports (HardwareInfo of type 3), its
// USB host jack with the MIDI devices attached to it (HardwareInfo of type 4, the attached device
// as the second selector), and the host details and reservation of each USB-host MIDI port
// (MIDIPortInfo 32 to 47). A reservation ties a MIDI port to one port of one attached device:
// in one command on units that know it, otherwise field by field from the attached device's
// values.
// With a unit that refuses the reservation command and then goes silent, SetUSBReservation holds
// the device call worker at most about 3 s (the command, four source reads, six field waits and
// the serial number's two, 200 ms each); its future is ready when it returns. A clear never falls
// back to those reserving writes: it clears the reserved flag.

#include "sysex2/SysEx2Device.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "foundation/StandardStreams.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

constexpr auto usbDevice = SXHardwareInfo::UsbDevice;
constexpr auto usbHost = SXHardwareInfo::UsbHost;
// The reservation writes read the attached device through the first host jack.
constexpr int hostJack = 1;
// Vendor and product ids travel as three 7-bit groups.
constexpr int idGroups = 3;
constexpr std::uint64_t idLimit = std::uint64_t{1} << (7 * idGroups);

// Models that know the reservation command; the jack-number split of the first two.
const std::vector<std::string> reservationCommandModels{"lumbrx-1U", "lumbrx-2U", "lumbrx-2D"};
const std::vector<std::string> firmwareCheckModels{"port-keshXM", "port-keshXL"};

bool isOneOf(const std::string& model, const std::vector<std::string>& models) {
    return std::find(models.begin(), models.end(), model) != models.end();
}

bool fitsSevenBits(int value) { return value >= 0 && value <= 0x7F; }

template <typename T>
std::future<T> hostRead(SysEx2Device& device, std::uint8_t id, int jack, int deviceIndex, std::string_view operation) {
    return refusingBadSelectors<T>(operation, [&] {
        return getHardwareInfoParam<T>(device, usbHost, id, jack, deviceIndex);
    });
}

template <typename T>
std::future<T> usbDeviceRead(SysEx2Device& device, std::uint8_t id, int jack, std::string_view operation) {
    return refusingBadSelectors<T>(operation,
                                   [&] { return getHardwareInfoParam<T>(device, usbDevice, id, jack, 0); });
}

template <typename T>
std::future<T> portRead(SysEx2Device& device, std::uint8_t id, int port, std::string_view operation) {
    return refusingBadSelectors<T>(operation, [&] { return getPortInfoParm<T>(device, id, port, false); });
}

// The larger of two counts read together, each waited for at most compositeWait (the second
// also when the first is late): one that came is the answer; neither is an error, never 0.
std::future<int> largerOfTwo(std::future<int> first, std::future<int> second, std::string_view operation,
                             const DeviceWait& clock) {
    const std::optional<int> a = resultWithin(first, compositeWait, operation, clock);
    const std::optional<int> b = resultWithin(second, compositeWait, operation, clock);
    if (a && b) {
        return readyFuture(std::max(*a, *b));
    }
    if (a || b) {
        return readyFuture(a ? *a : *b);
    }
    const std::string text = std::string(operation) + ": neither count came within " +
                             std::to_string(compositeWait.count()) + " ms";
    makeLogLine(LogLevel::ERROR) << text;
    std::promise<int> failed;
    failed.set_exception(std::make_exception_ptr(std::runtime_error(text)));
    return failed.get_future();
}

// A one-field reservation write of the port, followed by SaveGlobal.
std::future<bool> writeReservationField(SysEx2Device& device, int port, std::uint8_t id, ByteVector value) {
    auto request = portInfoMessage(port, true);
    addParameterValues(*request).values[id] = std::move(value);
    return sendWriteThenSave(device, std::move(request));
}

// Copies the attached device's vendor or product id into the port's reservation.
std::future<bool> copyReservedId(SysEx2Device& device, int port, int deviceIndex, std::uint8_t sourceId,
                                 std::uint8_t fieldId, std::string_view operation) {
    return refusingBadSelectors<bool>(operation, [&] {
        auto request = portInfoMessage(port, true);
        auto source = getHardwareInfoParam<int>(device, usbHost, sourceId, hostJack, deviceIndex);
        const std::optional<int> value = resultWithin(source, compositeWait, operation, device.compositeWaitClock());
        if (!value) {
            return readyFuture(false);
        }
        if (*value < 0 || static_cast<std::uint64_t>(*value) >= idLimit) {
            return refusedValue(operation, "id " + std::to_string(*value) + " does not fit in three 7-bit groups");
        }
        addParameterValues(*request).setInt(fieldId, static_cast<std::uint64_t>(*value), idGroups);
        return sendWriteThenSave(device, std::move(request));
    });
}

// Copies one of the attached device's names into the port's reservation: a bad port is refused
// before the name is asked for, and a name that is late writes nothing.
std::future<bool> copyReservedName(SysEx2Device& device, int port, int deviceIndex, std::uint8_t sourceId,
                                   std::uint8_t fieldId, std::string_view operation) {
    return refusingBadSelectors<bool>(operation, [&] {
        selectorByte("port", port);
        auto name = getHardwareInfoParam<std::string>(device, usbHost, sourceId, hostJack, deviceIndex);
        return setPortString(device, fieldId, port, std::move(name));
    });
}

// The result of a field write of the fallback, waited for at most compositeWait.
bool answeredTrue(std::future<bool>& write, std::string_view operation, const DeviceWait& clock) {
    return resultWithin(write, compositeWait, operation, clock).value_or(false);
}

} // namespace

// ---- USB device ports ---------------------------------------------------------------------------

std::future<std::string> SysEx2Device::HardwareInfoName3(int jack) {
    return usbDeviceRead<std::string>(*this, HardwareInfoParm::hardwareString, jack, "HardwareInfoName3");
}

std::future<int> SysEx2Device::USBDInfo17(int jack) {
    return usbDeviceRead<int>(*this, HardwareInfoParm::usbDeviceInteger17, jack, "USBDInfo17");
}

std::future<int> SysEx2Device::USBDInfo18(int jack) {
    return usbDeviceRead<int>(*this, HardwareInfoParm::usbDeviceInteger18, jack, "USBDInfo18");
}

std::future<int> SysEx2Device::GetUSBDPortCount(int jack) {
    return usbDeviceRead<int>(*this, HardwareInfoParm::usbDevicePortCount, jack, "GetUSBDPortCount");
}

std::future<int> SysEx2Device::USBDJackNumber(int port) {
    // The port is not sent: it only chooses between the model's two jacks.
    QuorvaneDevice& self = *this;
    auto model = self.DevModelCode();
    const std::optional<std::string> code = resultWithin(model, compositeWait, "USBDJackNumber", compositeWaitClock());
    int firstPortOfSecondJack = 0;
    if (code && *code == "lumbrx-1U") {
        firstPortOfSecondJack = 18;
    } else if (code && (*code == "lumbrx-2U" || *code == "lumbrx-2D")) {
        firstPortOfSecondJack = 19;
    }
    return readyFuture(firstPortOfSecondJack != 0 && port >= firstPortOfSecondJack ? 2 : 1);
}

// ---- USB host jack and its attached devices -----------------------------------------------------

std::future<std::string> SysEx2Device::HardwareInfoName4(int jack) {
    return hostRead<std::string>(*this, HardwareInfoParm::hardwareString, jack, 0, "HardwareInfoName4");
}

std::future<int> SysEx2Device::USBHMIDIInfo32(int jack) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostInteger32, jack, 0, "USBHMIDIInfo32");
}

std::future<int> SysEx2Device::USBHMIDIInfo33(int jack) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostInteger33, jack, 0, "USBHMIDIInfo33");
}

std::future<int> SysEx2Device::GetUSBHMIDIPortCount(int jack) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostPortCount, jack, 0, "GetUSBHMIDIPortCount");
}

std::future<int> SysEx2Device::USBHMIDIInfo35(int jack) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostInteger35, jack, 0, "USBHMIDIInfo35");
}

std::future<int> SysEx2Device::USBHMIDIInfo36(int jack) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostInteger36, jack, 0, "USBHMIDIInfo36");
}

std::future<int> SysEx2Device::USBHMIDIInfo40(int jack, int deviceIndex) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostInteger40, jack, deviceIndex, "USBHMIDIInfo40");
}

std::future<int> SysEx2Device::USBHMIDIInfo41(int jack, int deviceIndex) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostInteger41, jack, deviceIndex, "USBHMIDIInfo41");
}

std::future<std::string> SysEx2Device::GetUSBHMIDIVName(int jack, int deviceIndex) {
    return hostRead<std::string>(*this, HardwareInfoParm::usbHostVendorName, jack, deviceIndex, "GetUSBHMIDIVName");
}

std::future<std::string> SysEx2Device::GetUSBHMIDIPName(int jack, int deviceIndex) {
    return hostRead<std::string>(*this, HardwareInfoParm::usbHostProductName, jack, deviceIndex, "GetUSBHMIDIPName");
}

std::future<std::string> SysEx2Device::GetUSBHMIDISerialNum(int jack, int deviceIndex) {
    return hostRead<std::string>(*this, HardwareInfoParm::usbHostSerialNumber, jack, deviceIndex,
                                 "GetUSBHMIDISerialNum");
}

std::future<int> SysEx2Device::GetUSBHMIDIPortCountIn(int jack, int deviceIndex) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostPortCountIn, jack, deviceIndex, "GetUSBHMIDIPortCountIn");
}

std::future<int> SysEx2Device::GetUSBHMIDIPortCountOut(int jack, int deviceIndex) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostPortCountOut, jack, deviceIndex, "GetUSBHMIDIPortCountOut");
}

std::future<int> SysEx2Device::USBHMIDIPortCountMax(int jack, int deviceIndex) {
    constexpr std::string_view operation = "USBHMIDIPortCountMax";
    return refusingBadSelectors<int>(operation, [&] {
        auto in = getHardwareInfoParam<int>(*this, usbHost, HardwareInfoParm::usbHostPortCountIn, jack, deviceIndex);
        auto out = getHardwareInfoParam<int>(*this, usbHost, HardwareInfoParm::usbHostPortCountOut, jack, deviceIndex);
        return largerOfTwo(std::move(in), std::move(out), operation, compositeWaitClock());
    });
}

std::future<int> SysEx2Device::USBHMIDIInfo47(int jack, int deviceIndex) {
    return hostRead<int>(*this, HardwareInfoParm::usbHostInteger47, jack, deviceIndex, "USBHMIDIInfo47");
}

// ---- USB-host MIDI ports: host details and reservation ------------------------------------------

std::future<int> SysEx2Device::USBHostVendorID(int port) {
    return portRead<int>(*this, MIDIPortInfoParm::usbHostVendorId, port, "USBHostVendorID");
}

std::future<int> SysEx2Device::USBHostProductID(int port) {
    return portRead<int>(*this, MIDIPortInfoParm::usbHostProductId, port, "USBHostProductID");
}

std::future<std::string> SysEx2Device::USBHostVendorName(int port) {
    return portRead<std::string>(*this, MIDIPortInfoParm::usbHostVendorName, port, "USBHostVendorName");
}

std::future<std::string> SysEx2Device::USBHostProductName(int port) {
    return portRead<std::string>(*this, MIDIPortInfoParm::usbHostProductName, port, "USBHostProductName");
}

std::future<std::string> SysEx2Device::GetUSBHostSerialNumber(int port) {
    return portRead<std::string>(*this, MIDIPortInfoParm::usbHostSerialNumber, port, "GetUSBHostSerialNumber");
}

std::future<int> SysEx2Device::USBHostInfo37And38(int port) {
    constexpr std::string_view operation = "USBHostInfo37And38";
    return refusingBadSelectors<int>(operation, [&] {
        auto first = getPortInfoParm<int>(*this, MIDIPortInfoParm::usbHostInteger37, port, false);
        auto second = getPortInfoParm<int>(*this, MIDIPortInfoParm::usbHostInteger38, port, false);
        return largerOfTwo(std::move(first), std::move(second), operation, compositeWaitClock());
    });
}

std::future<int> SysEx2Device::USBHostPortNumber(int port) {
    return portRead<int>(*this, MIDIPortInfoParm::usbHostPortNumber, port, "USBHostPortNumber");
}

std::future<bool> SysEx2Device::USBHostReserve(int port) {
    return portRead<bool>(*this, MIDIPortInfoParm::usbHostReserve, port, "USBHostReserve");
}

std::future<int> SysEx2Device::USBReserveVendorID(int port) {
    return portRead<int>(*this, MIDIPortInfoParm::reserveVendorId, port, "USBReserveVendorID");
}

std::future<int> SysEx2Device::USBReserveProductID(int port) {
    return portRead<int>(*this, MIDIPortInfoParm::reserveProductId, port, "USBReserveProductID");
}

std::future<std::string> SysEx2Device::USBReserveVendorName(int port) {
    return portRead<std::string>(*this, MIDIPortInfoParm::reserveVendorName, port, "USBReserveVendorName");
}

std::future<std::string> SysEx2Device::USBReserveProductName(int port) {
    return portRead<std::string>(*this, MIDIPortInfoParm::reserveProductName, port, "USBReserveProductName");
}

std::future<std::string> SysEx2Device::GetUSBReserveSerialNumber(int port) {
    return portRead<std::string>(*this, MIDIPortInfoParm::reserveSerialNumber, port, "GetUSBReserveSerialNumber");
}

std::future<int> SysEx2Device::USBReservePortNumber(int port) {
    return portRead<int>(*this, MIDIPortInfoParm::reservePortNumber, port, "USBReservePortNumber");
}

// ---- reservation writes -------------------------------------------------------------------------

std::future<bool> SysEx2Device::SetUSBHostReserve(int port) {
    return refusingBadSelectors<bool>("SetUSBHostReserve", [&] {
        return writeReservationField(*this, port, MIDIPortInfoParm::usbHostReserve, {0x01});
    });
}

std::future<bool> SysEx2Device::SetUSBReserveVendorID(int port, int deviceIndex) {
    return copyReservedId(*this, port, deviceIndex, HardwareInfoParm::usbHostInteger40,
                          MIDIPortInfoParm::reserveVendorId, "SetUSBReserveVendorID");
}

std::future<bool> SysEx2Device::SetUSBReserveProductID(int port, int deviceIndex) {
    return copyReservedId(*this, port, deviceIndex, HardwareInfoParm::usbHostInteger41,
                          MIDIPortInfoParm::reserveProductId, "SetUSBReserveProductID");
}

std::future<bool> SysEx2Device::SetUSBReserveVendorName(int port, int deviceIndex) {
    return copyReservedName(*this, port, deviceIndex, HardwareInfoParm::usbHostVendorName,
                            MIDIPortInfoParm::reserveVendorName, "SetUSBReserveVendorName");
}

std::future<bool> SysEx2Device::SetUSBReserveProductName(int port, int deviceIndex) {
    return copyReservedName(*this, port, deviceIndex, HardwareInfoParm::usbHostProductName,
                            MIDIPortInfoParm::reserveProductName, "SetUSBReserveProductName");
}

std::future<bool> SysEx2Device::SetUSBReserveSerialNumber(int port, int deviceIndex) {
    return copyReservedName(*this, port, deviceIndex, HardwareInfoParm::usbHostSerialNumber,
                            MIDIPortInfoParm::reserveSerialNumber, "SetUSBReserveSerialNumber");
}

std::future<bool> SysEx2Device::SetUSBReservePortNumber(int port, int number) {
    constexpr std::string_view operation = "SetUSBReservePortNumber";
    return refusingBadSelectors<bool>(operation, [&] {
        selectorByte("port", port);
        if (!fitsSevenBits(number)) {
            return refusedValue(operation, "device port " + std::to_string(number) + " does not fit in 0..127");
        }
        return writeReservationField(*this, port, MIDIPortInfoParm::reservePortNumber,
                                     {static_cast<std::uint8_t>(number)});
    });
}

std::future<bool> SysEx2Device::SetUSBReservationNew(int port, int deviceIndex, int devicePort) {
    constexpr std::string_view operation = "SetUSBReservationNew";
    return refusingBadSelectors<bool>(operation, [&] {
        const std::uint8_t portByte = selectorByte("port", port);
        if (!fitsSevenBits(deviceIndex) || !fitsSevenBits(devicePort)) {
            return refusedValue(operation, "host device " + std::to_string(deviceIndex) + " or device port " +
                                               std::to_string(devicePort) + " does not fit in 0..127");
        }
        // Command bytes: MIDI port, host jack 1, attached device, that device's port.
        auto request = commandMessage(SysEx2Command::usbReservation,
                                      {portByte, 0x01, static_cast<std::uint8_t>(deviceIndex),
                                       static_cast<std::uint8_t>(devicePort)});
        printStandardOutputLine("made it this far?");
        return sendWrite(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::SetUSBReservation(int port, int deviceIndex, int devicePort, bool withSerial) {
    constexpr std::string_view operation = "SetUSBReservation";
    return refusingBadSelectors<bool>(operation, [&] {
        selectorByte("port", port);
        if (!fitsSevenBits(deviceIndex) || !fitsSevenBits(devicePort)) {
            return refusedValue(operation, "host device " + std::to_string(deviceIndex) + " or device port " +
                                               std::to_string(devicePort) + " does not fit in 0..127");
        }
        auto command = SetUSBReservationNew(port, deviceIndex, devicePort);
        const std::optional<bool> commanded = resultWithin(command, compositeWait, operation, compositeWaitClock());
        if (!commanded) {
            return readyFuture(false);
        }
        if (*commanded) {
            SaveGlobal();
            return readyFuture(true);
        }
        // The unit does not know the command: write the fields, each started before any is
        // waited for (the id and name copies wait for their source on the way).
        std::vector<std::future<bool>> writes;
        writes.push_back(SetUSBHostReserve(port));
        writes.push_back(SetUSBReserveVendorID(port, deviceIndex));
        writes.push_back(SetUSBReserveProductID(port, deviceIndex));
        writes.push_back(SetUSBReserveVendorName(port, deviceIndex));
        writes.push_back(SetUSBReserveProductName(port, deviceIndex));
        writes.push_back(SetUSBReservePortNumber(port, devicePort));
        bool result = std::all_of(writes.begin(), writes.end(),
                                  [&](std::future<bool>& write) { return answeredTrue(write, operation, compositeWaitClock()); });
        if (result && withSerial) {
            auto serial = SetUSBReserveSerialNumber(port, deviceIndex);
            result = answeredTrue(serial, operation, compositeWaitClock());
        }
        SaveGlobal();
        return readyFuture(result);
    });
}

std::future<bool> SysEx2Device::ClearUSBReservation(int port) {
    constexpr std::string_view operation = "ClearUSBReservation";
    return refusingBadSelectors<bool>(operation, [&] {
        selectorByte("port", port);
        QuorvaneDevice& self = *this;
        auto model = self.DevModelCode();
        const std::optional<std::string> code = resultWithin(model, compositeWait, operation, compositeWaitClock());
        if (code) {
            printStandardOutputLine("get that model number: " + escapeForLog(*code));
            if (isOneOf(*code, reservationCommandModels)) {
                printStandardOutputLine("can use the new protocol");
                // The command with device 0 clears. A refused or late command must not fall back
                // to the reserving field writes: the flag is cleared below instead.
                auto command = SetUSBReservationNew(port, 0, 0);
                if (resultWithin(command, compositeWait, operation, compositeWaitClock()).value_or(false)) {
                    SaveGlobal();
                    return readyFuture(true);
                }
            } else if (isOneOf(*code, firmwareCheckModels)) {
                printStandardOutputLine("Might be able to use the new protocol. need to do firmware check.");
            }
        }
        return writeReservationField(*this, port, MIDIPortInfoParm::usbHostReserve, {0x00});
    });
}

} // namespace Quorvane
