// The first-generation mixer command set (group 0x40, commands 0x50 to 0x61): one request per
// command, its payload and the decoding of its reply. Each (n) field is n groups of 7 bits,
// most significant first; every get reply opens with a leading byte that is skipped.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <algorithm>
#include <string>

#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Requests.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {
namespace {

// Every output the unit's mixer writes is named this, as the unit itself does.
const ByteVector mixName{'M', 'i', 'x'};

// A byte run copied onto the wire as it stands: a count byte and bytes that must stay 7-bit,
// since a byte with its top bit set would end or corrupt the message.
bool runTravels(const SysEx1Request& request, const ByteVector& bytes) {
    if (bytes.size() > static_cast<std::size_t>(SysEx1Device::maxByteSelector) ||
        std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b > 0x7F; })) {
        makeLogLine(LogLevel::ERROR) << request.row().operation << ": a list of " << bytes.size()
                                     << " bytes that is longer than 127 or holds a byte above 127; nothing sent";
        return false;
    }
    return true;
}

// A signed 16-bit value as three 7-bit groups: the low 21 bits of its two's complement.
void appendSigned(SysEx1Request& request, std::int16_t value) {
    request.number(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) & 0x1FFFFFu, 3);
}

std::int16_t readSigned(SysEx1ReplyReader& reader) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(reader.number(3) & 0xFFFFu));
}

// The flagged fields of a control value, in wire order; solo is three groups wide for outputs.
void readControlFields(SysEx1ReplyReader& reader, SysEx1Device::MixerControlValue& value, int soloGroups) {
    const auto flags = value.presentFlags;
    if (flags & SysEx1Device::mixerLevelPresent) {
        value.level = readSigned(reader);
    }
    if (flags & SysEx1Device::mixerMutePresent) {
        value.mute = reader.number(1) != 0;
    }
    if (flags & SysEx1Device::mixerSoloPresent) {
        value.solo = reader.number(soloGroups) != 0;
    }
    if (flags & SysEx1Device::mixerOption08Present) {
        value.option08 = reader.number(1) != 0;
    }
    if (flags & SysEx1Device::mixerStereoPresent) {
        value.stereo = reader.number(1) != 0;
    }
    if (flags & SysEx1Device::mixerOption20Present) {
        value.option20 = reader.number(1) != 0;
    }
    if (flags & SysEx1Device::mixerPanPresent) {
        value.pan = readSigned(reader);
        value.panExtra = byteOf(reader);
    }
}

