// The first-generation command set: one request per command, its payload and the decoding of
// its reply into a record. Each (n) field is n groups of 7 bits, most significant first.

#include "sysex1/SysEx1Device.h"

#include "foundation/SysExCodec.h"
#include "sysex1/SysEx1ReplyReader.h"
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
    ByteVector data;
    appendSevenBit(data, 1, 2);
    return sendGet<EthernetPortInfo>("GetEthernetPortInfo", 0x400D, std::move(data), 0x0E, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetEthernetPortInfo");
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
    if (!fits(info.port, maxPort)) {
        return refusedSelector<bool>("SetEthernetPortInfo", "port", info.port, maxPort);
    }
    ByteVector data{setVersion};
    appendSevenBit(data, info.port, 2);
    appendSevenBit(data, info.dynamicAddressing ? 1 : 0, 1);
    appendSevenBit(data, address, 5);
    appendSevenBit(data, mask, 5);
    appendSevenBit(data, gateway, 5);
    appendSevenBit(data, 0, 5);
    appendSevenBit(data, 0, 5);
    appendSevenBit(data, 0, 5);
    data.insert(data.end(), 12, 0);
    data.push_back(1);
    data.push_back(0);
    return sendSet(0x400E, std::move(data));
}

std::future<bool> SysEx1Device::Reset(bool toApplication) {
    return sendReset(resetCommand, {static_cast<std::uint8_t>(toApplication ? 1 : 2)});
}

std::future<bool> SysEx1Device::SaveRestore(int code) {
    if (!fits(code, maxByteSelector)) {
        makeLogLine(LogLevel::ERROR) << "SaveRestore: code " << code << " does not fit; nothing sent";
        return readyFuture(false);
    }
    return sendSet(0x4011, {static_cast<std::uint8_t>(code)});
}

