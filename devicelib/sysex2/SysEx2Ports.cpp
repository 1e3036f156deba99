// The MIDI port family of a second-generation unit: port count, type, names, routes, feature
// flags, filters, remaps and ClearAll, as MIDIPortInfo parameter reads and writes.
// Composite reads wait compositeWait (200 ms) per inner request on the caller's thread. ClearAll,
// an action without a future, walks every port (a route write and 66 filter and remap writes,
// each after a feature-flag write) and stops after three inner waits in a row that ran out, so
// a unit that goes silent holds the device call worker about 600 ms more, not minutes.

#include "sysex2/SysEx2Device.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/Log.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2PortValues.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

// No unit names more ports than a 7-bit selector can reach.
constexpr int largestPortCount = 0x7F;

// The channel of a per-channel parameter; portInfoMessage takes a negative channel as "none".
void checkChannel(int channel) { selectorByte("channel", channel); }

// Counts the inner waits of a walk that ran out in a row; any answer resets the count.
class InnerWaitTally {
public:
    // An answered wait resets the run. Example: miss, miss, answer, miss leaves 1.
    void record(bool answered) { runOut = answered ? 0 : runOut + 1; }
    // ClearAll checks this after each step to end its walk.
    bool unitWentSilent() const { return runOut >= 3; }

private:
    // Misses since the last answered wait.
    int runOut = 0;
};

// Waits up to compositeWait on the device's clock, telling the tally whether the result came.
template <typename T>
std::optional<T> waitCounted(std::future<T>& inner, std::string_view operation, InnerWaitTally* tally,
                             const DeviceWait& clock) {
    // The deadline comes from the same clock that judges readiness.
    const bool ready = clock.readyBy(inner, clock.now() + compositeWait);
    // Single calls pass no tally, so their waits never count toward stopping a walk.
    if (tally) {
        tally->record(ready);
    }
    if (!ready) {
        // No second look: an answer after the wait counts as none, whatever the clock.
        makeLogLine(LogLevel::WARN) << operation << ": inner result not ready within " << compositeWait.count()
                                    << " ms";
        return std::nullopt;
    }
    // The future is already ready here, so this call only fetches its result.
    return resultWithin(inner, compositeWait, operation, clock);
}

// A write that may not have gone out; the caller's wait counts only when it did.
struct GuardedWrite {
    // Already holds false when nothing went out.
    std::future<bool> result;
    // Tells ClearAll whether waiting on result means waiting on the unit.
    bool sent = false;
};

GuardedWrite notSent() { return {readyFuture(false), false}; }

// Logs the encoder's reason; the caller then gets false without any traffic to the unit.
GuardedWrite refusedWrite(std::string_view operation, const PortValue& value) {
    makeLogLine(LogLevel::ERROR) << operation << ": " << value.refusal << "; nothing sent";
    return notSent();
}

// A read of a port parameter whose value the decoder turns into the result, whatever the
// answer's type: without the value, the decoder sees no bytes.
template <typename T, typename Decode>
std::future<T> portValueRead(SysEx2Device& device, int port, int channel, std::uint8_t id, Decode decode) {
    // false marks a read, as the writes below pass true; channel -1 means the parameter has no
    // channel.
    auto request = portInfoMessage(port, false, channel);
    addParameterList(*request, {id});
    // Shared because the callback, which may run after this function returns, must set the value
    // that the returned future reads.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    device.send(std::move(request), [promise, id, decode](std::shared_ptr<SysExMessage> received) {
        const auto reply = sysEx2Reply(received);
        ByteVector bytes;
        // With no parameter-value block, or no entry for id, bytes stay empty and the decoder
        // returns its empty result, so the future still gets a value.
        if (const DataBlockParmVal* values = parameterValuesOf(*reply)) {
            if (const auto value = values->values.find(id); value != values->values.end()) {
                bytes = value->second;
            }
        }
        promise->set_value(decode(ByteSpan(bytes)));
    });
    return future;
}

