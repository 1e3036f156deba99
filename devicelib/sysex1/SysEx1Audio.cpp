// The audio operations of a first-generation unit: bit depth, sample rate and clock source by
// model kind, the five controls of one channel and the port meters. Every operation runs in
// operationFrame and waits on each inner request through awaited: a late answer logs its line
// and the operation answers its default.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"
#include "sysex1/SysEx1Wire.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace Quorvane {
namespace {

// The four audio models use the global-parameter and clock-parameter commands; every other
// model code, the empty one included, the configuration-information and clock-information ones.
// The codes are compared whole: a trailing blank makes another model.
bool isGlobalParameterModel(const std::string& code) {
    static const std::array<std::string_view, 4> codes{"sound-0012", "qvsound-02", "qvsound-04", "qvsound4c"};
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The one model that also stores its scene after a format change.
constexpr std::string_view sceneSavingModel = "sound-0012";

const std::string lateModel = "Timeout while waiting for ModelNumber";
const std::string lateFormatRead = "Timeout while waiting for GetAudioGlobalParm or GetAudioConfigInfo";
const std::string lateFormatWrite = "Timeout while waiting for SetAudioGlobalParm or SetAudioConfigInfo";
const std::string lateControlRead = "Timeout while waiting for GetAudioControlDetailValue";
// The flag getters' own wording, which readers of the log know apart from the level's.
const std::string lateFlagRead = "Timeout waiting for GetAudioControlDetailValue";
const std::string lateControlWrite = "Timeout while waiting for SetAudioControlDetailValue";

// Levels at or below this are written as the lowest level the unit knows.
constexpr double floorLevel = -60.0;
constexpr std::int16_t lowestLevel = -32767; // 0x8001
constexpr double lowestInput = -128.0;
// 128 dB x 256 no longer fits the signed 16-bit level.
constexpr double aboveHighestInput = 128.0;

std::int16_t levelToWire(double level) {
    if (level <= floorLevel) {
        return lowestLevel;
    }
    return static_cast<std::int16_t>(std::trunc(level * 256.0));
}

} // namespace

std::optional<std::string> SysEx1Device::audioModelCode() {
    return awaited(deviceWait, [this] { return DevModelCode(); }, lateModel);
}

std::optional<SysEx1Device::AudioGlobalParm> SysEx1Device::audioFormat(bool globalModel) {
    return awaited(deviceWait,
                   [this, globalModel] { return globalModel ? GetAudioGlobalParm() : GetAudioConfigInfo(); },
                   lateFormatRead);
}

std::optional<SysEx1Device::AudioFormatBlock> SysEx1Device::blockInForce(const AudioGlobalParm& format) {
    if (format.currentBlock < 1 || format.currentBlock > format.blocks.size()) {
        makeLogLine(LogLevel::ERROR) << "Block in force #" << static_cast<int>(format.currentBlock)
                                     << " is outside the format list";
        return std::nullopt;
    }
    return format.blocks[format.currentBlock - 1];
}

std::future<int> SysEx1Device::formatValue(std::uint8_t AudioFormatBlock::*field) {
    return operationFrame<int>([this, field]() -> int {
        const auto model = audioModelCode();
        if (!model) {
            return 0;
        }
        const auto format = audioFormat(isGlobalParameterModel(*model));
        if (!format) {
            return 0;
        }
        const auto block = blockInForce(*format);
        return block ? (*block).*field : 0;
    });
}

std::future<bool> SysEx1Device::setFormatValue(bool depthRequested, int value) {
    return operationFrame<bool>([this, depthRequested, value]() -> bool {
        const auto model = audioModelCode();
        if (!model) {
            return false;
        }
        const bool globalModel = isGlobalParameterModel(*model);
        auto format = audioFormat(globalModel);
        if (!format) {
            return false;
        }
        const auto inForce = blockInForce(*format);
        if (!inForce) {
            return false;
        }
        // The other half of the pair stays; the first block that pairs both wins.
        const int depth = depthRequested ? value : inForce->bitDepth;
        const int rate = depthRequested ? inForce->sampleRate : value;
        int number = 0;
        for (const auto& block : format->blocks) {
            if (block.bitDepth == depth && block.sampleRate == rate) {
                number = block.blockNumber;
                break;
            }
        }
        makeLogLine(LogLevel::INFO) << "Set block to #" << number;
        if (number < 1) {
            makeLogLine(LogLevel::ERROR) << "Doesn't match any bit depth/sample rate combination. ";
            return false;
        }
        format->currentBlock = static_cast<std::uint8_t>(number);
        const auto written = awaited(
            deviceWait, [&] { return globalModel ? SetAudioGlobalParm(*format) : SetAudioConfigInfo(*format); },
            lateFormatWrite);
        if (!written) {
            return false;
        }
        if (*model == sceneSavingModel) {
            (void)SaveCurrentScene(); // not waited on: the format is already in force
        }
        SaveGlobalAndPreset(0);
        return *written;
    });
}

std::future<int> SysEx1Device::GetAudioBitDepth() { return formatValue(&AudioFormatBlock::bitDepth); }

std::future<int> SysEx1Device::AudioSampleRate() { return formatValue(&AudioFormatBlock::sampleRate); }

std::future<bool> SysEx1Device::SetAudioBitDepth(int value) { return setFormatValue(true, value); }

std::future<bool> SysEx1Device::SetAudioSampleRate(int value) { return setFormatValue(false, value); }

std::future<int> SysEx1Device::AudioClockSource() {
    return operationFrame<int>([this]() -> int {
        const auto model = audioModelCode();
        if (!model) {
            return 0;
        }
        if (isGlobalParameterModel(*model)) {
            const auto parm = awaited(deviceWait, [this] { return GetAudioClockParm(); },
                                      "Timeout while waiting for GetAudioClockParm");
            return parm ? parm->clockSource : 0;
        }
        return awaited(deviceWait, [this] { return GetAudioClockInfo(); },
                       "Timeout while waiting for GetAudioClockInfo").value_or(0);
    });
}

std::future<bool> SysEx1Device::SetAudioClockSource(int value) {
    // Written without a closing TRACE line.
    return operationFrame<bool>(
        [this, value]() -> bool {
            if (value < 1 || value > 3) {
                makeLogLine(LogLevel::ERROR) << outOfRange;
                return false;
            }
            const auto model = audioModelCode();
            if (!model) {
                return false;
            }
            if (isGlobalParameterModel(*model)) {
                AudioClockParm parm; // the unit's record is not read first: only the source travels
                parm.clockSource = static_cast<std::uint8_t>(value);
                const auto written =
                    awaited(deviceWait, [&] { return SetAudioClockParm(parm); },
                            "Timeout while waiting for SetAudioClockParm");
                if (!written) {
                    return false;
                }
                makeLogLine(LogLevel::ERROR) << "Set as " << value;
                SaveGlobalAndPreset(0);
                return *written;
            }
            const auto written =
                awaited(deviceWait, [&] { return SetAudioClockInfo(value); },
                        "Timeout while waiting for SetAudioClockInfo");
            if (!written) {
                return false;
            }
            SaveGlobalAndPreset(0);
            return *written;
        },
        false);
}

std::future<double> SysEx1Device::VolumeLevel(int audioPort, int controller, int channel) {
    return operationFrame<double>([=, this]() -> double {
        const auto value =
            awaited(deviceWait, [=, this] { return GetAudioControlDetailValue(audioPort, controller, channel); },
                    lateControlRead);
        return value ? value->volume / 256.0 : 0.0;
    });
}

std::future<bool> SysEx1Device::controlFlag(int audioPort, int controller, int channel,
                                            bool AudioControlDetailValue::*field) {
    return operationFrame<bool>([=, this]() -> bool {
        const auto value =
            awaited(deviceWait, [=, this] { return GetAudioControlDetailValue(audioPort, controller, channel); },
                    lateFlagRead);
        return value ? (*value).*field : false;
    });
}

bool SysEx1Device::changeControl(const char* operation, int audioPort, int controller, int channel, AudioControlFlag flag,
                                 const std::function<void(AudioControlDetailValue&)>& change) {
    auto value = awaited(deviceWait, [=, this] { return GetAudioControlDetailValue(audioPort, controller, channel); },
                         lateControlRead);
    if (!value) {
        return false;
    }
    // A field whose bit is clear does not travel: the unit would answer and change nothing.
    if (!(value->presentFlags & flag)) {
        makeLogLine(LogLevel::ERROR) << operation << ": the unit's record for port " << audioPort << ", controller "
                                     << controller << ", detail " << channel << " has no such field; nothing written";
        return false;
    }
    change(*value);
    return awaited(deviceWait, [&] { return SetAudioControlDetailValue(*value); }, lateControlWrite).value_or(false);
}

std::future<bool> SysEx1Device::SetVolumeLevel(int audioPort, int controller, int channel, double level) {
    return operationFrame<bool>([=, this]() -> bool {
        // No level scale exists for these: refused before anything is sent.
        if (!std::isfinite(level) || level >= aboveHighestInput) {
            makeLogLine(LogLevel::ERROR) << outOfRange;
            return false;
        }
        double clamped = level;
        if (clamped <= lowestInput) {
            makeLogLine(LogLevel::ERROR) << "Input too low, setting to -128";
            clamped = lowestInput;
        }
        return changeControl("SetVolumeLevel", audioPort, controller, channel, levelsPresent,
                             [clamped](AudioControlDetailValue& value) { value.volume = levelToWire(clamped); });
    });
}

std::future<bool> SysEx1Device::MuteStatus(int audioPort, int controller, int channel) {
    return controlFlag(audioPort, controller, channel, &AudioControlDetailValue::mute);
}

std::future<bool> SysEx1Device::StereoStatus(int audioPort, int controller, int channel) {
    return controlFlag(audioPort, controller, channel, &AudioControlDetailValue::stereo);
}

std::future<bool> SysEx1Device::PhantomPowerStatus(int audioPort, int controller, int channel) {
    return controlFlag(audioPort, controller, channel, &AudioControlDetailValue::phantomPower);
}

std::future<bool> SysEx1Device::HighImpedanceStatus(int audioPort, int controller, int channel) {
    return controlFlag(audioPort, controller, channel, &AudioControlDetailValue::highImpedance);
}

std::future<bool> SysEx1Device::SetMuteStatus(int audioPort, int controller, int channel, bool on) {
    return operationFrame<bool>([=, this] {
        return changeControl("SetMuteStatus", audioPort, controller, channel, mutePresent,
                             [on](AudioControlDetailValue& value) { value.mute = on; });
    });
}

std::future<bool> SysEx1Device::SetStereoStatus(int audioPort, int controller, int channel, bool on) {
    return operationFrame<bool>([=, this] {
        return changeControl("SetStereoStatus", audioPort, controller, channel, stereoPresent,
                             [on](AudioControlDetailValue& value) { value.stereo = on; });
    });
}

std::future<bool> SysEx1Device::SetPhantomPowerStatus(int audioPort, int controller, int channel, bool on) {
    return operationFrame<bool>([=, this] {
        return changeControl("SetPhantomPowerStatus", audioPort, controller, channel, phantomPowerPresent,
                             [on](AudioControlDetailValue& value) { value.phantomPower = on; });
    });
}

std::future<bool> SysEx1Device::SetHighImpedanceStatus(int audioPort, int controller, int channel, bool on) {
    return operationFrame<bool>([=, this] {
        return changeControl("SetHighImpedanceStatus", audioPort, controller, channel, highImpedancePresent,
                             [on](AudioControlDetailValue& value) { value.highImpedance = on; });
    });
}

std::future<std::vector<double>> SysEx1Device::GetAudioPortSourceMeters(int audioPort) {
    return GetAudioPortMeterValue(audioPort, sourceMeters);
}

std::future<std::vector<double>> SysEx1Device::GetAudioPortDestinationMeters(int audioPort) {
    return GetAudioPortMeterValue(audioPort, destinationMeters);
}

} // namespace Quorvane
