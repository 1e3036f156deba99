// The audio operations of the second generation: global settings (AudioInfo), the controls of
// one channel and the channel snapshots (AudioChannelInfo).

#include "sysex2/SysEx2Device.h"

#include <cstdint>
#include <string>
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

using ChannelEntry = QuorvaneDevice::AudioChannelDataEntry;
using ChannelMap = QuorvaneDevice::AudioChannelDataMap;
using ChannelsEntry = QuorvaneDevice::AudioChannelsDataEntry;

// Requests of seven channels at most: what one multi-channel request names.
constexpr int channelsPerRequest = 7;
// Channels are one 7-bit byte.
constexpr int highestChannel = 0x7F;

// knownAudioPort compares the reported model code with this string exactly: a match uses audio
// port 5, and any other code uses port 4.
constexpr const char* modelWithPort5 = "lumbrx-2D";

// A setting value that does not fit one 7-bit group is not masked into another one.
bool settingFits(std::string_view operation, std::string_view what, long long value) {
    // Both ends are inclusive, and negative values are refused too: SetAudioSampleRate(3) gives
    // code -1 and is refused here.
    if (value >= 0 && value <= 0x7F) {
        return true;
    }
    // Only logs; the caller returns readyFuture(false), so nothing reaches the unit.
    makeLogLine(LogLevel::ERROR) << operation << ": " << what << " " << value
                                 << " does not fit in a 7-bit SysEx byte; nothing sent";
    return false;
}

// The record under `parameter` of a RetParmVal; empty without the block or the entry.
AudioChannelRecord recordOf(const SysEx2Message& reply, std::uint8_t parameter) {
    // Null when the answer has no parameter-value block, for example an answer that is not a
    // RetParmVal.
    const DataBlockParmVal* values = parameterValuesOf(reply);
    if (values == nullptr) {
        return {};
    }
    const auto it = values->values.find(parameter);
    // A missing record decodes as a default AudioChannelRecord, so the field reads its default
    // value and the call does not fail.
    return it == values->values.end() ? AudioChannelRecord{} : DecodeAudioChannelRecord(it->second);
}

// One control of one channel: the record's field, or T{} for an answer of another type.
template <typename T, typename Field>
std::future<T> channelRead(SysEx2Device& device, std::string_view operation, int port, int side, int channel,
                           Field field) {
    // audioChannelMessage throws SelectorOutOfRange for a port or channel outside 0..127; that
    // throw happens inside the lambda, where refusingBadSelectors handles it.
    return refusingBadSelectors<T>(operation, [&] {
        auto request = audioChannelMessage(port, side, channel, false);
        // The record id to look for in the answer is the one that was requested: the input record
        // for side 0, the output record for any other side.
        const std::uint8_t parameter = audioChannelAddress(side).parameter;
        // The promise is shared, and parameter and field are captured by value, because the
        // callback can run after this frame is gone; the [&] captures are only used while the
        // lambda runs.
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> future = promise->get_future();
        device.send(std::move(request), [promise, parameter, field](std::shared_ptr<SysExMessage> received) {
            auto reply = sysEx2Reply(received);
            // Any answer that is not a RetParmVal gives T{}: 0.0, false or an empty entry, which a
            // caller cannot tell apart from a real value.
            promise->set_value(isParameterReply(*reply) ? T(field(recordOf(*reply, parameter))) : T{});
        });
        return future;
    });
}

// A one-entry record written to one channel.
std::future<bool> channelWrite(SysEx2Device& device, std::shared_ptr<SysEx2Message> request, int side,
                               ByteVector entry) {
    // The request is a SetParmVal without a list; the single entry goes under the record id of the
    // side, 5 or 6.
    addParameterValues(*request).values[audioChannelAddress(side).parameter] = std::move(entry);
    return sendWrite(device, std::move(request));
}

// Turns one on/off flag of a channel on or off by writing an entry built from its tag.
std::future<bool> switchWrite(SysEx2Device& device, std::string_view operation, int port, int side, int channel,
                              std::uint8_t tag, bool on) {
    return refusingBadSelectors<bool>(operation, [&] {
        return channelWrite(device, audioChannelMessage(port, side, channel, true), side, audioSwitchEntry(tag, on));
    });
}

} // namespace

