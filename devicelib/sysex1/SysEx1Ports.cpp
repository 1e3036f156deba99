// Names, routes and the MIDI port questions of a first-generation unit: the name and route
// requests are single requests; the port readers wait for one record each and answer a
// default, with an ERROR line, when it is late.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <algorithm>

#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Requests.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {
namespace {

bool isSevenBitText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// Page text SysEx cannot carry: false, nothing sent.
std::future<bool> refusedText(const char* operation, const std::string& text) {
    makeLogLine(LogLevel::ERROR) << operation << ": \"" << escapeForLog(text)
                                 << "\" has bytes above 0x7F, which SysEx cannot carry; nothing sent";
    return readyFuture(false);
}

// Route bitmap: in byte j, bit k (0-3) stands for destination 4j + k + 1; bits 4-6 unused.
constexpr int destinationsPerByte = 4;

} // namespace

std::future<bool> SysEx1Device::SetDevName(std::string name) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (!isSevenBitText(name)) {
        auto refused = refusedText("SetDevName", name);
        makeLogLine(LogLevel::TRACE) << "Returning";
        return refused;
    }
    // 16 (1), then the name's bytes: no length, no terminator; the message ends it.
    auto future = sendWrite(*this, SysEx1Request(SysEx1Rows::setDevName).byte(deviceNameInfoId).bytes(name));
    makeLogLine(LogLevel::TRACE) << "Returning";
    return future;
}

std::future<bool> SysEx1Device::SetPortName(int port, std::string name) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setPortName).selectors({port});
        if (!isSevenBitText(name)) {
            auto refused = refusedText("SetPortName", name);
            makeLogLine(LogLevel::TRACE) << "Returning";
            return refused;
        }
        // version 1, port (2), six zero bytes, 3 (1), then the name's bytes.
        auto future = sendWrite(*this, request.zeros(6).byte(3).bytes(name));
        makeLogLine(LogLevel::TRACE) << "Returning";
        return future;
    });
}

std::future<std::vector<int>> SysEx1Device::GetPortRoute(int port) {
    // Request: port (2). Reply 0x29: skip 3, then the route bitmap to the end.
    return checkedRead<std::vector<int>>(*this, SysEx1Rows::getPortRoute, {port}, [](SysEx1ReplyReader& reader) {
        reader.skip(3);
        const ByteVector bitmap = reader.rest();
        std::vector<int> destinations;
        for (std::size_t byte = 0; byte < bitmap.size(); ++byte) {
            for (int bit = 0; bit < destinationsPerByte; ++bit) {
                if (bitmap[byte] & (1u << bit)) {
                    destinations.push_back(static_cast<int>(byte) * destinationsPerByte + bit + 1);
                }
            }
        }
        return destinations;
    });
}

std::future<bool> SysEx1Device::SetPortRoute(int port, std::vector<int> destinations) {
    return routeWrite(port, destinations, nullptr, nullptr);
}

std::future<bool> SysEx1Device::routeWrite(int port, const std::vector<int>& destinations, WaitTally* tally,
                                           bool* sent) {
    if (sent) {
        *sent = false;
    }
    if (auto refused = refusedSelectors<bool>(SysEx1Rows::setPortRoute, {port})) {
        return std::move(*refused);
    }
    // The bitmap's size follows the unit's port count. A count of 0 is what a late answer
    // reads as: a route sized by it would drop every destination above 4.
    const int portCount = portCountWithin(tally);
    if (portCount < 1) {
        makeLogLine(LogLevel::ERROR) << "SetPortRoute: port " << port
                                     << " not written: the unit's port count is not known; nothing sent";
        return readyFuture(false);
    }
    const int bytes = (portCount - 1) / destinationsPerByte + 1;
    ByteVector bitmap(static_cast<std::size_t>(bytes), 0);
    for (int destination : destinations) {
        if (destination < 1 || destination > bytes * destinationsPerByte) {
            makeLogLine(LogLevel::ERROR) << "SetPortRoute: port " << port << " not written: destination "
                                         << destination << " is outside 1-" << bytes * destinationsPerByte
                                         << "; nothing sent";
            return readyFuture(false);
        }
        const int index = destination - 1;
        bitmap[static_cast<std::size_t>(index / destinationsPerByte)] |=
            static_cast<std::uint8_t>(1u << (index % destinationsPerByte));
    }
    if (bitmap.size() % 2 != 0) {
        bitmap.push_back(0); // the unit reads the bitmap in pairs of bytes
    }
    if (sent) {
        *sent = true;
    }
    // version 1, port (2), the bitmap.
    return sendWrite(*this, SysEx1Request::versioned(SysEx1Rows::setPortRoute).selectors({port}).bytes(bitmap));
}

