/*
 * Converts device settings to and from payloads whose bytes each carry seven data bits. Most
 * records are tag/value runs: decoders walk a position index, switch on the tag, and stop early or
 * skip when bytes run short, keeping whatever was decoded so far. Three-group numbers go through
 * appendInt21 and readInt21, which several encoders and decoders share. Automation entries are
 * checked field by field first; a bad field yields a message string instead of bytes, and a good
 * entry becomes a map from parameter id to byte value that decodeAutomationEntry reads back.
 */
#include "sysex2/SysEx2ValueCodec.h"

#include <initializer_list>

#include "sysex2/SysEx2Vocabulary.h"

namespace Quorvane {

namespace {

// Tags count up from 1 in argument order and each value keeps only its low seven bits, so {5, 200}
// becomes 1, 5, 2, 72.
void appendTagged(ByteVector& out, std::initializer_list<int> values) {
    std::uint8_t tag = 1;
    for (int value : values) {
        out.push_back(tag++);
        out.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
}

} // namespace

ByteVector encodeCCProcessorConfig(const QuorvaneDevice::CCProcessorConfig& config) {
    // Mode keeps two bits, and the channel mask after tag 2 takes three bytes, giving ten bytes in
    // all: 1, mode, 2, three mask bytes, 3, ccid1, 4, ccid2.
    ByteVector out{1, static_cast<std::uint8_t>(config.mode & 3), 2};
    appendInt21(out, config.channelMask);
    out.insert(out.end(), {3, static_cast<std::uint8_t>(config.ccid1 & 0x7F), 4,
                           static_cast<std::uint8_t>(config.ccid2 & 0x7F)});
    return out;
}

QuorvaneDevice::CCProcessorConfig decodeCCProcessorConfig(ByteSpan bytes) {
    QuorvaneDevice::CCProcessorConfig config;
    std::size_t p = 0;
    // A tag needs at least one value byte after it, so a lone trailing byte is ignored.
    while (p + 1 < bytes.size()) {
        const std::uint8_t tag = bytes[p];
        switch (tag) {
        case 1: config.mode = bytes[p + 1]; break;
        case 3: config.ccid1 = bytes[p + 1]; break;
        case 4: config.ccid2 = bytes[p + 1]; break;
        case 2:
            // Counts the bytes after the tag; fewer than three means the mask is cut short, so
            // decoding stops with the fields read so far.
            if (bytes.size() - p - 1 < 3) {
                return config;
            }
            config.channelMask = readInt21(bytes, p + 1);
            // Tag plus three mask bytes; continue skips the two-byte step below.
            p += 4;
            continue;
        // An unknown tag's length cannot be known, so the rest of the input is left unread.
        default: return config;
        }
        p += 2;
    }
    return config;
}

// The match layout puts lutMatchVal where the output range and defaults go, and tags renumber from
// 1, so tag 3 means lutMatchVal with match and minIn without.
ByteVector encodeAMPOp2x8(const QuorvaneDevice::AMPOp2x8& s, bool match) {
    ByteVector out;
    if (match) {
        appendTagged(out, {s.flags, s.lutId, s.lutMatchVal, s.minIn, s.maxIn});
    } else {
        appendTagged(out, {s.flags, s.lutId, s.minIn, s.maxIn, s.minOut, s.maxOut, s.minDefaultMode,
                           s.minDefaultVal, s.maxDefaultMode, s.maxDefaultVal, s.modifyDefaultVal});
    }
    return out;
}

// Big-endian 7-bit groups holding the low 21 bits; 300 becomes 0, 2, 44 because 300 = 2 * 128 +
// 44.
void appendInt21(ByteVector& out, int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 14) & 0x7F));
    out.push_back(static_cast<std::uint8_t>((value >> 7) & 0x7F));
    out.push_back(static_cast<std::uint8_t>(value & 0x7F));
}

int readInt21(ByteSpan bytes, std::size_t position) {
    // The first test keeps the subtraction from wrapping; short input reads as 0, the same as an
    // encoded zero.
    if (position > bytes.size() || bytes.size() - position < 3) {
        return 0;
    }
    return (bytes[position] & 0x7F) << 14 | (bytes[position + 1] & 0x7F) << 7 | (bytes[position + 2] & 0x7F);
}