// The unit's port count within compositeWait; a late count, or one no selector can reach,
// is none.
std::optional<int> portCountWithin(SysEx2Device& device, std::string_view operation, InnerWaitTally* tally) {
    QuorvaneDevice& self = device;
    // Each call asks the unit again; nothing is cached at this level.
    auto count = self.PortCount();
    const std::optional<int> value = waitCounted(count, operation, tally, device.compositeWaitClock());
    // A count of 0 or below still passes; callers check it.
    if (value && *value > largestPortCount) {
        makeLogLine(LogLevel::ERROR) << operation << ": the unit counts " << *value
                                     << " MIDI ports, more than a port selector can reach; taken as no answer";
        return std::nullopt;
    }
    return value;
}

GuardedWrite routeWrite(SysEx2Device& device, int port, const std::vector<int>& destinations,
                        InnerWaitTally* tally) {
    constexpr std::string_view operation = "SetPortRoute";
    // The request is built before the count is known, and it is released unsent if the count never
    // comes.
    auto request = portInfoMessage(port, true);
    // The bitmap length depends on the port count, so every route write waits for the count first,
    // and that wait counts in the tally.
    const std::optional<int> count = portCountWithin(device, operation, tally);
    if (!count) {
        return notSent();
    }
    // An empty destination list encodes as all zeros, which clears the route.
    const PortValue bitmap = encodeRoute(*count, destinations);
    if (!bitmap.bytes) {
        return refusedWrite(operation, bitmap);
    }
    addParameterValues(*request).values[MIDIPortInfoParm::routeBitmap] = *bitmap.bytes;
    // Sent: from here on, the caller's wait on result is a wait on the unit.
    return {sendWrite(device, std::move(request)), true};
}

// The feature flags {0, 1, 2} of one side, then the setting, which `request` already names.
GuardedWrite featureGatedWrite(SysEx2Device& device, int port, bool input, std::shared_ptr<SysEx2Message> request,
                               std::uint8_t id, const PortValue& value, std::string_view operation,
                               InnerWaitTally* tally) {
    // A refused value stops here, before the feature flags are touched.
    if (!value.bytes) {
        return refusedWrite(operation, value);
    }
    using Feature = QuorvaneDevice::PortFeatures;
    // These encode as the single byte 0x07, which replaces the side's whole flag byte: features 0
    // to 2 on, any other feature off.
    const std::vector<Feature> filtering{Feature{0}, Feature{1}, Feature{2}};
    QuorvaneDevice& self = device;
    auto features = input ? self.SetPortFeatureFlagsIn(port, filtering) : self.SetPortFeatureFlagsOut(port, filtering);
    const std::optional<bool> enabled = waitCounted(features, operation, tally, device.compositeWaitClock());
    // A late or false feature write skips the setting. The feature wait has already been counted
    // in the tally.
    if (!enabled || !*enabled) {
        return notSent();
    }
    addParameterValues(*request).values[id] = *value.bytes;
    return {sendWrite(device, std::move(request)), true};
}

GuardedWrite systemFilterWrite(SysEx2Device& device, int port, bool input,
                               const std::vector<QuorvaneDevice::SystemFilters>& filters, InnerWaitTally* tally) {
    auto request = portInfoMessage(port, true);
    // input picks the parameter, the direction of the feature write and the log name.
    return featureGatedWrite(device, port, input, std::move(request),
                             input ? MIDIPortInfoParm::systemFilterIn : MIDIPortInfoParm::systemFilterOut,
                             encodeSystemFilters(filters), input ? "SetFilterSystemIn" : "SetFilterSystemOut", tally);
}

