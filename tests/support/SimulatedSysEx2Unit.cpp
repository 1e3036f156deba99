/*
 * Simulates a second-generation unit for tests. A worker thread takes raw messages from an inbox,
 * which a virtual port's receiver or sender() fills. It records each one and answers session
 * probes, reads, writes, commands and bulk transfers from a store keyed by data type, selectors
 * and parameter id; the construction tables fill the store and the parameter families decide which
 * ids and selectors each data type accepts. A write to a parameter in the notification table
 * queues a notification for a registered class, and a dump releases one bulk frame per host
 * acknowledgement; both go out after the reply. Each request may take one injected fault that
 * holds, drops, refuses or alters its answer, and a reboot command restarts through the bootloader
 * only after everything else has gone out. The store, records and counters sit under stateMutex;
 * the delivery target and far end sit under deliveryMutex.
 */
#include "support/SimulatedSysEx2Unit.h"

#include "foundation/SysExMessage.h"
#include "sysex2/SysEx2Vocabulary.h"
#include "support/VirtualMidiPorts.h"

#include <algorithm>
#include <stdexcept>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <utility>

namespace Quorvane::Testing {

namespace {

using MsgType = int;

// Only a GetParmVal request counts as a read; applyFault uses this to choose the default reply
// type of a WrongReplyType fault.
bool isRead(MsgType type) { return type == SysEx2MsgType::GetParmVal; }

// Looks the block up by its key in the message's keyed blocks and casts it to the wanted block
// class. A missing key and a block of another class both give null, so callers treat them the same
// way as an absent block.
template <typename Block>
std::shared_ptr<Block> blockOf(const SysEx2Message& message, int key) {
    const auto it = message.blocks.find(key);
    return it == message.blocks.end() ? nullptr : std::dynamic_pointer_cast<Block>(it->second);
}

// The selectors are the arguments of the keyed argument block, or none when the request has no
// such block. Further argument blocks in blockList are not read here; answerMultiChannelRead walks
// those itself.
SimulatedSysEx2Unit::Selectors selectorsOf(const SysEx2Message& request) {
    SimulatedSysEx2Unit::Selectors selectors;
    if (auto args = blockOf<DataBlockArgVal>(request, DataBlockArgVal::blockType)) {
        selectors = args->args;
    }
    return selectors;
}

// A linear search of parameterFamilies(). A null result makes answerRead and answerWrite
// acknowledge with unknownDataTypeError.
const SimulatedSysEx2Unit::ParameterFamily* familyOf(int dataType) {
    for (const auto& family : SimulatedSysEx2Unit::parameterFamilies()) {
        if (family.dataType == dataType) {
            return &family;
        }
    }
    return nullptr;
}

// Copies the characters as they stand, with no terminator, so an empty text stores an empty value.
ByteVector textBytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

// Only the selector keys are checked, not their values, and an empty set is always accepted. For
// example, DeviceInfo lists no keys, so a DeviceInfo request that carries any argument is refused.
// HardwareInfo with {3, 5}, {4, 1} passes because 3 and 4 are both listed.
bool selectorsAccepted(const SimulatedSysEx2Unit::ParameterFamily& family,
                       const SimulatedSysEx2Unit::Selectors& selectors) {
    return std::all_of(selectors.begin(), selectors.end(), [&](const auto& selector) {
        return std::find(family.selectors.begin(), family.selectors.end(), selector.first) != family.selectors.end();
    });
}

// The order of the family's ids does not matter here, because range() builds them with the extra
// ids placed first.
bool idAccepted(const SimulatedSysEx2Unit::ParameterFamily& family, std::uint8_t id) {
    return std::find(family.ids.begin(), family.ids.end(), id) != family.ids.end();
}

// Every id a read lists or a write carries is one the family knows.
bool idsAccepted(const SimulatedSysEx2Unit::ParameterFamily& family, const SysEx2Message& request) {
    // The unkeyed blockList is scanned first, so that every parameter list of a multi-channel read
    // is checked. After it come the keyed list and the ids of a write's value block; one unknown
    // id anywhere refuses the whole request.
    for (const auto& block : request.blockList) {
        if (const auto* list = dynamic_cast<const DataBlockParmList*>(block.get())) {
            if (!std::all_of(list->ids.begin(), list->ids.end(), [&](std::uint8_t id) { return idAccepted(family, id); })) {
                return false;
            }
        }
    }
    if (auto list = blockOf<DataBlockParmList>(request, DataBlockParmList::blockType)) {
        if (!std::all_of(list->ids.begin(), list->ids.end(), [&](std::uint8_t id) { return idAccepted(family, id); })) {
            return false;
        }
    }
    if (auto values = blockOf<DataBlockParmVal>(request, DataBlockParmVal::blockType)) {
        for (const auto& entry : values->values) {
            if (!idAccepted(family, entry.first)) {
                return false;
            }
        }
    }
    return true;
}

// The value bytes that follow a channel record's tag: one for switches (and the filler), three
// for levels and the pan, none for tags the record does not know.
std::size_t recordValueWidth(std::uint8_t tag) {
    // Examples: tag 0x05 or 0x0F gives 1 and tag 0x10 gives 3. Tags 0x09 to 0x0E and anything
    // above 0x13 give 0, so such a tag stands as a one-byte entry.
    if (tag <= 8 || tag == 15) {
        return 1;
    }
    return tag >= 16 && tag <= 19 ? 3 : 0;
}

// The entries of a channel record in order, each with its tag byte; a cut-short entry ends it.
std::vector<ByteVector> recordEntries(const ByteVector& record) {
    std::vector<ByteVector> entries;
    std::size_t p = 0;
    // Each entry is its tag byte plus recordValueWidth value bytes. For {01 00, 10 7F 7E 00} the
    // loop yields two entries and ends with p equal to the size.
    while (p < record.size()) {
        const std::size_t width = recordValueWidth(record[p]);
        // Because p < size, size - p - 1 never goes below zero. For {0x10, 0x7F} at p = 0 it is 1,
        // which is less than 3, so the partial level is dropped together with anything after it.
        if (record.size() - p - 1 < width) {
            break;
        }
        entries.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(p),
                             record.begin() + static_cast<std::ptrdiff_t>(p + 1 + width));
        p += 1 + width;
    }
    return entries;
}

// A channel record write changes only the entries it carries.
ByteVector mergeChannelRecord(const ByteVector& stored, const ByteVector& written) {
    // Merging starts from the stored entries so that they keep their order. For stored {01 00, 05
    // 01, 10 7F 68 00} and written {01 01}, the result is {01 01, 05 01, 10 7F 68 00}.
    std::vector<ByteVector> entries = recordEntries(stored);
    // A written tag that already exists replaces the stored entry in place, even when its length
    // differs. An unknown tag is appended after the stored entries, in the order it was written.
    for (ByteVector& entry : recordEntries(written)) {
        const auto same = std::find_if(entries.begin(), entries.end(),
                                       [&](const ByteVector& old) { return old.front() == entry.front(); });
        // Tags are compared by their first byte, so when the stored record repeats a tag, only its
        // first occurrence is replaced.
        if (same != entries.end()) {
            *same = std::move(entry);
        } else {
            entries.push_back(std::move(entry));
        }
    }
    // The merged record is the entries laid end to end again, with no separators or count bytes.
    ByteVector merged;
    for (const ByteVector& entry : entries) {
        merged.insert(merged.end(), entry.begin(), entry.end());
    }
    return merged;
}

} // namespace

// Parameter families the unit knows, with the selectors and the parameter ids each accepts. The
// ids are the protocol's numbers written out, apart from the device's constants, so that a
// request naming a wrong id is refused rather than stored.
const std::vector<SimulatedSysEx2Unit::ParameterFamily>& SimulatedSysEx2Unit::parameterFamilies() {
    // Appends first..last to the extra ids. For example, range(1, 3, {26}) gives {26, 1, 2, 3},
    // and the nested MIDIPortInfo call gathers 7-21, 1-3, 40-57 and 30-38. The int counter keeps
    // the loop from wrapping when last is 255.
    const auto range = [](std::uint8_t first, std::uint8_t last, std::vector<std::uint8_t> more = {}) {
        for (int id = first; id <= last; ++id) {
            more.push_back(static_cast<std::uint8_t>(id));
        }
        return more;
    };
    // Each row holds the data type, a name, the accepted selector keys and the accepted ids. Some
    // rows also hold a resolver for store selectors, a merge for writes, whether an empty read
    // gets no answer, and the ids a write replaces whole. DeviceFeature resolves a preset selector
    // of 0 to the current preset. AudioChannelInfo drops the output flag, merges channel records
    // entry by entry except id 7, and stays silent when it holds nothing.
    static const std::vector<ParameterFamily> families{
        {SysEx2DataType::DeviceInfo, "DeviceInfo", {}, range(1, 24, {26, 64, 65})},
        {SysEx2DataType::DeviceFeature, "DeviceFeature", {1, 2, 4, 9, 13, 14},
         {1, 2, 4, 16, 17, 19, 20, 21, 22, 23, 32, 33, 40, 41, 49, 50, 53, 54, 55},
         &SimulatedSysEx2Unit::currentPresetSelectors},
        {SysEx2DataType::HardwareInfo, "HardwareInfo", {3, 4, 8},
         {1, 17, 18, 19, 21, 32, 33, 34, 35, 36, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 66, 68}},
        {SysEx2DataType::MIDIInfo, "MIDIInfo", {}, {1, 7, 11, 12, 14, 15, 18}},
        {SysEx2DataType::MIDIPortInfo, "MIDIPortInfo", {5, 6, 10}, range(30, 38, range(40, 57, range(1, 3, range(7, 21))))},
        {SysEx2DataType::MIDIFeature, "MIDIFeature", {7, 12}, {3, 4, 5, 6, 8, 9, 10, 13, 14, 21, 22}},
        {SysEx2DataType::AudioInfo, "AudioInfo", {19}, {64, 65, 67}},
        {SysEx2DataType::AudioChannelInfo, "AudioChannelInfo", {16, 17, 18, 20}, {5, 6, 7},
         &SimulatedSysEx2Unit::withoutOutputFlag, &mergeChannelRecord, true, {7}},
        {SysEx2DataType::AudioPortInfo, "AudioPortInfo", {2, 16, 17, 18, 20}, {1, 8, 9}},
        {SysEx2DataType::AudioAutomation, "AudioAutomation", {21}, range(1, 12)},
    };
    return families;
}

