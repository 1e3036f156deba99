// The network settings of a second-generation unit: its Ethernet jack (HardwareInfo of port
// type 5) and the RTP-MIDI session behind each network MIDI port (MIDIPortInfo 48 to 57).
//
// Addresses travel as five 7-bit groups of their 32-bit number, most significant first; the
// jack's address settings are three of them back to back: address, subnet mask, gateway.

#include "sysex2/SysEx2Device.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/AddressText.h"
#include "foundation/Ipv4Address.h"
#include "foundation/Log.h"
#include "manager/OperationResult.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

constexpr int addressBytes = 5;
constexpr std::size_t addressSettingsBytes = 3 * addressBytes;
constexpr auto ethernetJack = SXHardwareInfo::Ethernet;

std::string addressAt(ByteSpan bytes) {
    ByteCursor cursor(bytes);
    // The cast keeps only the low 32 bits of the value the five groups decode to.
    return Ipv4Address(static_cast<std::uint32_t>(readSevenBit(cursor, addressBytes))).text();
}

// Address, subnet mask and gateway; a value too short to hold all three gives none.
std::vector<std::string> addressSettings(const SysEx2Message& reply, std::uint8_t id) {
    const ByteVector bytes = parameterBytes(reply, id);
    if (bytes.size() < addressSettingsBytes) {
        return {};
    }
    std::vector<std::string> settings;
    // Only the first 15 bytes are decoded and any bytes past the gateway are ignored, so the
    // result has exactly three entries (address, mask, gateway) or, for a short value, none.
    for (std::size_t at = 0; at < addressSettingsBytes; at += addressBytes) {
        settings.push_back(addressAt(ByteSpan(bytes).subspan(at, addressBytes)));
    }
    return settings;
}

// One peer address; a value shorter than an address gives "".
std::string peerAddress(const SysEx2Message& reply, std::uint8_t id) {
    const ByteVector bytes = parameterBytes(reply, id);
    // Bytes past the first five are ignored. A value of two or three bytes gives "" rather than a
    // partial address.
    return bytes.size() < addressBytes ? std::string() : addressAt(ByteSpan(bytes).first(addressBytes));
}

// Appends five bytes on each call. SetEthStaticIP calls it three times to build the 15-byte value
// that addressSettings splits at offsets 0, 5 and 10.
void appendAddress(ByteVector& out, const std::string& text) { appendSevenBit(out, Ipv4Address::fromSettingText(text).bits(), addressBytes); }

// What a jack read does with an answer of another type than RetParmVal.
enum class WrongType {
    LogAndBreak,   // ERROR line, the promise is dropped: the future ends broken
    ErrorBoo,      // the future holds a runtime error, nothing logged
    DecodeAnyway,  // the type is not looked at
};

// Reads one parameter of the Ethernet jack and hands the answer to `decode`. The promise lives in
// a shared_ptr so that the reply callback keeps it alive after this returns. `wrong` decides what
// an answer of another type than RetParmVal does to the future.
template <typename T, typename Decode>
std::future<T> jackRead(SysEx2Device& device, int port, std::uint8_t id, std::string_view operation, WrongType wrong,
                        Decode decode) {
    auto request = hardwareInfoRead(ethernetJack, port, 0, {id});
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    // The log text is built once here, when the request is sent, and travels inside the callback.
    device.send(std::move(request), [promise, wrong, decode, text = "SysEx2Device::" + std::string(operation) +
                                                                    " get a response with wrong response type"](
                                        std::shared_ptr<SysExMessage> received) {
        const auto reply = sysEx2Reply(received);
        // With DecodeAnyway the test is skipped, and `decode` sees whatever reply came.
        if (wrong != WrongType::DecodeAnyway && !isParameterReply(*reply)) {
            if (wrong == WrongType::ErrorBoo) {
                promise->set_exception(std::make_exception_ptr(std::runtime_error("error boo")));
            } else {
                // Returning without a value leaves the promise unset. When the last shared_ptr to
                // it is released, the promise is destroyed and the future's get throws
                // future_error with broken_promise.
                logWrongResponseType(text, *reply);
            }
            return;
        }
        // `decode` runs before set_value. If it throws, the promise stays unset.
        promise->set_value(decode(*reply));
    });
    return future;
}

