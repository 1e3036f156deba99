// The first generation's failover operations on the hardware block and the hardware value: the
// eleven trigger, time-out and recovery settings (one table of field and accepted range), the
// three flags of the block, arming and the alarm. Every setting write reads the block, changes
// one field and writes it whole; the failover answers this generation keeps fixed are rows of
// SysEx1Unsupported.h.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"
#include "sysex1/SysEx1Wire.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace Quorvane {
namespace {

using HardwareParm = SysEx1Device::HardwareParm;

const std::string lateBlockRead = "Timeout while waiting for GetHardwareParm";
const std::string lateBlockWrite = "Timeout while waiting for SetHardwareParm";
const std::string lateValueRead = "Timeout while waiting for GetHardwareValue";
const std::string lateValueWrite = "Timeout while waiting for SetHardwareValue";

// One setting of the block, its values as a list: one number, 0 or 1 for the recovery switch,
// or the recovery ports. A write accepts a list whose every value lies in [lowest, highest].
struct HardwareSetting {
    int lowest;
    int highest;
    std::vector<int> (*read)(const HardwareParm&);
    void (*write)(HardwareParm&, const std::vector<int>&);
};

template <auto Field>
std::vector<int> numberOf(const HardwareParm& parm) {
    return {static_cast<int>(parm.*Field)};
}

template <auto Field>
void setNumber(HardwareParm& parm, const std::vector<int>& values) {
    using FieldType = std::remove_reference_t<decltype(parm.*Field)>;
    parm.*Field = static_cast<FieldType>(values.front());
}

std::vector<int> recoverySwitch(const HardwareParm& parm) { return {parm.midiRecoveryMode != 0 ? 1 : 0}; }
void setRecoverySwitch(HardwareParm& parm, const std::vector<int>& values) {
    parm.midiRecoveryMode = values.front() != 0 ? 1 : 0;
}
std::vector<int> recoveryPorts(const HardwareParm& parm) { return parm.recoveryPorts; }
void setRecoveryPorts(HardwareParm& parm, const std::vector<int>& ports) { parm.recoveryPorts = ports; }

enum SettingRow {
    triggerModeRow, audioTriggerLevelRow, audioTriggerChannelRow, audioTimeoutRow, midiTriggerLevelRow,
    midiTriggerChannelRow, midiTimeoutRow, recoverySwitchRow, recoveryFlagsRow, recoveryChannelsRow,
    recoveryPortsRow, settingRowCount
};

// The time-outs stop at 16363 (0x3FEB), the unit's own limit. The recovery flags travel as one
// 7-bit group and the channel mask in 16 bits: a wider value is refused, not cut, since the cut
// value would be another setting than the one asked for. Ports are 1-48, the bitmap's reach.
const std::array<HardwareSetting, settingRowCount> settings{{
    {1, 4, numberOf<&HardwareParm::triggerMode>, setNumber<&HardwareParm::triggerMode>},
    {1, 3, numberOf<&HardwareParm::audioTriggerLevel>, setNumber<&HardwareParm::audioTriggerLevel>},
    {1, 14, numberOf<&HardwareParm::audioTriggerChannel>, setNumber<&HardwareParm::audioTriggerChannel>},
    {1, 16363, numberOf<&HardwareParm::audioTimeout>, setNumber<&HardwareParm::audioTimeout>},
    {1, 3, numberOf<&HardwareParm::midiTriggerLevel>, setNumber<&HardwareParm::midiTriggerLevel>},
    {1, 16, numberOf<&HardwareParm::midiTriggerChannel>, setNumber<&HardwareParm::midiTriggerChannel>},
    {1, 16363, numberOf<&HardwareParm::midiTimeout>, setNumber<&HardwareParm::midiTimeout>},
    {0, 1, recoverySwitch, setRecoverySwitch},
    {0, 127, numberOf<&HardwareParm::recoveryFlags>, setNumber<&HardwareParm::recoveryFlags>},
    {0, 65535, numberOf<&HardwareParm::recoveryChannels>, setNumber<&HardwareParm::recoveryChannels>},
    {1, 48, recoveryPorts, setRecoveryPorts},
}};

// Bits of failoverFlags.
constexpr std::uint8_t autoArmBit = 0x04;
constexpr std::uint8_t autoSwitchSceneBit = 0x08;
constexpr std::uint8_t autoRouteBit = 0x10;

} // namespace

