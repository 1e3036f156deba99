// Meters of audio ports and of the mixer: the requests, the class-3 notifications that push them
// and the cache the audio-port meter reads answer from while notifications are on.

#include "sysex2/SysEx2Meters.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/Logger.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2AudioFrame.h"
#include "sysex2/SysEx2Device.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace Quorvane {

namespace {

constexpr double zeroDecibelRaw = 8192.0;

template <unsigned HighWeight>
std::vector<double> metersOf(ByteSpan value) {
    std::vector<double> meters;
    meters.reserve(value.size() / 2);
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        meters.push_back(meterDecibels(value[i] * HighWeight + value[i + 1]));
    }
    return meters;
}

// The meter bytes of `parameter` in a reply; empty without them.
std::vector<double> replyMeters(const SysEx2Message& reply, std::uint8_t parameter) {
    const DataBlockParmVal* values = parameterValuesOf(reply);
    if (values == nullptr) {
        return {};
    }
    const auto it = values->values.find(parameter);
    return it == values->values.end() ? std::vector<double>{} : metersFromReply(it->second);
}

std::future<std::vector<double>> metersRequest(SysEx2Device& device, int port, std::uint8_t parameter, int channel,
                                               bool onlyParameterReplies) {
    auto request = audioPortMetersMessage(port, parameter, channel);
    auto promise = std::make_shared<std::promise<std::vector<double>>>();
    auto future = promise->get_future();
    device.send(std::move(request), [promise, parameter, onlyParameterReplies](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (onlyParameterReplies && !isParameterReply(*reply)) {
            promise->set_value({});
            return;
        }
        promise->set_value(replyMeters(*reply, parameter));
    });
    return future;
}

// The model port's two channels, both asked before the first wait; late: an empty list.
std::vector<double> askBothChannels(SysEx2Device& device, int port) {
    auto first = device.DestinationMetersHelper(port, 1);
    auto second = device.DestinationMetersHelper(port, 2);
    const DeviceWait clock = device.compositeWaitClock();
    if (!clock.readyBy(first, clock.now() + meterChannelWait) || !clock.readyBy(second, clock.now() + meterChannelWait)) {
        return {};
    }
    return interleaveMeters(first.get(), second.get());
}

} // namespace

double meterDecibels(unsigned raw) { return 20.0 * std::log10(std::max(raw, 1u) / zeroDecibelRaw); }

std::vector<double> metersFromReply(ByteSpan value) { return metersOf<128>(value); }

std::vector<double> metersFromNotification(ByteSpan value) { return metersOf<256>(value); }

std::vector<double> interleaveMeters(const std::vector<double>& first, const std::vector<double>& second) {
    const std::size_t pairs = std::min(first.size(), second.size());
    std::vector<double> both;
    both.reserve(pairs * 2);
    for (std::size_t i = 0; i < pairs; ++i) {
        both.push_back(first[i]);
        both.push_back(second[i]);
    }
    return both;
}

void MeterCache::replace(Key key, std::vector<double> meters) {
    std::lock_guard lock(meterCacheMutex);
    Entry& entry = meterCache[key];
    entry.meters = std::move(meters);
    entry.raw.clear();
}

void MeterCache::takeNotification(Key key, ByteSpan value) {
    constexpr unsigned highWeight = 256; // the notification form
    const std::size_t count = value.size() / 2;
    std::lock_guard lock(meterCacheMutex);
    Entry& entry = meterCache[key];
    // Pairs the last notification also carried, with the same bytes, keep their decibels.
    const std::size_t kept = entry.raw.size() / 2 == entry.meters.size() ? std::min(count, entry.meters.size()) : 0;
    entry.meters.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t high = value[2 * i];
        const std::uint8_t low = value[2 * i + 1];
        if (i < kept && entry.raw[2 * i] == high && entry.raw[2 * i + 1] == low) {
            continue;
        }
        entry.meters[i] = meterDecibels(high * highWeight + low);
    }
    entry.raw.assign(value.begin(), value.end());
}

std::optional<std::vector<double>> MeterCache::lookup(Key key) const {
    std::lock_guard lock(meterCacheMutex);
    const auto it = meterCache.find(key);
    if (it == meterCache.end() || it->second.meters.empty()) {
        return std::nullopt;
    }
    return it->second.meters;
}

void MeterCache::clear() {
    std::lock_guard lock(meterCacheMutex);
    meterCache.clear();
}

// ---- requests ----------------------------------------------------------------------------------