AudioChannelRecord DecodeAudioChannelRecord(ByteSpan bytes) {
    AudioChannelRecord record;
    std::size_t p = 0;
    while (p < bytes.size()) {
        const std::uint8_t tag = bytes[p] & 0x7F;
        ++p;
        // Tags 0 to 8 and 15 carry one byte; a tag in neither group consumes only itself and
        // decoding moves on.
        const bool oneByte = tag <= 8 || tag == 15;
        const bool threeBytes = tag >= AudioChannelTag::level && tag <= AudioChannelTag::pan;
        if (oneByte) {
            if (p >= bytes.size()) {
                break;
            }
            // The filler tag's byte is stepped over without setting a switch.
            if (tag != AudioChannelTag::filler) {
                record.switches[tag] = (bytes[p] & 0x7F) != 0;
            }
            p += 1;
        } else if (threeBytes) {
            // p never exceeds the size here, since the tag was read at p - 1, so the subtraction
            // cannot wrap.
            if (bytes.size() - p < 3) {
                break;
            }
            // Of the 21 bits only the low 16 are kept and read as a signed 16-bit number: 0xFF00
            // gives -256, or level -1.0.
            const int raw = readInt21(bytes, p) & 0xFFFF;
            p += 3;
            // 0x8000 stands for +32768, not -32768.
            const int number = raw == 0x8000 ? 32768 : static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
            switch (tag) {
            // Level is in 1/256 units, so raw 0x0180 (384) is 1.5, while 0x8000 maps to
            // lowestAudioLevel instead of 128.0.
            case AudioChannelTag::level: record.level = raw == 0x8000 ? lowestAudioLevel : number / 256.0; break;
            case 17: record.level17 = number / 256.0; break;
            case 18: record.level18 = number / 256.0; break;
            // Any other three-byte tag lands here and is stored as pan without scaling.
            default: record.pan = number; break;
            }
        }
    }
    return record;
}

ByteVector audioSwitchEntry(std::uint8_t tag, bool on) { return ByteVector{tag, static_cast<std::uint8_t>(on ? 1 : 0)}; }

// Accepts levels from lowestAudioLevel up to but not including audioLevelLimit.
std::optional<ByteVector> audioLevelEntry(double level) {
    // Also refuses NaN, which fails every comparison.
    if (!(level >= lowestAudioLevel && level < audioLevelLimit)) {
        return std::nullopt;
    }
    ByteVector out{AudioChannelTag::level};
    // Truncates toward zero after scaling; -1.0 gives -256, masked to 0x1FFF00, and the decoder's
    // low 16 bits 0xFF00 give -256 again.
    appendInt21(out, static_cast<int>(level * 256.0));
    return out;
}

ByteVector encodeUserData(std::int32_t value) {
    ByteVector out{0x00, 0x01};
    // Sign-extended to 64 bits first: the top groups start at bit 56, past a 32-bit shift.
    appendSevenBit(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), 9);
    return out;
}

std::int32_t decodeUserData(ByteSpan value) {
    // Needs at least eleven bytes with 1 as the second, the marker encodeUserData writes; anything
    // else reads as 0.
    if (value.size() < 11 || value[1] != 1) {
        return 0;
    }
    std::uint64_t number = 0;
    // Folds bytes 6 to 10, most significant first, into 35 bits, enough for the 32-bit value;
    // bytes 2 to 5 are never read.
    for (std::size_t i = 6; i <= 10; ++i) {
        number = (number << 7) | (value[i] & 0x7Fu);
    }
    // The low 32 bits as two's complement, so negative numbers come back as written.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

std::optional<QuorvaneDevice::DevFirmwareVersion> firmwareVersionFromBytes(ByteSpan value) {
    // Only exactly four bytes count as a firmware version; bytes are copied unmasked.
    if (value.size() != 4) {
        return std::nullopt;
    }
    return QuorvaneDevice::DevFirmwareVersion{value[0], value[1], value[2], value[3]};
}

std::optional<QuorvaneDevice::DevHardwareVersion> hardwareVersionFromBytes(ByteSpan value) {
    if (value.size() != 2) {
        return std::nullopt;
    }
    return QuorvaneDevice::DevHardwareVersion{value[0], value[1]};
}

// Stage 3 has its own parameter id; every other stage shares one id per mode.
std::uint8_t ampOp2x8ParmId(bool match, int stage) {
    if (match) {
        return stage == 3 ? MIDIFeatureParm::ampMatchStage3 : MIDIFeatureParm::ampMatchStage;
    }
    return stage == 3 ? MIDIFeatureParm::ampModifyStage3 : MIDIFeatureParm::ampModifyStage;
}

} // namespace Quorvane