GuardedWrite channelFilterWrite(SysEx2Device& device, int port, int channel, bool input,
                                const std::vector<QuorvaneDevice::ChannelFilters>& filters, InnerWaitTally* tally) {
    // The channel is checked before any message is built, so a bad channel sends nothing.
    checkChannel(channel);
    auto request = portInfoMessage(port, true, channel);
    return featureGatedWrite(device, port, input, std::move(request),
                             input ? MIDIPortInfoParm::channelFilterIn : MIDIPortInfoParm::channelFilterOut,
                             encodeChannelFilters(filters), input ? "SetFilterChannelIn" : "SetFilterChannelOut",
                             tally);
}

GuardedWrite remapWrite(SysEx2Device& device, int port, int channel, bool input,
                        const QuorvaneDevice::ChannelRemap& remap, InnerWaitTally* tally) {
    checkChannel(channel);
    auto request = portInfoMessage(port, true, channel);
    return featureGatedWrite(device, port, input, std::move(request),
                             input ? MIDIPortInfoParm::channelRemapIn : MIDIPortInfoParm::channelRemapOut,
                             encodeRemap(remap), input ? "SetRemapChannelIn" : "SetRemapChannelOut", tally);
}

std::future<bool> featureFlagsWrite(SysEx2Device& device, int port, std::uint8_t id,
                                    const std::vector<QuorvaneDevice::PortFeatures>& features,
                                    std::string_view operation) {
    // No feature gate here, since these writes set the flags themselves.
    auto request = portInfoMessage(port, true);
    const PortValue value = encodeFeatureFlags(features);
    if (!value.bytes) {
        return refusedWrite(operation, value).result;
    }
    addParameterValues(*request).values[id] = *value.bytes;
    return sendWrite(device, std::move(request));
}

// True when the composite's inner result came in time and was true.
bool cameTrue(std::future<bool>& inner, std::string_view operation, const DeviceWait& clock) {
    // Late, missing or false all give false.
    return resultWithin(inner, compositeWait, operation, clock).value_or(false);
}

// Blocks the caller for up to two waits, one per inner read, then returns a future that is already
// set.
std::future<bool> hasSide(SysEx2Device& device, int port, bool input) {
    const std::string_view operation = input ? "GetPortHasInput" : "GetPortHasOutput";
    // The port is checked before the type read goes out.
    selectorByte("port", port);
    QuorvaneDevice& self = device;
    auto type = self.GetPortType(port);
    const std::optional<int> typeValue = resultWithin(type, compositeWait, operation, device.compositeWaitClock());
    if (!typeValue) {
        // No type in time counts as no side.
        return readyFuture(false);
    }
    // Any type other than 1 has both sides, so GetPortHasInput and GetPortHasOutput both give
    // true.
    if (*typeValue != 1) {
        return readyFuture(true);
    }
    // Type 1: bits 0-6 are the output side, bits 7-15 the input side.
    auto flags = self.PortIOFlags(port);
    const std::optional<int> bits = resultWithin(flags, compositeWait, operation, device.compositeWaitClock());
    if (!bits) {
        return readyFuture(false);
    }
    // Example: bits 0x0100 give input true and output false; 0x0003 gives the reverse.
    return readyFuture(input ? (*bits & 0xFF80) != 0 : (*bits & 0x7F) != 0);
}

// Every SysEx1 remap call on this device ends here with a runtime_error, and [[noreturn]] lets
// those callers end without a return statement.
[[noreturn]] void refuseFirstGenerationRemap() {
    throw std::runtime_error("SysEx1 function called for SysEx2 device");
}

} // namespace

// The count comes from the MIDI info block, not from any port's parameters.
std::future<int> SysEx2Device::PortCount() { return midiInfoInt(*this, MIDIInfoParm::portCount); }

std::future<int> SysEx2Device::GetPortType(int port) {
    return refusingBadSelectors<int>(
        "GetPortType", [&] { return getPortInfoParm<int>(*this, MIDIPortInfoParm::portType, port, true); });
}