// Commands the unit knows. Each is acknowledged; an effect row changes the unit's state.
const std::vector<SimulatedSysEx2Unit::CommandRow>& SimulatedSysEx2Unit::commandTable() {
    // answerCommand finds a row by the pair (command, action). A row without an effect is only
    // acknowledged. Both dump commands start the same dump, and a reboot's effect only marks the
    // restart, which handleRequest performs at its end.
    static const std::vector<CommandRow> commands{
        {1, 1, "reboot to application", &SimulatedSysEx2Unit::restartIntoApplication},
        {1, 2, "reboot to boot loader", &SimulatedSysEx2Unit::restartIntoBootloader},
        {1, 3, "erase and reboot to application"},
        {1, 4, "erase and reboot to boot loader"},
        {1, 5, "shut down"},
        {2, 0x01, "save global settings and preset"},
        {2, 0x02, "save global settings"},
        {2, 0x03, "save preset"},
        {2, 0x41, "restore global settings and preset"},
        {2, 0x42, "restore global settings"},
        {2, 0x43, "restore preset"},
        {5, 1, "register notifications", &SimulatedSysEx2Unit::registerClasses},
        {5, 2, "unregister notifications", &SimulatedSysEx2Unit::unregisterClasses},
        {4, 1, "dump every preset", &SimulatedSysEx2Unit::startDump},
        {4, 4, "dump one preset", &SimulatedSysEx2Unit::startDump},
        {6, 8, "reserve a USB-host port", &SimulatedSysEx2Unit::reserveForAttachedDevice},
        {6, 2, "assign audio automation", &SimulatedSysEx2Unit::rememberAutomationAssignment},
    };
    return commands;
}

// What the unit holds when it starts, besides its serial number (DeviceInfo 4, from the
// header's). DeviceInfo 19 = 2 << 14: a port that takes firmware updates.
const std::vector<SimulatedSysEx2Unit::ParameterRow>& SimulatedSysEx2Unit::identityTable() {
    // The constructor copies these rows into the store. DeviceInfo 18 is changed later by restarts
    // between modes, and DeviceFeature 1 is read to resolve preset selectors.
    static const std::vector<ParameterRow> rows{
        {SysEx2DataType::DeviceInfo, {}, 1, "product name", textBytes("Velmora X4")},
        {SysEx2DataType::DeviceInfo, {}, 3, "model code", textBytes("vx4-8")},
        {SysEx2DataType::DeviceInfo, {}, 5, "firmware version", {0x01, 0x04, 0x02, 0x00}},
        {SysEx2DataType::DeviceInfo, {}, 6, "hardware version", {0x02, 0x01}},
        {SysEx2DataType::DeviceInfo, {}, 18, "mode: application", {0x01}},
        {SysEx2DataType::DeviceInfo, {}, 19, "firmware port information", {0x02, 0x00, 0x00}},
        {SysEx2DataType::DeviceInfo, {}, 20, "preset maximum", {0x7F}},
        {SysEx2DataType::DeviceInfo, {}, 21, "longest preset name", {0x10}},
        {SysEx2DataType::DeviceInfo, {}, 26, "notification classes", {0x01, 0x03, 0x06}},
        {SysEx2DataType::DeviceFeature, {}, 1, "current preset", {0x00}},
        {SysEx2DataType::DeviceFeature, {}, 16, "failover armed", {0x00}},
        {SysEx2DataType::DeviceFeature, {}, 17, "failover alarm", {0x00}},
        {SysEx2DataType::HardwareInfo, {{3, 1}, {4, 1}}, 1, "jack 1 of type 1", textBytes("DIN 1")},
        {SysEx2DataType::HardwareInfo, {{3, 2}, {4, 1}}, 1, "jack 1 of type 2", textBytes("DIN 2")},
        // The MIDI processor's maxima, no two alike.
        {SysEx2DataType::MIDIInfo, {}, 11, "AMP algorithm maximum", {0x05}},
        {SysEx2DataType::MIDIInfo, {}, 12, "AMP operation maximum", {0x08}},
        {SysEx2DataType::MIDIInfo, {}, 14, "AMP lookup-table maximum", {0x02}},
        {SysEx2DataType::MIDIInfo, {}, 15, "AMP operation-argument maximum", {0x10}},
        {SysEx2DataType::MIDIInfo, {}, 18, "CC processors per port and side", {0x04}},
    };
    return rows;
}

// Audio settings and channels at the start: 48 kHz (code 2), clock source 1, not muted; audio port
// 4 has inputs 1 to 8 and outputs 1 to 4, port 3 inputs 1 and 2, port 5 (the mixer of lumbrx-2D)
// inputs 1 to 8 and outputs 1 and 2. Every record has its own level and pan; any two switches
// of port 4's inputs differ both ways in some channel, neighbouring channels differ, and each
// input of port 5 holds the opposite of the same input of port 4, so a write or read of the
// wrong record or the wrong entry shows. Inputs 1 and 2 of port 4 start unmuted.
// An input record: 01 mute, 02 high impedance, 03 phantom power, 05 stereo link, 06 solo,
// 10 level (dB x 256, three 7-bit groups), 13 pan; an output record: 01 mute, 05 stereo link, 10 level.
const std::vector<SimulatedSysEx2Unit::ParameterRow>& SimulatedSysEx2Unit::audioTable() {
    // Built once, by a lambda called in place, because the channel records are expanded into rows
    // first.
    static const std::vector<ParameterRow> rows = [] {
        std::vector<ParameterRow> built{
            {SysEx2DataType::AudioInfo, {{19, 0x7F}}, 64, "sample rate code", {0x02}},
            {SysEx2DataType::AudioInfo, {{19, 0x7F}}, 65, "clock source", {0x01}},
            {SysEx2DataType::AudioInfo, {}, 67, "global mute", {0x00}},
        };
        // The port, side and channel together become the row's two selectors, {16, port} and
        // {side, channel}.
        struct ChannelRecord {
            std::uint8_t port;
            std::uint8_t side; // argument 17 (inputs) or 18 (outputs)
            std::uint8_t channel;
            ByteVector record;
        };
        const ChannelRecord records[] = {
            {4, 17, 1, {0x01, 0x00, 0x02, 0x00, 0x03, 0x01, 0x05, 0x00, 0x06, 0x01,
                        0x10, 0x7F, 0x7E, 0x00, 0x13, 0x7F, 0x7F, 0x78}}, // -1 dB, pan -8
            {4, 17, 2, {0x01, 0x00, 0x02, 0x01, 0x03, 0x00, 0x05, 0x01, 0x06, 0x00,
                        0x10, 0x7F, 0x7C, 0x00, 0x13, 0x00, 0x00, 0x10}}, // -2 dB, pan +16
            {4, 17, 3, {0x01, 0x01, 0x02, 0x00, 0x03, 0x00, 0x05, 0x01, 0x06, 0x01,
                        0x10, 0x7F, 0x7A, 0x00, 0x13, 0x7F, 0x7F, 0x68}}, // -3 dB, pan -24
            {4, 17, 4, {0x01, 0x00, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x06, 0x01,
                        0x10, 0x7F, 0x78, 0x00, 0x13, 0x00, 0x00, 0x20}}, // -4 dB, pan +32
            {4, 17, 5, {0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x05, 0x00, 0x06, 0x00,
                        0x10, 0x7F, 0x76, 0x00, 0x13, 0x7F, 0x7F, 0x58}}, // -5 dB, pan -40
            {4, 17, 6, {0x01, 0x00, 0x02, 0x00, 0x03, 0x01, 0x05, 0x01, 0x06, 0x00,
                        0x10, 0x7F, 0x74, 0x00, 0x13, 0x00, 0x00, 0x30}}, // -6 dB, pan +48
            {4, 17, 7, {0x01, 0x01, 0x02, 0x00, 0x03, 0x01, 0x05, 0x00, 0x06, 0x00,
                        0x10, 0x7F, 0x72, 0x00, 0x13, 0x7F, 0x7F, 0x48}}, // -7 dB, pan -56
            {4, 17, 8, {0x01, 0x00, 0x02, 0x01, 0x03, 0x00, 0x05, 0x01, 0x06, 0x01,
                        0x10, 0x7F, 0x70, 0x00, 0x13, 0x00, 0x00, 0x40}}, // -8 dB, pan +64
            {4, 18, 1, {0x01, 0x01, 0x05, 0x00, 0x10, 0x7F, 0x68, 0x00}}, // -12 dB
            {4, 18, 2, {0x01, 0x00, 0x05, 0x01, 0x10, 0x7F, 0x64, 0x00}}, // -14 dB
            {4, 18, 3, {0x01, 0x00, 0x05, 0x00, 0x10, 0x7F, 0x60, 0x00}}, // -16 dB
            {4, 18, 4, {0x01, 0x01, 0x05, 0x01, 0x10, 0x7F, 0x5C, 0x00}}, // -18 dB
            {3, 17, 1, {0x01, 0x00, 0x02, 0x00, 0x03, 0x01, 0x05, 0x01, 0x06, 0x00,
                        0x10, 0x7F, 0x6E, 0x00, 0x13, 0x00, 0x00, 0x64}}, // -9 dB, pan +100
            {3, 17, 2, {0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x05, 0x00, 0x06, 0x01,
                        0x10, 0x7F, 0x6A, 0x00, 0x13, 0x7F, 0x7F, 0x1C}}, // -11 dB, pan -100
            {5, 17, 1, {0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x05, 0x01, 0x06, 0x00,
                        0x10, 0x00, 0x02, 0x00, 0x13, 0x00, 0x00, 0x08}}, // +1 dB, pan +8
            {5, 17, 2, {0x01, 0x01, 0x02, 0x00, 0x03, 0x01, 0x05, 0x00, 0x06, 0x01,
                        0x10, 0x00, 0x04, 0x00, 0x13, 0x7F, 0x7F, 0x70}}, // +2 dB, pan -16
            {5, 17, 3, {0x01, 0x00, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x06, 0x00,
                        0x10, 0x00, 0x06, 0x00, 0x13, 0x00, 0x00, 0x18}}, // +3 dB, pan +24
            {5, 17, 4, {0x01, 0x01, 0x02, 0x00, 0x03, 0x00, 0x05, 0x01, 0x06, 0x00,
                        0x10, 0x00, 0x08, 0x00, 0x13, 0x7F, 0x7F, 0x60}}, // +4 dB, pan -32
            {5, 17, 5, {0x01, 0x00, 0x02, 0x00, 0x03, 0x01, 0x05, 0x01, 0x06, 0x01,
                        0x10, 0x00, 0x0A, 0x00, 0x13, 0x00, 0x00, 0x28}}, // +5 dB, pan +40
            {5, 17, 6, {0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x05, 0x00, 0x06, 0x01,
                        0x10, 0x00, 0x0C, 0x00, 0x13, 0x7F, 0x7F, 0x50}}, // +6 dB, pan -48
            {5, 17, 7, {0x01, 0x00, 0x02, 0x01, 0x03, 0x00, 0x05, 0x01, 0x06, 0x01,
                        0x10, 0x00, 0x0E, 0x00, 0x13, 0x00, 0x00, 0x38}}, // +7 dB, pan +56
            {5, 17, 8, {0x01, 0x01, 0x02, 0x00, 0x03, 0x01, 0x05, 0x00, 0x06, 0x00,
                        0x10, 0x00, 0x10, 0x00, 0x13, 0x7F, 0x7F, 0x40}}, // +8 dB, pan -64
            {5, 18, 1, {0x01, 0x00, 0x05, 0x01, 0x10, 0x00, 0x18, 0x00}}, // +12 dB
            {5, 18, 2, {0x01, 0x01, 0x05, 0x00, 0x10, 0x00, 0x1C, 0x00}}, // +14 dB
        };
        // Side 17 becomes parameter 5, the input record, and side 18 becomes parameter 6, the
        // output record. For example, {4, 18, 1} is stored as AudioChannelInfo {{16, 4}, {18, 1}}
        // id 6.
        for (const ChannelRecord& channel : records) {
            const bool input = channel.side == 17;
            built.push_back({SysEx2DataType::AudioChannelInfo,
                             {{16, channel.port}, {channel.side, channel.channel}},
                             static_cast<std::uint8_t>(input ? 5 : 6),
                             input ? "input channel record" : "output channel record",
                             channel.record});
        }
        // The headphone set-up, and meters in the reply form (40 00 is 0 dB, 20 00 -6.02 dB,
        // 10 00 -12.04 dB): each port's two destination channels, the source meters of port 3
        // (two) and of ports 4 and 5 (eight, also the mixer's). No two channels of a port, and
        // no channel of port 4 and the same of port 5, read alike.
        const std::vector<ParameterRow> mixerRows{
            {SysEx2DataType::AudioChannelInfo, {{16, 3}, {17, 1}}, 7, "headphone record 1", {0x04, 0x01}},
            {SysEx2DataType::AudioChannelInfo, {{16, 3}, {17, 2}}, 7, "headphone record 2", {0x04, 0x02}},
            {SysEx2DataType::AudioPortInfo, {{16, 4}, {18, 1}}, 8, "destination meters", {0x40, 0x00, 0x20, 0x00}},
            {SysEx2DataType::AudioPortInfo, {{16, 4}, {18, 2}}, 8, "destination meters", {0x10, 0x00, 0x08, 0x00}},
            {SysEx2DataType::AudioPortInfo, {{16, 5}, {18, 1}}, 8, "destination meters", {0x38, 0x00, 0x18, 0x00}},
            {SysEx2DataType::AudioPortInfo, {{16, 5}, {18, 2}}, 8, "destination meters", {0x0C, 0x00, 0x04, 0x00}},
            {SysEx2DataType::AudioPortInfo, {{16, 3}}, 9, "source meters", {0x20, 0x00, 0x10, 0x00}},
            // 0, -1.16, -2.5, -4.08, -6.02, -8.52, -12.04 and -18.06 dB
            {SysEx2DataType::AudioPortInfo, {{16, 4}}, 9, "source and mixer meters",
             {0x40, 0x00, 0x38, 0x00, 0x30, 0x00, 0x28, 0x00, 0x20, 0x00, 0x18, 0x00, 0x10, 0x00, 0x08, 0x00}},
            // -0.56, -1.8, -3.25, -5, -7.18, -10.1, -14.54 and -24.08 dB
            {SysEx2DataType::AudioPortInfo, {{16, 5}}, 9, "source and mixer meters",
             {0x3C, 0x00, 0x34, 0x00, 0x2C, 0x00, 0x24, 0x00, 0x1C, 0x00, 0x14, 0x00, 0x0C, 0x00, 0x04, 0x00}},
        };
        // The headphone records are id 7 under side 17, so they sit beside the input records of
        // port 3 without colliding with them.
        built.insert(built.end(), mixerRows.begin(), mixerRows.end());
        return built;
    }();
    return rows;
}

