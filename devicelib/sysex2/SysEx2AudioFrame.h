#pragma once

// The frame the audio families share: their requests and the generic integer read.
//
// Audio requests always carry an argument block (empty for the global mute) and travel as
//   type, data type, block count, argument block, parameter block
// e.g. the sample-rate read 03 08 02 | 05 04 01 13 7F | 04 01 01 40. A read holds a parameter
// list, a write the parameter values instead. Ports and channels are selectors: a builder
// throws SelectorOutOfRange for one outside 0..127 (see refusingBadSelectors).

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Device.h"

namespace Quorvane {

// GetParmVal of AudioInfo with the list {id} and the arguments {19: selector}, or none without one.
std::shared_ptr<SysEx2Message> audioInfoMessage(std::uint8_t id, std::optional<std::uint8_t> selector);

// SetParmVal of AudioInfo with {id: value} as one 7-bit group; value must be 0..127.
std::shared_ptr<SysEx2Message> audioInfoWrite(std::uint8_t id, std::optional<std::uint8_t> selector,
                                              std::uint8_t value);

// Which record and argument a side of a channel uses: side 0 the input record (5) under
// argument 17, any other side the output record (6) under argument 18.
struct AudioChannelAddress {
    std::uint8_t parameter;
    std::uint8_t channelArgument;
};
AudioChannelAddress audioChannelAddress(int side);

// GetParmVal (or SetParmVal without the list) of AudioChannelInfo with {16: port, 17/18: channel}.
std::shared_ptr<SysEx2Message> audioChannelMessage(int port, int side, int channel, bool isSet);

// The multi-channel read: blocks in this order, for channels c0 .. ck:
//   {16: port, 17: c0}, list {5}, then {17: ci}, list {5} for each further channel.
// channels must not be empty.
std::shared_ptr<SysEx2Message> audioMultiChannelMessage(int port, const std::vector<int>& channels);

// A channel's snapshot from its input record: level, mute, pan, solo, stereo link.
QuorvaneDevice::AudioChannelDataEntry audioChannelEntryOf(const AudioChannelRecord& record);

// The answer to a multi-channel read walked block by block: an argument block names the channel
// (its argument 17, 0 without one), a parameter-value block holds that channel's record under 5
// (empty without it). A record before any argument block goes under -1; a later record for a
// channel replaces an earlier one; other blocks are skipped.
QuorvaneDevice::AudioChannelDataMap audioChannelsOf(const SysEx2Message& reply);

// Turns a parsed answer into the read's integer.
using AudioIntConverter = std::function<int(const std::shared_ptr<SysEx2Message>&)>;

// The value of id over all its bytes when the answer is a RetParmVal; 0 otherwise or without it.
int plainAudioInt(const SysEx2Message& reply, std::uint8_t id);

// Sends audioInfoMessage(id, selector); the converter's result fulfils the future. No reply, no
// result: callers bound their wait.
std::future<int> getAudioInfoParamImp(SysEx2Device& device, std::uint8_t id, std::optional<std::uint8_t> selector,
                                      AudioIntConverter converter);

// GetParmVal of AudioPortInfo with the list {1, meterParameter} and the arguments {16: port} and,
// when channel is above 0, {18: channel}. Throws SelectorOutOfRange for a port or channel that
// does not fit.
std::shared_ptr<SysEx2Message> audioPortMetersMessage(int port, std::uint8_t meterParameter, int channel);

} // namespace Quorvane