// A control write: presentFlags, then the flagged fields; false, nothing sent, when the flags
// or the byte after pan do not fit a byte.
bool appendControlFields(SysEx1Request& request, const SysEx1Device::MixerControlValue& value, int soloGroups) {
    if (!request.bytesFit({value.presentFlags, value.panExtra})) {
        return false;
    }
    const auto flags = value.presentFlags;
    request.byte(flags);
    if (flags & SysEx1Device::mixerLevelPresent) {
        appendSigned(request, value.level);
    }
    if (flags & SysEx1Device::mixerMutePresent) {
        request.byte(value.mute ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerSoloPresent) {
        request.number(value.solo ? 1 : 0, soloGroups);
    }
    if (flags & SysEx1Device::mixerOption08Present) {
        request.byte(value.option08 ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerStereoPresent) {
        request.byte(value.stereo ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerOption20Present) {
        request.byte(value.option20 ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerPanPresent) {
        appendSigned(request, value.pan);
        request.byte(value.panExtra);
    }
    return true;
}

} // namespace

std::future<bool> SysEx1Device::GetMixerConfig() {
    const auto format = awaited(deviceWait, [this] { return GetAudioGlobalParm(); },
                                "Timeout while waiting for GetAudioGlobalParm");
    if (!format) {
        return readyFuture(false);
    }
    // Request: the block in force (1). Reply 0x51: skip 1, configuration.
    return sendRead<bool>(*this, SysEx1Request(SysEx1Rows::getMixerConfig).byte(format->currentBlock),
                          [](SysEx1ReplyReader& reader) {
        reader.skip(1);
        return reader.number(1) == 2;
    });
}

std::future<bool> SysEx1Device::SetMixerConfig(int config) {
    auto request = SysEx1Request::versioned(SysEx1Rows::setMixerConfig);
    return request.bytesFit({config}) ? sendWrite(*this, request.byte(static_cast<std::uint8_t>(config)))
                                      : readyFuture(false);
}

std::future<std::vector<SysEx1Device::MixerPortParm>> SysEx1Device::GetMixerPortsConfig() {
    // Reply 0x53: skip 1, n, n x (mixerId (2), inputs, outputs).
    return sendRead<std::vector<MixerPortParm>>(
        *this, SysEx1Request(SysEx1Rows::getMixerPortsConfig), [](SysEx1ReplyReader& reader) {
            reader.skip(1);
            const auto count = reader.number(1);
            std::vector<MixerPortParm> mixers;
            for (std::uint64_t i = 0; i < count; ++i) {
                MixerPortParm mixer;
                mixer.mixerId = static_cast<std::uint16_t>(reader.number(2));
                mixer.mixerInputCount = byteOf(reader);
                mixer.mixerOutputCount = byteOf(reader);
                mixers.push_back(mixer);
            }
            return mixers;
        });
}

std::future<bool> SysEx1Device::SetMixerPortsConfig(const std::vector<MixerPortParm>& mixers) {
    // version 1, n, n x (mixerId (2), inputs, outputs).
    if (mixers.size() > static_cast<std::size_t>(maxByteSelector)) {
        makeLogLine(LogLevel::ERROR) << "SetMixerPortsConfig: " << mixers.size() << " mixers do not fit the count byte";
        return readyFuture(false);
    }
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setMixerPortsConfig);
        request.byte(static_cast<std::uint8_t>(mixers.size()));
        for (const auto& mixer : mixers) {
            request.selector(SysEx1Selectors::mixer, mixer.mixerId);
            if (!request.bytesFit({mixer.mixerInputCount, mixer.mixerOutputCount})) {
                return readyFuture(false);
            }
            request.byte(mixer.mixerInputCount).byte(mixer.mixerOutputCount);
        }
        return sendWrite(*this, request);
    });
}

std::future<SysEx1Device::MixerInputParm> SysEx1Device::GetMixerInputParm(int mixerId, int mixerInput) {
    // Request: mixerId (2), input. Reply 0x55: skip 1, mixerId (2), input, sourcePort (2), sourceChannel.
    return checkedRead<MixerInputParm>(*this, SysEx1Rows::getMixerInputParm, {mixerId, mixerInput},
                                       [](SysEx1ReplyReader& reader) {
        MixerInputParm parm;
        reader.skip(1);
        parm.mixerId = static_cast<std::uint16_t>(reader.number(2));
        parm.mixerInput = byteOf(reader);
        parm.sourcePort = static_cast<std::uint16_t>(reader.number(2));
        parm.sourceChannel = byteOf(reader);
        return parm;
    });
}

std::future<bool> SysEx1Device::SetMixerInputParm(const MixerInputParm& parm) {
    // version 1, mixerId (2), input, sourcePort (2), sourceChannel.
    return refusingBadSelectors<bool>([&] {
        auto request =
            SysEx1Request::versioned(SysEx1Rows::setMixerInputParm).selectors({parm.mixerId, parm.mixerInput});
        if (parm.sourcePort > maxPort || !request.bytesFit({parm.sourceChannel})) {
            makeLogLine(LogLevel::ERROR) << "SetMixerInputParm: source " << parm.sourcePort << "/"
                                         << static_cast<int>(parm.sourceChannel) << " does not travel; nothing sent";
            return readyFuture(false);
        }
        return sendWrite(*this, request.number(parm.sourcePort, 2).byte(parm.sourceChannel));
    });
}

std::future<SysEx1Device::MixerOutputParm> SysEx1Device::GetMixerOutputParm(int mixerId, int mixerOutput) {
    // Request: mixerId (2), output. Reply 0x57: skip 1, mixerId (2), output, n, n source bytes,
    // m, m name bytes.
    return checkedRead<MixerOutputParm>(*this, SysEx1Rows::getMixerOutputParm, {mixerId, mixerOutput},
                                        [](SysEx1ReplyReader& reader) {
        MixerOutputParm parm;
        reader.skip(1);
        parm.mixerId = static_cast<std::uint16_t>(reader.number(2));
        parm.mixerOutput = byteOf(reader);
        parm.mixerOutputs = reader.raw(static_cast<std::int64_t>(reader.number(1)));
        parm.outputName = reader.raw(static_cast<std::int64_t>(reader.number(1)));
        return parm;
    });
}