std::future<int> SysEx2Device::PortIOFlags(int port) {
    return refusingBadSelectors<int>(
        "PortIOFlags", [&] { return getPortInfoParm<int>(*this, MIDIPortInfoParm::directionBits, port, true); });
}

std::future<int> SysEx2Device::GetPortConnectFlags(int port) {
    return refusingBadSelectors<int>("GetPortConnectFlags", [&] {
        return getPortInfoParm<int>(*this, MIDIPortInfoParm::connectFlags, port, false);
    });
}

std::future<std::string> SysEx2Device::GetPortNameIn(int port) {
    return refusingBadSelectors<std::string>("GetPortNameIn", [&] {
        return getPortInfoParm<std::string>(*this, MIDIPortInfoParm::portNameIn, port, false);
    });
}

std::future<std::string> SysEx2Device::GetPortNameOut(int port) {
    return refusingBadSelectors<std::string>("GetPortNameOut", [&] {
        return getPortInfoParm<std::string>(*this, MIDIPortInfoParm::portNameOut, port, false);
    });
}

std::future<std::string> SysEx2Device::PortNameExtra(int port) {
    return refusingBadSelectors<std::string>("PortNameExtra", [&] {
        return getPortInfoParm<std::string>(*this, MIDIPortInfoParm::portString31, port, false);
    });
}

std::future<bool> SysEx2Device::GetPortHasInput(int port) {
    return refusingBadSelectors<bool>("GetPortHasInput", [&] { return hasSide(*this, port, true); });
}

std::future<bool> SysEx2Device::GetPortHasOutput(int port) {
    return refusingBadSelectors<bool>("GetPortHasOutput", [&] { return hasSide(*this, port, false); });
}

std::future<std::vector<int>> SysEx2Device::GetPortRoute(int port) {
    return refusingBadSelectors<std::vector<int>>("GetPortRoute", [&] {
        // Channel -1, because the route belongs to the port, not to a channel.
        return portValueRead<std::vector<int>>(*this, port, -1, MIDIPortInfoParm::routeBitmap, decodeRoute);
    });
}

std::future<bool> SysEx2Device::SetPortRoute(int port, std::vector<int> destinations) {
    // No tally is passed, so the port-count wait is not counted; the call blocks on that wait
    // before it returns.
    return refusingBadSelectors<bool>("SetPortRoute",
                                      [&] { return routeWrite(*this, port, destinations, nullptr).result; });
}

std::future<std::vector<QuorvaneDevice::PortFeatures>> SysEx2Device::PortFeatureFlagsIn(int port) {
    return refusingBadSelectors<std::vector<PortFeatures>>("PortFeatureFlagsIn", [&] {
        // A plain read with no feature gate, unlike the filter and remap writes.
        return portValueRead<std::vector<PortFeatures>>(*this, port, -1, MIDIPortInfoParm::featureFlagsIn,
                                                        decodeFeatureFlags);
    });
}

std::future<std::vector<QuorvaneDevice::PortFeatures>> SysEx2Device::PortFeatureFlagsOut(int port) {
    return refusingBadSelectors<std::vector<PortFeatures>>("PortFeatureFlagsOut", [&] {
        return portValueRead<std::vector<PortFeatures>>(*this, port, -1, MIDIPortInfoParm::featureFlagsOut,
                                                        decodeFeatureFlags);
    });
}

std::future<bool> SysEx2Device::SetPortFeatureFlagsIn(int port, std::vector<PortFeatures> features) {
    return refusingBadSelectors<bool>("SetPortFeatureFlagsIn", [&] {
        return featureFlagsWrite(*this, port, MIDIPortInfoParm::featureFlagsIn, features, "SetPortFeatureFlagsIn");
    });
}

std::future<bool> SysEx2Device::SetPortFeatureFlagsOut(int port, std::vector<PortFeatures> features) {
    return refusingBadSelectors<bool>("SetPortFeatureFlagsOut", [&] {
        return featureFlagsWrite(*this, port, MIDIPortInfoParm::featureFlagsOut, features, "SetPortFeatureFlagsOut");
    });
}

