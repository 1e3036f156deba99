#pragma once

// Records that travel inside second-generation parameter values, as tag/value byte lists.

#include <cstddef>
#include <cstdint>
#include <optional>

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
