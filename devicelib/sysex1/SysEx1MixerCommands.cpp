// The first-generation mixer command set (group 0x40, commands 0x50 to 0x61): one request per
// command, its payload and the decoding of its reply. Each (n) field is n groups of 7 bits,
// most significant first; every get reply opens with a leading byte that is skipped.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {
namespace {

// Every output the unit's mixer writes is named this, as the unit itself does.
const ByteVector mixName{'M', 'i', 'x'};

bool fitsByte(const char* request, std::initializer_list<int> values) {
    for (int value : values) {
        if (value < 0 || value > SysEx1Device::maxByteSelector) {
            makeLogLine(LogLevel::ERROR) << request << ": value " << value << " does not fit a byte; nothing sent";
            return false;
        }
    }
    return true;
}

// A byte run copied onto the wire as it stands: a count byte and bytes that must stay 7-bit,
// since a byte with its top bit set would end or corrupt the message.
bool runTravels(const char* request, const ByteVector& bytes) {
    if (bytes.size() > static_cast<std::size_t>(SysEx1Device::maxByteSelector) ||
        std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b > 0x7F; })) {
        makeLogLine(LogLevel::ERROR) << request << ": a list of " << bytes.size()
                                     << " bytes that is longer than 127 or holds a byte above 127; nothing sent";
        return false;
    }
    return true;
}

// A signed 16-bit value as three 7-bit groups: the low 21 bits of its two's complement.
void appendSigned(ByteVector& data, std::int16_t value) {
    appendSevenBit(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) & 0x1FFFFFu, 3);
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