// A session read decoded from the parameter's bytes; as for every port-information read, an
// answer of another type ends the future broken.
template <typename Decode>
std::future<std::string> sessionAddressRead(SysEx2Device& device, int port, std::uint8_t id, Decode decode) {
    return getPortInfoParmImp<std::string>(device, id, port, false,
                                           [id, decode](const std::shared_ptr<SysEx2Message>& reply) {
                                               // The parameter id is captured, so the one decoder
                                               // `peerAddress` serves both the X and the R peer
                                               // address.
                                               return decode(*reply, id);
                                           });
}

// Ack 0 and RetParmVal both mean the unit took it; the save follows whatever came.
std::future<bool> sendDynamicAddressing(SysEx2Device& device, std::shared_ptr<SysEx2Message> request) {
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    // Only a raw pointer to the device is captured, so the device must still exist when the answer
    // arrives.
    device.send(std::move(request), [target = &device, promise](std::shared_ptr<SysExMessage> received) {
        const auto reply = sysEx2Reply(received);
        // Any other answer type is logged and gives false, not a broken future.
        const bool taken = isSetSuccess(*reply) || isParameterReply(*reply);
        if (!taken) {
            logWrongResponseType("SysEx2Device::SetEthDynamicAddressing get a response with wrong response type",
                                 *reply);
        }
        // SaveGlobal has already been called by the time the promise is set, so a caller woken by
        // the future finds the save requested.
        target->SaveGlobal();
        promise->set_value(taken);
    });
    return future;
}

} // namespace

// ---- the jack

std::future<std::vector<std::string>> SysEx2Device::EthCurrentIp(int port) {
    return refusingBadSelectors<std::vector<std::string>>("EthCurrentIp", [&] {
        // Gives the addresses the jack uses now, in the order address, mask, gateway. A short
        // value gives an empty vector, and an answer of another type ends the future broken.
        return jackRead<std::vector<std::string>>(
            *this, port, HardwareInfoParm::ethernetCurrentAddresses, "EthCurrentIp", WrongType::LogAndBreak,
            [](const SysEx2Message& reply) { return addressSettings(reply, HardwareInfoParm::ethernetCurrentAddresses); });
    });
}

std::future<std::vector<std::string>> SysEx2Device::EthStaticIP(int port) {
    return refusingBadSelectors<std::vector<std::string>>("EthStaticIP", [&] {
        // Unlike EthCurrentIp, an answer of another type leaves a runtime_error in the future and
        // logs nothing.
        return jackRead<std::vector<std::string>>(
            *this, port, HardwareInfoParm::ethernetStaticAddresses, "EthStaticIP", WrongType::ErrorBoo,
            [](const SysEx2Message& reply) { return addressSettings(reply, HardwareInfoParm::ethernetStaticAddresses); });
    });
}

std::future<bool> SysEx2Device::EthDynamicAddressing(int port) {
    return refusingBadSelectors<bool>("EthDynamicAddressing", [&] {
        return jackRead<bool>(*this, port, HardwareInfoParm::ethernetDynamic, "EthDynamicAddressing",
                              WrongType::LogAndBreak, [](const SysEx2Message& reply) {
                                  return standardParameterValue<bool>(reply, HardwareInfoParm::ethernetDynamic);
                              });
    });
}

std::future<std::string> SysEx2Device::EthDevName(int port) {
    return refusingBadSelectors<std::string>("EthDevName", [&] {
        return jackRead<std::string>(*this, port, HardwareInfoParm::ethernetDeviceName, "EthDevName",
                                     WrongType::LogAndBreak, [](const SysEx2Message& reply) {
                                         return standardParameterValue<std::string>(
                                             reply, HardwareInfoParm::ethernetDeviceName);
                                     });
    });
}