// ---- global settings ---------------------------------------------------------------------------

std::future<int> SysEx2Device::AudioSampleRate() {
    // The unit's code is shifted up by 4, so code 2 returns 6. An answer that is not a RetParmVal
    // returns 5 rather than plainAudioInt's 0.
    return getAudioInfoParamImp(*this, AudioInfoParm::sampleRate, AudioInfoParm::selectorValue,
                                [](const std::shared_ptr<SysEx2Message>& reply) {
                                    return isParameterReply(*reply) ? plainAudioInt(*reply, AudioInfoParm::sampleRate) + 4
                                                                    : 5;
                                });
}

std::future<bool> SysEx2Device::SetAudioSampleRate(int value) {
    // The inverse of the read: 6 gives code 2. It is computed in long long so that subtracting
    // from INT_MIN cannot overflow; 3 gives -1 and 132 gives 128, and both are refused.
    const long long code = static_cast<long long>(value) - 4;
    if (!settingFits("SetAudioSampleRate", "rate " + std::to_string(value) + " gives code", code)) {
        return readyFuture(false);
    }
    // Unlike the global mute, this write goes through sendWriteThenSave rather than plain
    // sendWrite.
    return sendWriteThenSave(*this, audioInfoWrite(AudioInfoParm::sampleRate, AudioInfoParm::selectorValue,
                                                   static_cast<std::uint8_t>(code)));
}

std::future<int> SysEx2Device::AudioClockSource() {
    // The raw value is returned with no offset, and 0 when the answer is not a RetParmVal.
    return getAudioInfoParamImp(*this, AudioInfoParm::clockSource, AudioInfoParm::selectorValue,
                                [](const std::shared_ptr<SysEx2Message>& reply) {
                                    return plainAudioInt(*reply, AudioInfoParm::clockSource);
                                });
}

std::future<bool> SysEx2Device::SetAudioClockSource(int value) {
    // The int widens to long long; any value in 0..127 is sent unchanged.
    if (!settingFits("SetAudioClockSource", "clock source", value)) {
        return readyFuture(false);
    }
    return sendWriteThenSave(*this, audioInfoWrite(AudioInfoParm::clockSource, AudioInfoParm::selectorValue,
                                                   static_cast<std::uint8_t>(value)));
}

std::future<int> SysEx2Device::AudioGlobalMute() {
    // No selector, so the request's argument block is empty.
    return getAudioInfoParamImp(*this, AudioInfoParm::globalMute, std::nullopt,
                                [](const std::shared_ptr<SysEx2Message>& reply) {
                                    // -1 marks an answer that is missing or holds no mute value,
                                    // which keeps a failure apart from "not muted".
                                    if (!isParameterReply(*reply) || !carriesParameter(*reply, AudioInfoParm::globalMute)) {
                                        return -1;
                                    }
                                    // Any non-zero byte reads as muted (1).
                                    return plainAudioInt(*reply, AudioInfoParm::globalMute) != 0 ? 1 : 0;
                                });
}

std::future<bool> SysEx2Device::SetAudioGlobalMute(int mute) {
    if (!settingFits("SetAudioGlobalMute", "mute", mute)) {
        return readyFuture(false);
    }
    // Any value in 0..127 passes unchanged and is not reduced to 0/1; it is sent with sendWrite
    // only.
    return sendWrite(*this, audioInfoWrite(AudioInfoParm::globalMute, std::nullopt, static_cast<std::uint8_t>(mute)));
}

// ---- channel controls --------------------------------------------------------------------------

std::future<double> SysEx2Device::VolumeLevel(int audioPort, int controller, int channel) {
    // controller is used as the side: 0 reads the input record, any other value the output record.
    return channelRead<double>(*this, "VolumeLevel", audioPort, controller, channel,
                               [](const AudioChannelRecord& record) { return record.level; });
}

