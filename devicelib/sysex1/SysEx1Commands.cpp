// The first-generation command set: one request per command, its payload and the decoding of
// its reply into a record. Each (n) field is n groups of 7 bits, most significant first.

#include "sysex1/SysEx1Device.h"

#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
#include "sysex1/SysEx1Requests.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {
namespace {

std::string ipField(SysEx1ReplyReader& reader) {
    return ipIntToString(static_cast<std::uint32_t>(reader.number(5) & 0xFFFFFFFFu));
}

} // namespace

std::future<SysEx1Device::EthernetPortInfo> SysEx1Device::GetEthernetPortInfo() {
    // Request: 1 (2). Reply 0x0E: skip 1, port (2), dynamic (1), static address, mask and
    // gateway (5 each), current address, mask and gateway (5 each), MAC raw 12, counted name.
    return sendRead<EthernetPortInfo>(*this, SysEx1Request(SysEx1Rows::getEthernetPortInfo).number(1, 2),
                                      [](SysEx1ReplyReader& reader) {
        EthernetPortInfo info;
        reader.skip(1);
        info.port = static_cast<std::uint16_t>(reader.number(2));
        info.dynamicAddressing = reader.number(1) != 0;
        info.staticAddress = ipField(reader);
        info.staticMask = ipField(reader);
        info.staticGateway = ipField(reader);
        info.currentAddress = ipField(reader);
        info.currentMask = ipField(reader);
        info.currentGateway = ipField(reader);
        const ByteVector mac = reader.raw(12);
        info.macAddress.assign(mac.begin(), mac.end());
        info.name = reader.counted();
        return info;
    });
}

std::future<bool> SysEx1Device::SetEthernetPortInfo(const EthernetPortInfo& info) {
    // version 1, port (2), dynamic (1), static address, mask, gateway (5 each), then zeros in
    // place of the current values (5 each, three times) and the MAC (12), and a counted name
    // of one zero byte. Address text is checked before anything is built.
    const std::uint32_t address = ipStringToInt(info.staticAddress);
    const std::uint32_t mask = ipStringToInt(info.staticMask);
    const std::uint32_t gateway = ipStringToInt(info.staticGateway);
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setEthernetPortInfo).selectors({info.port});
        request.number(info.dynamicAddressing ? 1 : 0, 1).number(address, 5).number(mask, 5).number(gateway, 5);
        request.number(0, 5).number(0, 5).number(0, 5).zeros(12).byte(1).byte(0);
        return sendWrite(*this, request);
    });
}

std::future<bool> SysEx1Device::Reset(bool toApplication) {
    return sendReset(*this, SysEx1Request(SysEx1Rows::reset).byte(toApplication ? 1 : 2));
}

std::future<bool> SysEx1Device::SaveRestore(int code) {
    if (code < 0 || code > 0x7F) {
        makeLogLine(LogLevel::ERROR) << "SaveRestore: code " << code << " does not fit; nothing sent";
        return readyFuture(false);
    }
    return sendWrite(*this, SysEx1Request(SysEx1Rows::saveRestore).byte(static_cast<std::uint8_t>(code)));
}

std::future<SysEx1Device::MidiInfo> SysEx1Device::GetMIDIInfo() {
    // Reply 0x21: skip 1, portCount (2), hostPort (2), seven info bytes (1 each).
    return sendRead<MidiInfo>(*this, SysEx1Request(SysEx1Rows::getMIDIInfo), [](SysEx1ReplyReader& reader) {
        MidiInfo info;
        reader.skip(1);
        info.portCount = static_cast<std::uint16_t>(reader.number(2));
        info.hostPort = static_cast<std::uint16_t>(reader.number(2));
        for (auto& byte : info.infoBytes) {
            byte = static_cast<std::uint8_t>(reader.number(1));
        }
        return info;
    });
}

std::future<SysEx1Device::MidiPortInfo> SysEx1Device::GetMIDIPortInfo(int port) {
    // Request: port (2). Reply 0x23: skip 3, attr1 (1), jack raw 4, attr2 (1), attr3 (1), name to the end.
    return checkedRead<MidiPortInfo>(*this, SysEx1Rows::getMIDIPortInfo, {port}, [](SysEx1ReplyReader& reader) {
        MidiPortInfo info;
        reader.skip(3);
        info.attr1 = static_cast<std::uint8_t>(reader.number(1));
        info.jackInfo = reader.raw(4);
        info.attr2 = static_cast<std::uint8_t>(reader.number(1));
        info.attr3 = static_cast<std::uint8_t>(reader.number(1));
        info.name = reader.trailingString();
        return info;
    });
}