std::optional<SysEx1Device::HardwareParm> SysEx1Device::hardwareBlock() {
    return awaited(deviceWait, [this] { return GetHardwareParm(); }, lateBlockRead);
}

bool SysEx1Device::changeHardwareBlock(const std::function<void(HardwareParm&)>& change) {
    auto block = hardwareBlock();
    if (!block) {
        return false;
    }
    change(*block);
    return awaited(deviceWait, [&] { return SetHardwareParm(*block); }, lateBlockWrite).value_or(false);
}

std::optional<std::vector<int>> SysEx1Device::hardwareSetting(int row) {
    const auto block = hardwareBlock();
    if (!block) {
        return std::nullopt;
    }
    return settings.at(static_cast<std::size_t>(row)).read(*block);
}

bool SysEx1Device::setHardwareSetting(int row, const std::vector<int>& values) {
    const auto& setting = settings.at(static_cast<std::size_t>(row));
    const bool inRange = std::all_of(values.begin(), values.end(),
                                     [&](int value) { return value >= setting.lowest && value <= setting.highest; });
    if (!inRange) {
        makeLogLine(LogLevel::ERROR) << outOfRange;
        return false;
    }
    return changeHardwareBlock([&](HardwareParm& block) { setting.write(block, values); });
}

std::future<int> SysEx1Device::hardwareNumber(int row) {
    return operationFrame<int>([this, row] {
        const auto values = hardwareSetting(row);
        return values && !values->empty() ? values->front() : 0;
    });
}

std::future<bool> SysEx1Device::setHardwareNumber(int row, int value) {
    return operationFrame<bool>([this, row, value] { return setHardwareSetting(row, {value}); });
}

std::future<int> SysEx1Device::TriggerMode() { return hardwareNumber(triggerModeRow); }
std::future<bool> SysEx1Device::SetTriggerMode(int mode) { return setHardwareNumber(triggerModeRow, mode); }
std::future<int> SysEx1Device::AudioTriggerLevel() { return hardwareNumber(audioTriggerLevelRow); }
std::future<bool> SysEx1Device::SetAudioTriggerLevel(int value) { return setHardwareNumber(audioTriggerLevelRow, value); }
std::future<int> SysEx1Device::AudioTriggerChannel() { return hardwareNumber(audioTriggerChannelRow); }
std::future<bool> SysEx1Device::SetAudioTriggerChannel(int value) {
    return setHardwareNumber(audioTriggerChannelRow, value);
}
std::future<int> SysEx1Device::AudioTimeout() { return hardwareNumber(audioTimeoutRow); }
std::future<bool> SysEx1Device::SetAudioTimeout(int value) { return setHardwareNumber(audioTimeoutRow, value); }
std::future<int> SysEx1Device::MidiTriggerLevel() { return hardwareNumber(midiTriggerLevelRow); }
std::future<bool> SysEx1Device::SetMidiTriggerLevel(int value) { return setHardwareNumber(midiTriggerLevelRow, value); }
std::future<int> SysEx1Device::MidiTriggerChannel() { return hardwareNumber(midiTriggerChannelRow); }
std::future<bool> SysEx1Device::SetMidiTriggerChannel(int value) {
    return setHardwareNumber(midiTriggerChannelRow, value);
}
std::future<int> SysEx1Device::MidiTimeout() { return hardwareNumber(midiTimeoutRow); }
std::future<bool> SysEx1Device::SetMidiTimeout(int value) { return setHardwareNumber(midiTimeoutRow, value); }

std::future<bool> SysEx1Device::GetMidiRecoveryMode() {
    return operationFrame<bool>([this] {
        const auto values = hardwareSetting(recoverySwitchRow);
        return values && !values->empty() && values->front() != 0;
    });
}