void appendControlFields(ByteVector& data, const SysEx1Device::MixerControlValue& value, int soloGroups) {
    const auto flags = value.presentFlags;
    if (flags & SysEx1Device::mixerLevelPresent) {
        appendSigned(data, value.level);
    }
    if (flags & SysEx1Device::mixerMutePresent) {
        data.push_back(value.mute ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerSoloPresent) {
        appendSevenBit(data, value.solo ? 1 : 0, soloGroups);
    }
    if (flags & SysEx1Device::mixerOption08Present) {
        data.push_back(value.option08 ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerStereoPresent) {
        data.push_back(value.stereo ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerOption20Present) {
        data.push_back(value.option20 ? 1 : 0);
    }
    if (flags & SysEx1Device::mixerPanPresent) {
        appendSigned(data, value.pan);
        data.push_back(value.panExtra);
    }
}

} // namespace

std::future<bool> SysEx1Device::GetMixerConfig() {
    const auto format = awaited(deviceWait, [this] { return GetAudioGlobalParm(); },
                                "Timeout while waiting for GetAudioGlobalParm");
    if (!format) {
        return readyFuture(false);
    }
    // Request: the block in force (1). Reply 0x51: skip 1, configuration.
    return sendGet<bool>("GetMixerConfig", 0x4050, {format->currentBlock}, 0x51, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMixerConfig");
        reader.skip(1);
        return reader.number(1) == 2;
    });
}

std::future<bool> SysEx1Device::SetMixerConfig(int config) {
    if (!fitsByte("SetMixerConfig", {config})) {
        return readyFuture(false);
    }
    return sendSet(0x4051, {setVersion, static_cast<std::uint8_t>(config)});
}

std::future<std::vector<SysEx1Device::MixerPortParm>> SysEx1Device::GetMixerPortsConfig() {
    // Reply 0x53: skip 1, n, n x (mixerId (2), inputs, outputs).
    return sendGet<std::vector<MixerPortParm>>(
        "GetMixerPortsConfig", 0x4052, {}, 0x53, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetMixerPortsConfig");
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
    ByteVector data{setVersion, static_cast<std::uint8_t>(mixers.size())};
    for (const auto& mixer : mixers) {
        if (!fits(mixer.mixerId, maxPort)) {
            return refusedSelector<bool>("SetMixerPortsConfig", "mixer", mixer.mixerId, maxPort);
        }
        if (!fitsByte("SetMixerPortsConfig", {mixer.mixerInputCount, mixer.mixerOutputCount})) {
            return readyFuture(false);
        }
        appendSevenBit(data, mixer.mixerId, 2);
        data.push_back(mixer.mixerInputCount);
        data.push_back(mixer.mixerOutputCount);
    }
    return sendSet(0x4053, std::move(data));
}

std::future<SysEx1Device::MixerInputParm> SysEx1Device::GetMixerInputParm(int mixerId, int mixerInput) {
    if (!fits(mixerId, maxPort)) {
        return refusedSelector<MixerInputParm>("GetMixerInputParm", "mixer", mixerId, maxPort);
    }
    if (!fits(mixerInput, maxByteSelector)) {
        return refusedSelector<MixerInputParm>("GetMixerInputParm", "mixer input", mixerInput, maxByteSelector);
    }
    // Request: mixerId (2), input. Reply 0x55: skip 1, mixerId (2), input, sourcePort (2), sourceChannel.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(mixerId), 2);
    data.push_back(static_cast<std::uint8_t>(mixerInput));
    return sendGet<MixerInputParm>("GetMixerInputParm", 0x4054, std::move(data), 0x55, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMixerInputParm");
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
    if (!fits(parm.mixerId, maxPort)) {
        return refusedSelector<bool>("SetMixerInputParm", "mixer", parm.mixerId, maxPort);
    }
    if (!fits(parm.mixerInput, maxByteSelector)) {
        return refusedSelector<bool>("SetMixerInputParm", "mixer input", parm.mixerInput, maxByteSelector);
    }
    if (parm.sourcePort > maxPort || !fitsByte("SetMixerInputParm", {parm.sourceChannel})) {
        makeLogLine(LogLevel::ERROR) << "SetMixerInputParm: source " << parm.sourcePort << "/"
                                     << static_cast<int>(parm.sourceChannel) << " does not travel; nothing sent";
        return readyFuture(false);
    }
    // version 1, mixerId (2), input, sourcePort (2), sourceChannel.
    ByteVector data{setVersion};
    appendSevenBit(data, parm.mixerId, 2);
    data.push_back(parm.mixerInput);
    appendSevenBit(data, parm.sourcePort, 2);
    data.push_back(parm.sourceChannel);
    return sendSet(0x4055, std::move(data));
}

std::future<SysEx1Device::MixerOutputParm> SysEx1Device::GetMixerOutputParm(int mixerId, int mixerOutput) {
    if (!fits(mixerId, maxPort)) {
        return refusedSelector<MixerOutputParm>("GetMixerOutputParm", "mixer", mixerId, maxPort);
    }
    if (!fits(mixerOutput, maxByteSelector)) {
        return refusedSelector<MixerOutputParm>("GetMixerOutputParm", "mixer output", mixerOutput, maxByteSelector);
    }
    // Request: mixerId (2), output. Reply 0x57: skip 1, mixerId (2), output, n, n source bytes,
    // m, m name bytes.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(mixerId), 2);
    data.push_back(static_cast<std::uint8_t>(mixerOutput));
    return sendGet<MixerOutputParm>("GetMixerOutputParm", 0x4056, std::move(data), 0x57, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMixerOutputParm");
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
    if (!fits(parm.mixerId, maxPort)) {
        return refusedSelector<bool>("SetMixerOutputParm", "mixer", parm.mixerId, maxPort);
    }
    if (!fits(parm.mixerOutput, maxByteSelector)) {
        return refusedSelector<bool>("SetMixerOutputParm", "mixer output", parm.mixerOutput, maxByteSelector);
    }
    if (!runTravels("SetMixerOutputParm", parm.mixerOutputs)) {
        return readyFuture(false);
    }
    // version 1, mixerId (2), output, n, n source bytes, 3, "Mix".
    ByteVector data{setVersion};
    appendSevenBit(data, parm.mixerId, 2);
    data.push_back(parm.mixerOutput);
    data.push_back(static_cast<std::uint8_t>(parm.mixerOutputs.size()));
    data.insert(data.end(), parm.mixerOutputs.begin(), parm.mixerOutputs.end());
    data.push_back(static_cast<std::uint8_t>(mixName.size()));
    data.insert(data.end(), mixName.begin(), mixName.end());
    return sendSet(0x4057, std::move(data));
}

std::future<SysEx1Device::MixerControlValue> SysEx1Device::GetMixerInputControlValue(int mixerId, int mixerOutput,
                                                                                     int mixerInput) {
    if (!fits(mixerId, maxPort)) {
        return refusedSelector<MixerControlValue>("GetMixerInputControlValue", "mixer", mixerId, maxPort);
    }
    if (!fits(mixerOutput, maxByteSelector)) {
        return refusedSelector<MixerControlValue>("GetMixerInputControlValue", "mixer output", mixerOutput,
                                                  maxByteSelector);
    }
    if (!fits(mixerInput, maxByteSelector)) {
        return refusedSelector<MixerControlValue>("GetMixerInputControlValue", "mixer input", mixerInput,
                                                  maxByteSelector);
    }
    // Request: mixerId (2), output, input. Reply 0x5D: skip 1, mixerId (2), output, input,
    // presentFlags, the flagged fields.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(mixerId), 2);
    data.push_back(static_cast<std::uint8_t>(mixerOutput));
    data.push_back(static_cast<std::uint8_t>(mixerInput));
    return sendGet<MixerControlValue>(
        "GetMixerInputControlValue", 0x405C, std::move(data), 0x5D, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetMixerInputControlValue");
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
    if (!fits(value.mixerId, maxPort)) {
        return refusedSelector<bool>("SetMixerInputControlValue", "mixer", value.mixerId, maxPort);
    }
    if (!fits(value.mixerOutput, maxByteSelector)) {
        return refusedSelector<bool>("SetMixerInputControlValue", "mixer output", value.mixerOutput, maxByteSelector);
    }
    if (!fits(value.mixerInput, maxByteSelector)) {
        return refusedSelector<bool>("SetMixerInputControlValue", "mixer input", value.mixerInput, maxByteSelector);
    }
    if (!fitsByte("SetMixerInputControlValue", {value.presentFlags, value.panExtra})) {
        return readyFuture(false);
    }
    // version 1, mixerId (2), output, input, presentFlags, the flagged fields.
    ByteVector data{setVersion};
    appendSevenBit(data, value.mixerId, 2);
    data.push_back(value.mixerOutput);
    data.push_back(value.mixerInput);
    data.push_back(value.presentFlags);
    appendControlFields(data, value, 1);
    return sendSet(0x405D, std::move(data));
}

std::future<SysEx1Device::MixerControlValue> SysEx1Device::GetMixerOutputControlValue(int mixerId, int mixerOutput) {
    if (!fits(mixerId, maxPort)) {
        return refusedSelector<MixerControlValue>("GetMixerOutputControlValue", "mixer", mixerId, maxPort);
    }
    if (!fits(mixerOutput, maxByteSelector)) {
        return refusedSelector<MixerControlValue>("GetMixerOutputControlValue", "mixer output", mixerOutput,
                                                  maxByteSelector);
    }
    // Request: mixerId (2), output. Reply 0x5F: skip 1, mixerId (2), output, presentFlags, the
    // flagged fields (solo in three groups).
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(mixerId), 2);
    data.push_back(static_cast<std::uint8_t>(mixerOutput));
    return sendGet<MixerControlValue>(
        "GetMixerOutputControlValue", 0x405E, std::move(data), 0x5F, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetMixerOutputControlValue");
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
    if (!fits(value.mixerId, maxPort)) {
        return refusedSelector<bool>("SetMixerOutputControlValue", "mixer", value.mixerId, maxPort);
    }
    if (!fits(value.mixerOutput, maxByteSelector)) {
        return refusedSelector<bool>("SetMixerOutputControlValue", "mixer output", value.mixerOutput, maxByteSelector);
    }
    if (!fitsByte("SetMixerOutputControlValue", {value.presentFlags, value.panExtra})) {
        return readyFuture(false);
    }
    // version 1, mixerId (2), output, presentFlags, the flagged fields (solo in three groups).
    ByteVector data{setVersion};
    appendSevenBit(data, value.mixerId, 2);
    data.push_back(value.mixerOutput);
    data.push_back(value.presentFlags);
    appendControlFields(data, value, 3);
    return sendSet(0x405F, std::move(data));
}

std::future<std::vector<double>> SysEx1Device::GetMixerMeterValue(int mixerId, int mixerOutput, int meterKind) {
    if (!fits(mixerId, maxPort)) {
        return refusedSelector<std::vector<double>>("GetMixerMeterValue", "mixer", mixerId, maxPort);
    }
    if (!fits(mixerOutput, maxByteSelector)) {
        return refusedSelector<std::vector<double>>("GetMixerMeterValue", "mixer output", mixerOutput, maxByteSelector);
    }
    if (!fits(meterKind, maxByteSelector)) {
        return refusedSelector<std::vector<double>>("GetMixerMeterValue", "meter kind", meterKind, maxByteSelector);
    }
    // Request: mixerId (2), output, kind. Reply 0x61: skip 1, mixerId (2) and 3 bytes, n, n raw
    // values (2).
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(mixerId), 2);
    data.push_back(static_cast<std::uint8_t>(mixerOutput));
    data.push_back(static_cast<std::uint8_t>(meterKind));
    return sendGet<std::vector<double>>(
        "GetMixerMeterValue", 0x4060, std::move(data), 0x61, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetMixerMeterValue");
            reader.skip(1);
            reader.skip(5);
            const auto count = reader.number(1);
            std::vector<double> meters;
            for (std::uint64_t i = 0; i < count; ++i) {
                const auto raw = static_cast<double>(std::max<std::uint64_t>(reader.number(2), 1));
                meters.push_back(20.0 * std::log10(raw / 8192.0));
            }
            return meters;
        });
}

} // namespace Quorvane
