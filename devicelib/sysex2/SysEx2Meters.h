#pragma once

// Meter values of audio ports and the mixer, and the cache that meter notifications fill.
//
// A meter array is the value of AudioPortInfo 8 (destination meters) or 9 (source meters): byte
// pairs, one raw value v each, a trailing single byte ignored; in dB, 20 log10(max(v, 1) / 8192)
// (8192 is 0 dB, a raw 0 reads -78.27 dB). The same pair reads differently on the two paths:
//   reply to a request   two 7-bit groups, most significant first: v = hi * 128 + lo
//   notification         a 16-bit big-endian number:                v = hi * 256 + lo
// so 20 00 is -6.02 dB in a reply and 0.0 dB in a notification.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "foundation/SysEx2Message.h"
#include "foundation/SysExCodec.h"

namespace Quorvane {

// The meter of one raw value.
double meterDecibels(unsigned raw);
std::vector<double> metersFromReply(ByteSpan value);
std::vector<double> metersFromNotification(ByteSpan value);

// What meter notifications pushed, per (audio port, parameter, channel); a notification
// without a channel is channel 0. Entries are replaced, never aged; an empty list counts as
// absent. Thread-safe: the notification handler writes on the thread that delivers the unit's
// messages while operations read on theirs; the mutex is held only to copy, replace or clear.
class MeterCache {
public:
    struct Key {
        std::int32_t port;
        std::int32_t parameter;
        std::int32_t channel;
        friend bool operator<(const Key& a, const Key& b) {
            return std::tie(a.port, a.parameter, a.channel) < std::tie(b.port, b.parameter, b.channel);
        }
    };

    void replace(Key key, std::vector<double> meters);
    // The meters of a notification's value (metersFromNotification), into the entry's list,
    // whose room is reused. Units push meters many times a second.
    void takeNotification(Key key, ByteSpan value);
    std::optional<std::vector<double>> lookup(Key key) const;
    void clear();

private:
    mutable std::mutex meterCacheMutex; // taken alone, or after the subscription mutex
    std::map<Key, std::vector<double>> meterCache;
};

// What a meter notification holds for the cache: its audio port, its channel (0 without one)
// and the destination (parameter 8) and source (parameter 9) meter bytes, each absent when the
// notification does not carry it. The spans point into the message they were read from.
struct MeterNotification {
    std::int32_t port = 0;
    std::int32_t channel = 0;
    std::optional<ByteSpan> destination;
    std::optional<ByteSpan> source;
};

// From a valid NotParmVal message whose blocks were parsed; nothing without an argument block,
// a parameter-value block or an audio port.
std::optional<MeterNotification> meterNotificationOf(const SysEx2Message& notification);

// The same as meterNotificationOf over the parsed message when `received` parses into a valid
// NotParmVal, and nothing otherwise, but read in place: the argument and parameter-value blocks
// are walked without being built, any other block is parsed only to learn whether the body is
// well formed. Units push meters many times a second.
std::optional<MeterNotification> readMeterNotification(const SysExMessage& received);

// Two channels' meters as one list, channel 1 first: a0, b0, a1, b1 ... over the shorter length.
std::vector<double> interleaveMeters(const std::vector<double>& first, const std::vector<double>& second);

} // namespace Quorvane
