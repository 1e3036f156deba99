#pragma once

// Builders of first-generation requests: the only place a request is made and sent. Every
// request has one shape, a command word and a payload, so a request is a row of the tables
// below: the operation that names it in log lines, its command word (0x40 0x22 is 0x4022), the
// command its reply comes back with (in its received form: 0x01 0x03 is 0x83) and its selectors
// in wire order. A selector is a name and the values it takes: n groups of 7 bits carry 0 to
// 2^(7n) - 1 (a port 0-16383, a direction 0-127); a channel of a composite operation is checked
// only, 1-16.
//
// A selector that does not fit is refused, never masked (a masked port would address another
// port): one ERROR line "<operation>: <name> <value> is outside 0-<highest>; nothing sent" and a
// future holding std::out_of_range with that text. Builders throw SysEx1SelectorOutOfRange;
// refusingBadSelectors turns it into the refusal, so an operation that builds its request
// before it sends anything sends nothing when a selector does not fit.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/Log.h"
#include "foundation/SysEx1Message.h"
#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1ReplyReader.h"

namespace Quorvane {

// A selector of a request: its name in the refusal, its width on the wire in 7-bit groups (0:
// checked only, never sent) and the values it takes. The refusal names the range as 0-highest.
struct SysEx1Selector {
    const char* name = nullptr;
    int groups = 0;
    int lowest = 0;
    int highest = 0;