std::future<bool> SysEx2Device::SetVolumeLevel(int audioPort, int controller, int channel, double level) {
    return refusingBadSelectors<bool>("SetVolumeLevel", [&] {
        // The request is built before the level is checked, so a bad port or channel is refused
        // through the throw even when the level is bad as well.
        auto request = audioChannelMessage(audioPort, controller, channel, true);
        // Empty for a level the record cannot encode; according to the log text below, the range
        // is -128.0 dB up to, but not including, +128.0 dB.
        std::optional<ByteVector> entry = audioLevelEntry(level);
        if (!entry) {
            makeLogLine(LogLevel::ERROR) << "SetVolumeLevel: level " << level
                                         << " dB cannot travel (the unit takes -128.0 up to, not including, "
                                            "+128.0 dB); nothing sent";
            return readyFuture(false);
        }
        return channelWrite(*this, std::move(request), controller, std::move(*entry));
    });
}

std::future<bool> SysEx2Device::MuteStatus(int audioPort, int controller, int channel) {
    return channelRead<bool>(*this, "MuteStatus", audioPort, controller, channel,
                             [](const AudioChannelRecord& record) { return record.mute(); });
}

std::future<bool> SysEx2Device::SetMuteStatus(int audioPort, int controller, int channel, bool on) {
    return switchWrite(*this, "SetMuteStatus", audioPort, controller, channel, AudioChannelTag::mute, on);
}

std::future<bool> SysEx2Device::StereoStatus(int audioPort, int controller, int channel) {
    return channelRead<bool>(*this, "StereoStatus", audioPort, controller, channel,
                             [](const AudioChannelRecord& record) { return record.stereoLink(); });
}

std::future<bool> SysEx2Device::SetStereoStatus(int audioPort, int controller, int channel, bool on) {
    return switchWrite(*this, "SetStereoStatus", audioPort, controller, channel, AudioChannelTag::stereoLink, on);
}

std::future<bool> SysEx2Device::PhantomPowerStatus(int audioPort, int controller, int channel) {
    return channelRead<bool>(*this, "PhantomPowerStatus", audioPort, controller, channel,
                             [](const AudioChannelRecord& record) { return record.phantomPower(); });
}

std::future<bool> SysEx2Device::SetPhantomPowerStatus(int audioPort, int controller, int channel, bool on) {
    return switchWrite(*this, "SetPhantomPowerStatus", audioPort, controller, channel, AudioChannelTag::phantomPower,
                       on);
}

std::future<bool> SysEx2Device::HighImpedanceStatus(int audioPort, int controller, int channel) {
    return channelRead<bool>(*this, "HighImpedanceStatus", audioPort, controller, channel,
                             [](const AudioChannelRecord& record) { return record.highImpedance(); });
}

std::future<bool> SysEx2Device::SetHighImpedanceStatus(int audioPort, int controller, int channel, bool on) {
    return switchWrite(*this, "SetHighImpedanceStatus", audioPort, controller, channel,
                       AudioChannelTag::highImpedance, on);
}

// ---- snapshots ---------------------------------------------------------------------------------

std::future<ChannelEntry> SysEx2Device::AudioChannelData(int audioPort, int channel) {
    // Side 0 is fixed, so the snapshot always comes from the input record; an answer that is not a
    // RetParmVal gives an empty entry.
    return channelRead<ChannelEntry>(*this, "AudioChannelData", audioPort, 0, channel, audioChannelEntryOf);
}

std::future<ChannelMap> SysEx2Device::AudioMultiChannelData(int audioPort, std::vector<int> channels) {
    return refusingBadSelectors<ChannelMap>("AudioMultiChannelData", [&] {
        // Nothing is sent for an empty list, because audioMultiChannelMessage needs at least one
        // channel; the port is still checked so that a bad port is refused the same way as for
        // other calls.
        if (channels.empty()) {
            selectorByte("audio port", audioPort);
            return readyFuture(ChannelMap{});
        }
        // One request covers every listed channel; audioChannelsOf splits the answer by the
        // channel named in each argument block.
        auto request = audioMultiChannelMessage(audioPort, channels);
        auto promise = std::make_shared<std::promise<ChannelMap>>();
        std::future<ChannelMap> future = promise->get_future();
        send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
            auto reply = sysEx2Reply(received);
            promise->set_value(isParameterReply(*reply) ? audioChannelsOf(*reply) : ChannelMap{});
        });
        return future;
    });
}

