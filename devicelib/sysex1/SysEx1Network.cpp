// The Ethernet port and the RTP-MIDI sessions of a first-generation unit. Reads wait for one
// record and answer one field of it, or a default with an ERROR line when it is late; writes
// read the record, change what they set and write the whole record back, so every field they
// do not set goes back as the unit reported it.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <algorithm>

#include "sysex1/SysEx1Requests.h"

namespace Quorvane {
namespace {

// Every Ethernet read and changeEthernet share this line, so a late port read logs the same words
// wherever it happens.
const std::string lateEthernetRead = "Timeout while waiting for GetEthernetPortInfo";
const std::string lateEthernetWrite = "Timeout while waiting for SetEthernetPortInfo";
// Answers for an address when a read is late: EthCurrentIp gives three of them, and EthIPAddressR
// and EthIPAddressX give one each.
const std::string noAddress = "0.0.0.0";

// "Timeout while waiting for EthSesnFlags - GetRTPMIDIConnectionParm"
std::string late(const std::string& operation, const char* request) {
    return "Timeout while waiting for " + operation + " - " + request;
}

// A session's flag bits.
constexpr int sessionEnabled = 0x01;
// SetEthSesnFlags ORs these bits into one byte: enabled and byName without initiator give 0x05.
constexpr int sessionInitiator = 0x02;
constexpr int sessionFindsPeerByName = 0x04;

// A counted string's length travels as one 7-bit group.
constexpr std::size_t longestSessionName = 127;
// The highest value the 16-bit rtpPort field holds; SetEthPortNumberR refuses anything above it.
constexpr int highestRtpPort = 65535;

} // namespace

// ---- Ethernet port ---------------------------------------------------------------------------

std::future<std::vector<std::string>> SysEx1Device::EthCurrentIp(int) {
    // The int argument is ignored, since one port record is read. Both branches give three entries
    // in the order address, mask, gateway, and a late read fills all three with noAddress.
    return operationFrame<std::vector<std::string>>([this] {
        const auto info = awaited(deviceWait, [this] { return GetEthernetPortInfo(); }, lateEthernetRead);
        if (!info) {
            return std::vector<std::string>(3, noAddress);
        }
        return std::vector<std::string>{info->currentAddress, info->currentMask, info->currentGateway};
    });
}

std::future<bool> SysEx1Device::EthDynamicAddressing(int) {
    return operationFrame<bool>([this] {
        const auto info = awaited(deviceWait, [this] { return GetEthernetPortInfo(); }, lateEthernetRead);
        // A late read answers false, the same as dynamic addressing being off.
        return info && info->dynamicAddressing;
    });
}

// Read-modify-write for the port record, run inside the caller's operationFrame. SetEthStaticIP
// leaves dynamicAddressing as read, and SetEthDynamicAddressing leaves the static address, mask
// and gateway as read.
bool SysEx1Device::changeEthernet(const std::function<void(EthernetPortInfo&)>& change) {
    auto info = awaited(deviceWait, [this] { return GetEthernetPortInfo(); }, lateEthernetRead);
    if (!info) {
        return false;
    }
    change(*info);
    // Address text that does not read throws here, before anything is written.
    return awaited(deviceWait, [&] { return SetEthernetPortInfo(*info); }, lateEthernetWrite).value_or(false);
}

std::future<bool> SysEx1Device::SetEthStaticIP(int, std::vector<std::string> addresses) {
    return operationFrame<bool>([&] {
        // Fewer than three entries are refused before any read, and entries past the third are
        // ignored.
        if (addresses.size() < 3) {
            makeLogLine(LogLevel::ERROR) << "SetEthStaticIP: address, subnet mask and gateway are needed, "
                                         << addresses.size() << " given; nothing sent";
            return false;
        }
        return changeEthernet([&](EthernetPortInfo& info) {
            info.staticAddress = addresses[0];
            info.staticMask = addresses[1];
            info.staticGateway = addresses[2];
        });
    });
}

std::future<bool> SysEx1Device::SetEthDynamicAddressing(int, bool dynamic) {
    return operationFrame<bool>(
        [&] { return changeEthernet([dynamic](EthernetPortInfo& info) { info.dynamicAddressing = dynamic; }); });
}

// ---- RTP-MIDI session parameters (R) and the connection that stands (X) ------------------------

std::future<int> SysEx1Device::EthSesnFlags(int session) {
    // fieldOf waits deviceWait for the session's parameter record and answers the chosen field, or
    // 0 when the read is late. Since 0 also means no flag set, a late read shows only in the log.
    return fieldOf<int>(deviceWait, [&] { return GetRTPMIDIConnectionParm(session); },
                        late("EthSesnFlags", "GetRTPMIDIConnectionParm"), 0,
                        [](const RTPMIDIConnectionParm& parm) { return parm.sessionFlags; });
}

std::future<std::string> SysEx1Device::EthIPAddressR(int session) {
    // A late read answers noAddress rather than an empty string.
    return fieldOf<std::string>(deviceWait, [&] { return GetRTPMIDIConnectionParm(session); },
                                late("EthIPAddressR", "GetRTPMIDIConnectionParm"), noAddress,
                                [](const RTPMIDIConnectionParm& parm) { return parm.ipAddress; });
}

std::future<int> SysEx1Device::EthPortNumberR(int session) {
    // A late read answers 0, which is also a port number SetEthPortNumberR accepts.
    return fieldOf<int>(deviceWait, [&] { return GetRTPMIDIConnectionParm(session); },
                        late("EthPortNumberR", "GetRTPMIDIConnectionParm"), 0,
                        [](const RTPMIDIConnectionParm& parm) { return parm.rtpPort; });
}

std::future<std::string> SysEx1Device::EthSesnNameR(int session) {
    // A late read answers an empty name.
    return fieldOf<std::string>(deviceWait, [&] { return GetRTPMIDIConnectionParm(session); },
                                late("EthSesnNameR", "GetRTPMIDIConnectionParm"), std::string(),
                                [](const RTPMIDIConnectionParm& parm) { return parm.sessionName; });
}

std::future<std::string> SysEx1Device::EthIPAddressX(int session) {
    // The X getters take their field from the connection detail record rather than the configured
    // parameters the R getters read.
    return fieldOf<std::string>(deviceWait, [&] { return GetRTPMIDIConnectionDetail(session); },
                                late("EthIPAddressX", "GetRTPMIDIConnectionDetail"), noAddress,
                                [](const RTPMIDIConnectionDetail& detail) { return detail.ipAddress; });
}

std::future<int> SysEx1Device::EthPortNumberX(int session) {
    return fieldOf<int>(deviceWait, [&] { return GetRTPMIDIConnectionDetail(session); },
                        late("EthPortNumberX", "GetRTPMIDIConnectionDetail"), 0,
                        [](const RTPMIDIConnectionDetail& detail) { return detail.rtpPort; });
}

std::future<std::string> SysEx1Device::EthSesnNameX(int session) {
    return fieldOf<std::string>(deviceWait, [&] { return GetRTPMIDIConnectionDetail(session); },
                                late("EthSesnNameX", "GetRTPMIDIConnectionDetail"), std::string(),
                                [](const RTPMIDIConnectionDetail& detail) { return detail.sessionName; });
}

// Read-modify-write for one session's parameter record, as changeEthernet is for the port. Both
// late lines carry operation, and every field change leaves alone goes back as the unit reported
// it.
bool SysEx1Device::changeRtpParm(const std::string& operation, int port,
                                 const std::function<void(RTPMIDIConnectionParm&)>& change) {
    auto parm = awaited(deviceWait, [&] { return GetRTPMIDIConnectionParm(port); },
                        late(operation, "GetRTPMIDIConnectionParm"));
    if (!parm) {
        return false;
    }
    change(*parm);
    // Address text that does not read throws here, before anything is written.
    return awaited(deviceWait, [&] { return SetRTPMIDIConnectionParm(*parm); },
                   late(operation, "SetRTPMIDIConnectionParm"))
        .value_or(false);
}

// The flag byte is built from scratch, so all three flags are written together, and any other bit
// the record held is cleared.
std::future<bool> SysEx1Device::SetEthSesnFlags(int session, bool enabled, bool initiator, bool byName) {
    return settled<bool>([&] {
        return changeRtpParm("SetEthSesnFlags", session, [&](RTPMIDIConnectionParm& parm) {
            parm.sessionFlags = static_cast<std::uint8_t>((enabled ? sessionEnabled : 0) |
                                                          (initiator ? sessionInitiator : 0) |
                                                          (byName ? sessionFindsPeerByName : 0));
        });
    });
}

std::future<bool> SysEx1Device::SetEthIPAddressR(int session, std::string address) {
    return settled<bool>([&] {
        return changeRtpParm("SetEthIPAddressR", session,
                             [&](RTPMIDIConnectionParm& parm) { parm.ipAddress = address; });
    });
}

std::future<bool> SysEx1Device::SetEthPortNumberR(int session, int portNumber) {
    // Only the low 16 bits would travel: 70000 would become port 4464.
    if (portNumber < 0 || portNumber > highestRtpPort) {
        makeLogLine(LogLevel::ERROR) << "SetEthPortNumberR: port number " << portNumber
                                     << " is outside 0-65535; nothing sent";
        return readyFuture(false);
    }
    return settled<bool>([&] {
        return changeRtpParm("SetEthPortNumberR", session, [&](RTPMIDIConnectionParm& parm) {
            parm.rtpPort = static_cast<std::uint16_t>(portNumber);
        });
    });
}

std::future<bool> SysEx1Device::SetEthSesnNameR(int session, std::string name) {
    // Each byte must be below 0x80, since a byte with its top bit set cannot travel in the
    // message. The length must also fit the one-group count: 127 bytes pass and 128 are refused.
    const bool sevenBit =
        std::all_of(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
    if (!sevenBit || name.size() > longestSessionName) {
        makeLogLine(LogLevel::ERROR) << "SetEthSesnNameR: \"" << escapeForLog(name)
                                     << "\" is not a session name of at most 127 bytes below 0x80; nothing sent";
        return readyFuture(false);
    }
    return settled<bool>([&] {
        return changeRtpParm("SetEthSesnNameR", session,
                             [&](RTPMIDIConnectionParm& parm) { parm.sessionName = name; });
    });
}

// ---- the port's own number and name --------------------------------------------------------

std::future<int> SysEx1Device::EthPortNumber(int session) {
    // Selectors the request cannot carry are answered with a ready future before the cache or the
    // unit is consulted.
    if (auto refused = refusedSelectors<int>(SysEx1Rows::ethPortNumber, {session})) {
        return std::move(*refused);
    }
    const auto index = static_cast<std::uint16_t>(session);
    // A cached number answers at once with no request. The key uses the session narrowed to a
    // 16-bit index, and only a read that arrived fills it.
    if (auto cached = valueCache.lookup<std::int32_t>(ethernetPortNumberCode, ethernetPortNumberParameter, index)) {
        return readyFuture(static_cast<int>(*cached));
    }
    return settled<int>([&] {
        const auto detail = awaited(deviceWait, [&] { return GetMIDIPortDetail(session); },
                                    late("EthPortNumber", "GetMIDIPortDetail"));
        if (!detail) {
            return 0; // not kept: the next call asks again
        }
        const int number = detail->rtpPortNumber; // 0 for a port of another type, kept all the same
        // Stored under this code, parameter and index so that later calls for the same session
        // take the cached path above.
        valueCache.store<std::int32_t>(ethernetPortNumberCode, ethernetPortNumberParameter, index, number);
        return number;
    });
}

// GetEthSesnName and GetEthSesnNameN both forward to GetPortNameIn, so they answer alike.
// EthSesnNameR and EthSesnNameX read the session records instead.
std::future<std::string> SysEx1Device::GetEthSesnName(int session) { return GetPortNameIn(session); }

std::future<std::string> SysEx1Device::GetEthSesnNameN(int session) { return GetPortNameIn(session); }

// Forwards to SetPortName, so the 7-bit and length checks of SetEthSesnNameR are not applied here.
std::future<bool> SysEx1Device::SetEthSesnName(int session, std::string name) {
    return SetPortName(session, name);
}

} // namespace Quorvane