    constexpr bool takes(int value) const { return value >= lowest && value <= highest; }
};

// A selector that travels as `groups` groups of 7 bits: 0 to 2^(7 groups) - 1.
constexpr SysEx1Selector sevenBitSelector(const char* name, int groups) {
    return {name, groups, 0, (1 << (7 * groups)) - 1};
}

// One request: the operation, its command word, the command of its reply (0 for a write whose
// reply is not read, and for an operation of other requests, which has no command of its own)
// and its selectors in wire order (unused entries have no name).
struct SysEx1Row {
    const char* operation = nullptr;
    std::uint16_t command = 0;
    std::uint16_t reply = 0;
    std::array<SysEx1Selector, 3> selectors{};
};

namespace SysEx1Selectors {
inline constexpr SysEx1Selector port = sevenBitSelector("port", 2);
inline constexpr SysEx1Selector direction = sevenBitSelector("direction", 1);
inline constexpr SysEx1Selector device = sevenBitSelector("device", 1);
inline constexpr SysEx1Selector devicePort = sevenBitSelector("device port", 1);
inline constexpr SysEx1Selector infoId = sevenBitSelector("id", 1);
inline constexpr SysEx1Selector audioPort = sevenBitSelector("port", 2);
inline constexpr SysEx1Selector meterKind = sevenBitSelector("meter kind", 1);
inline constexpr SysEx1Selector controller = sevenBitSelector("controller", 1);
inline constexpr SysEx1Selector controlDetail = sevenBitSelector("detail", 1);
inline constexpr SysEx1Selector patchBlock = sevenBitSelector("block", 2);
inline constexpr SysEx1Selector mixer = sevenBitSelector("mixer", 2);
inline constexpr SysEx1Selector mixerInput = sevenBitSelector("mixer input", 1);
inline constexpr SysEx1Selector mixerOutput = sevenBitSelector("mixer output", 1);
// A MIDI channel of the filter and remap operations; the refusal names it "outside 0-16".
inline constexpr SysEx1Selector channel{"channel", 0, 1, 16};
} // namespace SysEx1Selectors

namespace SysEx1Rows {
using namespace SysEx1Selectors;

// ---- mode, information and the lists (SysEx1Info.cpp) -------------------------------------
inline constexpr SysEx1Row devOpMode{"DevOpMode", 0x4001, 0x02};
inline constexpr SysEx1Row getCommandList{"GetCommandList", 0x4003, 0x04};
inline constexpr SysEx1Row getInfoList{"GetInfoList", 0x4005, 0x06};
inline constexpr SysEx1Row getInfo{"GetInfo", 0x4007, 0x08, {infoId}};

// ---- the command set: MIDI ports, Ethernet, RTP-MIDI, USB host (SysEx1Commands.cpp) -------
inline constexpr SysEx1Row getEthernetPortInfo{"GetEthernetPortInfo", 0x400D, 0x0E};
inline constexpr SysEx1Row setEthernetPortInfo{"SetEthernetPortInfo", 0x400E, 0, {port}};
inline constexpr SysEx1Row reset{"Reset", 0x4010, 0};
inline constexpr SysEx1Row saveRestore{"SaveRestore", 0x4011, 0};
inline constexpr SysEx1Row getMIDIInfo{"GetMIDIInfo", 0x4020, 0x21};
inline constexpr SysEx1Row getMIDIPortInfo{"GetMIDIPortInfo", 0x4022, 0x23, {port}};
inline constexpr SysEx1Row getMIDIPortFilter{"GetMIDIPortFilter", 0x4024, 0x25, {port, direction}};
inline constexpr SysEx1Row setMIDIPortFilter{"SetMIDIPortFilter", 0x4025, 0, {port, direction}};
inline constexpr SysEx1Row getMIDIPortRemap{"GetMIDIPortRemap", 0x4026, 0x27, {port, direction}};
inline constexpr SysEx1Row setMIDIPortRemap{"SetMIDIPortRemap", 0x4027, 0, {port, direction}};
inline constexpr SysEx1Row getMIDIPortDetail{"GetMIDIPortDetail", 0x402A, 0x2B, {port}};
inline constexpr SysEx1Row setMIDIPortDetail{"SetMIDIPortDetail", 0x402B, 0, {port}};
inline constexpr SysEx1Row getRTPMIDIConnectionDetail{"GetRTPMIDIConnectionDetail", 0x402C, 0x2D, {port}};
inline constexpr SysEx1Row getUSBHostMIDIDeviceDetail{"GetUSBHostMIDIDeviceDetail", 0x402E, 0x2F, {device}};
inline constexpr SysEx1Row getRTPMIDIConnectionParm{"GetRTPMIDIConnectionParm", 0x407E, 0x7F, {port}};
inline constexpr SysEx1Row setRTPMIDIConnectionParm{"SetRTPMIDIConnectionParm", 0x407F, 0, {port}};

// ---- names, routes and the port questions (SysEx1Ports.cpp) --------------------------------
inline constexpr SysEx1Row setDevName{"SetDevName", 0x4008, 0};
inline constexpr SysEx1Row setPortName{"SetPortName", 0x4023, 0, {port}};
inline constexpr SysEx1Row getPortRoute{"GetPortRoute", 0x4028, 0x29, {port}};
inline constexpr SysEx1Row setPortRoute{"SetPortRoute", 0x4029, 0, {port}};
inline constexpr SysEx1Row getPortNameIn{"GetPortNameIn", 0, 0, {port}};
inline constexpr SysEx1Row getPortType{"GetPortType", 0, 0, {port}};
inline constexpr SysEx1Row getPortConnectFlags{"GetPortConnectFlags", 0, 0, {port}};

// ---- filters and remaps, one channel or the system part (SysEx1Filters.cpp) ----------------
inline constexpr SysEx1Row filterChannel{"FilterChannel", 0, 0, {port, channel}};
inline constexpr SysEx1Row setFilterChannel{"SetFilterChannel", 0, 0, {port, channel}};
inline constexpr SysEx1Row filterSystem{"FilterSystem", 0, 0, {port}};
inline constexpr SysEx1Row setFilterSystem{"SetFilterSystem", 0, 0, {port}};
inline constexpr SysEx1Row remapChannel{"RemapChannelSysEx1", 0, 0, {port, channel}};
inline constexpr SysEx1Row setRemapChannel{"SetRemapChannelSysEx1", 0, 0, {port, channel}};

// ---- Ethernet port number, USB reservations (SysEx1Network.cpp, SysEx1UsbHost.cpp) --------
inline constexpr SysEx1Row ethPortNumber{"EthPortNumber", 0, 0, {port}};
inline constexpr SysEx1Row setUSBReservation{"SetUSBReservation", 0, 0, {device, devicePort}};

// ---- audio (SysEx1AudioCommands.cpp) --------------------------------------------------------
inline constexpr SysEx1Row getAudioConfigInfo{"GetAudioConfigInfo", 0x4032, 0x33};
inline constexpr SysEx1Row setAudioConfigInfo{"SetAudioConfigInfo", 0x4033, 0};
inline constexpr SysEx1Row getAudioClockInfo{"GetAudioClockInfo", 0x403A, 0x3B};
inline constexpr SysEx1Row setAudioClockInfo{"SetAudioClockInfo", 0x403B, 0x3B};
inline constexpr SysEx1Row getAudioPortMeterValue{"GetAudioPortMeterValue", 0x403E, 0x3F, {audioPort, meterKind}};
inline constexpr SysEx1Row getAudioGlobalParm{"GetAudioGlobalParm", 0x4040, 0x41};
inline constexpr SysEx1Row setAudioGlobalParm{"SetAudioGlobalParm", 0x4041, 0};
inline constexpr SysEx1Row getAudioPortParm{"GetAudioPortParm", 0x4042, 0x43, {audioPort}};
inline constexpr SysEx1Row setAudioPortParm{"SetAudioPortParm", 0x4043, 0, {audioPort}};
inline constexpr SysEx1Row getAudioControlDetailValue{"GetAudioControlDetailValue", 0x404A, 0x4B,
                                                      {audioPort, controller, controlDetail}};
inline constexpr SysEx1Row setAudioControlDetailValue{"SetAudioControlDetailValue", 0x404B, 0,
                                                      {audioPort, controller, controlDetail}};
inline constexpr SysEx1Row getAudioClockParm{"GetAudioClockParm", 0x404C, 0x4D};
inline constexpr SysEx1Row setAudioClockParm{"SetAudioClockParm", 0x404D, 0};
inline constexpr SysEx1Row getAudioPatchbayParm{"GetAudioPatchbayParm", 0x404E, 0x4F, {patchBlock}};
inline constexpr SysEx1Row setAudioPatchbayParm{"SetAudioPatchbayParm", 0x404F, 0, {patchBlock}};

// ---- mixer (SysEx1MixerCommands.cpp) ---------------------------------------------------------
inline constexpr SysEx1Row getMixerConfig{"GetMixerConfig", 0x4050, 0x51};
inline constexpr SysEx1Row setMixerConfig{"SetMixerConfig", 0x4051, 0};
inline constexpr SysEx1Row getMixerPortsConfig{"GetMixerPortsConfig", 0x4052, 0x53};
// Each entry of the list carries its mixer id (SysEx1Selectors::mixer).
inline constexpr SysEx1Row setMixerPortsConfig{"SetMixerPortsConfig", 0x4053, 0};
inline constexpr SysEx1Row getMixerInputParm{"GetMixerInputParm", 0x4054, 0x55, {mixer, mixerInput}};
inline constexpr SysEx1Row setMixerInputParm{"SetMixerInputParm", 0x4055, 0, {mixer, mixerInput}};
inline constexpr SysEx1Row getMixerOutputParm{"GetMixerOutputParm", 0x4056, 0x57, {mixer, mixerOutput}};
inline constexpr SysEx1Row setMixerOutputParm{"SetMixerOutputParm", 0x4057, 0, {mixer, mixerOutput}};
inline constexpr SysEx1Row getMixerInputControlValue{"GetMixerInputControlValue", 0x405C, 0x5D,
                                                     {mixer, mixerOutput, mixerInput}};
inline constexpr SysEx1Row setMixerInputControlValue{"SetMixerInputControlValue", 0x405D, 0,
                                                     {mixer, mixerOutput, mixerInput}};
inline constexpr SysEx1Row getMixerOutputControlValue{"GetMixerOutputControlValue", 0x405E, 0x5F,
                                                      {mixer, mixerOutput}};
inline constexpr SysEx1Row setMixerOutputControlValue{"SetMixerOutputControlValue", 0x405F, 0, {mixer, mixerOutput}};
inline constexpr SysEx1Row getMixerMeterValue{"GetMixerMeterValue", 0x4060, 0x61, {mixer, mixerOutput, meterKind}};

// ---- hardware block, hardware value and scenes (SysEx1HardwareAndScenes.cpp) --------------
inline constexpr SysEx1Row getScene{"GetScene", 0x406A, 0x6B};
inline constexpr SysEx1Row saveScene{"SaveCurrentScene", 0x406C, 0};
inline constexpr SysEx1Row setScene{"SetScene", 0x406D, 0};
inline constexpr SysEx1Row getHardwareParm{"GetHardwareParm", 0x4102, 0x83};
inline constexpr SysEx1Row setHardwareParm{"SetHardwareParm", 0x4103, 0};
inline constexpr SysEx1Row getHardwareValue{"GetHardwareValue", 0x4104, 0x85};
inline constexpr SysEx1Row setHardwareValue{"SetHardwareValue", 0x4105, 0};
} // namespace SysEx1Rows

// A selector that does not fit; what() is the whole refusal line.
class SysEx1SelectorOutOfRange : public std::out_of_range {
public:
    SysEx1SelectorOutOfRange(const char* operation, const SysEx1Selector& selector, int value);
};

// Throws SysEx1SelectorOutOfRange, naming `operation`, when `value` is outside the selector.
void checkSelector(const char* operation, const SysEx1Selector& selector, int value);
// The row's selectors, one value each in the row's order, checked the same way.
void checkSelectors(const SysEx1Row& row, std::initializer_list<int> values);
// Whether every value fits the row's selectors; nothing is logged.
bool selectorsFit(const SysEx1Row& row, std::initializer_list<int> values);

// A request of one row, its payload built field by field.
class SysEx1Request {
public:
    // An empty payload.
    explicit SysEx1Request(const SysEx1Row& row) : requestRow(&row) {}
    // The payload opened with the version byte 1 that most writes carry.
    static SysEx1Request versioned(const SysEx1Row& row);

