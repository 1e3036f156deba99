// The first-generation audio command set (group 0x40, commands 0x32 to 0x4F): one request per
// command, its payload and the decoding of its reply into a record. Each (n) field is n groups
// of 7 bits, most significant first; every get reply opens with a leading byte that is skipped.

#include "sysex1/SysEx1Device.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "foundation/StandardStreams.h"
#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {
namespace {

// The only control-detail kind whose fields this program knows.
constexpr std::uint64_t controlDetailKind = 6;

// A reply whose entry count the record cannot hold, where keeping part of it would do harm.
class OverfullReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Setting values of a record that must fit one 7-bit byte: false after an ERROR line naming
// the request, so nothing is sent.
bool bytesTravel(const char* request, std::initializer_list<int> values) {
    for (int value : values) {
        if (value < 0 || value > SysEx1Device::maxByteSelector) {
            makeLogLine(LogLevel::ERROR) << request << ": value " << value << " does not fit a byte; nothing sent";
            return false;
        }
    }
    return true;
}

// A level as three 7-bit groups: the low 21 bits of its two's complement (-256 is 7F 7E 00).
void appendLevel(ByteVector& data, std::int16_t level) {
    appendSevenBit(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(level)) & 0x1FFFFFu, 3);
}

// The low 16 bits of three 7-bit groups, as a signed level.
std::int16_t readLevel(SysEx1ReplyReader& reader) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(reader.number(3) & 0xFFFFu));
}

// The format entries that follow the count byte: (number, depth, rate) and, in the
// configuration-information form, one more byte that is dropped. Entries past the record's ten
// are read past; each entry read is a line on standard output.
void readFormatBlocks(SysEx1ReplyReader& reader, SysEx1Device::AudioGlobalParm& parm, int bytesPerEntry) {
    const auto count = reader.number(1);
    for (std::uint64_t i = 0; i < count; ++i) {
        SysEx1Device::AudioFormatBlock block;
        block.blockNumber = byteOf(reader);
        block.bitDepth = byteOf(reader);
        block.sampleRate = byteOf(reader);
        reader.skip(bytesPerEntry - 3);
        printStandardOutputLine(std::to_string(block.blockNumber) + " depth and rate " + std::to_string(block.bitDepth) +
                                " " + std::to_string(block.sampleRate));
        if (i < parm.blocks.size()) {
            parm.blocks[i] = block;
        }
    }
}

// The shared tail of both format writes: settingB and the block in force.
bool formatRecordTravels(const char* request, const SysEx1Device::AudioGlobalParm& parm) {
    return bytesTravel(request, {parm.settingA, parm.settingB, parm.currentBlock});
}

} // namespace

std::future<SysEx1Device::AudioGlobalParm> SysEx1Device::GetAudioConfigInfo() {
    // Reply 0x33: skip 1, 2 bytes, settingA, 2 bytes, settingB, currentBlock, n, n x (number,
    // depth, rate, 1 byte).
    return sendGet<AudioGlobalParm>("GetAudioConfigInfo", 0x4032, {}, 0x33, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetAudioConfigInfo");
        AudioGlobalParm parm;
        reader.skip(1);
        reader.skip(2);
        parm.settingA = byteOf(reader);
        reader.skip(2);
        parm.settingB = byteOf(reader);
        parm.currentBlock = byteOf(reader);
        readFormatBlocks(reader, parm, 4);
        return parm;
    });
}

std::future<bool> SysEx1Device::SetAudioConfigInfo(const AudioGlobalParm& parm) {
    // version 1, 0 (2), settingA, 0 (2), settingB, currentBlock.
    if (!formatRecordTravels("SetAudioConfigInfo", parm)) {
        return readyFuture(false);
    }
    ByteVector data{setVersion};
    appendSevenBit(data, 0, 2);
    data.push_back(parm.settingA);
    appendSevenBit(data, 0, 2);
    data.push_back(parm.settingB);
    data.push_back(parm.currentBlock);
    return sendSet(0x4033, std::move(data));
}

std::future<int> SysEx1Device::GetAudioClockInfo() {
    // Reply 0x3B: skip 1, clock source (1).
    return sendGet<int>("GetAudioClockInfo", 0x403A, {}, 0x3B, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetAudioClockInfo");
        reader.skip(1);
        return static_cast<int>(reader.number(1));
    });
}

