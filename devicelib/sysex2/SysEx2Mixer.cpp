// The mixer of a second-generation audio unit: level, mute, stereo link, solo and pan of its
// inputs, level and mute of its outputs; one AudioChannelInfo request each, on the audio port of
// the unit's model.

#include "sysex2/SysEx2Device.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Log.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2AudioFrame.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Vocabulary.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

// A pan travels in the record's signed 16 bits; -32768 would read back as +32768.
constexpr int panLimit = 32767;

// Which channel record: an input under {17: channel}, an output under {18: channel}; the output
// levels add {20: 1}.
struct MixerChannel {
    int side; // 0 input, 1 output (audioChannelAddress)
    int channel;
    bool outputFlag = false;
};

MixerChannel input(int channel) { return {0, channel}; }
MixerChannel output(int channel) { return {1, channel}; }
// The output-level pair always addresses output 1, whatever output the caller named.
MixerChannel outputLevelChannel() { return {1, 1, true}; }

std::shared_ptr<SysEx2Message> mixerMessage(int port, const MixerChannel& which, bool isSet) {
    auto request = audioChannelMessage(port, which.side, which.channel, isSet);
    if (which.outputFlag) {
        auto args = std::dynamic_pointer_cast<DataBlockArgVal>(request->blocks[SysEx2BlockKey::arguments]);
        args->args[SysEx2Arg::audioOutputFlag] = 1;
    }
    return request;
}

AudioChannelRecord mixerRecordOf(const SysEx2Message& reply, std::uint8_t parameter) {
    const DataBlockParmVal* values = parameterValuesOf(reply);
    if (values == nullptr) {
        return {};
    }
    const auto it = values->values.find(parameter);
    return it == values->values.end() ? AudioChannelRecord{} : DecodeAudioChannelRecord(it->second);
}

// A read keeps the model's port 4 when the model code is late: it changes nothing.
template <typename T, typename Field>
std::future<T> mixerRead(SysEx2Device& device, std::string_view operation, MixerChannel which, Field field) {
    return refusingBadSelectors<T>(operation, [&] {
        selectorByte(which.side == 0 ? "channel" : "output", which.channel);
        const int port = device.AudioPortForModel();
        auto request = mixerMessage(port, which, false);
        const std::uint8_t parameter = audioChannelAddress(which.side).parameter;
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> future = promise->get_future();
        device.send(std::move(request), [promise, parameter, field](std::shared_ptr<SysExMessage> received) {
            auto reply = sysEx2Reply(received);
            promise->set_value(isParameterReply(*reply) ? T(field(mixerRecordOf(*reply, parameter))) : T{});
        });
        return future;
    });
}

// A one-entry record written to one channel, only on a port the model code named. `entry` is
// nothing when the value cannot travel; the caller has logged why.
std::future<bool> mixerWrite(SysEx2Device& device, std::string_view operation, MixerChannel which,
                             std::optional<ByteVector> entry, const std::function<std::optional<int>()>& knownPort) {
    return refusingBadSelectors<bool>(operation, [&] {
        selectorByte(which.side == 0 ? "channel" : "output", which.channel);
        if (!entry) {
            return readyFuture(false);
        }
        const std::optional<int> port = knownPort();
        if (!port) {
            makeLogLine(LogLevel::ERROR) << operation << ": the model code did not come within "
                                         << audioCompositeWait.count()
                                         << " ms, so the mixer's audio port is unknown; nothing sent";
            return readyFuture(false);
        }
        auto request = mixerMessage(*port, which, true);
        addParameterValues(*request).values[audioChannelAddress(which.side).parameter] = std::move(*entry);
        return sendWrite(device, std::move(request));
    });
}

std::optional<ByteVector> levelEntry(std::string_view operation, double level) {
    std::optional<ByteVector> entry = audioLevelEntry(level);
    if (!entry) {
        makeLogLine(LogLevel::ERROR) << operation << ": level " << level
                                     << " dB cannot travel (the unit takes -128.0 up to, not including, +128.0 dB); "
                                        "nothing sent";
    }
    return entry;
}