// Parameters the unit pushes to a registered class when they change.
const std::vector<SimulatedSysEx2Unit::NotificationRow>& SimulatedSysEx2Unit::notificationTable() {
    // The first field is the notification class. storeLocked looks a row up by data type and id
    // only, so a change under any selectors notifies.
    static const std::vector<NotificationRow> rows{
        {1, SysEx2DataType::DeviceFeature, 1, "current preset"},
        {6, SysEx2DataType::DeviceFeature, 16, "failover armed"},
        {6, SysEx2DataType::DeviceFeature, 17, "failover alarm"},
        {3, SysEx2DataType::AudioPortInfo, 8, "destination meters"},
        {3, SysEx2DataType::AudioPortInfo, 9, "source meters"},
    };
    return rows;
}

// The unit's MIDI ports: every port type, and a DIN port that only receives. No two neighbours
// share direction bits, connect flags, feature bytes or routes, and each port's input and output
// feature bytes differ; port 1 routes nowhere.
const std::vector<SimulatedSysEx2Unit::PortRow>& SimulatedSysEx2Unit::portTable() {
    // The constructor turns each row into MIDIPortInfo ids 1, 2 and 3 (type, direction bits,
    // connect flags), 10 and 11 (names), 7 (route) and 8 and 9 (feature bytes) under that port's
    // selector. Port 6's empty output name is stored as an empty value.
    static const std::vector<PortRow> rows{
        {1, 1, 0x0081, "DIN 1 In", "DIN 1 Out", 0, 0x01, 0x02, {0x00, 0x00}},
        {2, 2, 0x0083, "USB 1", "USB 1", 1, 0x03, 0x00, {0x01, 0x00}},
        {3, 3, 0x0181, "Host 1 In", "Host 1 Out", 2, 0x00, 0x05, {0x02, 0x01}},
        {4, 4, 0x0087, "Network 1 In", "Network 1 Out", 3, 0x06, 0x01, {0x04, 0x02}},
        {5, 5, 0x0381, "Control In", "Control Out", 4, 0x02, 0x0C, {0x08, 0x00}},
        {6, 1, 0x0100, "DIN 2 In", "", 5, 0x04, 0x03, {0x00, 0x01}},
    };
    return rows;
}

// The network settings at the start: jack 1 with a link, dynamic addressing on, its current and
// static address settings; network port 4 as an enabled initiator with a connected peer (X) and
// a configured remote (R).
const std::vector<SimulatedSysEx2Unit::ParameterRow>& SimulatedSysEx2Unit::networkTable() {
    static const std::vector<ParameterRow> rows = [] {
        const auto address = [](std::initializer_list<std::uint32_t> fields) {
            std::uint64_t number = 0;
            for (std::uint32_t field : fields) {
                number = (number << 8) | field;
            }
            ByteVector bytes;
            appendSevenBit(bytes, number, 5);
            return bytes;
        };
        // Lays out three five-group addresses one after another (address, mask, gateway), 15 bytes
        // in all.
        const auto settings = [&](std::initializer_list<std::uint32_t> ip, std::initializer_list<std::uint32_t> mask,
                                  std::initializer_list<std::uint32_t> gateway) {
            ByteVector bytes = address(ip);
            for (const ByteVector& next : {address(mask), address(gateway)}) {
                bytes.insert(bytes.end(), next.begin(), next.end());
            }
            return bytes;
        };
        // Three groups hold 21 bits, which is enough for port numbers such as 5004.
        const auto portNumber = [](std::uint64_t number) {
            ByteVector bytes;
            appendSevenBit(bytes, number, 3);
            return bytes;
        };
        // The jack selector names jack type 5, jack 1, in the same way as the "jack 1 of type 1"
        // rows of the identity table. The session selector names MIDI port 4.
        const Selectors jack{{3, 5}, {4, 1}};
        const Selectors session{{5, 4}};
        constexpr int hardware = SysEx2DataType::HardwareInfo;
        constexpr int port = SysEx2DataType::MIDIPortInfo;
        return std::vector<ParameterRow>{
            {hardware, jack, 48, "MAC address", {0x00, 0x0A, 0x35, 0x01, 0x02, 0x03}},
            {hardware, jack, 49, "link connected", {0x01}},
            {hardware, jack, 50, "current address settings", settings({192, 168, 1, 20}, {255, 255, 255, 0}, {192, 168, 1, 1})},
            {hardware, jack, 51, "network name", textBytes("velmora-x4")},
            {hardware, jack, 52, "dynamic addressing", {0x01}},
            {hardware, jack, 53, "static address settings", settings({10, 0, 0, 2}, {255, 0, 0, 0}, {10, 0, 0, 1})},
            {port, session, 48, "session flags: enabled, initiator", {0x03}},
            {port, session, 49, "session port number", portNumber(5004)},
            {port, session, 50, "session name", textBytes("Stage")},
            {port, session, 51, "second session name", textBytes("Stage N")},
            {port, session, 52, "connected peer address", address({192, 168, 1, 30})},
            {port, session, 53, "connected peer port", portNumber(5006)},
            {port, session, 54, "connected peer name", textBytes("Laptop")},
            {port, session, 55, "remote address", address({192, 168, 1, 40})},
            {port, session, 56, "remote port", portNumber(5008)},
            {port, session, 57, "remote name", textBytes("Remote")},
        };
    }();
    return rows;
}