std::future<bool> SysEx1Device::SetAudioClockInfo(int source) {
    // version 1, source. Its reply is checked (logged only) before it answers true.
    if (!bytesTravel("SetAudioClockInfo", {source})) {
        return readyFuture(false);
    }
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    send(makeRequest(0x403B, {setVersion, static_cast<std::uint8_t>(source)}),
         [promise](std::shared_ptr<SysExMessage> reply) {
             (void)toSysEx1Reply(reply, 0x3B);
             promise->set_value(true);
         });
    return future;
}

std::future<std::vector<double>> SysEx1Device::GetAudioPortMeterValue(int portId, int meterKind) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (!fits(portId, maxPort)) {
        return refusedSelector<std::vector<double>>("GetAudioPortMeterValue", "port", portId, maxPort);
    }
    if (!fits(meterKind, maxByteSelector)) {
        return refusedSelector<std::vector<double>>("GetAudioPortMeterValue", "meter kind", meterKind, maxByteSelector);
    }
    // Request: port (2), kind (1). Reply 0x3F: skip 1, port (2) and 2 bytes, n, n raw values (2).
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(portId), 2);
    data.push_back(static_cast<std::uint8_t>(meterKind));
    auto future = sendGet<std::vector<double>>(
        "GetAudioPortMeterValue", 0x403E, std::move(data), 0x3F, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetAudioPortMeterValue");
            reader.skip(1);
            reader.skip(4);
            const auto count = reader.number(1);
            std::vector<double> meters;
            for (std::uint64_t i = 0; i < count; ++i) {
                const auto raw = static_cast<double>(std::max<std::uint64_t>(reader.number(2), 1));
                meters.push_back(20.0 * std::log10(raw / 8192.0));
            }
            return meters;
        });
    makeLogLine(LogLevel::TRACE) << "Returning";
    return future;
}

std::future<SysEx1Device::AudioGlobalParm> SysEx1Device::GetAudioGlobalParm() {
    // Reply 0x41: skip 1, parmId (2), 2 bytes, settingA, 2 bytes, settingB, currentBlock, n,
    // n x (number, depth, rate).
    return sendGet<AudioGlobalParm>("GetAudioGlobalParm", 0x4040, {}, 0x41, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetAudioGlobalParm");
        AudioGlobalParm parm;
        reader.skip(1);
        parm.parmId = static_cast<std::uint16_t>(reader.number(2));
        reader.skip(2);
        parm.settingA = byteOf(reader);
        reader.skip(2);
        parm.settingB = byteOf(reader);
        parm.currentBlock = byteOf(reader);
        readFormatBlocks(reader, parm, 3);
        return parm;
    });
}

std::future<bool> SysEx1Device::SetAudioGlobalParm(const AudioGlobalParm& parm) {
    // version 1, 0 (4), settingA, 0 (2), settingB, currentBlock.
    if (!formatRecordTravels("SetAudioGlobalParm", parm)) {
        return readyFuture(false);
    }
    ByteVector data{setVersion};
    appendSevenBit(data, 0, 4);
    data.push_back(parm.settingA);
    appendSevenBit(data, 0, 2);
    data.push_back(parm.settingB);
    data.push_back(parm.currentBlock);
    return sendSet(0x4041, std::move(data));
}

std::future<SysEx1Device::AudioPortParm> SysEx1Device::GetAudioPortParm(int portId) {
    if (!fits(portId, maxPort)) {
        return refusedSelector<AudioPortParm>("GetAudioPortParm", "port", portId, maxPort);
    }
    // Request: port (2). Reply 0x43: skip 1, port (2), portSetting, outputs, inputs.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(portId), 2);
    return sendGet<AudioPortParm>("GetAudioPortParm", 0x4042, std::move(data), 0x43, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetAudioPortParm");
        AudioPortParm parm;
        reader.skip(1);
        parm.portId = static_cast<std::uint16_t>(reader.number(2));
        parm.portSetting = byteOf(reader);
        parm.outputChannelCount = byteOf(reader);
        parm.inputChannelCount = byteOf(reader);
        return parm;
    });
}

