/*
 * Builds the AudioInfo, AudioChannelInfo and AudioPortInfo requests the audio operations send, and
 * reads channel snapshots back out of a multi-channel answer. Every builder goes through
 * parameterMessage and then fills the argument block first, followed by either a parameter list
 * (read) or parameter values (write). Port and channel bytes come from selectorByte, which throws
 * before any block is built. getAudioInfoParamImp ties a built request to device.send and hands
 * the parsed reply to a caller-supplied converter.
 */
#include "sysex2/SysEx2AudioFrame.h"

#include <utility>

#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace Quorvane {

namespace {

// One argument block from id/value pairs; a repeated id keeps the value of its last pair.
std::shared_ptr<DataBlockArgVal> argumentsOf(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> selectors) {
    auto args = std::make_shared<DataBlockArgVal>();
    for (const auto& [id, value] : selectors) {
        args->args[id] = value;
    }
    return args;
}

// A fresh list on each call, because the multi-channel request pushes one separate list block per
// channel.
std::shared_ptr<DataBlockParmList> inputRecordList() {
    auto list = std::make_shared<DataBlockParmList>();
    list->ids = {AudioChannelInfoParm::inputRecord};
    return list;
}

} // namespace

// Without a selector the argument block is still added, only empty, so every AudioInfo request
// carries one.
std::shared_ptr<SysEx2Message> audioInfoMessage(std::uint8_t id, std::optional<std::uint8_t> selector) {
    auto request = parameterMessage(SysEx2DataType::AudioInfo, false);
    auto args = std::make_shared<DataBlockArgVal>();
    if (selector) {
        args->args[SysEx2Arg::audioInfoSelector] = *selector;
    }
    request->blocks[SysEx2BlockKey::arguments] = std::move(args);
    addParameterList(*request, {id});
    return request;
}

std::shared_ptr<SysEx2Message> audioInfoWrite(std::uint8_t id, std::optional<std::uint8_t> selector,
                                              std::uint8_t value) {
    auto request = audioInfoMessage(id, selector);
    // The read is reused and then turned into a write: the type changes and the list block is
    // dropped, because a write carries parameter values in its place.
    request->msgType = SysEx2MsgType::SetParmVal;
    request->blocks.erase(SysEx2BlockKey::parameterList);
    // The value is stored as a single byte group, so it has to be 0..127 already; callers check
    // this with settingFits.
    addParameterValues(*request).setInt(id, value, 1);
    return request;
}

AudioChannelAddress audioChannelAddress(int side) {
    // Only side 0 picks the input record; every other value, negative ones included, picks the
    // output record.
    if (side == 0) {
        return {AudioChannelInfoParm::inputRecord, SysEx2Arg::audioInputChannel};
    }
    return {AudioChannelInfoParm::outputRecord, SysEx2Arg::audioOutputChannel};
}

std::shared_ptr<SysEx2Message> audioChannelMessage(int port, int side, int channel, bool isSet) {
    const AudioChannelAddress address = audioChannelAddress(side);
    // The port is checked before the channel, and either throw happens before the request exists.
    const std::uint8_t portByte = selectorByte("audio port", port);
    const std::uint8_t channelByte = selectorByte("channel", channel);
    auto request = parameterMessage(SysEx2DataType::AudioChannelInfo, isSet);
    request->blocks[SysEx2BlockKey::arguments] =
        argumentsOf({{SysEx2Arg::audioPort, portByte}, {address.channelArgument, channelByte}});
    // A write gets no list; the caller adds the value block afterwards, as channelWrite does.
    if (!isSet) {
        addParameterList(*request, {address.parameter});
    }
    return request;
}

