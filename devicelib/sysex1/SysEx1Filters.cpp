// Filters and remaps of a first-generation port, one channel (or the system part) at a time,
// over the unit's two records per port and direction, and ClearAll, which empties them all.
// Reads answer a default with an ERROR line when the record is late; writes read the record,
// change their bits and write the whole record back.
// ClearAll walks every port with its record writes (134 inner waits of 500 ms a port, each write
// a read and a write) and stops after three inner waits in a row that ran out, counting the
// waits inside its writes, so a unit that goes silent holds the device call worker about 1.5 s
// more.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <array>
#include <stdexcept>

#include "sysex1/SysEx1Requests.h"

namespace Quorvane {
namespace {

// The direction value picks which of the port's two records `GetMIDIPortFilter` and
// `GetMIDIPortRemap` address. `ClearAll` visits in before out each time.
constexpr int directionIn = 1;
constexpr int directionOut = 2;
// `ClearAll` walks channels 1 through this count. `channelIndex` turns channel 1 into index 0 and
// channel 16 into index 15.
constexpr int channels = 16;

using ChannelFilters = QuorvaneDevice::ChannelFilters;
using SystemFilters = QuorvaneDevice::SystemFilters;

// A channelFilters byte and a remap flag byte: bit i is ChannelFilters value i + 1 (Note On/Off,
// Poly Key, Control Change, Program Change, Channel Pressure, Pitch Bend). Note Off has no bit.
constexpr int channelKindBits = 6;

// Each kind sets one bit, and duplicates set the same bit once. A value outside 1-6 sets nothing,
// so Note Off is dropped silently. For example, values 3 and 6 give 0x04 | 0x20 = 0x24. An empty
// list gives 0, which is what `ClearAll` writes to clear a channel.
std::uint8_t channelBits(const std::vector<ChannelFilters>& kinds) {
    std::uint8_t bits = 0;
    for (ChannelFilters kind : kinds) {
        const int value = static_cast<int>(kind);
        if (value >= 1 && value <= channelKindBits) {
            bits |= static_cast<std::uint8_t>(1u << (value - 1));
        }
    }
    return bits;
}

// This is the inverse of `channelBits`. Only the low six bits are read, so bits 6 and 7 of the
// unit's byte never show up here. Kinds come back in ascending value order.
std::vector<ChannelFilters> channelKinds(std::uint8_t bits) {
    std::vector<ChannelFilters> kinds;
    for (int bit = 0; bit < channelKindBits; ++bit) {
        if (bits & (1u << bit)) {
            kinds.push_back(static_cast<ChannelFilters>(bit + 1));
        }
    }
    return kinds;
}

// systemFilters: bit i is the kind at index i (SysEx, Time Code Quarter Frame, Song Position
// Pointer, Song Select, Tune Request, Realtime Events, Active Sensing, Reset).
constexpr std::array<SystemFilters, 8> systemKindOfBit{
    SystemFilters::SysEx,      SystemFilters::TimeCodeQuarterFrame, SystemFilters::SongPositionPointer,
    SystemFilters::SongSelect, SystemFilters::TuneRequest,          SystemFilters::Stop,
    SystemFilters::ActiveSensing, SystemFilters::Reset};

// Each kind is looked up linearly in `systemKindOfBit`. A kind absent from the table sets no bit,
// and bit 5 is set only by `SystemFilters::Stop`. The result never exceeds the low eight bits,
// even though the type is 16-bit.
std::uint16_t systemBits(const std::vector<SystemFilters>& kinds) {
    std::uint16_t bits = 0;
    for (SystemFilters kind : kinds) {
        for (std::size_t bit = 0; bit < systemKindOfBit.size(); ++bit) {
            if (systemKindOfBit[bit] == kind) {
                bits |= static_cast<std::uint16_t>(1u << bit);
            }
        }
    }
    return bits;
}

// Only bits 0-7 are read, in table order. A set bit 5 comes back as `SystemFilters::Stop`.
std::vector<SystemFilters> systemKinds(std::uint16_t bits) {
    std::vector<SystemFilters> kinds;
    for (std::size_t bit = 0; bit < systemKindOfBit.size(); ++bit) {
        if (bits & (1u << bit)) {
            kinds.push_back(systemKindOfBit[bit]);
        }
    }
    return kinds;
}

// There is no range check here. Each path that indexes with it first passes the channel to
// `refusedSelectors`. The later `.at()` throws `std::out_of_range` if the index lies past the
// record's bytes.
std::size_t channelIndex(int channel) { return static_cast<std::size_t>(channel - 1); }

} // namespace

// ---- channel filters ---------------------------------------------------------------------

std::future<std::vector<QuorvaneDevice::ChannelFilters>> SysEx1Device::channelFilter(int port, int channel,
                                                                                    int direction) {
    // When a future comes back, it is returned as is and nothing is requested from the unit.
    if (auto refused = refusedSelectors<std::vector<ChannelFilters>>(SysEx1Rows::filterChannel, {port, channel})) {
        return std::move(*refused);
    }
    // This read's wait is not counted in any `WaitTally`; only the setters count theirs.
    auto [record, ready] = requestWithin(deviceWait, [&] { return GetMIDIPortFilter(port, direction); });
    if (!ready) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for FilterChannel - GetMIDIPortFilter";
        return readyFuture(std::vector<ChannelFilters>{});
    }
    // A record shorter than the channel's index throws from `.at()` here, out of this call rather
    // than into the future.
    return readyFuture(channelKinds(record.get().channelFilters.at(channelIndex(channel))));
}