std::future<bool> SysEx1Device::SetMixerOutputParm(const MixerOutputParm& parm) {
    // version 1, mixerId (2), output, n, n source bytes, 3, "Mix".
    return refusingBadSelectors<bool>([&] {
        auto request =
            SysEx1Request::versioned(SysEx1Rows::setMixerOutputParm).selectors({parm.mixerId, parm.mixerOutput});
        if (!runTravels(request, parm.mixerOutputs)) {
            return readyFuture(false);
        }
        request.byte(static_cast<std::uint8_t>(parm.mixerOutputs.size())).bytes(parm.mixerOutputs);
        request.byte(static_cast<std::uint8_t>(mixName.size())).bytes(mixName);
        return sendWrite(*this, request);
    });
}

std::future<SysEx1Device::MixerControlValue> SysEx1Device::GetMixerInputControlValue(int mixerId, int mixerOutput,
                                                                                     int mixerInput) {
    // Request: mixerId (2), output, input. Reply 0x5D: skip 1, mixerId (2), output, input,
    // presentFlags, the flagged fields.
    return checkedRead<MixerControlValue>(
        *this, SysEx1Rows::getMixerInputControlValue, {mixerId, mixerOutput, mixerInput},
        [](SysEx1ReplyReader& reader) {
            MixerControlValue value;
            reader.skip(1);
            value.mixerId = static_cast<std::uint16_t>(reader.number(2));
            value.mixerOutput = byteOf(reader);
            value.mixerInput = byteOf(reader);
            value.presentFlags = byteOf(reader);
            readControlFields(reader, value, 1);
            return value;
        });
}

std::future<bool> SysEx1Device::SetMixerInputControlValue(const MixerControlValue& value) {
    // version 1, mixerId (2), output, input, presentFlags, the flagged fields.
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setMixerInputControlValue)
                           .selectors({value.mixerId, value.mixerOutput, value.mixerInput});
        return appendControlFields(request, value, 1) ? sendWrite(*this, request) : readyFuture(false);
    });
}

std::future<SysEx1Device::MixerControlValue> SysEx1Device::GetMixerOutputControlValue(int mixerId, int mixerOutput) {
    // Request: mixerId (2), output. Reply 0x5F: skip 1, mixerId (2), output, presentFlags, the
    // flagged fields (solo in three groups).
    return checkedRead<MixerControlValue>(
        *this, SysEx1Rows::getMixerOutputControlValue, {mixerId, mixerOutput}, [](SysEx1ReplyReader& reader) {
            MixerControlValue value;
            reader.skip(1);
            value.mixerId = static_cast<std::uint16_t>(reader.number(2));
            value.mixerOutput = byteOf(reader);
            value.presentFlags = byteOf(reader);
            readControlFields(reader, value, 3);
            return value;
        });
}

std::future<bool> SysEx1Device::SetMixerOutputControlValue(const MixerControlValue& value) {
    // version 1, mixerId (2), output, presentFlags, the flagged fields (solo in three groups).
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setMixerOutputControlValue)
                           .selectors({value.mixerId, value.mixerOutput});
        return appendControlFields(request, value, 3) ? sendWrite(*this, request) : readyFuture(false);
    });
}

std::future<std::vector<double>> SysEx1Device::GetMixerMeterValue(int mixerId, int mixerOutput, int meterKind) {
    // Request: mixerId (2), output, kind. Reply 0x61: skip 1, mixerId (2) and 3 bytes, n, n raw
    // values (2).
    return checkedRead<std::vector<double>>(
        *this, SysEx1Rows::getMixerMeterValue, {mixerId, mixerOutput, meterKind}, [](SysEx1ReplyReader& reader) {
            reader.skip(1);
            reader.skip(5);
            return meterDecibels(reader);
        });
}

} // namespace Quorvane
