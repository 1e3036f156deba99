// The mixer operations of a first-generation unit: level, mute, stereo, solo and pan of a mixer
// input within one output's mix, level and mute of a mixer's output 1, and the mixer meters.
// Each runs in operationFrame and waits on every inner request through awaited; a late answer
// logs its line and the operation answers its default.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"
#include "sysex1/SysEx1Wire.h"

#include <algorithm>
#include <cmath>

namespace Quorvane {
namespace {

// Each late-line string names the inner request that was late. mixerField and changeMixerControl
// choose one by whether they read or write the input record or the output record, so the wording
// always matches the request that was sent.
const std::string lateInputRead = "Timeout while waiting for GetMixerInputControlValue";
const std::string lateInputWrite = "Timeout while waiting for SetMixerInputControlValue";
const std::string lateOutputRead = "Timeout while waiting for GetMixerOutputControlValue";
const std::string lateOutputWrite = "Timeout while waiting for SetMixerOutputControlValue";
// The flag getters' own wording, which readers of the log know apart from the level's.
const std::string lateInputFlagRead = "Timeout waiting for GetMixerInputControlValue";
const std::string lateOutputFlagRead = "Timeout waiting for GetMixerOutputControlValue";

// Levels at or below this are written as the lowest level the unit knows.
constexpr double floorLevel = -60.0;
constexpr std::int16_t lowestLevel = -32767; // 0x8001
// SetMixerInputLevel clamps to these bounds and logs an ERROR. A level between them but at or
// below floorLevel is still written, and it goes out as lowestLevel: -100 is kept as -100 and then
// sent as -32767.
constexpr double lowestInput = -128.0;
constexpr double highestInput = 6.0;
// SetMixerOutputLevel refuses anything outside these bounds instead of clamping. Since -129 lies
// below floorLevel, every accepted level from -129 up to -60 goes out as lowestLevel.
constexpr double lowestOutput = -129.0;
constexpr double highestOutput = 0.0;
// SetMixerInputPan clamps to plus or minus this value: 200 becomes 127 and -500 becomes -127.
constexpr int panLimit = 127;
// The output operations address this output of the mixer.
constexpr int firstOutput = 1;

// Converts dB to a fixed-point value with 8 fraction bits. -3.5 becomes -896, and -3.7 becomes
// trunc(-947.2) = -947, so it rounds toward zero. Within the ranges the setters allow (at most 6
// dB, at least -60 before the floor applies), the product stays between -15360 and 1536, well
// inside int16.
std::int16_t levelToWire(double level) {
    if (level <= floorLevel) {
        return lowestLevel;
    }
    return static_cast<std::int16_t>(std::trunc(level * 256.0));
}

// Reverses levelToWire: a wire value of -896 reads as -3.5 and 1536 as 6.0. lowestLevel reads back
// as about -128.0, not as floorLevel.
double levelOf(const SysEx1Device::MixerControlValue& value) { return value.level / 256.0; }

} // namespace

// Every getter goes through this. It reads the input record when input is true and the output
// record otherwise, where mixerInput is unused. It then hands the record to field. [=] copies
// late, field and fallback into the closures.
template <typename T>
std::future<T> SysEx1Device::mixerField(bool input, int mixerId, int mixerOutput, int mixerInput,
                                        const std::string& late,
                                        const std::function<T(const MixerControlValue&)>& field, T fallback) {
    return operationFrame<T>([=, this]() -> T {
        const auto value = awaited(
            deviceWait,
            [=, this] {
                return input ? GetMixerInputControlValue(mixerId, mixerOutput, mixerInput)
                             : GetMixerOutputControlValue(mixerId, mixerOutput);
            },
            late);
        // A late read yields an empty result, and fallback (0.0, false or 0 below) stands in. A
        // caller therefore cannot tell a late read from a real zero or false; only the log line
        // shows it.
        return value ? field(*value) : fallback;
    });
}

// Every setter uses this read-modify-write from inside its operationFrame. It fetches the record,
// checks the field's presence bit, lets change edit the copy, then writes the whole record back,
// so fields change does not touch go back as read. It answers false on a late read, an absent
// field, a late write or a write that reports false.
bool SysEx1Device::changeMixerControl(const char* operation, bool input, int mixerId, int mixerOutput,
                                      int mixerInput, MixerControlFlag flag,
                                      const std::function<void(MixerControlValue&)>& change) {
    auto value = awaited(
        deviceWait,
        [=, this] {
            return input ? GetMixerInputControlValue(mixerId, mixerOutput, mixerInput)
                         : GetMixerOutputControlValue(mixerId, mixerOutput);
        },
        input ? lateInputRead : lateOutputRead);
    if (!value) {
        return false;
    }
    // A field whose bit is clear does not travel: the unit would answer and change nothing.
    if (!(value->presentFlags & flag)) {
        makeLogLine(LogLevel::ERROR) << operation << ": the unit's record for mixer " << mixerId << ", output "
                                     << mixerOutput << (input ? ", input " + std::to_string(mixerInput) : "")
                                     << " has no such field; nothing written";
        return false;
    }
    // change edits only the decoded copy; nothing reaches the unit until the write below.
    change(*value);
    // A late write gives an empty result, and value_or turns it into false, the same answer as a
    // write the unit reports as failed.
    return awaited(
               deviceWait,
               [&] { return input ? SetMixerInputControlValue(*value) : SetMixerOutputControlValue(*value); },
               input ? lateInputWrite : lateOutputWrite)
        .value_or(false);
}

std::future<double> SysEx1Device::MixerInputLevel(int mixerId, int mixerOutput, int mixerInput) {
    return mixerField<double>(true, mixerId, mixerOutput, mixerInput, lateInputRead, levelOf, 0.0);
}

std::future<bool> SysEx1Device::MixerInputMute(int mixerId, int mixerOutput, int mixerInput) {
    // The getters do not check presentFlags as the setters do, so a field whose bit is clear
    // answers whatever the decoded record holds for it.
    return mixerField<bool>(true, mixerId, mixerOutput, mixerInput, lateInputFlagRead,
                            [](const MixerControlValue& value) { return value.mute; }, false);
}

std::future<bool> SysEx1Device::MixerInputStereo(int mixerId, int mixerOutput, int mixerInput) {
    return mixerField<bool>(true, mixerId, mixerOutput, mixerInput, lateInputFlagRead,
                            [](const MixerControlValue& value) { return value.stereo; }, false);
}

std::future<bool> SysEx1Device::MixerInputSolo(int mixerId, int mixerOutput, int mixerInput) {
    return mixerField<bool>(true, mixerId, mixerOutput, mixerInput, lateInputFlagRead,
                            [](const MixerControlValue& value) { return value.solo; }, false);
}

// Pan comes back as the signed wire value, for example -127 after SetMixerInputPan clamps -500.
std::future<int> SysEx1Device::MixerInputPan(int mixerId, int mixerOutput, int mixerInput) {
    return mixerField<int>(true, mixerId, mixerOutput, mixerInput, lateInputFlagRead,
                           [](const MixerControlValue& value) { return static_cast<int>(value.pan); }, 0);
}

std::future<double> SysEx1Device::MixerOutputLevel(int mixerId) {
    // The output getters always address output 1 of the mixer, and 0 fills the unused input
    // argument.
    return mixerField<double>(false, mixerId, firstOutput, 0, lateOutputRead, levelOf, 0.0);
}

std::future<bool> SysEx1Device::MixerOutputMuteStatus(int mixerId) {
    return mixerField<bool>(false, mixerId, firstOutput, 0, lateOutputFlagRead,
                            [](const MixerControlValue& value) { return value.mute; }, false);
}

std::future<bool> SysEx1Device::SetMixerInputLevel(int mixerId, int mixerOutput, int mixerInput, double level) {
    return operationFrame<bool>([=, this]() -> bool {
        // A level that is no number has no wire form: refused before anything is sent.
        if (!std::isfinite(level)) {
            makeLogLine(LogLevel::ERROR) << outOfRange;
            return false;
        }
        // Unlike SetMixerOutputLevel, this setter clamps an out-of-range level and still writes
        // it. 10 is written as 6 dB (1536), and -200 as -128, which lies below floorLevel and so
        // goes out as lowestLevel.
        double bounded = level;
        if (bounded < lowestInput) {
            makeLogLine(LogLevel::ERROR) << "Input too low, setting to -128";
            bounded = lowestInput;
        } else if (bounded > highestInput) {
            makeLogLine(LogLevel::ERROR) << "Input too high, setting to 6";
            bounded = highestInput;
        }
        // mixerLevelPresent guards the write: if the record has no level field, nothing is written
        // and false is answered.
        return changeMixerControl("SetMixerInputLevel", true, mixerId, mixerOutput, mixerInput, mixerLevelPresent,
                                  [bounded](MixerControlValue& value) { value.level = levelToWire(bounded); });
    });
}

std::future<bool> SysEx1Device::SetMixerInputMute(int mixerId, int mixerOutput, int mixerInput, bool on) {
    return operationFrame<bool>([=, this] {
        return changeMixerControl("SetMixerInputMute", true, mixerId, mixerOutput, mixerInput, mixerMutePresent,
                                  [on](MixerControlValue& value) { value.mute = on; });
    });
}

std::future<bool> SysEx1Device::SetMixerInputStereo(int mixerId, int mixerOutput, int mixerInput, bool on) {
    return operationFrame<bool>([=, this] {
        return changeMixerControl("SetMixerInputStereo", true, mixerId, mixerOutput, mixerInput, mixerStereoPresent,
                                  [on](MixerControlValue& value) { value.stereo = on; });
    });
}

std::future<bool> SysEx1Device::SetMixerInputSolo(int mixerId, int mixerOutput, int mixerInput, bool on) {
    return operationFrame<bool>([=, this] {
        return changeMixerControl("SetMixerInputSolo", true, mixerId, mixerOutput, mixerInput, mixerSoloPresent,
                                  [on](MixerControlValue& value) { value.solo = on; });
    });
}

std::future<bool> SysEx1Device::SetMixerInputPan(int mixerId, int mixerOutput, int mixerInput, int pan) {
    return operationFrame<bool>([=, this] {
        // Clamps pan to plus or minus panLimit (300 gives 127, -300 gives -127), so the narrowing
        // to int16 below loses nothing.
        const int bounded = std::max(std::min(pan, panLimit), -panLimit);
        return changeMixerControl("SetMixerInputPan", true, mixerId, mixerOutput, mixerInput, mixerPanPresent,
                                  [bounded](MixerControlValue& value) { value.pan = static_cast<std::int16_t>(bounded); });
    });
}

std::future<bool> SysEx1Device::SetMixerOutputLevel(int mixerId, double level) {
    // Out of range (or no number): refused at once, without the closing TRACE line.
    if (!(level >= lowestOutput && level <= highestOutput)) {
        makeLogLine(LogLevel::TRACE) << "Entering";
        makeLogLine(LogLevel::ERROR) << outOfRange;
        return readyFuture(false);
    }
    return operationFrame<bool>([=, this] {
        // The level is not clamped here because the check above already bounds it.
        return changeMixerControl("SetMixerOutputLevel", false, mixerId, firstOutput, 0, mixerLevelPresent,
                                  [level](MixerControlValue& value) { value.level = levelToWire(level); });
    });
}

std::future<bool> SysEx1Device::SetMixerOutputMuteStatus(int mixerId, bool mute) {
    return operationFrame<bool>([=, this] {
        return changeMixerControl("SetMixerOutputMuteStatus", false, mixerId, firstOutput, 0, mixerMutePresent,
                                  [mute](MixerControlValue& value) { value.mute = mute; });
    });
}

std::future<std::vector<double>> SysEx1Device::GetMixerMeters(int mixerId) {
    return operationFrame<std::vector<double>>([=, this]() -> std::vector<double> {
        // All four go out before the first wait, so they are in flight together.
        std::array<std::future<std::vector<double>>, 4> requests{
            GetMixerMeterValue(mixerId, 1, 1), GetMixerMeterValue(mixerId, 2, 1), GetMixerMeterValue(mixerId, 1, 2),
            GetMixerMeterValue(mixerId, 2, 2)};
        std::array<std::vector<double>, 4> lists;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // Each wait starts only after the previous list has arrived. One late list turns the
            // whole answer into an empty vector, and the remaining futures are left unread.
            if (!readyWithin(deviceWait, requests[i], meterWait)) {
                makeLogLine(LogLevel::ERROR) << "Timeout while waiting for GetMixerMeterValue (4x)";
                return {};
            }
            lists[i] = requests[i].get();
        }
        // In request order, a is output 1 kind 1, b is output 2 kind 1, c is output 1 kind 2 and d
        // is output 2 kind 2.
        const auto& [a, b, c, d] = lists;
        // The pairs stop at the shorter list: nothing stands in for a missing value.
        std::vector<double> meters;
        // Interleaves the two kind-1 lists: a = {x0, x1, x2} and b = {y0, y1} give x0, y0, x1, y1,
        // and x2 is dropped.
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            meters.push_back(a[i]);
            meters.push_back(b[i]);
        }
        // Only the last value of each kind-2 list is kept, so the result ends with at most two
        // values after the pairs. With c = {p, q} and d empty, it ends with q.
        if (!c.empty()) {
            meters.push_back(c.back());
        }
        if (!d.empty()) {
            meters.push_back(d.back());
        }
        return meters;
    });
}

} // namespace Quorvane