std::future<bool> SysEx2Device::EthConnected(int port) {
    return refusingBadSelectors<bool>("EthConnected", [&] {
        // No answer type is refused. Every reply is decoded as if it were a RetParmVal, so a wrong
        // type cannot break this future.
        return jackRead<bool>(*this, port, HardwareInfoParm::ethernetLink, "EthConnected", WrongType::DecodeAnyway,
                              [](const SysEx2Message& reply) {
                                  return standardParameterValue<bool>(reply, HardwareInfoParm::ethernetLink);
                              });
    });
}

std::future<std::string> SysEx2Device::EthMacAddress(int port) {
    return refusingBadSelectors<std::string>("EthMacAddress", [&] {
        return jackRead<std::string>(*this, port, HardwareInfoParm::ethernetMac, "EthMacAddress",
                                     WrongType::DecodeAnyway, [](const SysEx2Message& reply) {
                                         // The MAC is formatted from the parameter's bytes as they
                                         // came, and any answer type is decoded.
                                         return macAddressText(parameterBytes(reply, HardwareInfoParm::ethernetMac));
                                     });
    });
}

std::future<bool> SysEx2Device::SetEthStaticIP(int port, std::vector<std::string> addresses) {
    return refusingBadSelectors<bool>("SetEthStaticIP", [&] {
        // The request is built before the count check, but a refused call returns before anything
        // is sent.
        auto request = hardwareInfoWrite(ethernetJack, port);
        // Fewer than three strings are refused without sending. More than three are accepted and
        // the extras ignored, so the value written is always 15 bytes.
        if (addresses.size() < 3) {
            return refusedValue("SetEthStaticIP", "address, subnet mask and gateway are needed, " +
                                                      std::to_string(addresses.size()) + " given");
        }
        ByteVector value;
        for (std::size_t i = 0; i < 3; ++i) {
            appendAddress(value, addresses[i]);
        }
        // All three addresses travel in one value, in the layout addressSettings reads back.
        addParameterValues(*request).values[HardwareInfoParm::ethernetStaticAddresses] = std::move(value);
        return sendWriteThenSave(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::SetEthDynamicAddressing(int port, bool dynamic) {
    return refusingBadSelectors<bool>("SetEthDynamicAddressing", [&] {
        auto request = hardwareInfoWrite(ethernetJack, port);
        // The switch travels as one byte: 1 for dynamic, 0 for static.
        addParameterValues(*request).setByte(HardwareInfoParm::ethernetDynamic, dynamic ? 1 : 0);
        // sendDynamicAddressing counts an acknowledgement or a RetParmVal as success.
        return sendDynamicAddressing(*this, std::move(request));
    });
}

// ---- the sessions

std::future<int> SysEx2Device::EthSesnFlags(int port) {
    return refusingBadSelectors<int>(
        "EthSesnFlags", [&] { return getPortInfoParm<int>(*this, MIDIPortInfoParm::sessionFlags, port, false); });
}

std::future<int> SysEx2Device::EthPortNumber(int port) {
    // EthPortNumber is the only session read in this file that passes true to getPortInfoParm.
    // Every other session read, sessionAddressRead included, passes false.
    return refusingBadSelectors<int>(
        "EthPortNumber", [&] { return getPortInfoParm<int>(*this, MIDIPortInfoParm::rtpPortNumber, port, true); });
}

std::future<std::string> SysEx2Device::GetEthSesnName(int port) {
    return refusingBadSelectors<std::string>("GetEthSesnName", [&] {
        return getPortInfoParm<std::string>(*this, MIDIPortInfoParm::sessionName, port, false);
    });
}

std::future<std::string> SysEx2Device::GetEthSesnNameN(int port) {
    return refusingBadSelectors<std::string>("GetEthSesnNameN", [&] {
        return getPortInfoParm<std::string>(*this, MIDIPortInfoParm::sessionNameN, port, false);
    });
}

std::future<std::string> SysEx2Device::EthIPAddressX(int port) {
    // The peer address is decoded from the first five bytes of its value. A shorter value gives
    // "".
    return refusingBadSelectors<std::string>(
        "EthIPAddressX", [&] { return sessionAddressRead(*this, port, MIDIPortInfoParm::peerAddressX, peerAddress); });
}

std::future<int> SysEx2Device::EthPortNumberX(int port) {
    return refusingBadSelectors<int>(
        "EthPortNumberX", [&] { return getPortInfoParm<int>(*this, MIDIPortInfoParm::peerPortNumberX, port, false); });
}

std::future<std::string> SysEx2Device::EthSesnNameX(int port) {
    return refusingBadSelectors<std::string>("EthSesnNameX", [&] {
        return getPortInfoParm<std::string>(*this, MIDIPortInfoParm::peerSessionNameX, port, false);
    });
}

std::future<std::string> SysEx2Device::EthIPAddressR(int port) {
    // Decoded like EthIPAddressX, from the R peer's address parameter.
    return refusingBadSelectors<std::string>(
        "EthIPAddressR", [&] { return sessionAddressRead(*this, port, MIDIPortInfoParm::peerAddressR, peerAddress); });
}

std::future<int> SysEx2Device::EthPortNumberR(int port) {
    return refusingBadSelectors<int>(
        "EthPortNumberR", [&] { return getPortInfoParm<int>(*this, MIDIPortInfoParm::peerPortNumberR, port, false); });
}

std::future<std::string> SysEx2Device::EthSesnNameR(int port) {
    return refusingBadSelectors<std::string>("EthSesnNameR", [&] {
        return getPortInfoParm<std::string>(*this, MIDIPortInfoParm::peerSessionNameR, port, false);
    });
}

std::future<bool> SysEx2Device::SetEthSesnFlags(int port, bool enabled, bool initiator, bool byName) {
    return refusingBadSelectors<bool>("SetEthSesnFlags", [&] {
        auto request = portInfoMessage(port, true);
        // The bits are enabled 1, initiator 2 and byName 4. For example, enabled with byName and
        // no initiator gives 1 | 4 = 5.
        const int flags = (enabled ? 1 : 0) | (initiator ? 2 : 0) | (byName ? 4 : 0);
        // The three flags are written together in one byte, so each call sets every flag. There is
        // no write of a single flag.
        addParameterValues(*request).setByte(MIDIPortInfoParm::sessionFlags, static_cast<std::uint8_t>(flags));
        return sendWriteThenSave(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::SetEthSesnName(int port, std::string name) {
    return refusingBadSelectors<bool>(
        "SetEthSesnName", [&] { return setPortString(*this, MIDIPortInfoParm::sessionName, port, name); });
}

std::future<bool> SysEx2Device::SetEthSesnNameR(int port, std::string name) {
    return refusingBadSelectors<bool>(
        "SetEthSesnNameR", [&] { return setPortString(*this, MIDIPortInfoParm::peerSessionNameR, port, name); });
}

std::future<bool> SysEx2Device::SetEthIPAddressR(int port, std::string address) {
    return refusingBadSelectors<bool>("SetEthIPAddressR", [&] {
        auto request = portInfoMessage(port, true);
        ByteVector value;
        // One address, written as five bytes in the same encoding as the jack's addresses.
        appendAddress(value, address);
        addParameterValues(*request).values[MIDIPortInfoParm::peerAddressR] = std::move(value);
        return sendWriteThenSave(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::SetEthPortNumberR(int port, int portNumber) {
    return refusingBadSelectors<bool>("SetEthPortNumberR", [&] {
        auto request = portInfoMessage(port, true);
        // Checked before anything is sent. 70000 is refused, while 0 and 65535 are accepted.
        if (portNumber < 0 || portNumber > 0xFFFF) {
            return refusedValue("SetEthPortNumberR", "port number " + std::to_string(portNumber) + " is no UDP port");
        }
        addParameterValues(*request).setInt(MIDIPortInfoParm::peerPortNumberR, static_cast<std::uint64_t>(portNumber), 3);
        return sendWriteThenSave(*this, std::move(request));
    });
}

} // namespace Quorvane
