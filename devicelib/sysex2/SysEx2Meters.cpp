// Meters of audio ports and of the mixer: the requests, the class-3 notifications that push them
// and the cache the audio-port meter reads answer from while notifications are on.

#include "sysex2/SysEx2Meters.h"

#include <algorithm>
#include <array>
#include <bitset>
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

// The decibels of every pair of 7-bit groups a SysEx body can carry, in one form (the high
// byte's weight: 128 in replies, 256 in notifications), made by meterDecibels on first use:
// index hi * 128 + lo holds meterDecibels(hi * HighWeight + lo). Units push meters many times a
// second, and the logarithm costs several times the rest of a push. A byte above 0x7F, which no
// body carries, is converted directly.
template <unsigned HighWeight>
class DecibelTable {
public:
    static const DecibelTable& instance() {
        static const DecibelTable table;
        return table;
    }

    double operator()(std::uint8_t high, std::uint8_t low) const {
        if ((high | low) > 0x7Fu) {
            return meterDecibels(high * HighWeight + low);
        }
        return decibels[high * 128u + low];
    }

private:
    DecibelTable() {
        for (unsigned high = 0; high < 128; ++high) {
            for (unsigned low = 0; low < 128; ++low) {
                decibels[high * 128 + low] = meterDecibels(high * HighWeight + low);
            }
        }
    }

    std::array<double, 128 * 128> decibels{};
};

template <unsigned HighWeight>
std::vector<double> metersOf(ByteSpan value) {
    const DecibelTable<HighWeight>& decibels = DecibelTable<HighWeight>::instance();
    std::vector<double> meters;
    meters.reserve(value.size() / 2);
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        meters.push_back(decibels(value[i], value[i + 1]));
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

std::uint8_t group(std::uint8_t byte) { return byte & 0x7Fu; }

// Walks an argument block as DataBlockArgVal::parse reads it (false where that parse fails),
// keeping the audio port and channel.
bool readArguments(ByteSpan payload, std::optional<std::int32_t>& port, std::optional<std::int32_t>& channel) {
    port.reset();
    channel.reset();
    if (payload.empty()) {
        return false;
    }
    const std::size_t count = group(payload[0]);
    if (payload.size() < 1 + 2 * count) {
        return false;
    }
    std::bitset<128> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t selector = group(payload[1 + 2 * i]);
        const std::uint8_t value = group(payload[2 + 2 * i]);
        if (seen.test(selector)) {
            return false; // a repeated selector leaves fewer arguments than counted
        }
        seen.set(selector);
        if (selector == SysEx2Arg::audioPort) {
            port = value;
        } else if (selector == SysEx2Arg::audioOutputChannel) {
            channel = value;
        }
    }
    return true;
}

// Walks a parameter-value block as DataBlockParmVal::parse reads it (false where that parse
// fails), keeping the two meter values.
bool readMeterValues(ByteSpan payload, std::optional<ByteSpan>& destination, std::optional<ByteSpan>& source) {
    destination.reset();
    source.reset();
    ByteCursor cursor(payload);
    if (!hasBytes(cursor, 1)) {
        return false;
    }
    const std::uint8_t count = group(*cursor.pos++);
    std::bitset<128> seen;
    for (int i = 0; i < count; ++i) {
        if (!hasBytes(cursor, 2)) {
            return false;
        }
        const std::uint8_t length = group(cursor.pos[0]);
        const std::uint8_t id = group(cursor.pos[1]);
        cursor.pos += 2;
        if (length < 2 || !hasBytes(cursor, length - 2) || seen.test(id)) {
            return false;
        }
        seen.set(id);
        const ByteSpan value(cursor.pos, static_cast<std::size_t>(length - 2));
        cursor.pos += length - 2;
        if (id == AudioPortInfoParm::destinationMeters) {
            destination = value;
        } else if (id == AudioPortInfoParm::sourceMeters) {
            source = value;
        }
    }
    return true;
}

} // namespace

