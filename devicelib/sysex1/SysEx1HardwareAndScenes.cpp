// The first-generation hardware block (failover set-up), hardware value (alarm and armed) and
// scenes: four requests of group 0x41, answered with commands 0x83 and 0x85 (bytes 0x01 0x03,
// 0x01 0x05), and three of group 0x40 that open their payload with the scene selector 127.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <array>
#include <initializer_list>

#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Requests.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {
namespace {

// The constant the unit expects where the block's selector stands.
constexpr std::uint8_t hardwareSelector = 3;
constexpr std::uint8_t sceneSelector = 127;
// A write always carries the bitmap of ports 1-48, four ports a byte.
constexpr int bitmapBytes = 12;
constexpr int highestRecoveryPort = 4 * bitmapBytes;

std::uint16_t wordOf(SysEx1ReplyReader& reader) { return static_cast<std::uint16_t>(reader.number(2)); }

// A scene write: version 1, 127, the scene's low 7 bits.
SysEx1Request sceneWrite(const SysEx1Row& row, int scene) {
    SysEx1Request request = SysEx1Request::versioned(row);
    request.byte(sceneSelector).byte(static_cast<std::uint8_t>(scene & 0x7F));
    return request;
}

bool fieldsTravel(std::initializer_list<int> bytes, std::initializer_list<int> words) {
    for (int value : bytes) {
        if (value > SysEx1Device::maxByteSelector) {
            makeLogLine(LogLevel::ERROR) << "SetHardwareParm: value " << value << " does not fit a byte; nothing sent";
            return false;
        }
    }
    for (int value : words) {
        if (value > SysEx1Device::maxPort) {
            makeLogLine(LogLevel::ERROR) << "SetHardwareParm: value " << value
                                         << " does not fit two 7-bit groups; nothing sent";
            return false;
        }
    }
    return true;
}

} // namespace

std::future<SysEx1Device::HardwareParm> SysEx1Device::GetHardwareParm() {
    // Reply 0x83: skip 1, selector, 1 byte, words 1-2 (2 each), byte 1, failoverFlags, bytes 2-3,
    // triggerMode, audio level, channel, time-out (2), MIDI level, channel, time-out (2),
    // midiRecoveryMode; then, only when that is not 0, recoveryFlags, channels (3), n, n bitmap bytes.
    const auto request = SysEx1Request(SysEx1Rows::getHardwareParm).byte(hardwareSelector).byte(0);
    return sendRead<HardwareParm>(*this, request, [](SysEx1ReplyReader& reader) {
        HardwareParm parm;
        reader.skip(1);
        parm.selector = byteOf(reader);
        reader.skip(1);
        parm.opaqueWord1 = wordOf(reader);
        parm.opaqueWord2 = wordOf(reader);
        parm.opaqueByte1 = byteOf(reader);
        parm.failoverFlags = byteOf(reader);
        parm.opaqueByte2 = byteOf(reader);
        parm.opaqueByte3 = byteOf(reader);
        parm.triggerMode = byteOf(reader);
        parm.audioTriggerLevel = byteOf(reader);
        parm.audioTriggerChannel = byteOf(reader);
        parm.audioTimeout = wordOf(reader);
        parm.midiTriggerLevel = byteOf(reader);
        parm.midiTriggerChannel = byteOf(reader);
        parm.midiTimeout = wordOf(reader);
        parm.midiRecoveryMode = byteOf(reader);
        if (parm.midiRecoveryMode == 0) {
            return parm;
        }
        parm.recoveryFlags = byteOf(reader);
        parm.recoveryChannels = static_cast<std::uint16_t>(reader.number(3) & 0xFFFFu);
        const auto count = static_cast<int>(reader.number(1));
        for (int i = 0; i < count; ++i) {
            const auto bits = byteOf(reader);
            for (int j = 0; j < 4; ++j) {
                if (bits & (1u << j)) {
                    parm.recoveryPorts.push_back(4 * i + j + 1);
                }
            }
        }
        return parm;
    });
}