// Controls at the start: scene A; control inputs 1 to 8 each enabled with its own further flag
// bits (input 2, invert 4, momentary 8) and active on the even inputs; panel buttons 1 to 4 each
// with its own mode, colours and status; keyboard groups set to mode 0; USB HID on for USB port 2
// only; gobs 1 to 4 empty.
const std::vector<SimulatedSysEx2Unit::ParameterRow>& SimulatedSysEx2Unit::controlTable() {
    static const std::vector<ParameterRow> rows = [] {
        // The scene row comes first. The rows below use other keys, so none of them overwrites it.
        std::vector<ParameterRow> built{{SysEx2DataType::DeviceFeature, {}, 4, "scene", {0x01}}};
        struct Control {
            std::uint8_t number;
            std::uint8_t flags;
            std::uint8_t state;
        };
        // Each input's flags are 0x01 (enabled) plus its own further bits. For example, input 2 is
        // 0x03 (enabled and input) and input 8 is 0x0F. The state is 1 on the even inputs.
        for (const Control& c : {Control{1, 0x01, 0x00}, Control{2, 0x03, 0x01}, Control{3, 0x05, 0x00},
                                 Control{4, 0x09, 0x01}, Control{5, 0x07, 0x00}, Control{6, 0x0B, 0x01},
                                 Control{7, 0x0D, 0x00}, Control{8, 0x0F, 0x01}}) {
            const Selectors selectors{{3, 6}, {4, c.number}};
            built.push_back({SysEx2DataType::HardwareInfo, selectors, 66, "control flags", {c.flags}});
            built.push_back({SysEx2DataType::HardwareInfo, selectors, 68, "control state", {c.state}});
        }
        // Mode: enabled 01, momentary 08. Colours: the inactive colour's code, 0, the active one's
        // (code 2 is colour 1, code 1 colour 2), 0, 0, 0.
        struct Button {
            std::uint8_t number;
            std::uint8_t mode;
            ByteVector colours;
            std::uint8_t status;
        };
        for (const Button& b : {Button{1, 0x01, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x00},
                                Button{2, 0x09, {0x01, 0x00, 0x02, 0x00, 0x00, 0x00}, 0x01},
                                Button{3, 0x08, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 0x00},
                                Button{4, 0x00, {0x02, 0x00, 0x01, 0x00, 0x00, 0x00}, 0x01}}) {
            const Selectors selectors{{14, b.number}};
            built.push_back({SysEx2DataType::DeviceFeature, selectors, 53, "panel button mode", {b.mode}});
            built.push_back({SysEx2DataType::DeviceFeature, selectors, 54, "panel button colours", b.colours});
            built.push_back({SysEx2DataType::DeviceFeature, selectors, 55, "panel button status", {b.status}});
        }
        // The keyboard group bytes are padded with zeros to 20 bytes, so only the first ten differ
        // from zero.
        ByteVector groups{0x11, 0x00, 0x12, 0x03, 0x13, 0x00, 0x00, 0x14, 0x0C, 0x02};
        groups.resize(20, 0x00);
        built.push_back({SysEx2DataType::DeviceFeature, {{13, 0}}, 49, "keyboard groups", groups});
        built.push_back({SysEx2DataType::DeviceFeature, {{13, 0}}, 50, "keyboard group mode", {0x00}});
        built.push_back({SysEx2DataType::HardwareInfo, {{3, 3}, {4, 1}}, 21, "USB HID", {0x00}});
        built.push_back({SysEx2DataType::HardwareInfo, {{3, 3}, {4, 2}}, 21, "USB HID", {0x01}});
        // Each gob holds 120 zero bytes of content and size 0.
        for (std::uint8_t gob = 1; gob <= 4; ++gob) {
            built.push_back({SysEx2DataType::MIDIFeature, {{12, gob}}, 21, "gob contents", ByteVector(120, 0x00)});
            built.push_back({SysEx2DataType::MIDIFeature, {{12, gob}}, 22, "gob size", {0x00}});
        }
        return built;
    }();
    return rows;
}

// Failover settings at the start: single master; of the flags only bits 4 and 6, which no
// setting owns (a flag write must keep them); either trigger. The audio trigger: host connected,
// channel 5, 800 (100 ms); the MIDI trigger: audio recognized, port 3, 192 (24 ms). No two
// neighbouring fields hold the same value.
const std::vector<SimulatedSysEx2Unit::ParameterRow>& SimulatedSysEx2Unit::failoverSettingsTable() {
    // Every value is a single byte or a raw byte string, stored and returned as written.
    static const std::vector<ParameterRow> rows{
        {SysEx2DataType::DeviceFeature, {}, 19, "failover mode", {0x01}},
        {SysEx2DataType::DeviceFeature, {}, 20, "failover flags", {0x50}},
        {SysEx2DataType::DeviceFeature, {}, 21, "trigger mode", {0x03}},
        {SysEx2DataType::DeviceFeature, {}, 22, "audio trigger", {0x01, 0x01, 0x02, 0x05, 0x03, 0x06, 0x20}},
        {SysEx2DataType::DeviceFeature, {}, 23, "MIDI trigger", {0x01, 0x02, 0x02, 0x03, 0x03, 0x01, 0x40}},
    };
    return rows;
}

// The USB side at the start: device jack 1 with eight ports; host jack 1 with two attached
// devices (a keyboard with 2 inputs and 4 outputs, a pad with one of each); USB-host port 3
// serving the keyboard's first port and reserved for nothing.
const std::vector<SimulatedSysEx2Unit::ParameterRow>& SimulatedSysEx2Unit::usbTable() {
    static const std::vector<ParameterRow> rows = [] {
        // Writes a value as the given number of 7-bit groups. The ids use three groups.
        const auto number = [](std::uint64_t value, int groups) {
            ByteVector bytes;
            appendSevenBit(bytes, value, groups);
            return bytes;
        };
        constexpr int hardware = SysEx2DataType::HardwareInfo;
        constexpr int port = SysEx2DataType::MIDIPortInfo;
        const Selectors deviceJack{{3, 3}, {4, 1}};
        const Selectors hostJack{{3, 4}, {4, 1}};
        const Selectors hostPort{{5, 3}};
        std::vector<ParameterRow> built{
            {hardware, deviceJack, 1, "USB device jack name", textBytes("USB Device 1")},
            {hardware, deviceJack, 17, "USB device integer 17", {0x01}},
            {hardware, deviceJack, 18, "USB device integer 18", {0x10}},
            {hardware, deviceJack, 19, "USB device port count", {0x08}},
            {hardware, hostJack, 1, "USB host jack name", textBytes("USB Host 1")},
            {hardware, hostJack, 32, "USB host integer 32", {0x01}},
            {hardware, hostJack, 33, "USB host integer 33", {0x05}}, // unlike its neighbour 34
            {hardware, hostJack, 34, "attached devices", {0x02}},
            {hardware, hostJack, 35, "USB host integer 35", {0x03}},
            {hardware, hostJack, 36, "USB host integer 36", {0x04}},
        };
        struct Attached {
            std::uint8_t index;
            std::uint64_t vendorId;
            std::uint64_t productId;
            const char* vendor;
            const char* product;
            const char* serial;
            std::uint8_t inputs;
            std::uint8_t outputs;
        };
        // Each attached device gets HardwareInfo ids 40 to 47 under {3, 4}, {4, 1}, {8, index},
        // and id 47 holds its own index. reserveForAttachedDevice copies ids 40 to 44 from here.
        for (const Attached& d : {Attached{1, 0x0499, 0x1503, "Maker One", "Keys 61", "SN-0001", 2, 4},
                                  Attached{2, 0x07CF, 0x6803, "Maker Two", "Pads 16", "SN-0002", 1, 1}}) {
            const Selectors attached{{3, 4}, {4, 1}, {8, d.index}};
            built.push_back({hardware, attached, 40, "attached vendor id", number(d.vendorId, 3)});
            built.push_back({hardware, attached, 41, "attached product id", number(d.productId, 3)});
            built.push_back({hardware, attached, 42, "attached vendor name", textBytes(d.vendor)});
            built.push_back({hardware, attached, 43, "attached product name", textBytes(d.product)});
            built.push_back({hardware, attached, 44, "attached serial number", textBytes(d.serial)});
            built.push_back({hardware, attached, 45, "attached input count", {d.inputs}});
            built.push_back({hardware, attached, 46, "attached output count", {d.outputs}});
            built.push_back({hardware, attached, 47, "attached integer 47", {d.index}});
        }
        // The host-side ids 32 to 40 of USB-host port 3 repeat device 1's vendor and product. The
        // reserved ids 41 to 47 start at zero or empty, and only reserveForAttachedDevice fills
        // them.
        const std::vector<ParameterRow> portRows{
            {port, hostPort, 32, "host vendor id", number(0x0499, 3)},
            {port, hostPort, 33, "host product id", number(0x1503, 3)},
            {port, hostPort, 34, "host vendor name", textBytes("Maker One")},
            {port, hostPort, 35, "host product name", textBytes("Keys 61")},
            {port, hostPort, 36, "host serial number", textBytes("SN-0001")},
            {port, hostPort, 37, "host integer 37", {0x02}},
            {port, hostPort, 38, "host integer 38", {0x04}},
            {port, hostPort, 40, "host port number", {0x01}},
            {port, hostPort, 41, "reserved", {0x00}},
            {port, hostPort, 42, "reserved vendor id", number(0, 3)},
            {port, hostPort, 43, "reserved product id", number(0, 3)},
            {port, hostPort, 44, "reserved vendor name", {}},
            {port, hostPort, 45, "reserved product name", {}},
            {port, hostPort, 46, "reserved serial number", {}},
            {port, hostPort, 47, "reserved port number", {0x00}},
        };
        built.insert(built.end(), portRows.begin(), portRows.end());
        return built;
    }();
    return rows;
}

// Each field that is set must agree with the request. A match with no fields set matches every
// request except a session probe.
bool SimulatedSysEx2Unit::RequestMatch::matches(const SysEx2Message& request) const {
    // When no message type is set, session probes are excluded, so a general fault never swallows
    // the discovery answer.
    if (msgType ? *msgType != request.msgType : request.msgType == SysEx2MsgType::HstSesnVal) {
        return false;
    }
    if (dataType && *dataType != request.dataType) {
        return false;
    }
    // A parameter id matches when the request's keyed parameter list or its value block names it.
    // A request with neither block never matches.
    if (parameterId) {
        bool named = false;
        if (auto list = blockOf<DataBlockParmList>(request, DataBlockParmList::blockType)) {
            named = std::find(list->ids.begin(), list->ids.end(), *parameterId) != list->ids.end();
        }
        if (auto values = blockOf<DataBlockParmVal>(request, DataBlockParmVal::blockType)) {
            named = named || values->values.count(*parameterId) != 0;
        }
        if (!named) {
            return false;
        }
    }
    // A command matches when it is a key of the request's command block.
    if (command) {
        auto commands = blockOf<DataBlockCmdVal>(request, DataBlockCmdVal::blockType);
        if (!commands || commands->commands.count(*command) == 0) {
            return false;
        }
    }
    return true;
}