std::future<SysEx1Device::MidiInfo> SysEx1Device::GetMIDIInfo() {
    // Reply 0x21: skip 1, portCount (2), hostPort (2), seven info bytes (1 each).
    return sendGet<MidiInfo>("GetMIDIInfo", 0x4020, {}, 0x21, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMIDIInfo");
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
    if (!fits(port, maxPort)) {
        return refusedSelector<MidiPortInfo>("GetMIDIPortInfo", "port", port, maxPort);
    }
    // Request: port (2). Reply 0x23: skip 3, attr1 (1), jack raw 4, attr2 (1), attr3 (1), name to the end.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(port), 2);
    return sendGet<MidiPortInfo>("GetMIDIPortInfo", 0x4022, std::move(data), 0x23, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMIDIPortInfo");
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
    if (!fits(port, maxPort)) {
        return refusedSelector<MIDIPortFilter>("GetMIDIPortFilter", "port", port, maxPort);
    }
    if (!fits(direction, maxByteSelector)) {
        return refusedSelector<MIDIPortFilter>("GetMIDIPortFilter", "direction", direction, maxByteSelector);
    }
    // Request: port (2), direction (1). Reply 0x25: skip 1, port (2), direction (1), entry
    // count (1), system filters (2), channel filters raw 16, entries raw 5 x count.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(port), 2);
    appendSevenBit(data, static_cast<std::uint64_t>(direction), 1);
    return sendGet<MIDIPortFilter>("GetMIDIPortFilter", 0x4024, std::move(data), 0x25, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMIDIPortFilter");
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
    if (!fits(filter.port, maxPort)) {
        return refusedSelector<bool>("SetMIDIPortFilter", "port", filter.port, maxPort);
    }
    if (!fits(filter.direction, maxByteSelector)) {
        return refusedSelector<bool>("SetMIDIPortFilter", "direction", filter.direction, maxByteSelector);
    }
    if (filter.entryCount > 127 || filter.systemFilters > 16383) {
        makeLogLine(LogLevel::ERROR) << "SetMIDIPortFilter: entry count or system filters do not fit; nothing sent";
        return readyFuture(false);
    }
    // version 1, port (2), direction (1), entry count (1) as stored, system filters (2), the
    // channel filters and entries as they are.
    ByteVector data{setVersion};
    appendSevenBit(data, filter.port, 2);
    appendSevenBit(data, filter.direction, 1);
    appendSevenBit(data, filter.entryCount, 1);
    appendSevenBit(data, filter.systemFilters, 2);
    data.insert(data.end(), filter.channelFilters.begin(), filter.channelFilters.end());
    data.insert(data.end(), filter.entries.begin(), filter.entries.end());
    return sendSet(0x4025, std::move(data));
}

std::future<SysEx1Device::MIDIPortRemap> SysEx1Device::GetMIDIPortRemap(int port, int direction) {
    if (!fits(port, maxPort)) {
        return refusedSelector<MIDIPortRemap>("GetMIDIPortRemap", "port", port, maxPort);
    }
    if (!fits(direction, maxByteSelector)) {
        return refusedSelector<MIDIPortRemap>("GetMIDIPortRemap", "direction", direction, maxByteSelector);
    }
    // Request: port (2), direction (1). Reply 0x27: skip 1, port (2), direction (1), entry
    // count (1), channel remaps raw 32, entries raw 6 x count.
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(port), 2);
    appendSevenBit(data, static_cast<std::uint64_t>(direction), 1);
    return sendGet<MIDIPortRemap>("GetMIDIPortRemap", 0x4026, std::move(data), 0x27, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMIDIPortRemap");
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
    if (!fits(remap.port, maxPort)) {
        return refusedSelector<bool>("SetMIDIPortRemap", "port", remap.port, maxPort);
    }
    if (!fits(remap.direction, maxByteSelector)) {
        return refusedSelector<bool>("SetMIDIPortRemap", "direction", remap.direction, maxByteSelector);
    }
    if (remap.entryCount > 127) {
        makeLogLine(LogLevel::ERROR) << "SetMIDIPortRemap: entry count does not fit; nothing sent";
        return readyFuture(false);
    }
    ByteVector data{setVersion};
    appendSevenBit(data, remap.port, 2);
    appendSevenBit(data, remap.direction, 1);
    appendSevenBit(data, remap.entryCount, 1);
    data.insert(data.end(), remap.channelRemaps.begin(), remap.channelRemaps.end());
    data.insert(data.end(), remap.entries.begin(), remap.entries.end());
    return sendSet(0x4027, std::move(data));
}

std::future<SysEx1Device::MidiPortDetail> SysEx1Device::GetMIDIPortDetail(int port) {
    if (!fits(port, maxPort)) {
        return refusedSelector<MidiPortDetail>("GetMIDIPortDetail", "port", port, maxPort);
    }
    // Request: port (2). Reply 0x2B: skip 1, port (2), type (1), then the fields of the type:
    // 2 connected (1); 3 reserved, connected, port number (1 each), vendor and product id (3
    // each), vendor and product name (counted); 4 RTP port (3), connected (1), session name
    // (counted).
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(port), 2);
    return sendGet<MidiPortDetail>("GetMIDIPortDetail", 0x402A, std::move(data), 0x2B, [](const SysEx1Message& reply) {
        SysEx1ReplyReader reader(reply.data, "GetMIDIPortDetail");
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
    if (!fits(detail.port, maxPort)) {
        return refusedSelector<bool>("SetMIDIPortDetail", "port", detail.port, maxPort);
    }
    if (detail.portType > 127 || detail.hostConnected > 127 || detail.hostPortNumber > 127) {
        makeLogLine(LogLevel::ERROR) << "SetMIDIPortDetail: a field does not fit; nothing sent";
        return readyFuture(false);
    }
    ByteVector data{setVersion};
    appendSevenBit(data, detail.port, 2);
    appendSevenBit(data, detail.portType, 1);
    if (detail.portType == 3) {
        appendSevenBit(data, detail.hostReserved ? 1 : 0, 1);
        appendSevenBit(data, detail.hostConnected, 1);
        appendSevenBit(data, detail.hostPortNumber, 1);
    }
    return sendSet(0x402B, std::move(data));
}

std::future<SysEx1Device::RTPMIDIConnectionDetail> SysEx1Device::GetRTPMIDIConnectionDetail(int port) {
    if (!fits(port, maxPort)) {
        return refusedSelector<RTPMIDIConnectionDetail>("GetRTPMIDIConnectionDetail", "port", port, maxPort);
    }
    // Request: port (2), 1 (1). Reply 0x2D: skip 1, port (2), skip 1, address (5), RTP port
    // (3), session name (counted).
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(port), 2);
    data.push_back(1);
    return sendGet<RTPMIDIConnectionDetail>(
        "GetRTPMIDIConnectionDetail", 0x402C, std::move(data), 0x2D, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetRTPMIDIConnectionDetail");
            RTPMIDIConnectionDetail detail;
            reader.skip(1);
            detail.port = static_cast<std::uint16_t>(reader.number(2));
            reader.skip(1);
            detail.ipAddress = ipField(reader);
            detail.rtpPort = static_cast<std::uint16_t>(reader.number(3));
            detail.sessionName = reader.counted();
            return detail;
        });
}

std::future<SysEx1Device::USBHostMIDIDeviceDetail> SysEx1Device::GetUSBHostMIDIDeviceDetail(int device) {
    if (!fits(device, maxByteSelector)) {
        return refusedSelector<USBHostMIDIDeviceDetail>("GetUSBHostMIDIDeviceDetail", "device", device,
                                                        maxByteSelector);
    }
    // Request: 1 (1), device (1). Reply 0x2F: skip 2, attr1 (1), input and output port counts
    // (1 each), vendor and product id (3 each), vendor and product name (counted).
    ByteVector data{1, static_cast<std::uint8_t>(device)};
    return sendGet<USBHostMIDIDeviceDetail>(
        "GetUSBHostMIDIDeviceDetail", 0x402E, std::move(data), 0x2F, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetUSBHostMIDIDeviceDetail");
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
}

std::future<SysEx1Device::RTPMIDIConnectionParm> SysEx1Device::GetRTPMIDIConnectionParm(int port) {
    if (!fits(port, maxPort)) {
        return refusedSelector<RTPMIDIConnectionParm>("GetRTPMIDIConnectionParm", "port", port, maxPort);
    }
    // Request: port (2), 1 (1). Reply 0x7F: skip 1, port (2), attr1, attr2, flags (1 each),
    // address (5), RTP port (3), session name (counted).
    ByteVector data;
    appendSevenBit(data, static_cast<std::uint64_t>(port), 2);
    data.push_back(1);
    return sendGet<RTPMIDIConnectionParm>(
        "GetRTPMIDIConnectionParm", 0x407E, std::move(data), 0x7F, [](const SysEx1Message& reply) {
            SysEx1ReplyReader reader(reply.data, "GetRTPMIDIConnectionParm");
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
}

std::future<bool> SysEx1Device::SetRTPMIDIConnectionParm(const RTPMIDIConnectionParm& parm) {
    const std::uint32_t address = ipStringToInt(parm.ipAddress);
    if (!fits(parm.port, maxPort)) {
        return refusedSelector<bool>("SetRTPMIDIConnectionParm", "port", parm.port, maxPort);
    }
    if (parm.attr1 > 127 || parm.attr2 > 127 || parm.sessionFlags > 127 || parm.sessionName.size() > 127) {
        makeLogLine(LogLevel::ERROR) << "SetRTPMIDIConnectionParm: a field does not fit; nothing sent";
        return readyFuture(false);
    }
    // version 1, port (2), attr1, attr2, flags (1 each), address (5), RTP port (3), session
    // name (counted).
    ByteVector data{setVersion};
    appendSevenBit(data, parm.port, 2);
    appendSevenBit(data, parm.attr1, 1);
    appendSevenBit(data, parm.attr2, 1);
    appendSevenBit(data, parm.sessionFlags, 1);
    appendSevenBit(data, address, 5);
    appendSevenBit(data, parm.rtpPort, 3);
    data.push_back(static_cast<std::uint8_t>(parm.sessionName.size()));
    data.insert(data.end(), parm.sessionName.begin(), parm.sessionName.end());
    return sendSet(0x407F, std::move(data));
}

} // namespace Quorvane