std::optional<ByteVector> panEntry(std::string_view operation, int pan) {
    if (pan < -panLimit || pan > panLimit) {
        makeLogLine(LogLevel::ERROR) << operation << ": pan " << pan << " does not fit the record (-" << panLimit
                                     << " to " << panLimit << "); nothing sent";
        return std::nullopt;
    }
    ByteVector entry{AudioChannelTag::pan};
    appendInt21(entry, pan);
    return entry;
}

int panOf(const AudioChannelRecord& record) { return static_cast<int>(record.pan); }
double levelOf(const AudioChannelRecord& record) { return record.level; }
bool muteOf(const AudioChannelRecord& record) { return record.mute(); }
bool stereoOf(const AudioChannelRecord& record) { return record.stereoLink(); }
bool soloOf(const AudioChannelRecord& record) { return record.solo(); }

} // namespace

std::future<double> SysEx2Device::MixerInputLevel(int, int, int channel) {
    return mixerRead<double>(*this, "MixerInputLevel", input(channel), levelOf);
}

std::future<bool> SysEx2Device::SetMixerInputLevel(int, int, int channel, double level) {
    return mixerWrite(*this, "SetMixerInputLevel", input(channel), levelEntry("SetMixerInputLevel", level),
                      [this] { return knownAudioPort(); });
}

std::future<bool> SysEx2Device::MixerInputMute(int, int, int channel) {
    return mixerRead<bool>(*this, "MixerInputMute", input(channel), muteOf);
}

std::future<bool> SysEx2Device::SetMixerInputMute(int, int, int channel, bool on) {
    return mixerWrite(*this, "SetMixerInputMute", input(channel), audioSwitchEntry(AudioChannelTag::mute, on),
                      [this] { return knownAudioPort(); });
}

std::future<bool> SysEx2Device::MixerInputStereo(int, int, int channel) {
    return mixerRead<bool>(*this, "MixerInputStereo", input(channel), stereoOf);
}

std::future<bool> SysEx2Device::SetMixerInputStereo(int, int, int channel, bool on) {
    return mixerWrite(*this, "SetMixerInputStereo", input(channel), audioSwitchEntry(AudioChannelTag::stereoLink, on),
                      [this] { return knownAudioPort(); });
}

std::future<bool> SysEx2Device::MixerInputSolo(int, int, int channel) {
    return mixerRead<bool>(*this, "MixerInputSolo", input(channel), soloOf);
}

std::future<bool> SysEx2Device::SetMixerInputSolo(int, int, int channel, bool on) {
    return mixerWrite(*this, "SetMixerInputSolo", input(channel), audioSwitchEntry(AudioChannelTag::solo, on),
                      [this] { return knownAudioPort(); });
}

std::future<int> SysEx2Device::MixerInputPan(int, int, int channel) {
    return mixerRead<int>(*this, "MixerInputPan", input(channel), panOf);
}

std::future<bool> SysEx2Device::SetMixerInputPan(int, int, int channel, int pan) {
    return mixerWrite(*this, "SetMixerInputPan", input(channel), panEntry("SetMixerInputPan", pan),
                      [this] { return knownAudioPort(); });
}

std::future<double> SysEx2Device::MixerOutputLevel(int) {
    return mixerRead<double>(*this, "MixerOutputLevel", outputLevelChannel(), levelOf);
}

std::future<bool> SysEx2Device::SetMixerOutputLevel(int, double level) {
    return mixerWrite(*this, "SetMixerOutputLevel", outputLevelChannel(), levelEntry("SetMixerOutputLevel", level),
                      [this] { return knownAudioPort(); });
}

std::future<bool> SysEx2Device::MixerOutputMuteStatus(int outputNumber) {
    return mixerRead<bool>(*this, "MixerOutputMuteStatus", output(outputNumber), muteOf);
}

std::future<bool> SysEx2Device::SetMixerOutputMuteStatus(int outputNumber, bool mute) {
    return mixerWrite(*this, "SetMixerOutputMuteStatus", output(outputNumber),
                      audioSwitchEntry(AudioChannelTag::mute, mute), [this] { return knownAudioPort(); });
}

} // namespace Quorvane
