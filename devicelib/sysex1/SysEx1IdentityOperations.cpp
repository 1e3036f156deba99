// What the overview asks of a first-generation unit: its identity texts, versions, the type of
// the port the computer reaches it through and whether it takes a firmware update from here.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <map>
#include <sstream>

namespace Quorvane {
namespace {

enum InfoId { productNameId = 1, modelCodeId = 3, serialNumberId = 4, firmwareVersionId = 5, hardwareVersionId = 6, deviceNameId = 16 };

// The firmware-capability test's multiplier for a model code; 0 for any other.
unsigned modelMultiplier(const std::string& model) {
    static const std::map<std::string, unsigned> multipliers{
        {"qvport-04", 2}, {"qvport-02", 1}, {"port-02", 1}, {"port-04", 1}, {"qvsound4c", 1}};
    const auto it = multipliers.find(model);
    return it == multipliers.end() ? 0 : it->second;
}

} // namespace

std::future<std::string> SysEx1Device::GetProductName() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    return GetInfo(productNameId);
}

std::future<std::string> SysEx1Device::GetDevName() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    return GetInfo(deviceNameId);
}

std::future<std::string> SysEx1Device::GetSerialNumber() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto serial = valueCache.lookup<std::string>(ValueCache::serialNumberCode, 0, 0)) {
        return readyFuture(std::move(*serial));
    }
    return GetInfo(serialNumberId);
}

std::future<std::string> SysEx1Device::DevModelCode() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto model = valueCache.lookup<std::string>(ValueCache::modelCodeCode, 0, 0)) {
        return readyFuture(std::move(*model));
    }
    return GetInfo(modelCodeId);
}

std::vector<std::uint8_t> SysEx1Device::versionNumbers(int infoId, int pieces) {
    auto [mode, modeInTime] = requestWithin(deviceWait, [this] { return DevOpMode(); });
    if (!modeInTime) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for DevOpMode";
        return {};
    }
    if (mode.get() != DeviceMode::Application) {
        makeLogLine(LogLevel::WARN) << "Device is not in Application Mode";
        return {};
    }
    auto [text, textInTime] = requestWithin(deviceWait, [this, infoId] { return GetInfo(infoId); });
    if (!textInTime) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for GetInfo";
        return {};
    }
    // Pieces end at "."; each keeps the low 8 bits of the number it starts with. A piece that
    // is missing or does not start with a number throws (std::stoi) to the caller.
    std::istringstream stream(text.get());
    std::vector<std::uint8_t> numbers;
    std::string piece;
    for (int i = 0; i < pieces; ++i) {
        piece.clear(); // a missing piece reads as empty, which is no number
        std::getline(stream, piece, '.');
        numbers.push_back(static_cast<std::uint8_t>(std::stoi(piece) & 0xFF));
    }
    return numbers;
}

std::future<QuorvaneDevice::DevFirmwareVersion> SysEx1Device::FirmwareVersion() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    DevFirmwareVersion version;
    const auto numbers = versionNumbers(firmwareVersionId, 3);
    if (numbers.size() == 3) {
        version.major = numbers[0];
        version.minor = numbers[1];
        version.revision = numbers[2];
    }
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(version);
}

std::future<QuorvaneDevice::DevHardwareVersion> SysEx1Device::HardwareVersion() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    DevHardwareVersion version;
    const auto numbers = versionNumbers(hardwareVersionId, 2);
    if (numbers.size() == 2) {
        version.major = numbers[0];
        version.minor = numbers[1];
    }
    return readyFuture(version);
}

std::future<bool> SysEx1Device::FirmwareCapable() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    const auto deadline = deviceWait.now() + innerWait;
    auto info = GetMIDIInfo();
    auto model = DevModelCode();
    bool capable = false;
    if (!deviceWait.readyBy(info, deadline) || !deviceWait.readyBy(model, deviceWait.now() + innerWait)) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for GetMIDIInfo";
    } else {
        const MidiInfo midi = info.get();
        const std::string code = model.get();
        const unsigned first = midi.infoBytes[0];
        const unsigned fifth = midi.infoBytes[4];
        const unsigned host = midi.hostPort;
        const unsigned multiplier = modelMultiplier(code);
        makeLogLine(LogLevel::INFO) << "Firmware Capable check: " << first << " " << host << " " << fifth
                                    << " with model " << escapeForLog(code) << " " << multiplier;
        capable = first + fifth * multiplier < host && host <= first + fifth * (multiplier + 1);
    }
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(capable);
}

std::future<int> SysEx1Device::DevMIDIPortInfo() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    int type = 0;
    auto [info, infoInTime] = requestWithin(deviceWait, [this] { return GetMIDIInfo(); });
    if (!infoInTime) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for GetMIDIInfo";
    } else {
        const int hostPort = info.get().hostPort;
        auto [detail, detailInTime] = requestWithin(deviceWait,
                                                    [this, hostPort] { return GetMIDIPortDetail(hostPort); });
        if (detailInTime) {
            type = detail.get().portType;
        } else {
            makeLogLine(LogLevel::ERROR) << "Timeout while waiting for GetMIDIPortDetail";
            type = 4;
        }
    }
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(type);
}

} // namespace Quorvane