std::optional<MeterNotification> meterNotificationOf(const SysEx2Message& notification) {
    const auto argumentsIt = notification.blocks.find(DataBlockArgVal::blockType);
    const auto* arguments = argumentsIt == notification.blocks.end()
                                ? nullptr
                                : dynamic_cast<const DataBlockArgVal*>(argumentsIt->second.get());
    const DataBlockParmVal* values = parameterValuesOf(notification);
    if (arguments == nullptr || values == nullptr) {
        return std::nullopt;
    }
    const auto port = arguments->args.find(SysEx2Arg::audioPort);
    if (port == arguments->args.end()) {
        return std::nullopt;
    }
    MeterNotification meters;
    meters.port = port->second;
    const auto channel = arguments->args.find(SysEx2Arg::audioOutputChannel);
    meters.channel = channel == arguments->args.end() ? 0 : channel->second;
    if (const auto it = values->values.find(AudioPortInfoParm::destinationMeters); it != values->values.end()) {
        meters.destination = it->second;
    }
    if (const auto it = values->values.find(AudioPortInfoParm::sourceMeters); it != values->values.end()) {
        meters.source = it->second;
    }
    return meters;
}

// Follows SysEx2Message::parseBody: a body of fewer than three bytes has no blocks, a block the
// library does not know or cannot parse makes the whole message invalid, a later block of a type
// replaces an earlier one, and bytes after the last block are ignored.
std::optional<MeterNotification> readMeterNotification(const SysExMessage& received) {
    if (!received.valid || received.version != SysExMessage::VersionSysEx2) {
        return std::nullopt;
    }
    ByteCursor cursor(received.data);
    if (!hasBytes(cursor, 3) || group(cursor.pos[0]) != SysEx2MsgType::NotParmVal) {
        return std::nullopt;
    }
    const std::uint8_t count = group(cursor.pos[2]);
    cursor.pos += 3;
    bool arguments = false;
    bool values = false;
    std::optional<std::int32_t> port;
    std::optional<std::int32_t> channel;
    MeterNotification meters;
    for (int i = 0; i < count; ++i) {
        if (!hasBytes(cursor, 2)) {
            return std::nullopt;
        }
        const std::uint8_t length = group(cursor.pos[0]);
        const std::uint8_t type = group(cursor.pos[1]);
        cursor.pos += 2;
        if (length < 2 || !hasBytes(cursor, length - 2)) {
            return std::nullopt;
        }
        const ByteSpan payload(cursor.pos, static_cast<std::size_t>(length - 2));
        cursor.pos += length - 2;
        if (type == DataBlockArgVal::blockType) {
            arguments = true;
            if (!readArguments(payload, port, channel)) {
                return std::nullopt;
            }
        } else if (type == DataBlockParmVal::blockType) {
            values = true;
            if (!readMeterValues(payload, meters.destination, meters.source)) {
                return std::nullopt;
            }
        } else if (const auto block = makeDataBlock(type); !block || !block->parse(payload)) {
            return std::nullopt;
        }
    }
    if (!arguments || !values || !port) {
        return std::nullopt;
    }
    meters.port = *port;
    meters.channel = channel.value_or(0);
    return meters;
}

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
    meterCache[key] = std::move(meters);
}

void MeterCache::takeNotification(Key key, ByteSpan value) {
    const auto& decibels = DecibelTable<256>::instance(); // the notification form
    const std::size_t count = value.size() / 2;
    std::lock_guard lock(meterCacheMutex);
    std::vector<double>& meters = meterCache[key];
    meters.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        meters[i] = decibels(value[2 * i], value[2 * i + 1]);
    }
}

std::optional<std::vector<double>> MeterCache::lookup(Key key) const {
    std::lock_guard lock(meterCacheMutex);
    const auto it = meterCache.find(key);
    if (it == meterCache.end() || it->second.empty()) {
        return std::nullopt;
    }
    return it->second;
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
                            [this](std::shared_ptr<SysExMessage> received) {
                                if (received) {
                                    takeMeterNotification(*received);
                                }
                            },
                            [this] { meters.meterCache.clear(); }, " (NotifyAudioMeter)"});
}

void SysEx2Device::takeMeterNotification(const SysExMessage& received) {
    const std::optional<MeterNotification> notification = readMeterNotification(received);
    if (!notification) {
        return;
    }
    if (notification->destination) {
        meters.meterCache.takeNotification(
            {notification->port, AudioPortInfoParm::destinationMeters, notification->channel}, *notification->destination);
    }
    if (notification->source) {
        meters.meterCache.takeNotification({notification->port, AudioPortInfoParm::sourceMeters, notification->channel},
                                           *notification->source);
    }
}

} // namespace Quorvane
