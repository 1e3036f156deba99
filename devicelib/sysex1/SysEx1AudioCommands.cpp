// The first-generation audio command set (group 0x40, commands 0x32 to 0x4F): one request per
// command, its payload and the decoding of its reply into a record. Each (n) field is n groups
// of 7 bits, most significant first; every get reply opens with a leading byte that is skipped.

#include "sysex1/SysEx1Device.h"

#include <algorithm>
#include <string>

#include "foundation/StandardStreams.h"
#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Requests.h"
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

// A level as three 7-bit groups: the low 21 bits of its two's complement (-256 is 7F 7E 00).
void appendLevel(SysEx1Request& request, std::int16_t level) {
    request.number(static_cast<std::uint32_t>(static_cast<std::int32_t>(level)) & 0x1FFFFFu, 3);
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

// The shared tail of both format writes: settingA, 0 (2), settingB and the block in force;
// false, nothing sent, when a setting does not fit a byte.
bool appendFormatSettings(SysEx1Request& request, const SysEx1Device::AudioGlobalParm& parm) {
    if (!request.bytesFit({parm.settingA, parm.settingB, parm.currentBlock})) {
        return false;
    }
    request.byte(parm.settingA).number(0, 2).byte(parm.settingB).byte(parm.currentBlock);
    return true;
}

} // namespace