std::future<bool> SysEx1Device::setChannelFilter(int port, int channel, int direction,
                                                 const std::vector<ChannelFilters>& kinds, WaitTally* tally) {
    if (auto refused = refusedSelectors<bool>(SysEx1Rows::setFilterChannel, {port, channel})) {
        return std::move(*refused);
    }
    // The tally is null for the public setters. `ClearAll` passes its own tally so that run-out
    // waits accumulate across writes.
    auto [read, readReady] = countedRequest(deviceWait, [&] { return GetMIDIPortFilter(port, direction); }, tally);
    if (!readReady) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for SetFilterChannel - GetMIDIPortFilter";
        return readyFuture(false);
    }
    MIDIPortFilter record = read.get(); // a short record fails its read: never written back
    // Only this channel's byte is replaced. The other channels and the system filters go back
    // exactly as read, and bits 6-7 of this byte are cleared.
    record.channelFilters.at(channelIndex(channel)) = channelBits(kinds);
    auto [written, writeReady] = countedRequest(deviceWait, [&] { return SetMIDIPortFilter(record); }, tally);
    if (!writeReady) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for SetFilterChannel - SetMIDIPortFilter";
        return readyFuture(false);
    }
    // Both waits finished in time, so this is the unit's own answer to the write.
    return readyFuture(written.get());
}

std::future<std::vector<QuorvaneDevice::ChannelFilters>> SysEx1Device::FilterChannelIn(int port, int channel) {
    return channelFilter(port, channel, directionIn);
}

std::future<std::vector<QuorvaneDevice::ChannelFilters>> SysEx1Device::FilterChannelOut(int port, int channel) {
    return channelFilter(port, channel, directionOut);
}

std::future<bool> SysEx1Device::SetFilterChannelIn(int port, int channel, std::vector<ChannelFilters> filters) {
    return setChannelFilter(port, channel, directionIn, filters, nullptr);
}

std::future<bool> SysEx1Device::SetFilterChannelOut(int port, int channel, std::vector<ChannelFilters> filters) {
    return setChannelFilter(port, channel, directionOut, filters, nullptr);
}

// ---- system filters ----------------------------------------------------------------------

std::future<std::vector<QuorvaneDevice::SystemFilters>> SysEx1Device::systemFilter(int port, int direction) {
    if (auto refused = refusedSelectors<std::vector<SystemFilters>>(SysEx1Rows::filterSystem, {port})) {
        return std::move(*refused);
    }
    auto [record, ready] = requestWithin(deviceWait, [&] { return GetMIDIPortFilter(port, direction); });
    if (!ready) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for FilterSystem - GetMIDIPortFilter";
        return readyFuture(std::vector<SystemFilters>{});
    }
    return readyFuture(systemKinds(record.get().systemFilters));
}