    // The row's selectors, one value each in its order: checked (SysEx1SelectorOutOfRange) and
    // appended in their 7-bit groups.
    SysEx1Request& selectors(std::initializer_list<int> values);
    // One selector of a list entry, checked against `selector` and appended the same way.
    SysEx1Request& selector(const SysEx1Selector& selector, int value);
    // `value` as `groups` groups of 7 bits, most significant first.
    SysEx1Request& number(std::uint64_t value, int groups);
    // Bytes as they stand.
    SysEx1Request& byte(std::uint8_t value);
    template <typename Bytes>
    SysEx1Request& bytes(const Bytes& run) {
        payload.insert(payload.end(), std::begin(run), std::end(run));
        return *this;
    }
    SysEx1Request& zeros(std::size_t count);

    // Setting values of a write that must fit one 7-bit group each: false after the ERROR line
    // "<operation>: value <v> does not fit a byte; nothing sent" for the first that does not.
    bool bytesFit(std::initializer_list<int> values) const;

    const SysEx1Row& row() const { return *requestRow; }
    const ByteVector& data() const { return payload; }
    // The message: header numbers 0 (the transport picks the unit), the row's command and the payload.
    std::shared_ptr<SysEx1Message> message() const;

private:
    const SysEx1Row* requestRow;
    ByteVector payload;
};

// ---- sending -------------------------------------------------------------------------------------

// A read: the reply is checked against the row's reply command (a different one is logged and
// read all the same), decoded and fulfils the future. The decoder takes a SysEx1ReplyReader
// named after the operation, or the reply itself. A decode that throws (a short reply) fails
// the future, after an ERROR line "<operation> failed: <what>".
template <typename T, typename Decode>
std::future<T> sendRead(SysEx1Device& device, const SysEx1Request& request, Decode decode) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    const SysEx1Row& row = request.row();
    device.send(request.message(), [promise, operation = row.operation, expectedReply = row.reply,
                                    decode = std::move(decode)](std::shared_ptr<SysExMessage> received) {
        try {
            const auto reply = toSysEx1Reply(received, expectedReply);
            if constexpr (std::is_invocable_v<const Decode&, SysEx1ReplyReader&>) {
                SysEx1ReplyReader reader(reply->data, operation);
                promise->set_value(decode(reader));
            } else {
                promise->set_value(decode(*reply));
            }
        } catch (const std::exception& e) {
            makeLogLine(LogLevel::ERROR) << operation << " failed: " << escapeForLog(e.what());
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

// A write: any reply means true; the unit's acknowledgement code is not looked at.
std::future<bool> sendWrite(SysEx1Device& device, const SysEx1Request& request);

// A reset: true as soon as it is queued, since the unit may restart before it answers.
std::future<bool> sendReset(SysEx1Device& device, const SysEx1Request& request);

// ---- refusals ------------------------------------------------------------------------------------

// The refusal: the ERROR line, and a future holding std::out_of_range with its text.
template <typename T>
std::future<T> refusedRequest(const SysEx1SelectorOutOfRange& refusal) {
    makeLogLine(LogLevel::ERROR) << refusal.what();
    std::promise<T> promise;
    promise.set_exception(std::make_exception_ptr(std::out_of_range(refusal.what())));
    return promise.get_future();
}

// Runs an operation's body, which builds its request before it sends anything; a selector a
// builder refused becomes the operation's refusal. Anything else the body throws goes on.
template <typename T, typename Body>
std::future<T> refusingBadSelectors(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const SysEx1SelectorOutOfRange& refusal) {
        return refusedRequest<T>(refusal);
    }
}

// The refusal of an operation made of other requests, when one of its selectors does not fit;
// nothing when they all do.
template <typename T>
std::optional<std::future<T>> refusedSelectors(const SysEx1Row& row, std::initializer_list<int> values) {
    try {
        checkSelectors(row, values);
    } catch (const SysEx1SelectorOutOfRange& refusal) {
        return refusedRequest<T>(refusal);
    }
    return std::nullopt;
}

// The whole of most reads: the row's selectors checked and sent, the reply decoded.
template <typename T, typename Decode>
std::future<T> checkedRead(SysEx1Device& device, const SysEx1Row& row, std::initializer_list<int> selectors,
                           Decode decode) {
    return refusingBadSelectors<T>(
        [&] { return sendRead<T>(device, SysEx1Request(row).selectors(selectors), std::move(decode)); });
}

} // namespace Quorvane