std::future<std::vector<QuorvaneDevice::SystemFilters>> SysEx2Device::FilterSystemIn(int port) {
    return refusingBadSelectors<std::vector<SystemFilters>>("FilterSystemIn", [&] {
        return portValueRead<std::vector<SystemFilters>>(*this, port, -1, MIDIPortInfoParm::systemFilterIn,
                                                         decodeSystemFilters);
    });
}

std::future<std::vector<QuorvaneDevice::SystemFilters>> SysEx2Device::FilterSystemOut(int port) {
    return refusingBadSelectors<std::vector<SystemFilters>>("FilterSystemOut", [&] {
        return portValueRead<std::vector<SystemFilters>>(*this, port, -1, MIDIPortInfoParm::systemFilterOut,
                                                         decodeSystemFilters);
    });
}

std::future<std::vector<QuorvaneDevice::ChannelFilters>> SysEx2Device::FilterChannelIn(int port, int channel) {
    return refusingBadSelectors<std::vector<ChannelFilters>>("FilterChannelIn", [&] {
        // Checked inside the wrapped call, like the port, before any request is built.
        checkChannel(channel);
        return portValueRead<std::vector<ChannelFilters>>(*this, port, channel, MIDIPortInfoParm::channelFilterIn,
                                                          decodeChannelFilters);
    });
}

std::future<std::vector<QuorvaneDevice::ChannelFilters>> SysEx2Device::FilterChannelOut(int port, int channel) {
    return refusingBadSelectors<std::vector<ChannelFilters>>("FilterChannelOut", [&] {
        checkChannel(channel);
        return portValueRead<std::vector<ChannelFilters>>(*this, port, channel, MIDIPortInfoParm::channelFilterOut,
                                                          decodeChannelFilters);
    });
}

std::future<QuorvaneDevice::ChannelRemap> SysEx2Device::RemapChannelIn(int port, int channel) {
    return refusingBadSelectors<ChannelRemap>("RemapChannelIn", [&] {
        checkChannel(channel);
        return portValueRead<ChannelRemap>(*this, port, channel, MIDIPortInfoParm::channelRemapIn, decodeRemap);
    });
}

std::future<QuorvaneDevice::ChannelRemap> SysEx2Device::RemapChannelOut(int port, int channel) {
    return refusingBadSelectors<ChannelRemap>("RemapChannelOut", [&] {
        checkChannel(channel);
        return portValueRead<ChannelRemap>(*this, port, channel, MIDIPortInfoParm::channelRemapOut, decodeRemap);
    });
}

std::future<bool> SysEx2Device::SetFilterSystemIn(int port, std::vector<SystemFilters> filters) {
    // Blocks the caller for the feature-flag wait before the filter write goes out.
    return refusingBadSelectors<bool>("SetFilterSystemIn",
                                      [&] { return systemFilterWrite(*this, port, true, filters, nullptr).result; });
}

std::future<bool> SysEx2Device::SetFilterSystemOut(int port, std::vector<SystemFilters> filters) {
    return refusingBadSelectors<bool>("SetFilterSystemOut",
                                      [&] { return systemFilterWrite(*this, port, false, filters, nullptr).result; });
}

std::future<bool> SysEx2Device::SetFilterChannelIn(int port, int channel, std::vector<ChannelFilters> filters) {
    return refusingBadSelectors<bool>("SetFilterChannelIn", [&] {
        return channelFilterWrite(*this, port, channel, true, filters, nullptr).result;
    });
}

std::future<bool> SysEx2Device::SetFilterChannelOut(int port, int channel, std::vector<ChannelFilters> filters) {
    return refusingBadSelectors<bool>("SetFilterChannelOut", [&] {
        return channelFilterWrite(*this, port, channel, false, filters, nullptr).result;
    });
}

