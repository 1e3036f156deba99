#include "api/InfoHandlers.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "api/ApiDeviceManager.h"
#include "manager/Device.h"
#include "core/Breadcrumbs.h"

namespace {

Bridge::ValuePtr FirmwareVersionValue(const QuorvaneDevice::DevFirmwareVersion& version) {
    return MakeStringValue(Quorvane::Device::FirmwareVersionToString(version));
}

Bridge::ValuePtr HardwareVersionValue(const QuorvaneDevice::DevHardwareVersion& version) {
    return MakeStringValue(Quorvane::Device::HardwareVersionToString(version));
}

Bridge::ValuePtr IsBootloaderValue(QuorvaneDevice::DeviceMode mode) {
    return MakeBoolValue(mode == QuorvaneDevice::DeviceMode::Bootloader);
}

// The unit numbers its presets 0-127. Anything else the page sends is refused before the device
// is called: cut to a byte or read as 0 it would store over, or load, another preset.
constexpr int highestPreset = 127;

std::uint8_t PresetArgument(const ApiRequest& request, int k) {
    const auto value = GetArgument(request, k);
    const Bridge::ValueType type = ApiArgumentsDetail::TypeOf(value);
    if (type != Bridge::ValueType::Int) {
        throw std::invalid_argument("the preset is not an integer (received " +
                                    std::to_string(static_cast<int>(type)) + "); nothing sent");
    }
    const int preset = value->GetInt();
    if (preset < 0 || preset > highestPreset) {
        throw std::out_of_range("preset " + std::to_string(preset) + " is not in 0-127; nothing sent");
    }
    return static_cast<std::uint8_t>(preset);
}

} // namespace

std::vector<ApiTableRow> DeviceInfoHandlerRows() {
    return {
        {"GetFirmwareVersion",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, FirmwareVersionValue,
                          [&](QuorvaneDevice& d) { return d.FirmwareVersion(); });
         }},
        {"GetHardwareVersion",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, HardwareVersionValue,
                          [&](QuorvaneDevice& d) { return d.HardwareVersion(); });
         }},
        {"GetPresetMax",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [&](QuorvaneDevice& d) { return d.GetPresetMax(); });
         }},
        {"GetPresetNameMax",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.GetPresetNameMax(); });
         }},
        {"SavePreset",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             RunAction(request, device,
                       [&](QuorvaneDevice& d) { d.SavePreset(PresetArgument(request, 0)); });
         }},
        {"RestorePreset",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             RunAction(request, device,
                       [&](QuorvaneDevice& d) { d.RestorePreset(PresetArgument(request, 0)); });
         }},
        {"SaveGlobal",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             RunAction(request, device, [](QuorvaneDevice& d) { d.SaveGlobal(); });
         }},
        {"GetPresetName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.PresetName(GetIntArgument(request, 0)); });
         }},
        {"GetIsBootloader",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, IsBootloaderValue, [&](QuorvaneDevice& d) { return d.DevOpMode(); });
         }},
        {"UpdateFirmware",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             RunAction(request, device, [&](QuorvaneDevice& d) {
                 std::string path = GetStringArgument(request, 0);
                 // Before the call, so the trail shows the attempt even when starting it fails.
                 AddBreadcrumb("firmware", "UpdateFirmware: " + path);
                 d.UpdateFirmware(std::move(path));
             });
         }},
        {"Reboot",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             RunAction(request, device, [](QuorvaneDevice& d) { d.RebootApp(); });
         }},
        {"GetUSBHostVendorName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.USBHostVendorName(GetIntArgument(request, 0)); });
         }},
        {"GetUSBReserveVendorName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.USBReserveVendorName(GetIntArgument(request, 0)); });
         }},
        {"GetUSBReserveProductName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.USBReserveProductName(GetIntArgument(request, 0)); });
         }},
        {"GetUSBHostReserve",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.USBHostReserve(GetIntArgument(request, 0)); });
         }},
        {"SetUSBReservation",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 const int hostDevice = GetIntArgument(request, 1);
                 const int hostDevicePort = GetIntArgument(request, 2);
                 return d.SetUSBReservation(port, hostDevice, hostDevicePort, true);
             });
         }},
        {"ClearUSBReservation",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.ClearUSBReservation(GetIntArgument(request, 0)); });
         }},
        {"SetPresetName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetPresetName(GetStringArgument(request, 0)); });
         }},
        {"GetProductName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.GetProductName(); });
         }},
        {"GetDevName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue, [&](QuorvaneDevice& d) { return d.GetDevName(); });
         }},
        {"SetDevName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetDevName(GetStringArgument(request, 0)); });
         }},
        // The manager answers both when it has taken the file (true: the unit is restarting into
        // its bootloader) or refused it (false, with its line in the log), so the page says which.
        {"DownloadFirmware",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Quorvane::catchAtEdge(CallFailureLine(request), [&] {
                 std::string url = GetStringArgument(request, 0);
                 AddBreadcrumb("firmware", "DownloadFirmware: " + url);
                 // Returns when the download and the hand-over have ended.
                 SetReplyWhenReady(ApiDeviceManager()->DownloadFirmware(device, std::move(url)), reply,
                                   MakeBoolValue);
             });
         }},
        {"LoadLocalFirmware",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             Quorvane::catchAtEdge(CallFailureLine(request), [&] {
                 auto manager = ApiDeviceManager();
                 SetReplyWhenReady(manager->LoadLocalFirmware(device, GetStringArgument(request, 0)), reply,
                                   MakeBoolValue);
             });
         }},
        {"BackupPresets",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int preset = GetIntArgument(request, 0);
                 return d.BackupPresets(preset, GetStringArgument(request, 1));
             });
         }},
        {"RestorePresets",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.RestorePresets(GetStringArgument(request, 0)); });
         }},
    };
}