// The worker starts in the initializer list, before the store is filled. The store is filled under
// stateMutex, which holds up a request's recording and answer until the store is complete.
SimulatedSysEx2Unit::SimulatedSysEx2Unit(std::uint16_t productId, std::uint64_t serialNumber)
    : productId_(productId), serialNumber_(serialNumber), inbox(std::make_shared<SimulatedInbox>()),
      worker([this] { run(); }) {
    // Nine upper-case hexadecimal digits with zeros in front. For example, serial number 0x1A
    // becomes "00000001A".
    std::ostringstream serialText;
    serialText << std::uppercase << std::hex << std::setw(9) << std::setfill('0') << serialNumber;
    std::lock_guard lock(stateMutex);
    // The tables are applied in order, so a key that appears in a later table takes the later
    // value.
    for (const auto& row : identityTable()) {
        store[StoreKey{row.dataType, row.selectors, row.id}] = row.value;
    }
    for (const auto& row : audioTable()) {
        store[StoreKey{row.dataType, row.selectors, row.id}] = row.value;
    }
    for (const auto& row : networkTable()) {
        store[StoreKey{row.dataType, row.selectors, row.id}] = row.value;
    }
    for (const auto& row : controlTable()) {
        store[StoreKey{row.dataType, row.selectors, row.id}] = row.value;
    }
    for (const auto& row : failoverSettingsTable()) {
        store[StoreKey{row.dataType, row.selectors, row.id}] = row.value;
    }
    for (const auto& row : usbTable()) {
        store[StoreKey{row.dataType, row.selectors, row.id}] = row.value;
    }
    // Written after every table, so that the header's serial number stands whatever the identity
    // rows hold.
    store[StoreKey{SysEx2DataType::DeviceInfo, {}, 4}] = textBytes(serialText.str());
    // operator[] creates an empty entry for ids 1, 2 and 3, and appendSevenBit fills it. No table
    // stores those ids for MIDIPortInfo, so nothing is appended twice.
    for (const auto& row : portTable()) {
        const Selectors port{{SysEx2Arg::midiPort, static_cast<std::uint8_t>(row.port)}};
        appendSevenBit(store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 1}], row.type, 1);
        appendSevenBit(store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 2}], row.directionBits, 3);
        appendSevenBit(store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 3}], row.connectFlags, 1);
        store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 10}] = textBytes(row.nameIn);
        store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 11}] = textBytes(row.nameOut);
        store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 7}] = row.route;
        store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 8}] = ByteVector{row.featuresIn};
        store[StoreKey{SysEx2DataType::MIDIPortInfo, port, 9}] = ByteVector{row.featuresOut};
    }
    // MIDIInfo 1 is the number of port rows, six, written as one group.
    appendSevenBit(store[StoreKey{SysEx2DataType::MIDIInfo, {}, 1}], portTable().size(), 1);
}

// stop() is also safe to call before destruction; every part of it tolerates having already run.
SimulatedSysEx2Unit::~SimulatedSysEx2Unit() { stop(); }

// lifecycleMutex serializes concurrent stops. Once the worker has been joined, a second call finds
// nothing joinable and no far end.
void SimulatedSysEx2Unit::stop() {
    std::lock_guard lifecycle(lifecycleMutex);
    // Closing the inbox ends the worker's loop once next() returns nothing. Anything still queued
    // or held is dropped unanswered.
    inbox->close();
    if (worker.joinable()) {
        worker.join();
    }
    // The far end is taken out under deliveryMutex, but its receiver is cleared only after that
    // lock is released.
    std::shared_ptr<VirtualMidiFarEnd> detached;
    {
        std::lock_guard lock(deliveryMutex);
        deliverTarget = nullptr;
        detached = std::move(farEnd);
    }
    if (detached) {
        detached->setReceiver(nullptr);
    }
}

// Requests sent through this sender are posted to the same inbox that a port receiver feeds.
std::shared_ptr<MidiMessageSender> SimulatedSysEx2Unit::sender() { return SimulatedInbox::senderInto(inbox); }

// When a target is set, deliver() sends every answer to it, even when a far end is attached.
void SimulatedSysEx2Unit::answerTo(std::function<void(const MidiBytes&)> deliver) {
    std::lock_guard lock(deliveryMutex);
    deliverTarget = std::move(deliver);
}

// The far end is stored under deliveryMutex, because deliver() and restarts read and replace it
// from other threads.
void SimulatedSysEx2Unit::attach(std::shared_ptr<VirtualMidiFarEnd> end) {
    {
        std::lock_guard lock(deliveryMutex);
        farEnd = end;
    }
    // The receiver captures the inbox's shared pointer rather than this, so a late message goes to
    // the inbox and not to a destroyed unit.
    end->setReceiver([box = inbox](const MidiBytes& message) { box->post(message); });
}

// The bootloader is created before the port pair is added, so a restart command cannot find the
// unit attached without one.
void SimulatedSysEx2Unit::attachRestartable(VirtualMidiPortLayer& layer, const MidiPortInfo& port) {
    {
        std::lock_guard lock(stateMutex);
        bootloader_ = std::make_unique<SimulatedBootloader>(&layer, port);
    }
    attach(layer.addPortPair(port));
}

// Throws std::logic_error for a unit that was built without attachRestartable.
// releaseHeldFirmwareAcknowledgement goes through here and so throws in the same case.
SimulatedBootloader& SimulatedSysEx2Unit::bootloader() {
    std::lock_guard lock(stateMutex);
    if (!bootloader_) {
        throw std::logic_error("the unit was not attached with attachRestartable");
    }
    return *bootloader_;
}

// false means a restart into the application. performPendingRestart acts on it only after this
// request's answer has gone out.
void SimulatedSysEx2Unit::restartIntoApplication(const SysEx2Message&, const CmdValEntry&) {
    std::lock_guard lock(stateMutex);
    pendingRestart = false;
}

// true means a restart into the bootloader. A later reboot command in the same request overwrites
// the mark.
void SimulatedSysEx2Unit::restartIntoBootloader(const SysEx2Message&, const CmdValEntry&) {
    std::lock_guard lock(stateMutex);
    pendingRestart = true;
}

// Runs at the end of every handled request, after the reply and notifications have been sent, so
// the reboot acknowledgement still leaves on the old port.
void SimulatedSysEx2Unit::performPendingRestart() {
    std::optional<bool> intoBootloader;
    SimulatedBootloader* restarting = nullptr;
    {
        std::lock_guard lock(stateMutex);
        // Taking the mark clears it, so each reboot command causes at most one restart. Without a
        // bootloader the mark is simply dropped.
        intoBootloader = std::exchange(pendingRestart, std::nullopt);
        restarting = bootloader_.get();
        if (!intoBootloader || !restarting) {
            return;
        }
        // A reboot into the current mode goes through restartInPlace. The unit's farEnd is
        // replaced through the callback, and new messages go to the inbox.
        if (*intoBootloader == restarting->inBootloader()) {
            // A reboot into the mode it runs: away until the test lets it back, when held.
            std::lock_guard delivery(deliveryMutex);
            restarting->restartInPlace(
                farEnd,
                [this](std::shared_ptr<VirtualMidiFarEnd> next) {
                    std::lock_guard lock(deliveryMutex);
                    farEnd = std::move(next);
                },
                [box = inbox](const MidiBytes& message) { box->post(message); });
            return;
        }
        // DeviceInfo 18: 1 in the application, anything else in the bootloader.
        store[StoreKey{SysEx2DataType::DeviceInfo, {}, 18}] = ByteVector{*intoBootloader ? std::uint8_t{0} : std::uint8_t{1}};
    }
    // deliveryMutex is held across the restart call, so no answer can be written to a far end
    // while it is being replaced.
    std::lock_guard lock(deliveryMutex);
    // Tried first, for a test that holds restarts between modes. When it returns true the restart
    // belongs to that call and nothing more is done here.
    if (restarting->restartAway(
            *intoBootloader, farEnd,
            [this](std::shared_ptr<VirtualMidiFarEnd> next) {
                std::lock_guard delivery(deliveryMutex);
                farEnd = std::move(next);
            },
            [box = inbox](const MidiBytes& message) { box->post(message); })) {
        return;
    }
    // Otherwise restart is called with the new mode, a callback that sets farEnd, and a receiver
    // that posts to the inbox.
    restarting->restart(
        *intoBootloader, farEnd, [this](std::shared_ptr<VirtualMidiFarEnd> next) { farEnd = std::move(next); },
        [box = inbox](const MidiBytes& message) { box->post(message); });
}

// Only messages that are not valid frames reach here. In the application, or without a bootloader,
// it returns false and the message is left unanswered.
bool SimulatedSysEx2Unit::takeFirmwareMessage(const MidiBytes& bytes) {
    SimulatedBootloader* loader = nullptr;
    {
        std::lock_guard lock(stateMutex);
        loader = bootloader_.get();
    }
    if (!loader || !loader->inBootloader()) {
        return false;
    }
    // An error code is acknowledged at once. When there is none, the message still counts as
    // taken, and releaseHeldFirmwareAcknowledgement can send a held acknowledgement later.
    if (const auto errorCode = loader->takeFirmwareMessage(bytes)) {
        deliverFirmwareAcknowledgement(*errorCode);
    }
    return true;
}

// Builds the reply with ack() from an empty Ack request, so the acknowledged message type is Ack.
// It carries this unit's header and transaction id 0, and no session is set.
void SimulatedSysEx2Unit::deliverFirmwareAcknowledgement(std::uint8_t errorCode) {
    SysEx2Message request;
    request.msgType = SysEx2MsgType::Ack;
    auto reply = ack(request, errorCode);
    reply->productId = productId_;
    reply->serialNo = serialNumber_;
    reply->transactionId = 0;
    deliver(reply->toMidiMessage());
}

// Returns whether an acknowledgement was waiting. Each call releases at most one.
bool SimulatedSysEx2Unit::releaseHeldFirmwareAcknowledgement() {
    const auto errorCode = bootloader().releaseHeldAcknowledgement();
    if (errorCode) {
        deliverFirmwareAcknowledgement(*errorCode);
    }
    return errorCode.has_value();
}

// Writes straight into the store under the exact key given. It skips storeLocked, so no
// notification is queued and no family resolution or merge applies.
void SimulatedSysEx2Unit::setParameter(int dataType, const Selectors& selectors, std::uint8_t id, ByteVector value) {
    std::lock_guard lock(stateMutex);
    store[StoreKey{dataType, selectors, id}] = std::move(value);
}

void SimulatedSysEx2Unit::setParameterString(int dataType, const Selectors& selectors, std::uint8_t id,
                                             const std::string& text) {
    setParameter(dataType, selectors, id, ByteVector(text.begin(), text.end()));
}