std::future<bool> SysEx1Device::SetAudioPortParm(const AudioPortParm& parm) {
    // version 1, port (2), portSetting, outputs, inputs, 0, 15, 4, "USB", '0' + port (low 7
    // bits), 1, 5: the unit's own name form for the port.
    if (!fits(parm.portId, maxPort)) {
        return refusedSelector<bool>("SetAudioPortParm", "port", parm.portId, maxPort);
    }
    if (!bytesTravel("SetAudioPortParm", {parm.portSetting, parm.outputChannelCount, parm.inputChannelCount})) {
        return readyFuture(false);
    }
    ByteVector data{setVersion};
    appendSevenBit(data, parm.portId, 2);
    data.push_back(parm.portSetting);
    data.push_back(parm.outputChannelCount);
    data.push_back(parm.inputChannelCount);
    const ByteVector nameHead{0, 15, 4, 'U', 'S', 'B'};
    data.insert(data.end(), nameHead.begin(), nameHead.end());
    data.push_back(static_cast<std::uint8_t>((48 + parm.portId) & 0x7F));
    data.push_back(1);
    data.push_back(5);
    return sendSet(0x4043, std::move(data));
}

std::future<SysEx1Device::AudioControlDetailValue>
SysEx1Device::GetAudioControlDetailValue(int portId, int controllerNumber, int detailNumber) {
    if (!fits(portId, maxPort)) {
        return refusedSelector<AudioControlDetailValue>("GetAudioControlDetailValue", "port", portId, maxPort);
    }
    if (!fits(controllerNumber, maxByteSelector)) {
        return refusedSelector<AudioControlDetailValue>("GetAudioControlDetailValue", "controller", controllerNumber,
                                                        maxByteSelector);
    }
    if (!fits(detailNumber, maxByteSelector)) {
        return refusedSelector<AudioControlDetailValue>("GetAudioControlDetailValue", "detail", detailNumber,
                                                        maxByteSelector);
    }
    // Request: port (2), controller, detail. Reply 0x4B: skip 1, port (2), controller, detail,
    // kind (6), presentFlags, then the flagged fields in the order of the write.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(portId), 2);
    data.push_back(static_cast<std::uint8_t>(controllerNumber));
    data.push_back(static_cast<std::uint8_t>(detailNumber));
    return sendGet<AudioControlDetailValue>(
        "GetAudioControlDetailValue", 0x404A, std::move(data), 0x4B, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetAudioControlDetailValue");
            AudioControlDetailValue value;
            reader.skip(1);
            value.portId = static_cast<std::uint16_t>(reader.number(2));
            value.controllerNumber = byteOf(reader);
            value.detailNumber = byteOf(reader);
            if (reader.number(1) != controlDetailKind) {
                return value; // another kind: the selectors only
            }
            value.presentFlags = byteOf(reader);
            if (value.presentFlags & levelsPresent) {
                value.volume = readLevel(reader);
                value.secondLevel = readLevel(reader);
            }
            if (value.presentFlags & mutePresent) {
                value.mute = reader.number(1) != 0;
            }
            if (value.presentFlags & phantomPowerPresent) {
                value.phantomPower = reader.number(1) != 0;
            }
            if (value.presentFlags & highImpedancePresent) {
                value.highImpedance = reader.number(1) != 0;
            }
            if (value.presentFlags & stereoPresent) {
                value.stereo = reader.number(1) != 0;
            }
            return value;
        });
}

std::future<bool> SysEx1Device::SetAudioControlDetailValue(const AudioControlDetailValue& value) {
    if (!fits(value.portId, maxPort)) {
        return refusedSelector<bool>("SetAudioControlDetailValue", "port", value.portId, maxPort);
    }
    if (!fits(value.controllerNumber, maxByteSelector)) {
        return refusedSelector<bool>("SetAudioControlDetailValue", "controller", value.controllerNumber, maxByteSelector);
    }
    if (!fits(value.detailNumber, maxByteSelector)) {
        return refusedSelector<bool>("SetAudioControlDetailValue", "detail", value.detailNumber, maxByteSelector);
    }
    if (!bytesTravel("SetAudioControlDetailValue", {value.presentFlags})) {
        return readyFuture(false);
    }
    // version 1, port (2), controller, detail, kind 6, presentFlags, then only the flagged
    // fields: volume (3) and secondLevel (3); mute; phantomPower; highImpedance; stereo.
    ByteVector data{setVersion};
    appendSevenBit(data, value.portId, 2);
    data.push_back(value.controllerNumber);
    data.push_back(value.detailNumber);
    data.push_back(static_cast<std::uint8_t>(controlDetailKind));
    data.push_back(value.presentFlags);
    if (value.presentFlags & levelsPresent) {
        appendLevel(data, value.volume);
        appendLevel(data, value.secondLevel);
    }
    const auto flag = [&](AudioControlFlag bit, bool on) {
        if (value.presentFlags & bit) {
            data.push_back(on ? 1 : 0);
        }
    };
    flag(mutePresent, value.mute);
    flag(phantomPowerPresent, value.phantomPower);
    flag(highImpedancePresent, value.highImpedance);
    flag(stereoPresent, value.stereo);
    return sendSet(0x404B, std::move(data));
}