namespace Quorvane {

// Unlike the CC decoder, an unknown tag consumes only its own byte and decoding goes on, while a
// value cut short ends it.
TriggerRecord decodeTriggerRecord(ByteSpan bytes) {
    TriggerRecord record;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t tag = bytes[at++];
        const std::size_t remaining = bytes.size() - at;
        switch (tag) {
        case 0:
            if (remaining < 1) {
                return record;
            }
            at += 1;
            break;
        case 1:
        case 2:
            if (remaining < 1) {
                return record;
            }
            (tag == 1 ? record.triggerLevel : record.triggerChannel) = bytes[at] & 0x7F;
            at += 1;
            break;
        case 3:
            if (remaining < 2) {
                return record;
            }
            // Two 7-bit groups, high first: 0x01, 0x10 gives 128 + 16 = 144.
            record.triggerTimeout = ((bytes[at] & 0x7F) << 7) | (bytes[at + 1] & 0x7F);
            at += 2;
            break;
        default:
            break;
        }
    }
    return record;
}

// Always seven bytes; timeout bits above the low fourteen are lost.
ByteVector encodeTriggerRecord(const TriggerRecord& record) {
    return {0x01,
            static_cast<std::uint8_t>(record.triggerLevel & 0x7F),
            0x02,
            static_cast<std::uint8_t>(record.triggerChannel & 0x7F),
            0x03,
            static_cast<std::uint8_t>((record.triggerTimeout >> 7) & 0x7F),
            static_cast<std::uint8_t>(record.triggerTimeout & 0x7F)};
}

} // namespace Quorvane