std::future<bool> SysEx2Device::SetRemapChannelIn(int port, int channel, ChannelRemap remap) {
    return refusingBadSelectors<bool>("SetRemapChannelIn",
                                      [&] { return remapWrite(*this, port, channel, true, remap, nullptr).result; });
}

std::future<bool> SysEx2Device::SetRemapChannelOut(int port, int channel, ChannelRemap remap) {
    return refusingBadSelectors<bool>("SetRemapChannelOut",
                                      [&] { return remapWrite(*this, port, channel, false, remap, nullptr).result; });
}

std::future<bool> SysEx2Device::SetPortNameIn(int port, std::string name) {
    // setPortString writes one string parameter; the three name setters differ only in which
    // parameter they write.
    return refusingBadSelectors<bool>("SetPortNameIn",
                                      [&] { return setPortString(*this, MIDIPortInfoParm::portNameIn, port, name); });
}

std::future<bool> SysEx2Device::SetPortNameOut(int port, std::string name) {
    return refusingBadSelectors<bool>("SetPortNameOut",
                                      [&] { return setPortString(*this, MIDIPortInfoParm::portNameOut, port, name); });
}

std::future<bool> SysEx2Device::SetPortNameExtra(int port, std::string name) {
    return refusingBadSelectors<bool>(
        "SetPortNameExtra", [&] { return setPortString(*this, MIDIPortInfoParm::portString31, port, name); });
}

std::future<bool> SysEx2Device::SetPortName(int port, std::string name) {
    return refusingBadSelectors<bool>("SetPortName", [&] {
        constexpr std::string_view operation = "SetPortName";
        selectorByte("port", port);
        QuorvaneDevice& self = *this;
        // All three requests go out before any wait, so their answers are awaited together rather
        // than one after another.
        auto input = self.SetPortNameIn(port, name);
        auto output = self.SetPortNameOut(port, name);
        auto type = self.GetPortType(port);
        // || stops at the first failure: if the input name failed, the output's result is not
        // waited on.
        if (!cameTrue(input, operation, compositeWaitClock()) || !cameTrue(output, operation, compositeWaitClock())) {
            return readyFuture(false);
        }
        const std::optional<int> typeValue = resultWithin(type, compositeWait, operation, compositeWaitClock());
        if (!typeValue) {
            return readyFuture(false);
        }
        // Only type 2 needs more; any other type is done once both name writes came true.
        if (*typeValue != 2) {
            return readyFuture(true);
        }
        // The port the host computer sees keeps its name in two more parameters.
        auto second = setPortString(*this, MIDIPortInfoParm::portName, port, name);
        auto third = self.SetPortNameExtra(port, name);
        // Held first so the second string's wait always happens; the third is waited on only when
        // the second succeeded. Example: a type 2 port with all four writes answered true gives
        // true.
        const bool secondWritten = cameTrue(second, operation, compositeWaitClock());
        return readyFuture(secondWritten && cameTrue(third, operation, compositeWaitClock()));
    });
}

std::future<QuorvaneDevice::ChannelRemapSysEx1> SysEx2Device::GetRemapChannelInSysEx1(int, int) {
    refuseFirstGenerationRemap();
}

std::future<QuorvaneDevice::ChannelRemapSysEx1> SysEx2Device::GetRemapChannelOutSysEx1(int, int) {
    refuseFirstGenerationRemap();
}

std::future<bool> SysEx2Device::SetRemapChannelInSysEx1(int, int, ChannelRemapSysEx1) {
    refuseFirstGenerationRemap();
}

std::future<bool> SysEx2Device::SetRemapChannelOutSysEx1(int, int, ChannelRemapSysEx1) {
    refuseFirstGenerationRemap();
}