std::future<std::vector<double>> SysEx2Device::DestinationMetersHelper(int audioPort, int channel) {
    return refusingBadSelectors<std::vector<double>>("DestinationMetersHelper", [&] {
        return metersRequest(*this, audioPort, AudioPortInfoParm::destinationMeters, channel, false);
    });
}

std::future<std::vector<double>> SysEx2Device::SourceMetersHelper(int audioPort, int channel) {
    return refusingBadSelectors<std::vector<double>>("SourceMetersHelper", [&] {
        return metersRequest(*this, audioPort, AudioPortInfoParm::sourceMeters, channel, false);
    });
}

std::future<std::vector<double>> SysEx2Device::GetMixerMeters(int) {
    const int port = AudioPortForModel();
    return refusingBadSelectors<std::vector<double>>("GetMixerMeters", [&] {
        return metersRequest(*this, port, AudioPortInfoParm::sourceMeters, 0, true);
    });
}

// ---- audio-port meters -------------------------------------------------------------------------

std::future<std::vector<double>> SysEx2Device::GetAudioPortDestinationMeters(int audioPort) {
    return refusingBadSelectors<std::vector<double>>("GetAudioPortDestinationMeters", [&] {
        selectorByte("audio port", audioPort);
        const int modelPort = AudioPortForModel();
        const auto cached = [&](int channel) -> std::optional<std::vector<double>> {
            if (!meters.subscription.active.load()) {
                return std::nullopt;
            }
            return meters.meterCache.lookup({audioPort, AudioPortInfoParm::destinationMeters, channel});
        };
        if (audioPort == modelPort) {
            const auto first = cached(1);
            const auto second = cached(2);
            if (first && second) {
                return readyFuture(interleaveMeters(*first, *second));
            }
            return readyFuture(askBothChannels(*this, audioPort));
        }
        if (auto single = cached(0)) {
            return readyFuture(std::move(*single));
        }
        return DestinationMetersHelper(audioPort, 0);
    });
}

std::future<std::vector<double>> SysEx2Device::GetAudioPortSourceMeters(int audioPort) {
    return refusingBadSelectors<std::vector<double>>("GetAudioPortSourceMeters", [&] {
        selectorByte("audio port", audioPort);
        const int modelPort = AudioPortForModel();
        // Only the port-5 model has source meters, on its ports 3 and 4; elsewhere a port's
        // source meters are its destination meters.
        if (modelPort != 5 || (audioPort != 3 && audioPort != 4)) {
            QuorvaneDevice& self = *this;
            return self.GetAudioPortDestinationMeters(audioPort);
        }
        if (meters.subscription.active.load()) {
            if (auto single = meters.meterCache.lookup({audioPort, AudioPortInfoParm::sourceMeters, 0})) {
                return readyFuture(std::move(*single));
            }
        }
        return SourceMetersHelper(audioPort, 0);
    });
}

// ---- notifications -----------------------------------------------------------------------------

void SysEx2Device::SetMeterNotifications(bool on) {
    changeSubscription(on, {SysEx2NotificationClass::audioMeters, "[METERNOTIF]", meters.subscription,
                            [this](std::shared_ptr<SysEx2Message> notification) {
                                takeMeterNotification(*notification);
                            },
                            [this] { meters.meterCache.clear(); }, " (NotifyAudioMeter)"});
}

void SysEx2Device::takeMeterNotification(const SysEx2Message& notification) {
    const auto argumentsIt = notification.blocks.find(DataBlockArgVal::blockType);
    const auto* arguments = argumentsIt == notification.blocks.end()
                                ? nullptr
                                : dynamic_cast<const DataBlockArgVal*>(argumentsIt->second.get());
    const DataBlockParmVal* values = parameterValuesOf(notification);
    if (arguments == nullptr || values == nullptr) {
        return;
    }
    const auto port = arguments->args.find(SysEx2Arg::audioPort);
    if (port == arguments->args.end()) {
        return;
    }
    const auto channelIt = arguments->args.find(SysEx2Arg::audioOutputChannel);
    const int channel = channelIt == arguments->args.end() ? 0 : channelIt->second;
    for (std::uint8_t parameter : {AudioPortInfoParm::destinationMeters, AudioPortInfoParm::sourceMeters}) {
        if (const auto it = values->values.find(parameter); it != values->values.end()) {
            meters.meterCache.takeNotification({port->second, parameter, channel}, it->second);
        }
    }
}

} // namespace Quorvane
