/*
 * Answers the device-info queries of SysEx2Device: each getter sends a DeviceInfo read for one
 * parameter id and returns a future that the reply callback fulfils, mostly through
 * getDeviceInfoParm and getDeviceInfoParmImp. The firmware and hardware version records go through
 * the local readVersionRecord, which checks the device's value cache first and stores each decoded
 * record there. FirmwareCapable combines two reads: it gets the model code on the caller's thread,
 * then reads the MIDI port info and decides in firmwarePortAllowsUpdate. Writes go through
 * setDeviceString or sendWriteThenSave, and the hardware-name reads are wrapped in
 * refusingBadSelectors.
 */
#include "sysex2/SysEx2Device.h"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/StandardStreams.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

// Units of these models can be updated only while their second port value is below 18.
constexpr std::array<std::string_view, 3> portAModels{"lumbrx-1U", "lumbrx-2U", "lumbrx-2D"};

// DeviceInfo 19 against the model code; the path taken and its values go to standard output.
bool firmwarePortAllowsUpdate(const std::string& modelCode, std::uint64_t portInfoValue) {
    // Two 7-bit fields, bits 14 to 20 and bits 21 to 27. For example, value (2 << 14) | (17 << 21)
    // gives portInfo 2 and second 17.
    const std::uint64_t portInfo = (portInfoValue >> 14) & 0x7F;
    const std::uint64_t second = (portInfoValue >> 21) & 0x7F;
    if (std::find(portAModels.begin(), portAModels.end(), modelCode) != portAModels.end()) {
        printStandardOutputLine("firmware port is A\n" + std::to_string(portInfo) + "\n" + std::to_string(second));
        // With that example value the A path answers true; the same value with second 18 answers
        // false.
        return portInfo == 2 && second < 18;
    }
    printStandardOutputLine("firmware port is B");
    // Models outside the list check only the first field, whatever the second field holds.
    return portInfo == 2;
}

// Reads one version record by id. fromBytes returns nullopt for bytes it cannot decode, and
// zerosOnWrongAnswer decides whether a reply of the wrong type still fulfils the future, with a
// value-initialised Record.
template <typename Record>
std::future<Record> readVersionRecord(SysEx2Device& device, std::uint8_t id, std::optional<Record> (*fromBytes)(ByteSpan),
                                      bool zerosOnWrongAnswer) {
    // The promise is held by a shared_ptr so the reply callback, which can run after this function
    // has returned, can still set it.
    auto promise = std::make_shared<std::promise<Record>>();
    std::future<Record> future = promise->get_future();
    // The cache key is the device-info code, index 0 and the parameter id. A hit returns an
    // already ready future and sends no request.
    if (auto cached = device.valueCache.lookup<Record>(ValueCache::deviceInfoCode, 0, id)) {
        promise->set_value(*cached);
        return future;
    }
    device.send(deviceInfoRead({id}),
         [target = &device, promise, id, fromBytes, zerosOnWrongAnswer](std::shared_ptr<SysExMessage> received) {
             auto reply = sysEx2Reply(received);
             // A reply of the wrong type is logged and never reaches the cache, so a later read
             // sends the request again.
             if (!isParameterReply(*reply)) {
                 logWrongResponseType("SysEx2Device::getParmImp get a response with wrong response type", *reply);
                 if (zerosOnWrongAnswer) {
                     promise->set_value(Record{});
                 }
                 return;
             }
             const std::optional<Record> record = fromBytes(parameterBytes(*reply, id));
             // A value of the wrong length answers zeros but is not kept: the next read asks again.
             if (record) {
                 target->valueCache.store<Record>(ValueCache::deviceInfoCode, 0, id, *record);
             }
             promise->set_value(record.value_or(Record{}));
         });
    return future;
}

} // namespace

std::future<std::string> SysEx2Device::GetSerialNumber() {
    return getDeviceInfoParm<std::string>(*this, DeviceInfoParm::serialNumber, true);
}

std::future<std::string> SysEx2Device::GetProductName() {
    return getDeviceInfoParm<std::string>(*this, DeviceInfoParm::productName, true);
}

std::future<std::string> SysEx2Device::DevInfoString2() {
    return getDeviceInfoParm<std::string>(*this, DeviceInfoParm::identityString, true);
}