namespace Quorvane {

namespace {

constexpr int sevenBitLimit = 0x7F;
constexpr int boundLimit = 0x1FFFFF; // three 7-bit groups
constexpr int lowestMidiChannel = 1;
constexpr int highestMidiChannel = 16;
// Each byte holds four channels in its low bits, so twelve bytes cover 48.
constexpr std::size_t automationBitmapBytes = 12; // channels 1 to 48

// Builds text such as "midiCCID 200 does not fit (0 to 127)".
std::string doesNotFit(const char* field, int value, int low, int high) {
    return std::string(field) + " " + std::to_string(value) + " does not fit (" + std::to_string(low) + " to " +
           std::to_string(high) + ")";
}

// No masking here; automationRefusal bounds each entry field before these helpers see it.
ByteVector oneGroup(int value) { return {static_cast<std::uint8_t>(value)}; }

ByteVector threeGroups(int value) {
    ByteVector out;
    appendInt21(out, value);
    return out;
}

// The first field of the record that does not fit its wire field, or nothing.
std::optional<std::string> automationRefusal(const QuorvaneDevice::AudioAutomationControlEntry& entry) {
    using Entry = QuorvaneDevice::AudioAutomationControlEntry;
    // A pointer to member lets one loop check every int field against its own limit.
    struct Field {
        const char* name;
        int Entry::*field;
        int limit;
    };
    // Table order decides which bad field is reported when several fail.
    static constexpr Field fields[] = {
        {"audioPortId", &Entry::audioPortId, sevenBitLimit},
        {"destination", &Entry::destination, sevenBitLimit},
        {"audioChannel", &Entry::audioChannel, sevenBitLimit},
        {"audioSrcChannel", &Entry::audioSrcChannel, sevenBitLimit},
        {"audioControlId", &Entry::audioControlId, sevenBitLimit},
        {"audioControlMin", &Entry::audioControlMin, boundLimit},
        {"audioControlMax", &Entry::audioControlMax, boundLimit},
        {"midiCCID", &Entry::midiCCID, sevenBitLimit},
    };
    for (const Field& f : fields) {
        const int value = entry.*(f.field);
        if (value < 0 || value > f.limit) {
            return doesNotFit(f.name, value, 0, f.limit);
        }
    }
    // An empty channel list passes.
    for (int channel : entry.midiChannels) {
        if (channel < lowestMidiChannel || channel > highestMidiChannel) {
            return doesNotFit("MIDI channel", channel, lowestMidiChannel, highestMidiChannel);
        }
    }
    return std::nullopt;
}

int valueInt(const DataBlockParmVal& values, std::uint8_t id) { return static_cast<int>(values.getInt(id)); }

ByteSpan valueBytes(const DataBlockParmVal& values, std::uint8_t id) {
    const auto it = values.values.find(id);
    // A missing id yields an empty span, which the decoders below turn into zero or no channels.
    return it == values.values.end() ? ByteSpan() : ByteSpan(it->second);
}

} // namespace

ByteVector encodeAutomationTarget(int audioPortId, int destination) {
    return {static_cast<std::uint8_t>(audioPortId), static_cast<std::uint8_t>(destination)};
}

// Reads at most two bytes; a single byte 5 gives port 0, destination 5.
AutomationTarget decodeAutomationTarget(ByteSpan value) {
    int v = 0;
    for (std::size_t i = 0; i < value.size() && i < 2; ++i) {
        v = (v << 7) | (value[i] & 0x7F);
    }
    return {(v >> 7) & 0x7F, v & 0x7F};
}

// Channel 0 or below gives twelve zero bytes; channel 6 sets bit 1 of byte 1, and channels above
// 48 grow the bitmap.
ByteVector encodeAutomationChannel(int channel) {
    ByteVector bitmap(automationBitmapBytes, 0);
    if (channel <= 0) {
        return bitmap;
    }
    const auto byte = static_cast<std::size_t>((channel - 1) / 4);
    if (byte >= bitmap.size()) {
        bitmap.resize(byte + 1, 0);
    }
    bitmap[byte] = static_cast<std::uint8_t>(1 << ((channel - 1) % 4));
    return bitmap;
}

// Returns only the lowest set channel: byte 1 holding 2 gives 1 * 4 + 1 + 1 = 6; no set bit gives
// 0.
int decodeAutomationChannel(ByteSpan value) {
    for (std::size_t byte = 0; byte < value.size(); ++byte) {
        for (int bit = 0; bit < 4; ++bit) {
            if (value[byte] & (1 << bit)) {
                return static_cast<int>(byte) * 4 + bit + 1;
            }
        }
    }
    return 0;
}

int automationMidiChannelMask(const std::vector<int>& midiChannels) {
    int mask = 0;
    for (int channel : midiChannels) {
        // Channel 1 is bit 0; duplicates collapse, and channels 1 to 16 fit within three 7-bit
        // groups.
        mask |= 1 << (channel - 1);
    }
    return mask;
}

ByteVector encodeAutomationMidiChannels(const std::vector<int>& midiChannels) {
    return threeGroups(automationMidiChannelMask(midiChannels));
}

std::vector<int> decodeAutomationMidiChannels(ByteSpan value) {
    std::uint64_t mask = 0;
    for (std::uint8_t byte : value) {
        // Any number of bytes is folded, but only bits 0 to 15 are read back as channels 1 to 16.
        mask = (mask << 7) | (byte & 0x7F);
    }
    std::vector<int> channels;
    for (int channel = lowestMidiChannel; channel <= highestMidiChannel; ++channel) {
        if (mask & (std::uint64_t{1} << (channel - 1))) {
            channels.push_back(channel);
        }
    }
    return channels;
}

std::variant<AutomationEntryValues, std::string> encodeAutomationEntry(
    const QuorvaneDevice::AudioAutomationControlEntry& entry) {
    // Validation comes first, so a refused entry produces no bytes at all.
    if (auto refusal = automationRefusal(entry)) {
        return *refusal;
    }
    namespace P = AudioAutomationParm;
    AutomationEntryValues out;
    out.midiChannelMask = automationMidiChannelMask(entry.midiChannels);
    // The fixed parameters carry the same constants with every entry.
    out.values = {
        {P::target, encodeAutomationTarget(entry.audioPortId, entry.destination)},
        {P::channel, encodeAutomationChannel(entry.audioChannel)},
        {P::sourceChannel, oneGroup(entry.audioSrcChannel)},
        {P::controlId, oneGroup(entry.audioControlId)},
        {P::controlMin, threeGroups(entry.audioControlMin)},
        {P::controlMax, threeGroups(entry.audioControlMax)},
        {P::fixed7, oneGroup(1)},
        {P::midiChannels, threeGroups(out.midiChannelMask)},
        {P::midiCC, oneGroup(entry.midiCCID)},
        {P::fixed10, oneGroup(0)},
        {P::fixed11, oneGroup(127)},
        {P::fixed12, oneGroup(63)},
    };
    return out;
}

QuorvaneDevice::AudioAutomationControlEntry decodeAutomationEntry(int entryNumber, const DataBlockParmVal& values) {
    namespace P = AudioAutomationParm;
    QuorvaneDevice::AudioAutomationControlEntry entry;
    // The entry number becomes acaid; the fixed parameters are not read back.
    entry.acaid = entryNumber;
    const AutomationTarget target = decodeAutomationTarget(valueBytes(values, P::target));
    entry.audioPortId = target.audioPortId;
    entry.destination = target.destination;
    entry.audioChannel = decodeAutomationChannel(valueBytes(values, P::channel));
    entry.audioSrcChannel = valueInt(values, P::sourceChannel);
    entry.audioControlId = valueInt(values, P::controlId);
    entry.audioControlMin = valueInt(values, P::controlMin);
    entry.audioControlMax = valueInt(values, P::controlMax);
    entry.midiChannels = decodeAutomationMidiChannels(valueBytes(values, P::midiChannels));
    entry.midiCCID = valueInt(values, P::midiCC);
    return entry;
}

} // namespace Quorvane
