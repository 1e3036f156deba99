#include "api/AudioHandlers.h"

#include <climits>
#include <cmath>
#include <utility>

namespace {

// The three selectors of one channel: audio port, side (controller), channel; read in page order.
struct ChannelAddress {
    int port;
    int side;
    int channel;
};

ChannelAddress ReadChannelAddress(const ApiRequest& request) {
    const int port = GetIntArgument(request, 0);
    const int side = GetIntArgument(request, 1);
    const int channel = GetIntArgument(request, 2);
    return {port, side, channel};
}

// The pan as the page's integer, truncated toward zero; NaN gives 0 and a pan beyond int's range
// the nearest end, where a plain conversion would be undefined.
int PanAsInt(double pan) {
    if (std::isnan(pan)) {
        return 0;
    }
    if (pan >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (pan <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(pan);
}

// "level", "mute", "pan", "solo", "stereo"; the switches as 0 or 1.
Bridge::ValuePtr ChannelDataValue(const QuorvaneDevice::AudioChannelDataEntry& entry) {
    auto dictionary = Bridge::DictionaryValue::Create();
    dictionary->SetDouble("level", entry.level);
    dictionary->SetInt("mute", entry.mute ? 1 : 0);
    dictionary->SetInt("pan", PanAsInt(entry.pan));
    dictionary->SetInt("solo", entry.solo ? 1 : 0);
    dictionary->SetInt("stereo", entry.stereo ? 1 : 0);
    return MakeDictionaryValue(std::move(dictionary));
}

// The five lists as they are: the page compares their length with the count it asked.
Bridge::ValuePtr ChannelsDataValue(const QuorvaneDevice::AudioChannelsDataEntry& entry) {
    auto dictionary = Bridge::DictionaryValue::Create();
    dictionary->SetValue("levels", MakeDoubleListValue(entry.levels));
    dictionary->SetValue("mutes", MakeBoolListValue(entry.mutes));
    dictionary->SetValue("pans", MakeDoubleListValue(entry.pans));
    dictionary->SetValue("solos", MakeBoolListValue(entry.solos));
    dictionary->SetValue("stereos", MakeBoolListValue(entry.stereos));
    return MakeDictionaryValue(std::move(dictionary));
}

// A read of one channel control: the three selectors, then the operation.
template <typename Convert, typename Read>
void ChannelRead(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Convert&& convert,
                 Read read) {
    WaitAndReply(request, device, reply, convert, [&](QuorvaneDevice& d) {
        const ChannelAddress a = ReadChannelAddress(request);
        return (d.*read)(a.port, a.side, a.channel);
    });
}

// A switch of one channel: the three selectors, then the bool.
template <typename Write>
void ChannelSwitch(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Write write) {
    WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
        const ChannelAddress a = ReadChannelAddress(request);
        const bool on = GetBoolArgument(request, 3);
        return (d.*write)(a.port, a.side, a.channel, on);
    });
}

} // namespace

std::vector<ApiTableRow> AudioHandlerRows() {
    return {
        {"GetAudioSampleRate",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.AudioSampleRate(); });
         }},
        {"SetAudioSampleRate",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAudioSampleRate(GetIntArgument(request, 0)); });
         }},
        {"GetAudioBitDepth",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetAudioBitDepth(); });
         }},
        {"SetAudioBitDepth",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAudioBitDepth(GetIntArgument(request, 0)); });
         }},
        {"GetAudioClockSource",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.AudioClockSource(); });
         }},
        {"SetAudioClockSource",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAudioClockSource(GetIntArgument(request, 0)); });
         }},
        {"GetAudioGlobalMute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.AudioGlobalMute(); });
         }},
        {"SetAudioGlobalMute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAudioGlobalMute(GetIntArgument(request, 0)); });
         }},
        {"GetVolumeLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelRead(request, device, reply, MakeDoubleValue, &QuorvaneDevice::VolumeLevel);
         }},
        {"SetVolumeLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const ChannelAddress a = ReadChannelAddress(request);
                 // Whole decibels from the page; the conversion to double is exact.
                 const double level = GetIntArgument(request, 3);
                 return d.SetVolumeLevel(a.port, a.side, a.channel, level);
             });
         }},
        {"GetMuteStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelRead(request, device, reply, MakeBoolValue, &QuorvaneDevice::MuteStatus);
         }},
        {"SetMuteStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelSwitch(request, device, reply, &QuorvaneDevice::SetMuteStatus);
         }},
        {"GetStereoStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelRead(request, device, reply, MakeBoolValue, &QuorvaneDevice::StereoStatus);
         }},
        {"SetStereoStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelSwitch(request, device, reply, &QuorvaneDevice::SetStereoStatus);
         }},
        {"GetPhantomPowerStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelRead(request, device, reply, MakeBoolValue, &QuorvaneDevice::PhantomPowerStatus);
         }},
        {"SetPhantomPowerStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelSwitch(request, device, reply, &QuorvaneDevice::SetPhantomPowerStatus);
         }},
        {"GetHighImpedanceStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelRead(request, device, reply, MakeBoolValue, &QuorvaneDevice::HighImpedanceStatus);
         }},
        {"SetHighImpedanceStatus",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             ChannelSwitch(request, device, reply, &QuorvaneDevice::SetHighImpedanceStatus);
         }},
        {"GetAudioChannelData",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, ChannelDataValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 const int channel = GetIntArgument(request, 1);
                 return d.AudioChannelData(port, channel);
             });
         }},
        {"GetAudioChannelsData",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, ChannelsDataValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 const int count = GetIntArgument(request, 1);
                 return d.GetAudioChannelsData(port, count);
             });
         }},
        {"GetAudioPortSourceMeters",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeDoubleListValue,
                          [&](QuorvaneDevice& d) { return d.GetAudioPortSourceMeters(GetIntArgument(request, 0)); });
         }},
        {"GetAudioPortDestinationMeters",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeDoubleListValue,
                          [&](QuorvaneDevice& d) { return d.GetAudioPortDestinationMeters(GetIntArgument(request, 0)); });
         }},
    };
}