std::future<bool> SysEx1Device::SetHardwareParm(const HardwareParm& parm) {
    if (!fieldsTravel({parm.opaqueByte1, parm.failoverFlags, parm.opaqueByte2, parm.opaqueByte3, parm.triggerMode,
                       parm.audioTriggerLevel, parm.audioTriggerChannel, parm.midiTriggerLevel,
                       parm.midiTriggerChannel, parm.midiRecoveryMode, parm.recoveryFlags},
                      {parm.opaqueWord1, parm.opaqueWord2, parm.audioTimeout, parm.midiTimeout})) {
        return readyFuture(false);
    }
    // version 1, 3, 0, then the record in reply order without the selector, recoveryChannels
    // (3), 12 and the bitmap of ports 1-48 (port p: bit (p - 1) mod 4 of byte (p - 1) div 4).
    auto request = SysEx1Request::versioned(SysEx1Rows::setHardwareParm).byte(hardwareSelector).byte(0);
    request.number(parm.opaqueWord1, 2).number(parm.opaqueWord2, 2);
    for (std::uint8_t value : {parm.opaqueByte1, parm.failoverFlags, parm.opaqueByte2, parm.opaqueByte3,
                               parm.triggerMode, parm.audioTriggerLevel, parm.audioTriggerChannel}) {
        request.byte(value);
    }
    request.number(parm.audioTimeout, 2).byte(parm.midiTriggerLevel).byte(parm.midiTriggerChannel);
    request.number(parm.midiTimeout, 2).byte(parm.midiRecoveryMode).byte(parm.recoveryFlags);
    request.number(parm.recoveryChannels, 3);
    std::array<std::uint8_t, bitmapBytes> bitmap{};
    for (int port : parm.recoveryPorts) {
        if (port >= 1 && port <= highestRecoveryPort) {
            bitmap[static_cast<std::size_t>((port - 1) / 4)] |= static_cast<std::uint8_t>(1u << ((port - 1) % 4));
        }
    }
    return sendWrite(*this, request.byte(bitmapBytes).bytes(bitmap));
}

std::future<SysEx1Device::HardwareValue> SysEx1Device::GetHardwareValue() {
    // Reply 0x85: skip 1, 3 bytes, the value byte (bit 1 alarm, bit 0 armed).
    const auto request = SysEx1Request(SysEx1Rows::getHardwareValue).byte(hardwareSelector).byte(0);
    return sendRead<HardwareValue>(*this, request, [](SysEx1ReplyReader& reader) {
        reader.skip(4);
        const auto value = reader.number(1);
        return HardwareValue{(value & 0x02) != 0, (value & 0x01) != 0};
    });
}

std::future<bool> SysEx1Device::SetHardwareValue(bool alarm, bool armed) {
    // version 1, 3, 0, 3, 2 x alarm + armed.
    const auto value = static_cast<std::uint8_t>((alarm ? 2 : 0) + (armed ? 1 : 0));
    return sendWrite(*this, SysEx1Request::versioned(SysEx1Rows::setHardwareValue)
                                .byte(hardwareSelector).byte(0).byte(hardwareSelector).byte(value));
}

std::future<int> SysEx1Device::GetScene() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    // Request: 127. Reply 0x6B: skip 1, 2 bytes, the scene.
    auto future = sendRead<int>(*this, SysEx1Request(SysEx1Rows::getScene).byte(sceneSelector),
                                [](SysEx1ReplyReader& reader) {
        reader.skip(3);
        return static_cast<int>(reader.number(1));
    });
    makeLogLine(LogLevel::TRACE) << "Returning";
    return future;
}

std::optional<int> SysEx1Device::sceneInForce() {
    const auto scene = awaited(deviceWait, [this] { return GetScene(); }, "Timeout while waiting for GetScene");
    if (scene) {
        makeLogLine(LogLevel::INFO) << "Scene is " << *scene;
    }
    return scene;
}

std::future<bool> SysEx1Device::SaveCurrentScene() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    const auto scene = sceneInForce();
    // version 1, 127, the scene.
    auto future = scene ? sendWrite(*this, sceneWrite(SysEx1Rows::saveScene, *scene)) : readyFuture(false);
    makeLogLine(LogLevel::TRACE) << "Returning";
    return future;
}

std::future<bool> SysEx1Device::SetScene(int scene) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    std::future<bool> result;
    if (scene != 1 && scene != 2) {
        makeLogLine(LogLevel::ERROR) << "Input not within range.";
        result = readyFuture(false);
    } else if (const auto leaving = sceneInForce(); !leaving) {
        result = readyFuture(false);
    } else {
        // The scene being left is stored before the switch, so its edits are not lost.
        const auto saved = awaited(
            deviceWait,
            [&] { return sendWrite(*this, sceneWrite(SysEx1Rows::saveScene, *leaving)); },
            "Timeout while waiting for SaveCurrentScene");
        result = saved ? sendWrite(*this, sceneWrite(SysEx1Rows::setScene, scene)) : readyFuture(false);
    }
    makeLogLine(LogLevel::TRACE) << "Returning";
    return result;
}

} // namespace Quorvane