// For example, value 5004 with groups 3 stores the same bytes that networkTable's portNumber(5004)
// produces.
void SimulatedSysEx2Unit::setParameterInt(int dataType, const Selectors& selectors, std::uint8_t id,
                                          std::uint64_t value, int groups) {
    ByteVector bytes;
    appendSevenBit(bytes, value, groups);
    setParameter(dataType, selectors, id, std::move(bytes));
}

// Unlike setParameter, this goes through storeLocked, so a registered class is notified of the
// change.
void SimulatedSysEx2Unit::changeOnUnit(int dataType, const Selectors& selectors, std::uint8_t id, ByteVector value) {
    std::vector<MidiBytes> pushed;
    {
        std::lock_guard lock(stateMutex);
        storeLocked(dataType, selectors, id, std::move(value));
        pushed.swap(notifications);
    }
    // Released items are sent by the worker's loop without being handled, so notifications keep
    // their order with answers on that thread.
    inbox->release(std::move(pushed));
}

// Returns a copy, keyed by class, so a test can inspect it without holding the lock.
std::map<std::uint8_t, SimulatedSysEx2Unit::Registration> SimulatedSysEx2Unit::registrations() const {
    std::lock_guard lock(stateMutex);
    return registered;
}

// Each argument byte names a class. Registering a class again replaces its transaction and
// session, which later notifications of that class carry.
void SimulatedSysEx2Unit::registerClasses(const SysEx2Message& request, const CmdValEntry& entry) {
    std::lock_guard lock(stateMutex);
    for (std::uint8_t notificationClass : entry.args) {
        registered[notificationClass] = Registration{request.transactionId, request.sessionId};
    }
}

// Classes that were never registered are skipped, because erase ignores missing keys.
void SimulatedSysEx2Unit::unregisterClasses(const SysEx2Message&, const CmdValEntry& entry) {
    std::lock_guard lock(stateMutex);
    for (std::uint8_t notificationClass : entry.args) {
        registered.erase(notificationClass);
    }
}

// The arguments are (port, host jack, attached device, port number). With fewer than four the
// command is still acknowledged but changes nothing.
void SimulatedSysEx2Unit::reserveForAttachedDevice(const SysEx2Message&, const CmdValEntry& entry) {
    if (entry.args.size() < 4) {
        return;
    }
    const Selectors port{{SysEx2Arg::midiPort, entry.args[0]}};
    const Selectors attached{{3, 4}, {4, entry.args[1]}, {8, entry.args[2]}};
    constexpr int portInfo = SysEx2DataType::MIDIPortInfo;
    std::lock_guard lock(stateMutex);
    // Device 0 clears only the reserved flag, id 41. Any vendor, product and port number left from
    // an earlier reservation stay stored.
    if (entry.args[2] == 0) {
        storeLocked(portInfo, port, 41, {0x00});
        return;
    }
    // Copies an attached device's HardwareInfo value into a MIDIPortInfo id. A device that holds
    // no such value gives an empty value instead of leaving the old one.
    const auto copy = [&](std::uint8_t from, std::uint8_t to) {
        const auto held = store.find(StoreKey{SysEx2DataType::HardwareInfo, attached, from});
        storeLocked(portInfo, port, to, held == store.end() ? ByteVector{} : held->second);
    };
    // For example, arguments {3, 1, 1, 2} mark port 3 as reserved and copy device 1's ids 40 to 44
    // into ids 42 to 46. Id 47 is then set to 2.
    storeLocked(portInfo, port, 41, {0x01});
    copy(40, 42);
    copy(41, 43);
    copy(42, 44);
    copy(43, 45);
    copy(44, 46);
    storeLocked(portInfo, port, 47, {entry.args[3]});
}

// Only a preset selector of 0 is resolved; any other value, or no preset selector, leaves the
// selectors unchanged. For example, with DeviceFeature 1 holding {0x05}, {presetSelector 0, 14: 2}
// becomes {presetNumber 5, 14: 2}.
SimulatedSysEx2Unit::Selectors SimulatedSysEx2Unit::currentPresetSelectors(const Selectors& selectors) const {
    const auto current = selectors.find(SysEx2Arg::presetSelector);
    if (current == selectors.end() || current->second != 0) {
        return selectors;
    }
    Selectors resolved = selectors;
    resolved.erase(SysEx2Arg::presetSelector);
    const auto number = store.find(StoreKey{SysEx2DataType::DeviceFeature, {}, 1});
    // The last byte of the current-preset value is used. A missing or empty value resolves to
    // preset 0.
    resolved[SysEx2Arg::presetNumber] =
        number == store.end() || number->second.empty() ? 0 : number->second.back();
    return resolved;
}

// Requests that differ only in the output flag thus read and write the same stored channel record.
SimulatedSysEx2Unit::Selectors SimulatedSysEx2Unit::withoutOutputFlag(const Selectors& selectors) const {
    Selectors resolved = selectors;
    resolved.erase(SysEx2Arg::audioOutputFlag);
    return resolved;
}

// Families without a resolver store under the selectors exactly as sent; a resolver is called as a
// member function on this unit.
SimulatedSysEx2Unit::Selectors SimulatedSysEx2Unit::storeSelectors(const ParameterFamily& family,
                                                                   const Selectors& selectors) const {
    return family.resolve ? (this->*family.resolve)(selectors) : selectors;
}

// The caller must hold stateMutex and later flush the notifications, as handleRequest and
// changeOnUnit do. The notification is built from the value before the value is moved into the
// store.
void SimulatedSysEx2Unit::storeLocked(int dataType, const Selectors& selectors, std::uint8_t id, ByteVector value) {
    const auto& rows = notificationTable();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const NotificationRow& candidate) {
        return candidate.dataType == dataType && candidate.id == id;
    });
    // Nothing is queued unless the parameter's class is registered. A write under any selectors of
    // a listed data type and id notifies.
    if (row != rows.end()) {
        if (const auto it = registered.find(row->notificationClass); it != registered.end()) {
            SysEx2Message notification;
            notification.msgType = SysEx2MsgType::NotParmVal;
            notification.dataType = dataType;
            notification.productId = productId_;
            notification.serialNo = serialNumber_;
            notification.sessionId = it->second.sessionId;
            notification.transactionId = it->second.transactionId;
            // An arguments block is added only when there are selectors, in the same way as
            // answerRead builds its reply.
            if (!selectors.empty()) {
                auto args = std::make_shared<DataBlockArgVal>();
                args->args = selectors;
                notification.blocks[SysEx2BlockKey::arguments] = args;
            }
            auto values = std::make_shared<DataBlockParmVal>();
            values->values[id] = value;
            notification.blocks[SysEx2BlockKey::parameterValues] = values;
            // Queued as finished MIDI bytes, so a later change of the registration does not alter
            // a notification already queued.
            notifications.push_back(notification.toMidiMessage());
        }
    }
    // The store is written whether or not anyone is notified.
    store[StoreKey{dataType, selectors, id}] = std::move(value);
}

// Looks up the exact key, without family resolution. A channel record must therefore be asked for
// under its stored selectors, without the output flag.
std::optional<ByteVector> SimulatedSysEx2Unit::parameter(int dataType, const Selectors& selectors,
                                                         std::uint8_t id) const {
    std::lock_guard lock(stateMutex);
    const auto it = store.find(StoreKey{dataType, selectors, id});
    if (it == store.end()) {
        return std::nullopt;
    }
    return it->second;
}

// A full copy of the store, taken under the lock.
std::map<SimulatedSysEx2Unit::StoredKey, ByteVector> SimulatedSysEx2Unit::storedParameters() const {
    std::lock_guard lock(stateMutex);
    return store;
}

// Faults are queued in SimulatedFaults and taken one per request by takeFault.
void SimulatedSysEx2Unit::injectFault(Fault fault) { faults.inject(std::move(fault)); }

void SimulatedSysEx2Unit::releaseHeldAnswers() { faults.releaseHeld(); }

bool SimulatedSysEx2Unit::waitForHeldAnswers(std::size_t count, std::chrono::milliseconds timeout) const {
    return faults.waitForHeld(count, timeout);
}

// Every message the worker took, including ones that are not frames, in arrival order.
std::vector<SimulatedSysEx2Unit::SeenRequest> SimulatedSysEx2Unit::requests() const {
    std::lock_guard lock(stateMutex);
    return seen;
}

// Only parsed second-generation frames carry a message, so other records never match a type.
std::vector<std::shared_ptr<const SysEx2Message>> SimulatedSysEx2Unit::requestsOfType(int msgType) const {
    std::lock_guard lock(stateMutex);
    std::vector<std::shared_ptr<const SysEx2Message>> found;
    for (const auto& request : seen) {
        if (request.message && request.message->msgType == msgType) {
            found.push_back(request.message);
        }
    }
    return found;
}

// Flattens every command entry of every SetCmdVal request in arrival order. Within one request,
// the order follows the maps' keys, for the blocks and for the commands.
std::vector<CmdValEntry> SimulatedSysEx2Unit::commandsReceived() const {
    std::vector<CmdValEntry> entries;
    for (const auto& request : requestsOfType(SysEx2MsgType::SetCmdVal)) {
        for (const auto& [key, block] : request->blocks) {
            if (const auto commands = std::dynamic_pointer_cast<DataBlockCmdVal>(block)) {
                for (const auto& [number, entry] : commands->commands) {
                    entries.push_back(entry);
                }
            }
        }
    }
    return entries;
}

// Woken by handleRequest after each record, and by deliver and rememberAutomationAssignment.
// Returns false if the timeout passes first.
bool SimulatedSysEx2Unit::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(stateMutex);
    return stateChanged.wait_for(lock, timeout, [&] { return seen.size() >= count; });
}

// Counts everything delivered: replies, notifications, bulk frames and firmware acknowledgements.
std::size_t SimulatedSysEx2Unit::answerCount() const {
    std::lock_guard lock(stateMutex);
    return answers;
}

bool SimulatedSysEx2Unit::waitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(stateMutex);
    return stateChanged.wait_for(lock, timeout, [&] { return answers >= count; });
}

// Runs on the worker thread until the inbox is closed and next() returns nothing. A released item
// is sent as it is; any other item is treated as a request.
void SimulatedSysEx2Unit::run() {
    while (auto item = inbox->next()) {
        if (item->released) {
            deliver(item->bytes);
        } else {
            handleRequest(item->bytes);
        }
    }
}