std::shared_ptr<SysEx2Message> audioMultiChannelMessage(int port, const std::vector<int>& channels) {
    const std::uint8_t portByte = selectorByte("audio port", port);
    // Every channel is converted before any block is built, so one bad channel throws and nothing
    // partial is returned.
    std::vector<std::uint8_t> channelBytes;
    channelBytes.reserve(channels.size());
    for (int channel : channels) {
        channelBytes.push_back(selectorByte("channel", channel));
    }
    auto request = parameterMessage(SysEx2DataType::AudioChannelInfo, false);
    for (std::size_t i = 0; i < channelBytes.size(); ++i) {
        // Only the first argument block names the port. For port 2 and channels {3, 4} the blocks
        // are {16: 2, 17: 3}, list {5}, {17: 4}, list {5}. Argument 17 and record 5 are used for
        // every channel, so this read only covers inputs.
        if (i == 0) {
            request->blockList.push_back(
                argumentsOf({{SysEx2Arg::audioPort, portByte}, {SysEx2Arg::audioInputChannel, channelBytes[i]}}));
        } else {
            request->blockList.push_back(argumentsOf({{SysEx2Arg::audioInputChannel, channelBytes[i]}}));
        }
        request->blockList.push_back(inputRecordList());
    }
    return request;
}

QuorvaneDevice::AudioChannelDataEntry audioChannelEntryOf(const AudioChannelRecord& record) {
    // Aggregate order: level, mute, pan, solo, stereo link, matching the fields of
    // AudioChannelDataEntry.
    return {record.level, record.mute(), record.pan, record.solo(), record.stereoLink()};
}

QuorvaneDevice::AudioChannelDataMap audioChannelsOf(const SysEx2Message& reply) {
    QuorvaneDevice::AudioChannelDataMap channels;
    // Stays -1 until the first argument block arrives, so a record ahead of every argument block
    // is stored under -1.
    int current = -1;
    for (const auto& block : reply.blockList) {
        if (const auto* args = dynamic_cast<const DataBlockArgVal*>(block.get())) {
            const auto it = args->args.find(SysEx2Arg::audioInputChannel);
            // An argument block without argument 17 switches to channel 0.
            current = it == args->args.end() ? 0 : it->second;
        } else if (const auto* values = dynamic_cast<const DataBlockParmVal*>(block.get())) {
            const auto it = values->values.find(AudioChannelInfoParm::inputRecord);
            // operator[] overwrites, so a second record for the same channel replaces the first
            // one; a value block without record 5 gives a default entry.
            channels[current] = audioChannelEntryOf(
                it == values->values.end() ? AudioChannelRecord{} : DecodeAudioChannelRecord(it->second));
        }
    }
    return channels;
}

int plainAudioInt(const SysEx2Message& reply, std::uint8_t id) {
    // A non-RetParmVal answer reads as 0, so callers that must tell a failure apart (the global
    // mute, the sample rate) check isParameterReply themselves.
    if (!isParameterReply(reply)) {
        return 0;
    }
    return standardParameterValue<int>(reply, id);
}

std::future<int> getAudioInfoParamImp(SysEx2Device& device, std::uint8_t id, std::optional<std::uint8_t> selector,
                                      AudioIntConverter converter) {
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    // The converter moves into the callback; nothing here bounds the wait, so a unit that never
    // answers leaves the future pending.
    device.send(audioInfoMessage(id, selector),
                [promise, converter = std::move(converter)](std::shared_ptr<SysExMessage> received) {
                    promise->set_value(converter(sysEx2Reply(received)));
                });
    return future;
}

std::shared_ptr<SysEx2Message> audioPortMetersMessage(int port, std::uint8_t meterParameter, int channel) {
    auto args = std::make_shared<DataBlockArgVal>();
    args->args[SysEx2Arg::audioPort] = selectorByte("audio port", port);
    // A channel of 0 or below adds no channel argument, so it asks for the whole port; a channel
    // above 127 throws.
    if (channel > 0) {
        args->args[SysEx2Arg::audioOutputChannel] = selectorByte("channel", channel);
    }
    auto request = parameterMessage(SysEx2DataType::AudioPortInfo, false);
    request->blocks[SysEx2BlockKey::arguments] = std::move(args);
    // The list always asks for the meters parameter first and meterParameter second.
    addParameterList(*request, {AudioPortInfoParm::meters, meterParameter});
    return request;
}

} // namespace Quorvane