std::future<bool> SysEx1Device::setSystemFilter(int port, int direction, const std::vector<SystemFilters>& kinds,
                                                WaitTally* tally) {
    if (auto refused = refusedSelectors<bool>(SysEx1Rows::setFilterSystem, {port})) {
        return std::move(*refused);
    }
    auto [read, readReady] = countedRequest(deviceWait, [&] { return GetMIDIPortFilter(port, direction); }, tally);
    if (!readReady) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for SetFilterSystem - GetMIDIPortFilter";
        return readyFuture(false);
    }
    MIDIPortFilter record = read.get();
    // The whole system field is replaced. An empty list writes 0, and the channel bytes are
    // untouched.
    record.systemFilters = systemBits(kinds);
    auto [written, writeReady] = countedRequest(deviceWait, [&] { return SetMIDIPortFilter(record); }, tally);
    if (!writeReady) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for SetFilterSystem - SetMIDIPortFilter";
        return readyFuture(false);
    }
    return readyFuture(written.get());
}

std::future<std::vector<QuorvaneDevice::SystemFilters>> SysEx1Device::FilterSystemIn(int port) {
    return systemFilter(port, directionIn);
}

std::future<std::vector<QuorvaneDevice::SystemFilters>> SysEx1Device::FilterSystemOut(int port) {
    return systemFilter(port, directionOut);
}

std::future<bool> SysEx1Device::SetFilterSystemIn(int port, std::vector<SystemFilters> filters) {
    return setSystemFilter(port, directionIn, filters, nullptr);
}

std::future<bool> SysEx1Device::SetFilterSystemOut(int port, std::vector<SystemFilters> filters) {
    return setSystemFilter(port, directionOut, filters, nullptr);
}

// ---- remaps ------------------------------------------------------------------------------

std::future<QuorvaneDevice::ChannelRemapSysEx1> SysEx1Device::channelRemap(int port, int channel, int direction) {
    if (auto refused = refusedSelectors<ChannelRemapSysEx1>(SysEx1Rows::remapChannel, {port, channel})) {
        return std::move(*refused);
    }
    auto [record, ready] = requestWithin(deviceWait, [&] { return GetMIDIPortRemap(port, direction); });
    if (!ready) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for RemapChannelSysEx1 - GetMIDIPortRemap";
        return readyFuture(ChannelRemapSysEx1{{}, 0});
    }
    // Channel c: its flag bits at 2c - 2, its destination minus 1 at 2c - 1.
    const MIDIPortRemap remap = record.get();
    // Channel 3 gives `at` = 4: its flags sit at byte 4 and its destination at byte 5.
    const std::size_t at = 2 * channelIndex(channel);
    // The stored value is one below the channel, so a stored 0 reads as channel 1 and a stored 15
    // as channel 16.
    const auto destination = static_cast<std::uint8_t>(remap.channelRemaps.at(at + 1) + 1);
    return readyFuture(ChannelRemapSysEx1{channelKinds(remap.channelRemaps.at(at)), destination});
}

std::future<bool> SysEx1Device::setChannelRemap(int port, int channel, int direction,
                                                const ChannelRemapSysEx1& remap, WaitTally* tally) {
    if (auto refused = refusedSelectors<bool>(SysEx1Rows::setRemapChannel, {port, channel})) {
        return std::move(*refused);
    }
    // The destination is checked before any request, so a bad value costs no round trip to the
    // unit.
    if (!SysEx1Selectors::channel.takes(remap.second)) {
        // Anything else reaches the unit as another channel or a byte that is not 7-bit.
        makeLogLine(LogLevel::ERROR) << "SetRemapChannelSysEx1: destination channel " << remap.second
                                     << " is outside 1-16; nothing sent";
        return readyFuture(false);
    }
    auto [read, readReady] = countedRequest(deviceWait, [&] { return GetMIDIPortRemap(port, direction); }, tally);
    if (!readReady) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for SetRemapChannelSysEx1 - GetMIDIPortRemap";
        return readyFuture(false);
    }
    MIDIPortRemap record = read.get();
    const std::size_t at = 2 * channelIndex(channel);
    record.channelRemaps.at(at) = channelBits(remap.first);
    // Destination 16 is stored as 15, and destination 1 as 0.
    record.channelRemaps.at(at + 1) = static_cast<std::uint8_t>(remap.second - 1);
    auto [written, writeReady] = countedRequest(deviceWait, [&] { return SetMIDIPortRemap(record); }, tally);
    if (!writeReady) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for SetRemapChannelSysEx1 - SetMIDIPortRemap";
        return readyFuture(false);
    }
    return readyFuture(written.get());
}

std::future<QuorvaneDevice::ChannelRemapSysEx1> SysEx1Device::GetRemapChannelInSysEx1(int port, int channel) {
    return channelRemap(port, channel, directionIn);
}

