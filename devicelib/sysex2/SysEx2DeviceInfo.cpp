#include "sysex2/SysEx2Device.h"

#include <algorithm>
#include <array>
#include <iostream>

#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2ValueCodec.h"

namespace Quorvane {

namespace {

// Units of these models can be updated only while their second port value is below 18.
constexpr std::array<std::string_view, 3> portAModels{"lumbrx-1U", "lumbrx-2U", "lumbrx-2D"};

ByteVector parameterBytes(const SysEx2Message& reply, std::uint8_t id) {
    const DataBlockParmVal* values = parameterValuesOf(reply);
    if (!values) {
        return {};
    }
    const auto it = values->values.find(id);
    return it == values->values.end() ? ByteVector{} : it->second;
}

// DeviceInfo 19 against the model code; the path taken and its values go to standard output.
bool firmwarePortAllowsUpdate(const std::string& modelCode, std::uint64_t portInfoValue) {
    const std::uint64_t portInfo = (portInfoValue >> 14) & 0x7F;
    const std::uint64_t second = (portInfoValue >> 21) & 0x7F;
    if (std::find(portAModels.begin(), portAModels.end(), modelCode) != portAModels.end()) {
        std::cout << "firmware port is A\n" << portInfo << "\n" << second << std::endl;
        return portInfo == 2 && second < 18;
    }
    std::cout << "firmware port is B" << std::endl;
    return portInfo == 2;
}

} // namespace

std::future<std::string> SysEx2Device::GetSerialNumber() {
    return getDeviceInfoParm<std::string>(DeviceInfoParm::serialNumber, true);
}

std::future<std::string> SysEx2Device::GetProductName() {
    return getDeviceInfoParm<std::string>(DeviceInfoParm::productName, true);
}

std::future<std::string> SysEx2Device::DevInfoString2() {
    return getDeviceInfoParm<std::string>(DeviceInfoParm::identityString, true);
}

std::future<std::string> SysEx2Device::DevModelCode() {
    return getDeviceInfoParm<std::string>(DeviceInfoParm::modelCode, true);
}

template <typename Record>
std::future<Record> SysEx2Device::readVersionRecord(std::uint8_t id, std::optional<Record> (*fromBytes)(ByteSpan),
                                                    bool zerosOnWrongAnswer) {
    auto promise = std::make_shared<std::promise<Record>>();
    std::future<Record> future = promise->get_future();
    if (auto cached = valueCache.lookup<Record>(ValueCache::deviceInfoCode, 0, id)) {
        promise->set_value(*cached);
        return future;
    }
    send(std::make_shared<SXDeviceInfo>(std::vector<std::uint8_t>{id}),
         [this, promise, id, fromBytes, zerosOnWrongAnswer](std::shared_ptr<SysExMessage> received) {
             auto reply = sysEx2Reply(received);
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
                 valueCache.store<Record>(ValueCache::deviceInfoCode, 0, id, *record);
             }
             promise->set_value(record.value_or(Record{}));
         });
    return future;
}

std::future<QuorvaneDevice::DevFirmwareVersion> SysEx2Device::FirmwareVersion() {
    return readVersionRecord<DevFirmwareVersion>(DeviceInfoParm::firmwareVersion, &firmwareVersionFromBytes, true);
}

std::future<QuorvaneDevice::DevHardwareVersion> SysEx2Device::HardwareVersion() {
    return readVersionRecord<DevHardwareVersion>(DeviceInfoParm::hardwareVersion, &hardwareVersionFromBytes, false);
}

std::future<int> SysEx2Device::DevInfoInt7() { return getDeviceInfoParm<int>(7, true); }
std::future<int> SysEx2Device::DevInfoInt8() { return getDeviceInfoParm<int>(8, true); }
std::future<int> SysEx2Device::DevInfoInt9() { return getDeviceInfoParm<int>(9, true); }
std::future<int> SysEx2Device::DevInfoInt10() { return getDeviceInfoParm<int>(10, true); }
std::future<int> SysEx2Device::DevInfoInt11() { return getDeviceInfoParm<int>(11, true); }
std::future<int> SysEx2Device::DevInfoInt12() { return getDeviceInfoParm<int>(12, true); }
std::future<int> SysEx2Device::DevInfoInt13() { return getDeviceInfoParm<int>(13, true); }
std::future<int> SysEx2Device::DevInfoInt14() { return getDeviceInfoParm<int>(14, true); }
std::future<int> SysEx2Device::DevInfoInt15() { return getDeviceInfoParm<int>(15, true); }
std::future<int> SysEx2Device::DevInfoInt16() { return getDeviceInfoParm<int>(16, true); }
std::future<int> SysEx2Device::DevInfoInt17() { return getDeviceInfoParm<int>(17, true); }

std::future<QuorvaneDevice::DeviceMode> SysEx2Device::DevOpMode() {
    return getDeviceInfoParm<DeviceMode>(DeviceInfoParm::deviceMode, true);
}