std::future<SysEx1Device::AudioClockParm> SysEx1Device::GetAudioClockParm() {
    // Reply 0x4D: skip 1, clockSource, n, n x 3 bytes. Entries past five are read past.
    return sendGet<AudioClockParm>("GetAudioClockParm", 0x404C, {}, 0x4D, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetAudioClockParm");
        AudioClockParm parm;
        reader.skip(1);
        parm.clockSource = byteOf(reader);
        const auto count = reader.number(1);
        makeLogLine(LogLevel::INFO) << "GetAudioClockParm clock length is " << count;
        for (std::uint64_t i = 0; i < count; ++i) {
            AudioClockEntry entry{byteOf(reader), byteOf(reader), byteOf(reader)};
            if (i < parm.clocks.size()) {
                parm.clocks[i] = entry;
            }
        }
        return parm;
    });
}

std::future<bool> SysEx1Device::SetAudioClockParm(const AudioClockParm& parm) {
    // version 1, clockSource.
    if (!bytesTravel("SetAudioClockParm", {parm.clockSource})) {
        return readyFuture(false);
    }
    return sendSet(0x404D, {setVersion, parm.clockSource});
}

std::future<SysEx1Device::AudioPatchbayParm> SysEx1Device::GetAudioPatchbayParm(int blockId) {
    if (!fits(blockId, maxPort)) {
        return refusedSelector<AudioPatchbayParm>("GetAudioPatchbayParm", "block", blockId, maxPort);
    }
    // Request: block (2). Reply 0x4F: skip 1, block (2), n, n x (entryId, inputChannel,
    // inputAudioPort (2)).
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(blockId), 2);
    return sendGet<AudioPatchbayParm>(
        "GetAudioPatchbayParm", 0x404E, std::move(data), 0x4F, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetAudioPatchbayParm");
            AudioPatchbayParm parm;
            reader.skip(1);
            parm.blockId = static_cast<std::uint16_t>(reader.number(2));
            const auto count = reader.number(1);
            if (count > parm.patchBlocks.size()) {
                throw OverfullReply("GetAudioPatchbayParm reply holds " + std::to_string(count) + " entries, more than " +
                                    std::to_string(parm.patchBlocks.size()));
            }
            parm.patchCount = static_cast<std::uint8_t>(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                auto& entry = parm.patchBlocks[i];
                entry.entryId = byteOf(reader);
                entry.inputChannel = byteOf(reader);
                entry.inputAudioPort = static_cast<std::uint16_t>(reader.number(2));
            }
            return parm;
        });
}

std::future<bool> SysEx1Device::SetAudioPatchbayParm(const AudioPatchbayParm& parm) {
    if (!fits(parm.blockId, maxPort)) {
        return refusedSelector<bool>("SetAudioPatchbayParm", "block", parm.blockId, maxPort);
    }
    // version 1, block (2), count, then count x (entryId, inputChannel, inputAudioPort (2)); the
    // count is at most the 16 entries the record holds.
    const std::size_t count = std::min<std::size_t>(parm.patchCount, parm.patchBlocks.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = parm.patchBlocks[i];
        if (!bytesTravel("SetAudioPatchbayParm", {entry.entryId, entry.inputChannel})) {
            return readyFuture(false);
        }
        if (entry.inputAudioPort > maxPort) {
            makeLogLine(LogLevel::ERROR) << "SetAudioPatchbayParm: input port " << entry.inputAudioPort
                                         << " does not fit two 7-bit groups; nothing sent";
            return readyFuture(false);
        }
    }
    ByteVector data{setVersion};
    appendSevenBit(data, parm.blockId, 2);
    data.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto& entry = parm.patchBlocks[i];
        data.push_back(entry.entryId);
        data.push_back(entry.inputChannel);
        appendSevenBit(data, entry.inputAudioPort, 2);
    }
    return sendSet(0x404F, std::move(data));
}

} // namespace Quorvane
