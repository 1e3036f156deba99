// The unit's mode and its information texts, each asked once per device object and then
// answered from the value cache (the device name excepted), and the two list requests.

#include "sysex1/SysEx1Device.h"

#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Requests.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {
std::future<QuorvaneDevice::DeviceMode> SysEx1Device::DevOpMode() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto cached = valueCache.lookup<DeviceMode>(deviceModeCode, 0, 0)) {
        makeLogLine(LogLevel::TRACE) << "Returning";
        return readyFuture(DeviceMode{*cached});
    }
    // Reply 2: a leading byte, then 1 in the application; any other value is the bootloader.
    auto future = sendRead<DeviceMode>(*this, SysEx1Request(SysEx1Rows::devOpMode), [this](SysEx1ReplyReader& reader) {
        reader.skip(1);
        const DeviceMode mode = reader.number(1) == 1 ? DeviceMode::Application : DeviceMode::Bootloader;
        valueCache.store<DeviceMode>(deviceModeCode, 0, 0, mode);
        return mode;
    });
    makeLogLine(LogLevel::TRACE) << "Returning";
    return future;
}

std::future<std::string> SysEx1Device::GetInfo(int id) {
    return refusingBadSelectors<std::string>([&] {
        const auto request = SysEx1Request(SysEx1Rows::getInfo).selectors({id});
        const auto index = static_cast<std::uint16_t>(id);
        // The device name may change under the unit's feet: it is asked every time.
        if (id != deviceNameInfoId) {
            if (auto cached = valueCache.lookup<std::string>(ValueCache::sysEx1InfoCode, 0, index)) {
                return readyFuture(std::move(*cached));
            }
        }
        // Reply 8: a leading byte, then the text's bytes as they are.
        return sendRead<std::string>(*this, request, [this, index](SysEx1ReplyReader& reader) {
            reader.skip(1);
            std::string text = reader.trailingString();
            valueCache.cacheString(ValueCache::sysEx1InfoCode, 0, index, text);
            return text;
        });
    });
}

std::future<std::vector<std::uint8_t>> SysEx1Device::GetInfoList() {
    // Reply 6: one id per data byte from the start, for half as many items as there are bytes.
    return sendRead<std::vector<std::uint8_t>>(*this, SysEx1Request(SysEx1Rows::getInfoList), [](const SysEx1Message& reply) {
        std::vector<std::uint8_t> ids;
        for (std::size_t i = 0; i < reply.data.size() / 2; ++i) {
            ids.push_back(reply.data[i] & 0x7F);
        }
        return ids;
    });
}

std::future<std::vector<std::uint16_t>> SysEx1Device::GetCommandList() {
    // Reply 4: pairs of 7-bit groups from the first byte on; an odd last byte is left over.
    return sendRead<std::vector<std::uint16_t>>(*this, SysEx1Request(SysEx1Rows::getCommandList),
                                                [](const SysEx1Message& reply) {
        std::vector<std::uint16_t> commands;
        for (std::size_t i = 0; i + 1 < reply.data.size(); i += 2) {
            commands.push_back(static_cast<std::uint16_t>(((reply.data[i] & 0x7F) << 7) | (reply.data[i + 1] & 0x7F)));
        }
        return commands;
    });
}

} // namespace Quorvane