std::future<int> SysEx2Device::DevMIDIPortInfo() {
    return getDeviceInfoParmImp<int>(
        DeviceInfoParm::midiPortInfo, true,
        [](const std::shared_ptr<SXDeviceInfo>& reply) {
            const std::uint64_t value = standardParameterValue<std::uint64_t>(*reply, DeviceInfoParm::midiPortInfo);
            return static_cast<int>((value >> 14) & 0x7F);
        },
        0);
}

std::future<bool> SysEx2Device::FirmwareCapable() {
    if (auto cached = valueCache.lookup<bool>(ValueCache::deviceInfoCode, 0, DeviceInfoParm::midiPortInfo)) {
        return readyFuture(bool{*cached});
    }
    // The model code is fetched here, on the caller's thread: a reply callback that waited for it
    // would block the very thread that has to deliver it.
    std::future<std::string> model = DevModelCode();
    const std::optional<std::string> modelCode = resultWithin(model, compositeWait, "FirmwareCapable");
    if (!modelCode) {
        std::cout << "firmware port check failed overall" << std::endl;
        // Not cached: the unit may answer the next time.
        return readyFuture(false);
    }
    return getDeviceInfoParmImp<bool>(
        DeviceInfoParm::midiPortInfo, true,
        [modelCode = *modelCode](const std::shared_ptr<SXDeviceInfo>& reply) {
            return firmwarePortAllowsUpdate(
                modelCode, standardParameterValue<std::uint64_t>(*reply, DeviceInfoParm::midiPortInfo));
        },
        false);
}

std::future<int> SysEx2Device::GetPresetMax() { return getDeviceInfoParm<int>(DeviceInfoParm::presetMax, true); }

std::future<int> SysEx2Device::GetPresetNameMax() {
    return getDeviceInfoParm<int>(DeviceInfoParm::presetNameMax, true);
}

std::future<int> SysEx2Device::DevInfoInt22() { return getDeviceInfoParm<int>(DeviceInfoParm::deviceInteger22, true); }
std::future<int> SysEx2Device::DevInfoInt23() { return getDeviceInfoParm<int>(DeviceInfoParm::deviceInteger23, true); }
std::future<int> SysEx2Device::DevInfoInt24() { return getDeviceInfoParm<int>(DeviceInfoParm::deviceInteger24, true); }

std::future<std::string> SysEx2Device::GetDevName() {
    return getDeviceInfoParm<std::string>(DeviceInfoParm::deviceName, false);
}

std::future<bool> SysEx2Device::SetDevName(std::string name) {
    return setDeviceString(DeviceInfoParm::deviceName, name);
}

std::future<std::int32_t> SysEx2Device::DevUserData() {
    return getDeviceInfoParmImp<std::int32_t>(
        DeviceInfoParm::userData, false,
        [](const std::shared_ptr<SXDeviceInfo>& reply) {
            return decodeUserData(parameterBytes(*reply, DeviceInfoParm::userData));
        },
        0);
}

std::future<bool> SysEx2Device::SetDevUserData(std::int32_t userData) {
    auto request = parameterMessage(SysEx2DataType::DeviceInfo, true);
    addParameterValues(*request).values[DeviceInfoParm::userData] = encodeUserData(userData);
    return sendWriteThenSave(std::move(request));
}

std::future<int> SysEx2Device::MIDIPortNameMax() { return midiInfoInt(*this, MIDIInfoParm::portNameMax); }

std::future<std::vector<std::uint8_t>> SysEx2Device::NotificationClassSupport() {
    auto promise = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
    std::future<std::vector<std::uint8_t>> future = promise->get_future();
    send(std::make_shared<SXDeviceInfo>(std::vector<std::uint8_t>{DeviceInfoParm::notificationClasses}),
         [promise](std::shared_ptr<SysExMessage> received) {
             auto reply = sysEx2Reply(received);
             promise->set_value(isParameterReply(*reply)
                                    ? parameterBytes(*reply, DeviceInfoParm::notificationClasses)
                                    : std::vector<std::uint8_t>{});
         });
    return future;
}

std::future<std::string> SysEx2Device::HardwareInfoName1(int jack) {
    if (!selectorFits(jack)) {
        return refusedSelector<std::string>("HardwareInfoName1", "jack", jack);
    }
    return getHardwareInfoParam<std::string>(SXHardwareInfo::HWPortType1, HardwareInfoParm::hardwareString,
                                             static_cast<std::uint8_t>(jack), 0);
}

std::future<std::string> SysEx2Device::HardwareInfoName2(int jack) {
    if (!selectorFits(jack)) {
        return refusedSelector<std::string>("HardwareInfoName2", "jack", jack);
    }
    return getHardwareInfoParam<std::string>(SXHardwareInfo::HWPortType2, HardwareInfoParm::hardwareString,
                                             static_cast<std::uint8_t>(jack), 0);
}

} // namespace Quorvane