std::future<ChannelsEntry> SysEx2Device::GetAudioChannelsData(int audioPort, int count) {
    return refusingBadSelectors<ChannelsEntry>("GetAudioChannelsData", [&] {
        // The port is checked first, even when count is below 1 and nothing would be sent.
        selectorByte("audio port", audioPort);
        if (count < 1) {
            return readyFuture(ChannelsEntry{});
        }
        // count is capped at 127 because a channel is one 7-bit byte.
        if (count > highestChannel) {
            makeLogLine(LogLevel::WARN) << "GetAudioChannelsData: " << count << " channels asked, a unit names at most "
                                        << highestChannel << "; nothing sent";
            return readyFuture(ChannelsEntry{});
        }
        // Every group is on its way before the first wait, so the waits overlap the unit's work.
        QuorvaneDevice& self = *this;
        std::vector<std::future<ChannelMap>> groups;
        // Groups of seven channels: count 16 gives {1..7}, {8..14} and {15, 16}, which is three
        // requests.
        for (int first = 1; first <= count; first += channelsPerRequest) {
            std::vector<int> group;
            for (int channel = first; channel <= count && channel < first + channelsPerRequest; ++channel) {
                group.push_back(channel);
            }
            groups.push_back(self.AudioMultiChannelData(audioPort, std::move(group)));
        }
        ChannelMap merged;
        // The clock is taken once and passed to every wait in the loop below.
        const DeviceWait clock = compositeWaitClock();
        for (auto& group : groups) {
            // One late group leaves the snapshot incomplete: waiting for the rest would only hold
            // the caller.
            std::optional<ChannelMap> answered = resultWithin(group, audioCompositeWait, "GetAudioChannelsData", clock);
            if (!answered) {
                return readyFuture(ChannelsEntry{});
            }
            // insert keeps the first entry for a key, so a channel named by two groups keeps its
            // first record.
            merged.insert(answered->begin(), answered->end());
        }
        ChannelsEntry result;
        // A size check first: extra keys such as -1 or 0 from audioChannelsOf, or missing
        // channels, give an empty result.
        if (merged.size() != static_cast<std::size_t>(count)) {
            return readyFuture(std::move(result));
        }
        // Equal size alone is not enough; only a map holding exactly the keys 1..count gets past
        // this loop.
        for (int channel = 1; channel <= count; ++channel) {
            if (merged.count(channel) == 0) {
                return readyFuture(ChannelsEntry{});
            }
        }
        for (int channel = 1; channel <= count; ++channel) {
            // operator[] cannot insert here, because the loop above proved every key is present.
            const ChannelEntry& entry = merged[channel];
            // The vectors run in parallel: index i holds channel i + 1.
            result.levels.push_back(entry.level);
            result.mutes.push_back(entry.mute);
            result.pans.push_back(entry.pan);
            result.solos.push_back(entry.solo);
            result.stereos.push_back(entry.stereo);
        }
        return readyFuture(std::move(result));
    });
}

// A model code that is late or failed falls back to port 4.
int SysEx2Device::AudioPortForModel() { return knownAudioPort().value_or(4); }

std::optional<int> SysEx2Device::knownAudioPort() {
    QuorvaneDevice& self = *this;
    std::future<std::string> model = self.DevModelCode();
    const DeviceWait clock = compositeWaitClock();
    // The wait for the model code is bounded by audioCompositeWait from now, so a silent unit
    // cannot hold the caller.
    if (clock.readyBy(model, clock.now() + audioCompositeWait)) {
        try {
            // get() rethrows an exception that was stored in the future, which the catch below
            // turns into nullopt.
            return model.get() == modelWithPort5 ? 5 : 4;
        } catch (const std::exception& e) {
            // The flag is shared by the failure path and the timeout path; exchange(true) lets
            // only the first occurrence of either one log.
            if (!audio.lateModelCodeLogged.exchange(true)) {
                makeLogLine(LogLevel::WARN) << "AudioPortForModel: model code read failed ("
                                            << escapeForLog(e.what()) << "); audio port 4";
            }
            return std::nullopt;
        }
    }
    if (!audio.lateModelCodeLogged.exchange(true)) {
        makeLogLine(LogLevel::WARN) << "AudioPortForModel: model code not ready within "
                                    << audioCompositeWait.count() << " ms; audio port 4";
    }
    return std::nullopt;
}

} // namespace Quorvane