std::future<SysEx1Device::AudioGlobalParm> SysEx1Device::GetAudioConfigInfo() {
    // Reply 0x33: skip 1, 2 bytes, settingA, 2 bytes, settingB, currentBlock, n, n x (number,
    // depth, rate, 1 byte).
    return sendRead<AudioGlobalParm>(*this, SysEx1Request(SysEx1Rows::getAudioConfigInfo), [](SysEx1ReplyReader& reader) {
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
    auto request = SysEx1Request::versioned(SysEx1Rows::setAudioConfigInfo).number(0, 2);
    return appendFormatSettings(request, parm) ? sendWrite(*this, request) : readyFuture(false);
}

std::future<int> SysEx1Device::GetAudioClockInfo() {
    // Reply 0x3B: skip 1, clock source (1).
    return sendRead<int>(*this, SysEx1Request(SysEx1Rows::getAudioClockInfo), [](SysEx1ReplyReader& reader) {
        reader.skip(1);
        return static_cast<int>(reader.number(1));
    });
}

std::future<bool> SysEx1Device::SetAudioClockInfo(int source) {
    // version 1, source. Its reply is checked (logged only) before it answers true.
    auto request = SysEx1Request::versioned(SysEx1Rows::setAudioClockInfo);
    if (!request.bytesFit({source})) {
        return readyFuture(false);
    }
    request.byte(static_cast<std::uint8_t>(source));
    return sendRead<bool>(*this, request, [](const SysEx1Message&) { return true; });
}

std::future<std::vector<double>> SysEx1Device::GetAudioPortMeterValue(int portId, int meterKind) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    // Request: port (2), kind (1). Reply 0x3F: skip 1, port (2) and 2 bytes, n, n raw values (2).
    return refusingBadSelectors<std::vector<double>>([&] {
        auto future = sendRead<std::vector<double>>(
            *this, SysEx1Request(SysEx1Rows::getAudioPortMeterValue).selectors({portId, meterKind}),
            [](SysEx1ReplyReader& reader) {
                reader.skip(1);
                reader.skip(4);
                return meterDecibels(reader);
            });
        makeLogLine(LogLevel::TRACE) << "Returning";
        return future;
    });
}

std::future<SysEx1Device::AudioGlobalParm> SysEx1Device::GetAudioGlobalParm() {
    // Reply 0x41: skip 1, parmId (2), 2 bytes, settingA, 2 bytes, settingB, currentBlock, n,
    // n x (number, depth, rate).
    return sendRead<AudioGlobalParm>(*this, SysEx1Request(SysEx1Rows::getAudioGlobalParm), [](SysEx1ReplyReader& reader) {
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
    auto request = SysEx1Request::versioned(SysEx1Rows::setAudioGlobalParm).number(0, 4);
    return appendFormatSettings(request, parm) ? sendWrite(*this, request) : readyFuture(false);
}

std::future<SysEx1Device::AudioPortParm> SysEx1Device::GetAudioPortParm(int portId) {
    // Request: port (2). Reply 0x43: skip 1, port (2), portSetting, outputs, inputs.
    return checkedRead<AudioPortParm>(*this, SysEx1Rows::getAudioPortParm, {portId}, [](SysEx1ReplyReader& reader) {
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
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setAudioPortParm).selectors({parm.portId});
        if (!request.bytesFit({parm.portSetting, parm.outputChannelCount, parm.inputChannelCount})) {
            return readyFuture(false);
        }
        request.byte(parm.portSetting).byte(parm.outputChannelCount).byte(parm.inputChannelCount);
        const ByteVector nameHead{0, 15, 4, 'U', 'S', 'B'};
        request.bytes(nameHead).byte(static_cast<std::uint8_t>((48 + parm.portId) & 0x7F)).byte(1).byte(5);
        return sendWrite(*this, request);
    });
}

std::future<SysEx1Device::AudioControlDetailValue>
SysEx1Device::GetAudioControlDetailValue(int portId, int controllerNumber, int detailNumber) {
    // Request: port (2), controller, detail. Reply 0x4B: skip 1, port (2), controller, detail,
    // kind (6), presentFlags, then the flagged fields in the order of the write.
    return checkedRead<AudioControlDetailValue>(
        *this, SysEx1Rows::getAudioControlDetailValue, {portId, controllerNumber, detailNumber},
        [](SysEx1ReplyReader& reader) {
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
    // version 1, port (2), controller, detail, kind 6, presentFlags, then only the flagged
    // fields: volume (3) and secondLevel (3); mute; phantomPower; highImpedance; stereo.
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setAudioControlDetailValue)
                           .selectors({value.portId, value.controllerNumber, value.detailNumber});
        if (!request.bytesFit({value.presentFlags})) {
            return readyFuture(false);
        }
        request.byte(static_cast<std::uint8_t>(controlDetailKind)).byte(value.presentFlags);
        if (value.presentFlags & levelsPresent) {
            appendLevel(request, value.volume);
            appendLevel(request, value.secondLevel);
        }
        const auto flag = [&](AudioControlFlag bit, bool on) {
            if (value.presentFlags & bit) {
                request.byte(on ? 1 : 0);
            }
        };
        flag(mutePresent, value.mute);
        flag(phantomPowerPresent, value.phantomPower);
        flag(highImpedancePresent, value.highImpedance);
        flag(stereoPresent, value.stereo);
        return sendWrite(*this, request);
    });
}

std::future<SysEx1Device::AudioClockParm> SysEx1Device::GetAudioClockParm() {
    // Reply 0x4D: skip 1, clockSource, n, n x 3 bytes. Entries past five are read past.
    return sendRead<AudioClockParm>(*this, SysEx1Request(SysEx1Rows::getAudioClockParm), [](SysEx1ReplyReader& reader) {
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
    auto request = SysEx1Request::versioned(SysEx1Rows::setAudioClockParm);
    return request.bytesFit({parm.clockSource}) ? sendWrite(*this, request.byte(parm.clockSource)) : readyFuture(false);
}

std::future<SysEx1Device::AudioPatchbayParm> SysEx1Device::GetAudioPatchbayParm(int blockId) {
    // Request: block (2). Reply 0x4F: skip 1, block (2), n, n x (entryId, inputChannel,
    // inputAudioPort (2)).
    return checkedRead<AudioPatchbayParm>(
        *this, SysEx1Rows::getAudioPatchbayParm, {blockId}, [](SysEx1ReplyReader& reader) {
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
    // version 1, block (2), count, then count x (entryId, inputChannel, inputAudioPort (2)); the
    // count is at most the 16 entries the record holds.
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setAudioPatchbayParm).selectors({parm.blockId});
        const std::size_t count = std::min<std::size_t>(parm.patchCount, parm.patchBlocks.size());
        request.byte(static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const auto& entry = parm.patchBlocks[i];
            if (!request.bytesFit({entry.entryId, entry.inputChannel})) {
                return readyFuture(false);
            }
            if (entry.inputAudioPort > maxPort) {
                makeLogLine(LogLevel::ERROR) << "SetAudioPatchbayParm: input port " << entry.inputAudioPort
                                             << " does not fit two 7-bit groups; nothing sent";
                return readyFuture(false);
            }
            request.byte(entry.entryId).byte(entry.inputChannel).number(entry.inputAudioPort, 2);
        }
        return sendWrite(*this, request);
    });
}

} // namespace Quorvane