std::future<bool> SysEx1Device::SetMidiRecoveryMode(bool on) { return setHardwareNumber(recoverySwitchRow, on ? 1 : 0); }
std::future<int> SysEx1Device::GetRecoveryFlags() { return hardwareNumber(recoveryFlagsRow); }
std::future<bool> SysEx1Device::SetRecoveryFlags(int value) { return setHardwareNumber(recoveryFlagsRow, value); }
std::future<int> SysEx1Device::GetRecoveryChannels() { return hardwareNumber(recoveryChannelsRow); }
std::future<bool> SysEx1Device::SetRecoveryChannels(int value) { return setHardwareNumber(recoveryChannelsRow, value); }

std::future<std::vector<int>> SysEx1Device::GetRecoveryPorts() {
    return operationFrame<std::vector<int>>([this] { return hardwareSetting(recoveryPortsRow).value_or(std::vector<int>{}); });
}

std::future<bool> SysEx1Device::SetRecoveryPorts(std::vector<int> ports) {
    return operationFrame<bool>([this, ports = std::move(ports)] { return setHardwareSetting(recoveryPortsRow, ports); });
}

// ---- flags of the block ------------------------------------------------------------------------

std::future<bool> SysEx1Device::failoverFlag(std::uint8_t bit) {
    return operationFrame<bool>([this, bit] {
        const auto block = hardwareBlock();
        return block && (block->failoverFlags & bit) != 0;
    });
}

std::future<bool> SysEx1Device::setFailoverFlag(std::uint8_t bit, bool on) {
    return operationFrame<bool>([this, bit, on] {
        return changeHardwareBlock([&](HardwareParm& block) {
            block.failoverFlags = static_cast<std::uint8_t>(on ? block.failoverFlags | bit : block.failoverFlags & ~bit);
        });
    });
}

std::future<bool> SysEx1Device::GetAutoArm() { return failoverFlag(autoArmBit); }
std::future<bool> SysEx1Device::SetAutoArm(bool on) { return setFailoverFlag(autoArmBit, on); }
std::future<bool> SysEx1Device::GetAutoSwitchScene() { return failoverFlag(autoSwitchSceneBit); }
std::future<bool> SysEx1Device::SetAutoSwitchScene(bool on) { return setFailoverFlag(autoSwitchSceneBit, on); }
// A request to the unit: the bit is written even when it is already set, and never cleared here.
std::future<bool> SysEx1Device::AutoRoute() { return setFailoverFlag(autoRouteBit, true); }

// ---- alarm and arming --------------------------------------------------------------------------

std::future<bool> SysEx1Device::hardwareValueField(bool HardwareValue::*field) {
    return operationFrame<bool>([this, field] {
        // The short wait of the page's status poll: a later answer reads as false.
        auto [value, inTime] = requestWithin(deviceWait, [this] { return GetHardwareValue(); }, alarmWait);
        if (!inTime) {
            makeLogLine(LogLevel::ERROR) << lateValueRead;
            return false;
        }
        return value.get().*field;
    });
}

std::future<bool> SysEx1Device::FailoverAlarm() { return hardwareValueField(&HardwareValue::alarm); }
std::future<bool> SysEx1Device::FailoverArmed() { return hardwareValueField(&HardwareValue::armed); }

std::future<bool> SysEx1Device::ClearFailoverAlarm() {
    return operationFrame<bool>([this] {
        const auto value = awaited(deviceWait, [this] { return GetHardwareValue(); }, lateValueRead);
        if (!value) {
            return false;
        }
        return awaited(deviceWait, [&] { return SetHardwareValue(false, value->armed); },
                       lateValueWrite).value_or(false);
    });
}

std::future<bool> SysEx1Device::SetFailoverArmed(bool on) {
    // The unit's form: the alarm bit travels set with the arming, and the value is not read first.
    return operationFrame<bool>(
        [this, on] {
            return awaited(deviceWait, [&] { return SetHardwareValue(true, on); }, lateValueWrite).value_or(false);
        });
}

} // namespace Quorvane