std::future<std::string> SysEx2Device::DevModelCode() {
    return getDeviceInfoParm<std::string>(*this, DeviceInfoParm::modelCode, true);
}

std::future<QuorvaneDevice::DevFirmwareVersion> SysEx2Device::FirmwareVersion() {
    // The firmware version answers a zero record on a wrong reply type; the hardware version below
    // passes false for that flag instead.
    return readVersionRecord<DevFirmwareVersion>(*this, DeviceInfoParm::firmwareVersion, &firmwareVersionFromBytes, true);
}

std::future<QuorvaneDevice::DevHardwareVersion> SysEx2Device::HardwareVersion() {
    return readVersionRecord<DevHardwareVersion>(*this, DeviceInfoParm::hardwareVersion, &hardwareVersionFromBytes, false);
}

// Ids 7 to 17 are read as plain integers, each through getDeviceInfoParm with the same true flag
// as the named getters above.
std::future<int> SysEx2Device::DevInfoInt7() { return getDeviceInfoParm<int>(*this, 7, true); }
std::future<int> SysEx2Device::DevInfoInt8() { return getDeviceInfoParm<int>(*this, 8, true); }
std::future<int> SysEx2Device::DevInfoInt9() { return getDeviceInfoParm<int>(*this, 9, true); }
std::future<int> SysEx2Device::DevInfoInt10() { return getDeviceInfoParm<int>(*this, 10, true); }
std::future<int> SysEx2Device::DevInfoInt11() { return getDeviceInfoParm<int>(*this, 11, true); }
std::future<int> SysEx2Device::DevInfoInt12() { return getDeviceInfoParm<int>(*this, 12, true); }
std::future<int> SysEx2Device::DevInfoInt13() { return getDeviceInfoParm<int>(*this, 13, true); }
std::future<int> SysEx2Device::DevInfoInt14() { return getDeviceInfoParm<int>(*this, 14, true); }
std::future<int> SysEx2Device::DevInfoInt15() { return getDeviceInfoParm<int>(*this, 15, true); }
std::future<int> SysEx2Device::DevInfoInt16() { return getDeviceInfoParm<int>(*this, 16, true); }
std::future<int> SysEx2Device::DevInfoInt17() { return getDeviceInfoParm<int>(*this, 17, true); }

std::future<QuorvaneDevice::DeviceMode> SysEx2Device::DevOpMode() {
    return getDeviceInfoParm<DeviceMode>(*this, DeviceInfoParm::deviceMode, true);
}

std::future<int> SysEx2Device::DevMIDIPortInfo() {
    return getDeviceInfoParmImp<int>(
        *this, DeviceInfoParm::midiPortInfo, true,
        [](const std::shared_ptr<SXDeviceInfo>& reply) {
            const std::uint64_t value = standardParameterValue<std::uint64_t>(*reply, DeviceInfoParm::midiPortInfo);
            // Keeps only bits 14 to 20 of the port-info value, the same field that
            // firmwarePortAllowsUpdate calls portInfo; for example, (2 << 14) | (17 << 21) yields
            // 2.
            return static_cast<int>((value >> 14) & 0x7F);
        },
        0);
}

std::future<bool> SysEx2Device::FirmwareCapable() {
    // A cached answer under the port-info id returns at once, before the model code is fetched, so
    // a cache hit costs no request.
    if (auto cached = valueCache.lookup<bool>(ValueCache::deviceInfoCode, 0, DeviceInfoParm::midiPortInfo)) {
        return readyFuture(bool{*cached});
    }
    // The model code is fetched here, on the caller's thread: a reply callback that waited for it
    // would block the very thread that has to deliver it.
    std::future<std::string> model = DevModelCode();
    // An empty optional means no model code was obtained; in that case the port-info read is never
    // sent.
    const std::optional<std::string> modelCode = resultWithin(model, compositeWait, "FirmwareCapable", compositeWaitClock());
    if (!modelCode) {
        printStandardOutputLine("firmware port check failed overall");
        // Not cached: the unit may answer the next time.
        return readyFuture(false);
    }
    return getDeviceInfoParmImp<bool>(
        *this, DeviceInfoParm::midiPortInfo, true,
        [modelCode = *modelCode](const std::shared_ptr<SXDeviceInfo>& reply) {
            // The captured model code picks path A or path B, so the decision is made inside the
            // reply callback without any further request.
            return firmwarePortAllowsUpdate(
                modelCode, standardParameterValue<std::uint64_t>(*reply, DeviceInfoParm::midiPortInfo));
        },
        false);
}