int SysEx1Device::portCountWithin(WaitTally* tally) {
    auto [info, ready] = countedRequest(deviceWait, [this] { return GetMIDIInfo(); }, tally);
    if (!ready) {
        makeLogLine(LogLevel::ERROR) << "Timeout waiting for " << "GetMIDIInfo";
        return 0;
    }
    return info.get().portCount;
}

std::future<int> SysEx1Device::PortCount() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    const int count = portCountWithin(nullptr);
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(count);
}

std::future<std::string> SysEx1Device::GetPortNameIn(int port) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto refused = refusedSelectors<std::string>(SysEx1Rows::getPortNameIn, {port})) {
        return std::move(*refused);
    }
    auto [info, ready] = requestWithin(deviceWait, [this, port] { return GetMIDIPortInfo(port); });
    std::string name;
    if (ready) {
        name = info.get().name;
    } else {
        makeLogLine(LogLevel::ERROR) << "Timeout waiting for " << "GetMIDIPortInfo";
    }
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(std::move(name));
}

std::future<std::string> SysEx1Device::GetPortNameOut(int port) { return GetPortNameIn(port); }

std::future<int> SysEx1Device::GetPortType(int port) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto refused = refusedSelectors<int>(SysEx1Rows::getPortType, {port})) {
        return std::move(*refused);
    }
    auto [detail, ready] = requestWithin(deviceWait, [this, port] { return GetMIDIPortDetail(port); });
    int type = 0;
    if (ready) {
        type = detail.get().portType;
    } else {
        makeLogLine(LogLevel::ERROR) << "Timeout waiting for " << "GetMIDIPortDetail";
    }
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(type);
}

std::future<int> SysEx1Device::GetPortConnectFlags(int port) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    if (auto refused = refusedSelectors<int>(SysEx1Rows::getPortConnectFlags, {port})) {
        return std::move(*refused);
    }
    auto [future, ready] = requestWithin(deviceWait, [this, port] { return GetMIDIPortDetail(port); });
    int connected = 0;
    if (!ready) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for GetMIDIPortDetail";
    } else {
        const MidiPortDetail detail = future.get();
        // A DIN port has no flag and counts as connected.
        if (detail.portType == 1 || (detail.portType == 2 && detail.usbConnected != 0) ||
            (detail.portType == 3 && detail.hostConnected != 0) || (detail.portType == 4 && detail.rtpConnected != 0)) {
            connected = 1;
        } else {
            makeLogLine(LogLevel::ERROR) << "Unknown device type: " << static_cast<int>(detail.portType);
        }
    }
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(connected);
}

std::future<bool> SysEx1Device::GetPortHasInput(int) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(true);
}

std::future<bool> SysEx1Device::GetPortHasOutput(int) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(true);
}

// The unit keeps one name per port: both directions rename it.
std::future<bool> SysEx1Device::SetPortNameIn(int port, std::string name) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    return SetPortName(port, name);
}

std::future<bool> SysEx1Device::SetPortNameOut(int port, std::string name) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    return SetPortName(port, name);
}

} // namespace Quorvane