std::future<SysEx1Device::MIDIPortFilter> SysEx1Device::GetMIDIPortFilter(int port, int direction) {
    // Request: port (2), direction (1). Reply 0x25: skip 1, port (2), direction (1), entry
    // count (1), system filters (2), channel filters raw 16, entries raw 5 x count.
    return checkedRead<MIDIPortFilter>(*this, SysEx1Rows::getMIDIPortFilter, {port, direction},
                                       [](SysEx1ReplyReader& reader) {
        MIDIPortFilter filter;
        reader.skip(1);
        filter.port = static_cast<std::uint16_t>(reader.number(2));
        filter.direction = static_cast<std::uint8_t>(reader.number(1));
        filter.entryCount = static_cast<std::uint8_t>(reader.number(1));
        filter.systemFilters = static_cast<std::uint16_t>(reader.number(2));
        filter.channelFilters = reader.raw(16);
        filter.entries = reader.raw(5 * static_cast<std::int64_t>(filter.entryCount));
        return filter;
    });
}

std::future<bool> SysEx1Device::SetMIDIPortFilter(const MIDIPortFilter& filter) {
    // version 1, port (2), direction (1), entry count (1) as stored, system filters (2), the
    // channel filters and entries as they are.
    return refusingBadSelectors<bool>([&] {
        auto request =
            SysEx1Request::versioned(SysEx1Rows::setMIDIPortFilter).selectors({filter.port, filter.direction});
        if (filter.entryCount > 127 || filter.systemFilters > 16383) {
            makeLogLine(LogLevel::ERROR) << "SetMIDIPortFilter: entry count or system filters do not fit; nothing sent";
            return readyFuture(false);
        }
        request.number(filter.entryCount, 1).number(filter.systemFilters, 2);
        request.bytes(filter.channelFilters).bytes(filter.entries);
        return sendWrite(*this, request);
    });
}

std::future<SysEx1Device::MIDIPortRemap> SysEx1Device::GetMIDIPortRemap(int port, int direction) {
    // Request: port (2), direction (1). Reply 0x27: skip 1, port (2), direction (1), entry
    // count (1), channel remaps raw 32, entries raw 6 x count.
    return checkedRead<MIDIPortRemap>(*this, SysEx1Rows::getMIDIPortRemap, {port, direction},
                                      [](SysEx1ReplyReader& reader) {
        MIDIPortRemap remap;
        reader.skip(1);
        remap.port = static_cast<std::uint16_t>(reader.number(2));
        remap.direction = static_cast<std::uint8_t>(reader.number(1));
        remap.entryCount = static_cast<std::uint8_t>(reader.number(1));
        remap.channelRemaps = reader.raw(32);
        remap.entries = reader.raw(6 * static_cast<std::int64_t>(remap.entryCount));
        return remap;
    });
}

std::future<bool> SysEx1Device::SetMIDIPortRemap(const MIDIPortRemap& remap) {
    // version 1, port (2), direction (1), entry count (1), the channel remaps and entries as they are.
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setMIDIPortRemap).selectors({remap.port, remap.direction});
        if (remap.entryCount > 127) {
            makeLogLine(LogLevel::ERROR) << "SetMIDIPortRemap: entry count does not fit; nothing sent";
            return readyFuture(false);
        }
        request.number(remap.entryCount, 1).bytes(remap.channelRemaps).bytes(remap.entries);
        return sendWrite(*this, request);
    });
}

std::future<SysEx1Device::MidiPortDetail> SysEx1Device::GetMIDIPortDetail(int port) {
    // Request: port (2). Reply 0x2B: skip 1, port (2), type (1), then the fields of the type:
    // 2 connected (1); 3 reserved, connected, port number (1 each), vendor and product id (3
    // each), vendor and product name (counted); 4 RTP port (3), connected (1), session name
    // (counted).
    return checkedRead<MidiPortDetail>(*this, SysEx1Rows::getMIDIPortDetail, {port}, [](SysEx1ReplyReader& reader) {
        MidiPortDetail detail;
        reader.skip(1);
        detail.port = static_cast<std::uint16_t>(reader.number(2));
        detail.portType = static_cast<std::uint8_t>(reader.number(1));
        switch (detail.portType) {
        case 1:
            break;
        case 2:
            detail.usbConnected = static_cast<std::uint8_t>(reader.number(1));
            break;
        case 3:
            detail.hostReserved = reader.number(1) != 0;
            detail.hostConnected = static_cast<std::uint8_t>(reader.number(1));
            detail.hostPortNumber = static_cast<std::uint8_t>(reader.number(1));
            detail.hostVendorId = static_cast<std::uint16_t>(reader.number(3));
            detail.hostProductId = static_cast<std::uint16_t>(reader.number(3));
            detail.hostVendorName = reader.counted();
            detail.hostProductName = reader.counted();
            break;
        case 4:
            detail.rtpPortNumber = static_cast<std::uint16_t>(reader.number(3));
            detail.rtpConnected = static_cast<std::uint8_t>(reader.number(1));
            detail.rtpSessionName = reader.counted();
            break;
        default:
            detail.portType = 4; // an unknown type reads as RTP, its fields empty
            break;
        }
        return detail;
    });
}