// Records first, then answers. Even a message the unit will not answer shows up in requests(), and
// waitForRequests is woken.
void SimulatedSysEx2Unit::handleRequest(const MidiBytes& bytes) {
    SysExMessage frame{ByteSpan(bytes)};
    const bool isFrame = frame.valid;
    // The record keeps the raw bytes and the version that the frame parse found. A message is
    // attached only for a second-generation frame.
    SeenRequest record{bytes, frame.version, nullptr};
    std::shared_ptr<SysEx2Message> request;
    if (frame.valid && frame.version == SysExMessage::VersionSysEx2) {
        request = std::make_shared<SysEx2Message>(std::move(frame));
        record.message = request;
    }
    {
        std::lock_guard lock(stateMutex);
        seen.push_back(std::move(record));
    }
    stateChanged.notify_all();
    // Only a message that is not a valid frame is offered to the bootloader. There, a firmware
    // message is acknowledged and goes no further.
    if (!isFrame && takeFirmwareMessage(bytes)) {
        return;
    }
    // A first-generation probe, a foreign frame or a body the unit cannot parse: no answer.
    if (!request || !request->valid) {
        return;
    }

    // At most one fault is taken per request, and only one whose match accepts this request.
    const std::optional<Fault> fault = takeFault(*request);
    // Faults that replace the answer with a refusal or a wrong reply also stop the request's
    // effects, so a refused write leaves the store as it was.
    const bool rejected = fault && (fault->kind == FaultKind::ErrorCode || fault->kind == FaultKind::WrongReplyType);
    std::shared_ptr<SysEx2Message> reply = answer(*request, !rejected);
    if (fault) {
        applyFault(*fault, *request, reply);
    }
    // The reply header is always this unit's product id and serial number. The session and
    // transaction are copied from the request so that the host can pair them.
    if (reply) {
        reply->productId = productId_;
        reply->serialNo = serialNumber_;
        reply->sessionId = request->sessionId;
        reply->transactionId = request->transactionId;
        // faults.send delivers, holds or drops the reply according to the fault.
        faults.send(fault, reply->toMidiMessage(), [this](const MidiBytes& out) { deliver(out); });
    }
    // What an applied write changed reaches a registered class after the answer.
    std::vector<MidiBytes> pushed;
    {
        // Notifications queued while answering, by storeLocked or a dump, are taken under the lock
        // and sent only after the reply.
        std::lock_guard lock(stateMutex);
        pushed.swap(notifications);
    }
    // With a reply they go out directly. A fault therefore never holds or drops a notification
    // that follows an answer.
    for (auto& message : pushed) {
        if (reply) {
            deliver(message);
        } else {
            // A dump's acknowledgement has no answer of its own: its fault holds or drops the
            // bulk message it released.
            faults.send(fault, std::move(message), [this](const MidiBytes& out) { deliver(out); });
        }
    }
    // Last of all, so the reply and notifications are already out when the ports change.
    performPendingRestart();
}

// The match of the first fault that accepts the request decides; SimulatedFaults keeps the counts.
std::optional<SimulatedSysEx2Unit::Fault> SimulatedSysEx2Unit::takeFault(const SysEx2Message& request) {
    return faults.take([&](const Fault& fault) { return fault.match.matches(request); });
}

// Session probes, reads and bulk transfers have no effects to suppress. Any other message type is
// acknowledged with unsupportedMessageError.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::answer(const SysEx2Message& request, bool applyEffects) {
    switch (request.msgType) {
    case SysEx2MsgType::HstSesnVal: return answerSessionProbe(request);
    case SysEx2MsgType::GetParmVal: return answerRead(request);
    case SysEx2MsgType::SetParmVal: return answerWrite(request, applyEffects);
    case SysEx2MsgType::SetCmdVal: return answerCommand(request, applyEffects);
    case SysEx2MsgType::BulkTransfer: return answerBulkTransfer(request);
    default: return ack(request, unsupportedMessageError);
    }
}

// The probe's values are copied into the reply unchanged. A probe without a value block gets an
// empty one.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::answerSessionProbe(const SysEx2Message& request) const {
    // The dispatcher reads the generation, the header's product id and serial number and the
    // transaction id; the body echoes the probe's session value.
    auto reply = std::make_shared<SysEx2Message>();
    reply->msgType = SysEx2MsgType::DevSesnVal;
    reply->dataType = SysEx2DataType::SessionInfo;
    auto values = std::make_shared<DataBlockParmVal>();
    if (auto probe = blockOf<DataBlockParmVal>(request, DataBlockParmVal::blockType)) {
        values->values = probe->values;
    }
    reply->blocks[SysEx2BlockKey::parameterValues] = values;
    return reply;
}

// More than one argument block in the block list selects the multi-channel form. Both forms check
// the ids before the selectors, so an unknown id is reported ahead of an unknown selector.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::answerRead(const SysEx2Message& request) {
    const ParameterFamily* family = familyOf(request.dataType);
    if (!family) {
        return ack(request, unknownDataTypeError);
    }
    // Counted over the unkeyed block list. A read with one keyed argument block or none takes the
    // single-record path below.
    const auto argumentBlocks = std::count_if(request.blockList.begin(), request.blockList.end(),
                                              [](const auto& block) { return block->type == DataBlockArgVal::blockType; });
    if (argumentBlocks > 1) {
        if (!idsAccepted(*family, request)) {
            return ack(request, unknownParameterError);
        }
        return answerMultiChannelRead(request, *family);
    }
    if (!idsAccepted(*family, request)) {
        return ack(request, unknownParameterError);
    }
    const Selectors selectors = selectorsOf(request);
    if (!selectorsAccepted(*family, selectors)) {
        return ack(request, unknownSelectorError);
    }
    // Ids that the family accepts but the store lacks are left out of the reply instead of being
    // refused.
    auto values = std::make_shared<DataBlockParmVal>();
    if (auto list = blockOf<DataBlockParmList>(request, DataBlockParmList::blockType)) {
        std::lock_guard lock(stateMutex);
        const Selectors stored = storeSelectors(*family, selectors);
        for (std::uint8_t id : list->ids) {
            const auto it = store.find(StoreKey{request.dataType, stored, id});
            if (it != store.end()) {
                values->values[id] = it->second;
            }
        }
    }
    // A null reply means no answer at all. For AudioChannelInfo, a read that finds nothing stays
    // silent rather than returning an empty value block.
    if (family->silentWithoutValue && values->values.empty()) {
        return nullptr;
    }
    auto reply = std::make_shared<SysEx2Message>();
    reply->msgType = SysEx2MsgType::RetParmVal;
    reply->dataType = request.dataType;
    // The reply repeats the selectors as sent, not the resolved ones, so the host sees its own
    // arguments.
    if (!selectors.empty()) {
        auto args = std::make_shared<DataBlockArgVal>();
        args->args = selectors;
        reply->blocks[SysEx2BlockKey::arguments] = args;
    }
    reply->blocks[SysEx2BlockKey::parameterValues] = values;
    return reply;
}

// The argument and list blocks are read in order. Each list is answered under the selectors
// gathered so far, and its values are named by the input channel alone.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::answerMultiChannelRead(const SysEx2Message& request,
                                                                          const ParameterFamily& family) {
    auto reply = std::make_shared<SysEx2Message>();
    reply->msgType = SysEx2MsgType::RetParmVal;
    reply->dataType = request.dataType;
    Selectors current;
    std::lock_guard lock(stateMutex);
    // The whole walk runs under stateMutex, because storeSelectors may read the store.
    for (const auto& block : request.blockList) {
        if (const auto* args = dynamic_cast<const DataBlockArgVal*>(block.get())) {
            for (const auto& [id, value] : args->args) {
                current[id] = value;
            }
            // Arguments build up, with later blocks overriding the same key. A key the family does
            // not accept ends the read with an error, discarding the pairs already built.
            if (!selectorsAccepted(family, current)) {
                return ack(request, unknownSelectorError);
            }
            continue;
        }
        const auto* list = dynamic_cast<const DataBlockParmList*>(block.get());
        // A list is answered only once an input channel has been named. Lists before that are
        // skipped silently.
        const auto channel = current.find(SysEx2Arg::audioInputChannel);
        if (!list || channel == current.end()) {
            continue;
        }
        auto values = std::make_shared<DataBlockParmVal>();
        for (std::uint8_t id : list->ids) {
            const auto it = store.find(StoreKey{request.dataType, storeSelectors(family, current), id});
            if (it != store.end()) {
                values->values[id] = it->second;
            }
        }
        if (values->values.empty()) {
            continue;
        }
        // Each answered list becomes a pair of blocks: the channel as the only argument, then its
        // values. A list that finds nothing adds no pair.
        auto named = std::make_shared<DataBlockArgVal>();
        named->args[SysEx2Arg::audioInputChannel] = channel->second;
        reply->blockList.push_back(named);
        reply->blockList.push_back(values);
    }
    return reply;
}

// apply is false when a refusing fault was taken. The write is still checked and acknowledged, but
// nothing is stored.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::answerWrite(const SysEx2Message& request, bool apply) {
    const ParameterFamily* family = familyOf(request.dataType);
    if (!family) {
        return ack(request, unknownDataTypeError);
    }
    if (!idsAccepted(*family, request)) {
        return ack(request, unknownParameterError);
    }
    const Selectors selectors = selectorsOf(request);
    if (!selectorsAccepted(*family, selectors)) {
        return ack(request, unknownSelectorError);
    }
    // A write without a value block is acknowledged with status 0 and changes nothing.
    if (apply) {
        if (auto values = blockOf<DataBlockParmVal>(request, DataBlockParmVal::blockType)) {
            std::lock_guard lock(stateMutex);
            for (const auto& [id, bytes] : values->values) {
                // The selectors are resolved again for each id, because the preset-name case below
                // overrides them for one id only.
                Selectors stored = storeSelectors(*family, selectors);
                // A preset name written without a selector renames the current preset.
                if (request.dataType == SysEx2DataType::DeviceFeature && selectors.empty() && id == 2) {
                    stored = currentPresetSelectors({{SysEx2Arg::presetSelector, 0}});
                }
                const auto held = store.find(StoreKey{request.dataType, stored, id});
                // Ids listed as replaced whole, such as the headphone record 7, skip the merge
                // even when the family has one.
                const bool whole = std::find(family->replacedWhole.begin(), family->replacedWhole.end(), id) !=
                                   family->replacedWhole.end();
                // The merge applies only when a value is already stored. A first write of a record
                // stores the bytes as sent.
                if (family->merge && held != store.end() && !whole) {
                    storeLocked(request.dataType, stored, id, family->merge(held->second, bytes));
                } else {
                    storeLocked(request.dataType, stored, id, bytes);
                }
            }
        }
    }
    // Status 0 even when no value block was carried; a refusing fault replaces this
    // acknowledgement later.
    return ack(request, 0);
}

