#pragma once

// Records that travel inside second-generation parameter values, as tag/value byte lists.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/DataBlock.h"
#include "foundation/SysExCodec.h"
#include "manager/QuorvaneDevice.h"

namespace Quorvane {

// Tags 1 to 4 in order: 1, mode & 3, 2, channelMask as three 7-bit groups, 3, ccid1 & 0x7F,
// 4, ccid2 & 0x7F; always ten bytes.
ByteVector encodeCCProcessorConfig(const QuorvaneDevice::CCProcessorConfig& config);

// Fields start at zero; a walk that meets an unknown tag or a channel mask without its three
// bytes stops and keeps what it had.
QuorvaneDevice::CCProcessorConfig decodeCCProcessorConfig(ByteSpan bytes);

// Match form (ten bytes): tags 1 to 5 = flags, lutId, lutMatchVal, minIn, maxIn. Modify form
// (twenty-two bytes): tags 1 to 11 = flags, lutId, minIn, maxIn, minOut, maxOut, minDefaultMode,
// minDefaultVal, maxDefaultMode, maxDefaultVal, modifyDefaultVal. Every value & 0x7F.
ByteVector encodeAMPOp2x8(const QuorvaneDevice::AMPOp2x8& stage, bool match);

// (value >> 14) & 0x7F, (value >> 7) & 0x7F, value & 0x7F.
void appendInt21(ByteVector& out, int value);

// Three 7-bit groups from the position; 0 when fewer than three bytes remain there.
int readInt21(ByteSpan bytes, std::size_t position);

// ---- audio channel record ----------------------------------------------------------------------
// The value of AudioChannelInfo parameters 5, 6 and 7: tagged entries, a tag byte then its value.
//   tag 0              one byte, ignored (filler)
//   tags 1 to 8, 15    one byte: on when its 7 bits are not 0
//   tags 16 to 19      three 7-bit groups, most significant first; their low 16 bits are a signed
//                      number, except 0x8000, which reads +32768. Tags 16 to 18 count 1/256 dB
//                      (tag 16 reads 0x8000 as -128.0, tags 17 and 18 as +128.0); tag 19 is a
//                      plain number (pan)
//   any other tag      the tag byte alone
namespace AudioChannelTag {
inline constexpr std::uint8_t filler = 0;
inline constexpr std::uint8_t mute = 1;
inline constexpr std::uint8_t highImpedance = 2;
inline constexpr std::uint8_t phantomPower = 3;
inline constexpr std::uint8_t stereoLink = 5;
inline constexpr std::uint8_t solo = 6;
inline constexpr std::uint8_t level = 16;
inline constexpr std::uint8_t pan = 19;
} // namespace AudioChannelTag

// A decoded record: switches[t] is tag t (1 to 8, 15), the doubles are tags 16 to 19. What the
// record does not hold stays false or 0.0; of two entries with one tag the later counts.
struct AudioChannelRecord {
    bool switches[16] = {};
    double level = 0.0;   // tag 16, dB
    double level17 = 0.0; // tag 17
    double level18 = 0.0; // tag 18
    double pan = 0.0;     // tag 19, a whole number

    bool mute() const { return switches[AudioChannelTag::mute]; }
    bool highImpedance() const { return switches[AudioChannelTag::highImpedance]; }
    bool phantomPower() const { return switches[AudioChannelTag::phantomPower]; }
    bool stereoLink() const { return switches[AudioChannelTag::stereoLink]; }
    bool solo() const { return switches[AudioChannelTag::solo]; }
};

// Reads the entries in order. A last entry shorter than its value ends the walk, keeping what
// came before; nothing past the bytes is read.
AudioChannelRecord DecodeAudioChannelRecord(ByteSpan bytes);

// The levels a record carries: -128.0 dB up to, not including, +128.0 dB.
inline constexpr double lowestAudioLevel = -128.0;
inline constexpr double audioLevelLimit = 128.0;

// One-entry records for a write. A switch: the tag, then 0 or 1. A level: 0x10, then level x 256
// truncated toward zero as three 7-bit groups of its low 21 bits (-10 dB is 10 7F 6C 00); NaN
// or a level the record cannot carry gives nothing.
ByteVector audioSwitchEntry(std::uint8_t tag, bool on);
std::optional<ByteVector> audioLevelEntry(double level);

// User data (DeviceInfo 65): 0x00, 0x01, then the number as nine 7-bit groups, most significant
// first; the groups above bit 31 repeat the sign (0x7F for a negative number).
ByteVector encodeUserData(std::int32_t value);

// The number back from value bytes 6 to 10 (the low 32 bits of those 35). 0 unless the value
// has at least eleven bytes and byte 1 is 1.
std::int32_t decodeUserData(ByteSpan value);

// A version record from exactly four (firmware) or two (hardware) bytes, in the order received;
// nothing for any other length.
std::optional<QuorvaneDevice::DevFirmwareVersion> firmwareVersionFromBytes(ByteSpan value);
std::optional<QuorvaneDevice::DevHardwareVersion> hardwareVersionFromBytes(ByteSpan value);

// The MIDIFeature id of an AMP stage: match 6 for stage 3, else 5; modify 10 for stage 3, else 9.
std::uint8_t ampOp2x8ParmId(bool match, int stage);

} // namespace Quorvane