std::future<bool> SysEx1Device::SetMIDIPortDetail(const MidiPortDetail& detail) {
    // version 1, port (2), type (1); for type 3 reserved, connected, port number (1 each).
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setMIDIPortDetail).selectors({detail.port});
        if (detail.portType > 127 || detail.hostConnected > 127 || detail.hostPortNumber > 127) {
            makeLogLine(LogLevel::ERROR) << "SetMIDIPortDetail: a field does not fit; nothing sent";
            return readyFuture(false);
        }
        request.number(detail.portType, 1);
        if (detail.portType == 3) {
            request.number(detail.hostReserved ? 1 : 0, 1).number(detail.hostConnected, 1);
            request.number(detail.hostPortNumber, 1);
        }
        return sendWrite(*this, request);
    });
}

std::future<SysEx1Device::RTPMIDIConnectionDetail> SysEx1Device::GetRTPMIDIConnectionDetail(int port) {
    // Request: port (2), 1 (1). Reply 0x2D: skip 1, port (2), skip 1, address (5), RTP port
    // (3), session name (counted).
    return refusingBadSelectors<RTPMIDIConnectionDetail>([&] {
        return sendRead<RTPMIDIConnectionDetail>(
            *this, SysEx1Request(SysEx1Rows::getRTPMIDIConnectionDetail).selectors({port}).byte(1),
            [](SysEx1ReplyReader& reader) {
            RTPMIDIConnectionDetail detail;
            reader.skip(1);
            detail.port = static_cast<std::uint16_t>(reader.number(2));
            reader.skip(1);
            detail.ipAddress = ipField(reader);
            detail.rtpPort = static_cast<std::uint16_t>(reader.number(3));
            detail.sessionName = reader.counted();
            return detail;
        });
    });
}

std::future<SysEx1Device::USBHostMIDIDeviceDetail> SysEx1Device::GetUSBHostMIDIDeviceDetail(int device) {
    // Request: 1 (1), device (1). Reply 0x2F: skip 2, attr1 (1), input and output port counts
    // (1 each), vendor and product id (3 each), vendor and product name (counted).
    return refusingBadSelectors<USBHostMIDIDeviceDetail>([&] {
        return sendRead<USBHostMIDIDeviceDetail>(
            *this, SysEx1Request(SysEx1Rows::getUSBHostMIDIDeviceDetail).byte(1).selectors({device}),
            [](SysEx1ReplyReader& reader) {
            USBHostMIDIDeviceDetail detail;
            reader.skip(2);
            detail.attr1 = static_cast<std::uint8_t>(reader.number(1));
            detail.inputPortCount = static_cast<std::uint8_t>(reader.number(1));
            detail.outputPortCount = static_cast<std::uint8_t>(reader.number(1));
            detail.deviceVendorId = static_cast<std::uint16_t>(reader.number(3));
            detail.deviceProductId = static_cast<std::uint16_t>(reader.number(3));
            detail.deviceVendorName = reader.counted();
            detail.deviceProductName = reader.counted();
            return detail;
        });
    });
}

std::future<SysEx1Device::RTPMIDIConnectionParm> SysEx1Device::GetRTPMIDIConnectionParm(int port) {
    // Request: port (2), 1 (1). Reply 0x7F: skip 1, port (2), attr1, attr2, flags (1 each),
    // address (5), RTP port (3), session name (counted).
    return refusingBadSelectors<RTPMIDIConnectionParm>([&] {
        return sendRead<RTPMIDIConnectionParm>(
            *this, SysEx1Request(SysEx1Rows::getRTPMIDIConnectionParm).selectors({port}).byte(1),
            [](SysEx1ReplyReader& reader) {
            RTPMIDIConnectionParm parm;
            reader.skip(1);
            parm.port = static_cast<std::uint16_t>(reader.number(2));
            parm.attr1 = static_cast<std::uint8_t>(reader.number(1));
            parm.attr2 = static_cast<std::uint8_t>(reader.number(1));
            parm.sessionFlags = static_cast<std::uint8_t>(reader.number(1));
            parm.ipAddress = ipField(reader);
            parm.rtpPort = static_cast<std::uint16_t>(reader.number(3));
            parm.sessionName = reader.counted();
            return parm;
        });
    });
}

std::future<bool> SysEx1Device::SetRTPMIDIConnectionParm(const RTPMIDIConnectionParm& parm) {
    const std::uint32_t address = ipStringToInt(parm.ipAddress);
    // version 1, port (2), attr1, attr2, flags (1 each), address (5), RTP port (3), session
    // name (counted).
    return refusingBadSelectors<bool>([&] {
        auto request = SysEx1Request::versioned(SysEx1Rows::setRTPMIDIConnectionParm).selectors({parm.port});
        if (parm.attr1 > 127 || parm.attr2 > 127 || parm.sessionFlags > 127 || parm.sessionName.size() > 127) {
            makeLogLine(LogLevel::ERROR) << "SetRTPMIDIConnectionParm: a field does not fit; nothing sent";
            return readyFuture(false);
        }
        request.number(parm.attr1, 1).number(parm.attr2, 1).number(parm.sessionFlags, 1);
        request.number(address, 5).number(parm.rtpPort, 3);
        request.byte(static_cast<std::uint8_t>(parm.sessionName.size())).bytes(parm.sessionName);
        return sendWrite(*this, request);
    });
}

} // namespace Quorvane