std::future<int> SysEx2Device::GetPresetMax() { return getDeviceInfoParm<int>(*this, DeviceInfoParm::presetMax, true); }

std::future<int> SysEx2Device::GetPresetNameMax() {
    return getDeviceInfoParm<int>(*this, DeviceInfoParm::presetNameMax, true);
}

std::future<int> SysEx2Device::DevInfoInt22() { return getDeviceInfoParm<int>(*this, DeviceInfoParm::deviceInteger22, true); }
std::future<int> SysEx2Device::DevInfoInt23() { return getDeviceInfoParm<int>(*this, DeviceInfoParm::deviceInteger23, true); }
std::future<int> SysEx2Device::DevInfoInt24() { return getDeviceInfoParm<int>(*this, DeviceInfoParm::deviceInteger24, true); }

std::future<std::string> SysEx2Device::GetDevName() {
    // Passes false for the flag, like DevUserData; both values are also written by this file
    // through SetDevName and SetDevUserData.
    return getDeviceInfoParm<std::string>(*this, DeviceInfoParm::deviceName, false);
}

std::future<bool> SysEx2Device::SetDevName(std::string name) {
    return setDeviceString(*this, DeviceInfoParm::deviceName, name);
}

std::future<std::int32_t> SysEx2Device::DevUserData() {
    return getDeviceInfoParmImp<std::int32_t>(
        *this, DeviceInfoParm::userData, false,
        [](const std::shared_ptr<SXDeviceInfo>& reply) {
            // User data arrives as raw parameter bytes and becomes a signed 32-bit value through
            // decodeUserData, the counterpart of encodeUserData in SetDevUserData.
            return decodeUserData(parameterBytes(*reply, DeviceInfoParm::userData));
        },
        0);
}

std::future<bool> SysEx2Device::SetDevUserData(std::int32_t userData) {
    // Builds a DeviceInfo parameter message holding only the user-data entry, then hands it over
    // so that the write and a save are sent together.
    auto request = parameterMessage(SysEx2DataType::DeviceInfo, true);
    addParameterValues(*request).values[DeviceInfoParm::userData] = encodeUserData(userData);
    return sendWriteThenSave(*this, std::move(request));
}

std::future<int> SysEx2Device::MIDIPortNameMax() { return midiInfoInt(*this, MIDIInfoParm::portNameMax); }

std::future<std::vector<std::uint8_t>> SysEx2Device::NotificationClassSupport() {
    auto promise = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
    std::future<std::vector<std::uint8_t>> future = promise->get_future();
    send(deviceInfoRead({DeviceInfoParm::notificationClasses}),
         [promise](std::shared_ptr<SysExMessage> received) {
             auto reply = sysEx2Reply(received);
             // A reply of the wrong type yields an empty vector, so a caller cannot tell it apart
             // from a unit that lists no classes. Nothing here is cached, so each call sends a new
             // request.
             promise->set_value(isParameterReply(*reply)
                                    ? parameterBytes(*reply, DeviceInfoParm::notificationClasses)
                                    : std::vector<std::uint8_t>{});
         });
    return future;
}

std::future<std::string> SysEx2Device::HardwareInfoName1(int jack) {
    // HardwareInfoName1 and HardwareInfoName2 read the same hardware string, each for its own port
    // type, at the given jack; refusingBadSelectors wraps the read and is given this method's
    // name.
    return refusingBadSelectors<std::string>("HardwareInfoName1", [&] {
        return getHardwareInfoParam<std::string>(*this, SXHardwareInfo::HWPortType1, HardwareInfoParm::hardwareString,
                                                 jack, 0);
    });
}

std::future<std::string> SysEx2Device::HardwareInfoName2(int jack) {
    return refusingBadSelectors<std::string>("HardwareInfoName2", [&] {
        return getHardwareInfoParam<std::string>(*this, SXHardwareInfo::HWPortType2, HardwareInfoParm::hardwareString,
                                                 jack, 0);
    });
}

} // namespace Quorvane