namespace Quorvane {

// ---- failover trigger record ---------------------------------------------------------------------
// The value of DeviceFeature 22 (audio trigger) and 23 (MIDI trigger): tagged fields, a tag byte
// then its value.
//   tag 0        one byte, skipped
//   tag 1        triggerLevel, one 7-bit byte
//   tag 2        triggerChannel, one 7-bit byte
//   tag 3        triggerTimeout in eighths of a millisecond, two 7-bit groups, most significant first
//   other tags   the tag byte alone
struct TriggerRecord {
    int triggerLevel = 0;
    int triggerChannel = 0;
    int triggerTimeout = 0;
    friend bool operator==(const TriggerRecord&, const TriggerRecord&) = default;
};

inline constexpr int triggerFieldLimit = 0x7F;      // level and channel: one 7-bit byte
inline constexpr int triggerTimeoutLimit = 0x3FFF;  // two 7-bit groups

// Fields start at zero; of two entries with one tag the later counts. A last field shorter than
// its value is left out and ends the walk; nothing past the bytes is read.
TriggerRecord decodeTriggerRecord(ByteSpan bytes);

// Always seven bytes: 01 level 02 channel 03 timeout-high timeout-low. The caller keeps the
// fields within their limits above; the encoder does not check them.
ByteVector encodeTriggerRecord(const TriggerRecord& record);

} // namespace Quorvane

namespace Quorvane {

// ---- audio automation entry ----------------------------------------------------------------------
// An entry of AudioAutomation (data type 11) under {21: entry}, one parameter per field; numbers
// are 7-bit groups, most significant first:
//   1      audioPortId << 7 | destination, two groups (each field 0 to 127)
//   2      audioChannel as a bitmap: four channels per byte, channel c in bit (c - 1) mod 4 of
//          byte (c - 1) / 4, bits 4 to 6 always 0; one bit set, padded with zero bytes to twelve
//          bytes (channels 1 to 48), ending with the byte of its bit above 48; twelve zeros for 0
//   3, 4   audioSrcChannel, audioControlId, one group each
//   5, 6   audioControlMin, audioControlMax, three groups each (0 to 2,097,151)
//   7      always 1, one group
//   8      midiChannels as a mask, three groups: bit (c - 1) for each MIDI channel c (1 to 16)
//   9      midiCCID, one group
//   10-12  always 0, 127 and 63, one group each
// A read takes every value but 1 and 2 over all its bytes; a missing parameter reads 0 (no
// channel, no MIDI channels).

struct AutomationTarget {
    int audioPortId = 0;
    int destination = 0;
};

// Parameter 1. Both fields must be 0..127 (checked by encodeAutomationEntry).
ByteVector encodeAutomationTarget(int audioPortId, int destination);
// The first two value bytes taken as a number v: port (v >> 7) & 0x7F, destination v & 0x7F.
AutomationTarget decodeAutomationTarget(ByteSpan value);

// Parameter 2. The channel must be 0..127.
ByteVector encodeAutomationChannel(int channel);
// The lowest channel whose bit is set; 0 when none is.
int decodeAutomationChannel(ByteSpan value);

// Parameter 8. Every channel must be 1..16.
int automationMidiChannelMask(const std::vector<int>& midiChannels);
ByteVector encodeAutomationMidiChannels(const std::vector<int>& midiChannels);
// Every channel from 1 to 16 whose bit is set, ascending.
std::vector<int> decodeAutomationMidiChannels(ByteSpan value);

// The twelve parameter values of a write and the MIDI channel mask they carry, or the refusal
// of the first field that does not fit its wire field ("audioChannel 128 does not fit (0 to
// 127)"): nothing is masked into another value. acaid is not sent.
struct AutomationEntryValues {
    std::map<std::uint8_t, ByteVector> values;
    int midiChannelMask = 0;
};
std::variant<AutomationEntryValues, std::string> encodeAutomationEntry(
    const QuorvaneDevice::AudioAutomationControlEntry& entry);

// The record of a read's parameter values; acaid is the entry that was asked for.
QuorvaneDevice::AudioAutomationControlEntry decodeAutomationEntry(int entryNumber, const DataBlockParmVal& values);

} // namespace Quorvane