// Every entry must match a row, but entries are handled in key order. An unknown entry returns an
// error after the effects of earlier entries have already been applied.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::answerCommand(const SysEx2Message& request, bool apply) {
    auto commands = blockOf<DataBlockCmdVal>(request, DataBlockCmdVal::blockType);
    if (!commands || commands->commands.empty()) {
        return ack(request, unknownCommandError);
    }
    // The table is searched for each entry by the pair (command, action). For example, command 1
    // with action 2 finds the reboot into the bootloader.
    for (const auto& [key, entry] : commands->commands) {
        const auto& table = commandTable();
        const auto row = std::find_if(table.begin(), table.end(), [&](const CommandRow& candidate) {
            return candidate.command == entry.cmd && candidate.action == entry.action;
        });
        if (row == table.end()) {
            return ack(request, unknownCommandError);
        }
        // Effects are skipped when a refusing fault was taken, so a refused reboot marks no
        // restart.
        if (apply && row->effect) {
            (this->*(row->effect))(request, entry);
        }
    }
    return ack(request, 0);
}

// The acknowledgement names the type and data type of the request it answers, and carries the
// given error code.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::ack(const SysEx2Message& request, std::uint8_t errorCode) const {
    auto reply = std::make_shared<SysEx2Message>();
    reply->msgType = SysEx2MsgType::Ack;
    reply->dataType = request.dataType;
    reply->ackMsgType = request.msgType;
    reply->ackDataType = request.dataType;
    reply->errorCode = errorCode;
    return reply;
}

// HoldAnswer and NoAnswer leave the reply alone, because faults.send acts on them. The other kinds
// rewrite the reply before it is sent.
void SimulatedSysEx2Unit::applyFault(const Fault& fault, const SysEx2Message& request,
                                     std::shared_ptr<SysEx2Message>& reply) const {
    switch (fault.kind) {
    case FaultKind::HoldAnswer:
    case FaultKind::NoAnswer: // the answer is held or dropped as it goes out
        return;
    // The refusal replaces any reply, including a read's values and a silent read's null.
    case FaultKind::ErrorCode:
        reply = ack(request, fault.errorCode);
        return;
    // A read defaults to an Ack, anything else to a RetParmVal carrying an empty value block; a
    // type set on the fault overrides that default.
    case FaultKind::WrongReplyType: {
        const int type = fault.replyType.value_or(isRead(request.msgType) ? SysEx2MsgType::Ack
                                                                          : SysEx2MsgType::RetParmVal);
        if (type == SysEx2MsgType::Ack) {
            reply = ack(request, 0);
        } else {
            reply = std::make_shared<SysEx2Message>();
            reply->msgType = type;
            reply->dataType = request.dataType;
            reply->blocks[SysEx2BlockKey::parameterValues] = std::make_shared<DataBlockParmVal>();
        }
        return;
    }
    // Both kinds act only on a reply that carries a value block, so acknowledgements and silent
    // reads are left as they are.
    case FaultKind::MissingId:
    case FaultKind::TruncatedValue: {
        auto values = reply ? blockOf<DataBlockParmVal>(*reply, SysEx2BlockKey::parameterValues) : nullptr;
        if (!values) {
            return;
        }
        for (auto it = values->values.begin(); it != values->values.end();) {
            // Without a parameter id, every value is selected, so MissingId empties the whole
            // block.
            const bool selected = !fault.match.parameterId || *fault.match.parameterId == it->first;
            if (selected && fault.kind == FaultKind::MissingId) {
                it = values->values.erase(it);
                continue;
            }
            // For example, keptBytes 1 turns the level bytes 7F 7E 00 into 7F. Values already that
            // short or shorter are left as they are.
            if (selected && it->second.size() > fault.keptBytes) {
                it->second.resize(fault.keptBytes);
            }
            ++it;
        }
        return;
    }
    }
}

namespace {

// A frame as the unit sends bulk data: serial number 0, the given session and transaction.
MidiBytes bulkFrame(std::uint16_t productId, std::uint32_t sessionId, std::uint32_t transactionId,
                    const ByteVector& body) {
    // The frame is the prefix, product id in 2 groups, serial number 0 in 5, session and
    // transaction in 4 each, body length in 2, then the body and a checksum. F0 and F7 wrap it.
    ByteVector frame(sysEx2Prefix.begin(), sysEx2Prefix.end());
    appendSevenBit(frame, productId, 2);
    appendSevenBit(frame, 0, 5);
    appendSevenBit(frame, sessionId, 4);
    appendSevenBit(frame, transactionId, 4);
    appendSevenBit(frame, body.size(), 2);
    frame.insert(frame.end(), body.begin(), body.end());
    // The checksum is computed with the prefix size as its starting offset, so the prefix bytes
    // are not part of it.
    frame.push_back(sysExChecksum(frame, static_cast<std::int64_t>(sysEx2Prefix.size())));
    MidiBytes midi{0xF0};
    midi.insert(midi.end(), frame.begin(), frame.end());
    midi.push_back(0xF7);
    return midi;
}

} // namespace

// Replaces the presets and options that the next dump will send. A dump already running reads the
// new chain from its next frame on.
void SimulatedSysEx2Unit::setBulkChain(BulkChain chain) {
    std::lock_guard lock(stateMutex);
    bulkChain = std::move(chain);
}

std::vector<MidiBytes> SimulatedSysEx2Unit::bulkMessagesSent() const {
    std::lock_guard lock(stateMutex);
    return bulkSent;
}

std::vector<MidiBytes> SimulatedSysEx2Unit::restoredMessages() const {
    std::lock_guard lock(stateMutex);
    return restored;
}

// Resets the dump under the reboot command's transaction and session. It queues the first frame,
// which handleRequest sends after the command's acknowledgement.
void SimulatedSysEx2Unit::startDump(const SysEx2Message& request, const CmdValEntry&) {
    std::lock_guard lock(stateMutex);
    dump = Dump{true, request.transactionId, request.sessionId, 0};
    queueNextBulkMessageLocked();
}

// Sends frame number dump.sent. Each host acknowledgement calls this again until the limit is
// reached, and after that calls do nothing.
void SimulatedSysEx2Unit::queueNextBulkMessageLocked() {
    const std::size_t index = dump.sent;
    // stopAfter can end the chain early. For example, with 3 presets and stopAfter 2, only frames
    // 0 and 1 are sent.
    const std::size_t limit = std::min(bulkChain.presets.size(), bulkChain.stopAfter.value_or(bulkChain.presets.size()));
    if (index >= limit) {
        return;
    }
    // "Last" is measured against every preset, not against the limit, so a chain cut by stopAfter
    // never sends a frame marked last.
    const bool last = index + 1 == bulkChain.presets.size();
    ByteVector body{SysEx2MsgType::BulkTransfer, SysEx2DataType::BulkData};
    // The body starts with the message type and data type bytes. firstBody replaces the entire
    // body of frame 0, those two bytes included.
    if (index == 0 && bulkChain.firstBody) {
        body = *bulkChain.firstBody;
    } else if (bulkChain.headerlessAt == index) {
        // In place of the header block, a single 0 follows the two type bytes.
        body.push_back(0);
    } else {
        // The payload is 2 for the last frame and 1 otherwise, then the preset number counted from
        // 1 in four groups, then the preset's bytes. For a first preset of 5 bytes out of 3, the
        // payload is 10 bytes and the length byte is 12.
        ByteVector payload{static_cast<std::uint8_t>(last ? 2 : 1)};
        appendSevenBit(payload, index + 1, 4);
        payload.insert(payload.end(), bulkChain.presets[index].begin(), bulkChain.presets[index].end());
        body.push_back(1);
        // The length byte counts the payload plus the length byte itself and the block type byte.
        body.push_back(static_cast<std::uint8_t>(payload.size() + 2));
        body.push_back(DataBlockBulkHeader::blockType);
        body.insert(body.end(), payload.begin(), payload.end());
    }
    // Each frame is kept in bulkSent and queued with the notifications, so it goes out after the
    // answer that released it.
    MidiBytes frame = bulkFrame(productId_, dump.sessionId, dump.transactionId, body);
    bulkSent.push_back(frame);
    notifications.push_back(std::move(frame));
    ++dump.sent;
}

// A bulk message with the dump's transaction is the host's acknowledgement and gets no reply. Any
// other bulk message is a restore and is acknowledged.
std::shared_ptr<SysEx2Message> SimulatedSysEx2Unit::answerBulkTransfer(const SysEx2Message& request) {
    std::lock_guard lock(stateMutex);
    // Acknowledgements with another transaction, or after the dump has ended, are taken as
    // restores instead.
    if (dump.active && request.transactionId == dump.transactionId) {
        // The host's acknowledgement releases the next message; the one after the last ends the dump.
        if (dump.sent >= bulkChain.presets.size()) {
            dump.active = false;
        } else {
            queueNextBulkMessageLocked();
        }
        return nullptr;
    }
    // Restores are counted from 0. The restore at refuseRestoredAt is acknowledged with error code
    // 5, every other one with 0.
    const std::size_t index = restored.size();
    restored.push_back(request.toAnonymousMidiMessage());
    return ack(request, bulkChain.refuseRestoredAt == index ? 5 : 0);
}

// The explicit target wins over the far end. With neither, the bytes are dropped, but they still
// count as an answer.
void SimulatedSysEx2Unit::deliver(const MidiBytes& bytes) {
    {
        std::lock_guard lock(deliveryMutex);
        if (deliverTarget) {
            deliverTarget(bytes);
        } else if (farEnd) {
            farEnd->write(bytes);
        }
    }
    {
        // The count is raised after the write, so a waiter woken by waitForAnswers finds the
        // message already delivered.
        std::lock_guard lock(stateMutex);
        ++answers;
    }
    stateChanged.notify_all();
}

// Empty until an automation assignment command has been applied.
std::optional<int> SimulatedSysEx2Unit::pendingAutomationEntry() const {
    std::lock_guard lock(stateMutex);
    return pendingAutomation;
}

// Keeps the command's first argument, or 0 when there is none. It wakes waiters on stateChanged,
// although only the request and answer waits test a predicate.
void SimulatedSysEx2Unit::rememberAutomationAssignment(const SysEx2Message&, const CmdValEntry& entry) {
    std::lock_guard lock(stateMutex);
    pendingAutomation = entry.args.empty() ? 0 : entry.args[0];
    stateChanged.notify_all();
}

} // namespace Quorvane::Testing
