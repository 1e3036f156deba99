#pragma once

// How the MIDI processor's records travel as parameter values: AMP operation connections,
// match and modify headers, match and modify stages, lookup-table halves and CC processors.
//
// A record is a list of entries, a field number then its value: one byte (0..127), or three
// 7-bit groups for a 21-bit field (0..2,097,151), most significant first. Writers emit every
// field of the record (or stage form) in ascending number order and refuse a value outside its
// field instead of masking it into another setting. Readers walk the bytes with bounds: an
// unknown field number ends the walk and keeps what was read, a one-byte field without its byte
// ends it, a 21-bit field without its three bytes becomes 0 and ends it; a field that comes
// twice keeps the later value. A one-byte field reads back the raw byte.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/SysExCodec.h"
#include "manager/QuorvaneDevice.h"
#include "sysex2/SysEx2PortValues.h"

namespace Quorvane {

// Operation connection (MIDIFeature 3), all one byte: 1 algorithmId, 2 flags, 3 inputPin,
// 4 outputPin, 5 channel, 6 outputOrder, 7 yExit, 8 nExit, 9 mExit (18 bytes).
PortValue encodeAMPOpConnection(const QuorvaneDevice::AMPOpConnection& connection);
QuorvaneDevice::AMPOpConnection decodeAMPOpConnection(ByteSpan value);

// Match header (MIDIFeature 4): 1 flags, 2 eventTypeMask, 3 channelMask (21-bit); 8 bytes.
PortValue encodeAMPOpMatchHeader(const QuorvaneDevice::AMPOpMatchHeader& header);
QuorvaneDevice::AMPOpMatchHeader decodeAMPOpMatchHeader(ByteSpan value);

// Modify header (MIDIFeature 8): 1 flags, 2 inEventTypeMask, 3 inChannelMask (21-bit),
// 4 outEventType, 5 outChannelMask (21-bit); 14 bytes.
PortValue encodeAMPOpModifyHeader(const QuorvaneDevice::AMPOpModifyHeader& header);
QuorvaneDevice::AMPOpModifyHeader decodeAMPOpModifyHeader(ByteSpan value);

// A stage in its match form (MIDIFeature 5, 6) or modify form (9, 10), as encodeAMPOp2x8 lays
// them out. Only the fields the form carries are checked; a stage read in the modify form has
// lutMatchVal 0, one read in the match form has minOut to modifyDefaultVal 0.
PortValue encodeAMPStage(const QuorvaneDevice::AMPOp2x8& stage, bool match);
QuorvaneDevice::AMPOp2x8 decodeAMPOp2x8(ByteSpan value, bool match);

// The most entries one lookup-table half can carry: a parameter value block holds at most 125
// bytes, the half is 0x00 and one byte per entry, and the block's own framing takes the rest.
inline constexpr std::size_t ampLookupTableHalfMax = 121;

// Lookup-table half (MIDIFeature 13, 14): 0x00, then one byte per entry in order. Refused: an
// entry outside 0..127, or more than ampLookupTableHalfMax entries.
PortValue encodeAMPLookupTable(const std::vector<int>& entries);
// Every byte after the first as one entry (& 0x7F); fewer than two bytes: empty.
std::vector<int> decodeAMPLookupTable(ByteSpan value);

// The MIDIFeature id of a lookup-table half: 14 for half 1, 13 for any other.
std::uint8_t ampLookupTableParmId(int half);

// CC processor (MIDIPortInfo 18, 19) as encodeCCProcessorConfig lays it out. Refused: a mode
// outside 0..3, a channel mask outside 21 bits, a controller outside 0..127.
PortValue encodeCCProcessor(const QuorvaneDevice::CCProcessorConfig& config);

} // namespace Quorvane