std::future<QuorvaneDevice::ChannelRemapSysEx1> SysEx1Device::GetRemapChannelOutSysEx1(int port, int channel) {
    return channelRemap(port, channel, directionOut);
}

std::future<bool> SysEx1Device::SetRemapChannelInSysEx1(int port, int channel, ChannelRemapSysEx1 remap) {
    return setChannelRemap(port, channel, directionIn, remap, nullptr);
}

std::future<bool> SysEx1Device::SetRemapChannelOutSysEx1(int port, int channel, ChannelRemapSysEx1 remap) {
    return setChannelRemap(port, channel, directionOut, remap, nullptr);
}

// The second generation's remap forms have no meaning here.
std::future<QuorvaneDevice::ChannelRemap> SysEx1Device::RemapChannelIn(int, int) {
    // This throws at the call itself rather than through a returned future.
    throw std::runtime_error("SysEx2 remap called for SysEx1 device");
}

std::future<QuorvaneDevice::ChannelRemap> SysEx1Device::RemapChannelOut(int, int) {
    throw std::runtime_error("SysEx2 remap called for SysEx1 device");
}

std::future<bool> SysEx1Device::SetRemapChannelIn(int, int, ChannelRemap) {
    throw std::runtime_error("SysEx2 function called for SysEx1 device");
}

std::future<bool> SysEx1Device::SetRemapChannelOut(int, int, ChannelRemap) {
    throw std::runtime_error("SysEx2 function called for SysEx1 device");
}

// ---- clearing ----------------------------------------------------------------------------

void SysEx1Device::ClearAll() {
    // One tally is shared by the port count and every write below, so the run-out streak carries
    // across writes and ports.
    WaitTally tally;
    // A count of 0 leaves the port loop empty, and nothing is written.
    const int count = portCountWithin(&tally);
    // Channel 0 stands for the port's route and system filters in the log line. This returns true,
    // after logging, once the tally reports the unit silent.
    const auto stopped = [&](int port, int channel) {
        if (!tally.unitWentSilent()) {
            return false;
        }
        auto line = makeLogLine(LogLevel::ERROR);
        line << "ClearAll: the unit stopped answering at port " << port;
        if (channel == 0) {
            line << " (its route and system filters)";
        } else {
            line << ", channel " << channel;
        }
        line << "; three waits in a row ran out, the rest is left as it was";
        return true;
    };
    // Each write is synchronous here: its own waits are counted inside it. A record that failed
    // its read (logged where it failed) is passed over like a lost reply.
    const auto clear = [&](const auto& write) {
        // The exception is swallowed, for example `std::out_of_range` from a short record, so one
        // bad record does not end the walk. The returned future is already ready and is dropped.
        try {
            (void)write();
        } catch (const std::exception&) {
        }
    };
    // No kinds and destination 1 store 0 in both the flag byte and the destination byte.
    const ChannelRemapSysEx1 nothingMoved{{}, 1};
    for (int port = 1; port <= count; ++port) {
        bool sent = false;
        // The route is written with an empty list. Its wait is recorded in the tally only when
        // `routeWrite` reports that the request went out.
        auto route = routeWrite(port, {}, &tally, &sent);
        if (sent) {
            tally.record(readyWithin(deviceWait, route));
        }
        // Silence is checked after every write, so after three waits in a row run out no further
        // write is started.
        if (stopped(port, 0)) {
            return;
        }
        // Per port, the writes are the route, the system filters in and out, then filters and
        // remaps in both directions for each channel. That makes 1 + 2 + 16 × 4 = 67 writes, and
        // 134 waits counting each write's read.
        for (int direction : {directionIn, directionOut}) {
            clear([&] { return setSystemFilter(port, direction, {}, &tally); });
            if (stopped(port, 0)) {
                return;
            }
        }
        for (int channel = 1; channel <= channels; ++channel) {
            for (int direction : {directionIn, directionOut}) {
                clear([&] { return setChannelFilter(port, channel, direction, {}, &tally); });
                if (stopped(port, channel)) {
                    return;
                }
            }
            for (int direction : {directionIn, directionOut}) {
                clear([&] { return setChannelRemap(port, channel, direction, nothingMoved, &tally); });
                if (stopped(port, channel)) {
                    return;
                }
            }
        }
    }
}

} // namespace Quorvane