int SysEx2Device::routeBitmapBytes() {
    // 0 marks not yet computed; any stored value is at least 1.
    const int known = ports.routeBitmapBytes.load();
    if (known != 0) {
        return known;
    }
    const std::optional<int> count = portCountWithin(*this, "routeBitmapBytes", nullptr);
    // No count in time, or a count below 1, falls back to 8, which is stored like a real result,
    // so later calls do not ask again. Example: 16 ports give 2.
    int computed = count && *count > 0 ? routeByteCount(*count) : 8;
    // Two first callers compute the same; the first stored value stays.
    int expected = 0;
    // On failure, expected receives the stored value, which this call then returns.
    if (!ports.routeBitmapBytes.compare_exchange_strong(expected, computed)) {
        computed = expected;
    }
    return computed;
}

void SysEx2Device::ClearAll() {
    constexpr std::string_view operation = "ClearAll";
    InnerWaitTally tally;
    const DeviceWait clock = compositeWaitClock();
    // The port-count wait is the walk's first counted wait.
    const std::optional<int> count = portCountWithin(*this, operation, &tally);
    // A missing or zero count ends the walk before anything is written.
    if (!count || *count < 1) {
        return;
    }
    // Waits for a write that went out; the second of a pair only when the first came.
    const auto waitFor = [&](GuardedWrite& write) {
        if (!write.sent) {
            // A write that never went out already holds false, so this returns at once without
            // touching the tally. It reports the write as come, so its partner is still tried.
            return write.result.wait_for(std::chrono::seconds{0}) == std::future_status::ready;
        }
        // A write counts as come when any answer arrived in time, true or false.
        return waitCounted(write.result, operation, &tally, clock).has_value();
    };
    // Checked after each step. Once three waits in a row have run out, it logs where the walk
    // stopped and ends the walk.
    const auto stopped = [&](int port, int channel) {
        if (!tally.unitWentSilent()) {
            return false;
        }
        auto line = makeLogLine(LogLevel::ERROR);
        line << "ClearAll: the unit stopped answering at port " << port;
        // Channel 0 marks the port-level steps.
        if (channel == 0) {
            line << " (its route and system filters)";
        } else {
            line << ", channel " << channel;
        }
        line << "; three waits in a row ran out, the rest is left as it was";
        return true;
    };
    // makeSecond is called only when needed, so the second write never goes out after its first
    // missed, or once the unit is silent.
    const auto pair = [&](GuardedWrite first, const auto& makeSecond) {
        if (waitFor(first) && !tally.unitWentSilent()) {
            GuardedWrite second = makeSecond();
            waitFor(second);
        }
    };
    // Ports are numbered from 1 up to the count.
    for (int port = 1; port <= *count; ++port) {
        // An empty destination list clears every route of the port.
        GuardedWrite route = routeWrite(*this, port, {}, &tally);
        waitFor(route);
        if (stopped(port, 0)) {
            return;
        }
        // In before out; the out write is made only after the in write came.
        pair(systemFilterWrite(*this, port, true, {}, &tally),
             [&] { return systemFilterWrite(*this, port, false, {}, &tally); });
        if (stopped(port, 0)) {
            return;
        }
        // For each of the 16 channels, filters are cleared first, then remaps are reset.
        for (int channel = 1; channel <= 16; ++channel) {
            pair(channelFilterWrite(*this, port, channel, true, {}, &tally),
                 [&] { return channelFilterWrite(*this, port, channel, false, {}, &tally); });
            if (stopped(port, channel)) {
                return;
            }
            // Identity remap: kinds 0 to 6 all map to this channel. Example: channel 3 encodes as
            // 1, 3, 2, 3 and so on up to 7, 3.
            ChannelRemap identity;
            for (int kind = 0; kind <= 6; ++kind) {
                identity[static_cast<ChannelFilters>(kind)] = channel;
            }
            pair(remapWrite(*this, port, channel, true, identity, &tally),
                 [&] { return remapWrite(*this, port, channel, false, identity, &tally); });
            if (stopped(port, channel)) {
                return;
            }
        }
    }
}

} // namespace Quorvane
