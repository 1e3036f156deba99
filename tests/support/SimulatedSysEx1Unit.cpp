/*
 * Simulates a first-generation SysEx unit for tests. A worker thread reads the unit's inbox: it
 * delivers released answers as they are and passes each request to take, which records it, handles
 * Reset and firmware messages, answers session probes, and otherwise finds the command's custom
 * answer or table row. Table rows are free functions that read a request's seven-bit fields with
 * RequestReader and read or change the Store under the state mutex, returning the record the reply
 * carries. take then picks a fault for the command and port, frames the reply and hands it to
 * InjectedFaults, which drops it, holds it or delivers it to the far end or the answerTo target.
 * stop closes the inbox, joins the worker and detaches the far end, so nothing calls into State
 * once it is gone.
 */
#include "support/SimulatedSysEx1Unit.h"

#include "foundation/SXMessages.h"
#include "foundation/SysEx1Message.h"
#include "foundation/SysExCodec.h"
#include "support/SimulatedInbox.h"
#include "support/VirtualMidiPorts.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Quorvane::Testing {
namespace {

// Reads a request's data; a field past the end throws, and the unit leaves such a request
// unanswered.
class RequestReader {
public:
    // Holds a reference, so the data must outlive the reader; each row builds its reader over the
    // request data it was given and drops it before returning.
    explicit RequestReader(const ByteVector& data) : data(data) {}

    // Joins `groups` bytes big-endian, seven bits each, masking the top bit: bytes 0x01 0x05 read
    // with groups 2 give (1 << 7) | 5 = 133. The length check comes before any byte is read, so a
    // short field throws without moving the position.
    std::uint64_t number(int groups) {
        need(static_cast<std::size_t>(groups));
        std::uint64_t value = 0;
        for (int i = 0; i < groups; ++i) {
            value = (value << 7) | (data[pos++] & 0x7Fu);
        }
        return value;
    }
    ByteVector raw(std::size_t n) {
        need(n);
        ByteVector bytes(data.begin() + static_cast<std::ptrdiff_t>(pos),
                         data.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return bytes;
    }
    // A one-group length, then that many bytes as text; a length running past the end throws like
    // any other field.
    std::string counted() {
        const ByteVector bytes = raw(static_cast<std::size_t>(number(1)));
        return std::string(bytes.begin(), bytes.end());
    }
    // Takes whatever remains, possibly nothing; the position never passes the end, so this never
    // throws.
    ByteVector rest() { return raw(data.size() - pos); }

private:
    // The std::out_of_range thrown here is the one take catches to leave a short request
    // unanswered.
    void need(std::size_t n) const {
        if (pos + n > data.size()) {
            throw std::out_of_range("request shorter than its layout");
        }
    }
    const ByteVector& data;
    std::size_t pos = 0;
};

// Writes value in `groups` bytes through the codec's appendSevenBit; each get row writes a field
// with the same group count its set row reads it with.
void put(ByteVector& out, std::uint64_t value, int groups) { appendSevenBit(out, value, groups); }

// A one-byte length, then the raw text: the layout RequestReader::counted reads back.
void putCounted(ByteVector& out, const std::string& text) {
    out.push_back(static_cast<std::uint8_t>(text.size() & 0x7F));
    out.insert(out.end(), text.begin(), text.end());
}

constexpr std::uint8_t setVersion = 1;

// Every set row's data starts with one version group; it is read and discarded, so any value there
// is accepted.
void skipVersion(RequestReader& request) { request.number(1); }

SimulatedSysEx1Unit::Port& portOf(SimulatedSysEx1Unit::Store& store, int port) { return store.ports[port]; }

// ---- rows ------------------------------------------------------------------------------------

ByteVector commandList(SimulatedSysEx1Unit::Store&, const ByteVector&) {
    // Discovery and Reset come first, then every table row in table order, each command as a high
    // byte and a low byte: 0x4003 gives 0x40, 0x03.
    ByteVector out;
    for (std::uint16_t command : {SimulatedSysEx1Unit::discoveryCommand, SimulatedSysEx1Unit::resetCommand}) {
        out.push_back(static_cast<std::uint8_t>((command >> 8) & 0x7F));
        out.push_back(static_cast<std::uint8_t>(command & 0x7F));
    }
    for (const auto& row : SimulatedSysEx1Unit::commandTable()) {
        out.push_back(static_cast<std::uint8_t>((row.command >> 8) & 0x7F));
        out.push_back(static_cast<std::uint8_t>(row.command & 0x7F));
    }
    return out;
}

ByteVector infoList(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    // One byte per id, then as many zeros.
    ByteVector out;
    for (const auto& [id, text] : store.info) {
        out.push_back(static_cast<std::uint8_t>(id & 0x7F));
    }
    // Doubling the size appends one zero per id: the preset's six ids make six id bytes followed
    // by six zeros.
    out.resize(out.size() * 2, 0);
    return out;
}

ByteVector info(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    // The id is one group; an id the store has no text for reads as empty text, giving an empty
    // record.
    const std::string& text = store.info[static_cast<int>(request.number(1))];
    return ByteVector(text.begin(), text.end());
}

// The record is the port in two groups, the addressing switch, each static then each current
// address in five groups, the MAC text, then the counted name.
ByteVector ethernetInfo(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    const auto& ethernet = store.ethernet;
    ByteVector out;
    put(out, ethernet.port, 2);
    put(out, ethernet.dynamicAddressing ? 1 : 0, 1);
    for (std::uint32_t address : ethernet.staticAddresses) {
        put(out, address, 5);
    }
    for (std::uint32_t address : ethernet.currentAddresses) {
        put(out, address, 5);
    }
    std::string mac = ethernet.macAddress;
    // Pads with '0' or cuts, so the MAC always takes exactly twelve bytes.
    mac.resize(12, '0');
    out.insert(out.end(), mac.begin(), mac.end());
    putCounted(out, ethernet.name);
    return out;
}

// Reads one five-group value per stored static address, so the store's address count decides how
// long the write must be; bytes after them are ignored, and the current addresses, MAC and name
// stay as stored.
ByteVector setEthernetInfo(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    auto& ethernet = store.ethernet;
    ethernet.port = static_cast<std::uint16_t>(request.number(2));
    ethernet.dynamicAddressing = request.number(1) != 0;
    for (auto& address : ethernet.staticAddresses) {
        address = static_cast<std::uint32_t>(request.number(5));
    }
    return {};
}

ByteVector saveRestore(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    // Codes are kept in arrival order; Store::saves counts those equal to 1. Nothing else changes,
    // and the reply is the plain set status.
    store.saveRestoreCodes.push_back(static_cast<int>(request.number(1)));
    return {};
}

ByteVector midiInfo(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    ByteVector out;
    // Port count and host port in two groups each, then each info byte as one group.
    put(out, store.ports.size(), 2);
    put(out, store.hostPort, 2);
    for (std::uint8_t byte : store.infoBytes) {
        put(out, byte, 1);
    }
    return out;
}

// Echoes the port number, then attr1, the jack padded or cut to four bytes, attr2 and attr3, and
// finally the name with no length byte, so the name runs to the end of the record.
ByteVector portInfo(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int number = static_cast<int>(request.number(2));
    const auto& port = portOf(store, number);
    ByteVector out;
    put(out, static_cast<std::uint64_t>(number), 2);
    put(out, port.attr1, 1);
    ByteVector jack = port.jack;
    jack.resize(4, 0);
    out.insert(out.end(), jack.begin(), jack.end());
    put(out, port.attr2, 1);
    put(out, port.attr3, 1);
    out.insert(out.end(), port.name.begin(), port.name.end());
    return out;
}

ByteVector portFilter(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int port = static_cast<int>(request.number(2));
    const int direction = static_cast<int>(request.number(1));
    // Keyed by port and direction; a pair never written reads as a default Filter.
    const auto& filter = store.filters[{port, direction}];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(port), 2);
    put(out, static_cast<std::uint64_t>(direction), 1);
    put(out, filter.entryCount, 1);
    put(out, filter.systemFilters, 2);
    out.insert(out.end(), filter.channelFilters.begin(), filter.channelFilters.end());
    out.insert(out.end(), filter.entries.begin(), filter.entries.end());
    return out;
}

// Replaces the whole filter: entry count, system filters in two groups, exactly sixteen
// channel-filter bytes, then every remaining byte as entries, which need not agree with the entry
// count.
ByteVector setPortFilter(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int port = static_cast<int>(request.number(2));
    const int direction = static_cast<int>(request.number(1));
    SimulatedSysEx1Unit::Filter filter;
    filter.entryCount = static_cast<std::uint8_t>(request.number(1));
    filter.systemFilters = static_cast<std::uint16_t>(request.number(2));
    filter.channelFilters = request.raw(16);
    filter.entries = request.rest();
    store.filters[{port, direction}] = std::move(filter);
    return {};
}

ByteVector portRemap(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int port = static_cast<int>(request.number(2));
    const int direction = static_cast<int>(request.number(1));
    const auto& remap = store.remaps[{port, direction}];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(port), 2);
    put(out, static_cast<std::uint64_t>(direction), 1);
    put(out, remap.entryCount, 1);
    out.insert(out.end(), remap.channelRemaps.begin(), remap.channelRemaps.end());
    out.insert(out.end(), remap.entries.begin(), remap.entries.end());
    return out;
}

// Same shape as setPortFilter with no system-filter field and thirty-two channel-remap bytes; the
// rest of the data becomes the entries.
ByteVector setPortRemap(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int port = static_cast<int>(request.number(2));
    const int direction = static_cast<int>(request.number(1));
    SimulatedSysEx1Unit::Remap remap;
    remap.entryCount = static_cast<std::uint8_t>(request.number(1));
    remap.channelRemaps = request.raw(32);
    remap.entries = request.rest();
    store.remaps[{port, direction}] = std::move(remap);
    return {};
}

ByteVector portRoute(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int number = static_cast<int>(request.number(2));
    ByteVector out;
    put(out, static_cast<std::uint64_t>(number), 2);
    const auto& routes = portOf(store, number).routes;
    // Routes go out as the raw bytes stored, with no count, so they run to the end of the record.
    out.insert(out.end(), routes.begin(), routes.end());
    return out;
}

ByteVector setPortRoute(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int number = static_cast<int>(request.number(2));
    // The routes become whatever follows the port number, of any length.
    portOf(store, number).routes = request.rest();
    return {};
}

// The tail depends on the stored type: 2 adds the USB connection, 3 the host reservation,
// connection, port number, vendor and product ids in three groups and their counted names, 4 the
// RTP port in three groups, its connection and counted session name. Other types, such as the
// preset's ports 1-4, end after the type.
ByteVector portDetail(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int number = static_cast<int>(request.number(2));
    const auto& port = portOf(store, number);
    ByteVector out;
    put(out, static_cast<std::uint64_t>(number), 2);
    put(out, port.type, 1);
    switch (port.type) {
    case 2:
        put(out, port.usbConnected, 1);
        break;
    case 3:
        put(out, port.hostReserved ? 1 : 0, 1);
        put(out, port.hostConnected, 1);
        put(out, port.hostPortNumber, 1);
        put(out, port.hostVendorId, 3);
        put(out, port.hostProductId, 3);
        putCounted(out, port.hostVendorName);
        putCounted(out, port.hostProductName);
        break;
    case 4:
        put(out, port.rtpPortNumber, 3);
        put(out, port.rtpConnected, 1);
        putCounted(out, port.rtpSessionName);
        break;
    default:
        break;
    }
    return out;
}

// Only a type-3 write changes anything, and only reserved, connected and port number; other types
// get status 0 and change nothing. The type in the write is not compared with the port's stored
// type.
ByteVector setPortDetail(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    auto& port = portOf(store, static_cast<int>(request.number(2)));
    const auto type = static_cast<std::uint8_t>(request.number(1));
    if (type == 3) {
        port.hostReserved = request.number(1) != 0;
        port.hostConnected = static_cast<std::uint8_t>(request.number(1));
        port.hostPortNumber = static_cast<std::uint8_t>(request.number(1));
    }
    return {};
}

ByteVector rtpDetail(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int port = static_cast<int>(request.number(2));
    const auto& session = store.rtp[port];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(port), 2);
    // A single zero byte sits between the port number and the connected address.
    out.push_back(0);
    put(out, session.connectedAddress, 5);
    put(out, session.connectedPort, 3);
    putCounted(out, session.connectedName);
    return out;
}

// The device number is data byte 1, after a leading group; this is the byte Selector::DeviceSecond
// reads for fault matching.
ByteVector hostDeviceDetail(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    request.number(1); // the leading 1
    const int number = static_cast<int>(request.number(1));
    const auto& device = store.hostDevices[number];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(number), 1);
    put(out, device.attr1, 1);
    put(out, device.inputPortCount, 1);
    put(out, device.outputPortCount, 1);
    put(out, device.vendorId, 3);
    put(out, device.productId, 3);
    putCounted(out, device.vendorName);
    putCounted(out, device.productName);
    return out;
}

ByteVector rtpParm(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int port = static_cast<int>(request.number(2));
    const auto& session = store.rtp[port];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(port), 2);
    put(out, session.attr1, 1);
    put(out, session.attr2, 1);
    put(out, session.sessionFlags, 1);
    put(out, session.address, 5);
    put(out, session.rtpPort, 3);
    putCounted(out, session.sessionName);
    return out;
}

// Reads the fields in the order and group counts rtpParm writes them, so a write followed by a
// read returns the same session; the connected address, port and name are left alone.
ByteVector setRtpParm(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    auto& session = store.rtp[static_cast<int>(request.number(2))];
    session.attr1 = static_cast<std::uint8_t>(request.number(1));
    session.attr2 = static_cast<std::uint8_t>(request.number(1));
    session.sessionFlags = static_cast<std::uint8_t>(request.number(1));
    session.address = static_cast<std::uint32_t>(request.number(5));
    session.rtpPort = static_cast<std::uint16_t>(request.number(3));
    session.sessionName = request.counted();
    return {};
}

// ---- audio rows ------------------------------------------------------------------------------

void putFormat(const SimulatedSysEx1Unit::Audio& audio, ByteVector& out, bool fourBytes) {
    put(out, audio.settingA, 1);
    put(out, 0, 2);
    put(out, audio.settingB, 1);
    put(out, audio.currentBlock, 1);
    put(out, audio.blocks.size(), 1);
    for (const auto& block : audio.blocks) {
        out.insert(out.end(), block.begin(), block.end());
        if (fourBytes) {
            out.push_back(9); // the byte the device drops
        }
    }
}

ByteVector configInfo(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    ByteVector out;
    // Two zero groups precede the format here, which is why setConfigInfo skips two groups before
    // settingA.
    put(out, 0, 2);
    putFormat(store.audio, out, true);
    return out;
}

ByteVector globalParm(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    ByteVector out;
    put(out, store.audio.parmId, 2);
    put(out, 0, 2);
    // Global parm puts the two-group parmId and two zero groups first (the four groups
    // setGlobalParm skips), and adds the extra byte per block only when fourByteFormatEntries is
    // set.
    putFormat(store.audio, out, store.audio.fourByteFormatEntries);
    return out;
}

// Both format writes end in settingA, 0 (2), settingB, currentBlock after `zeros` groups.
ByteVector applyFormat(SimulatedSysEx1Unit::Store& store, const ByteVector& data, int zeros) {
    RequestReader request(data);
    skipVersion(request);
    // Skips what precedes settingA in the matching read. Blocks carried in the write are never
    // read, so only the current block id decides which block is in force.
    request.number(zeros);
    store.audio.settingA = static_cast<std::uint8_t>(request.number(1));
    request.number(2);
    store.audio.settingB = static_cast<std::uint8_t>(request.number(1));
    store.audio.currentBlock = static_cast<std::uint8_t>(request.number(1));
    return {};
}

ByteVector setConfigInfo(SimulatedSysEx1Unit::Store& store, const ByteVector& data) { return applyFormat(store, data, 2); }

ByteVector setGlobalParm(SimulatedSysEx1Unit::Store& store, const ByteVector& data) { return applyFormat(store, data, 4); }

ByteVector clockInfo(SimulatedSysEx1Unit::Store& store, const ByteVector&) { return {store.audio.clockSource}; }

// Shared by SetAudioClockInfo and SetAudioClockParm; only the source changes, and the clock list
// stays.
ByteVector setClockSource(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    store.audio.clockSource = static_cast<std::uint8_t>(request.number(1));
    return {};
}

ByteVector clockParm(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    // The source goes out as a raw byte, then the entry count as one group and each entry's bytes
    // as stored.
    ByteVector out{store.audio.clockSource};
    put(out, store.audio.clocks.size(), 1);
    for (const auto& entry : store.audio.clocks) {
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

ByteVector portMeters(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int port = static_cast<int>(request.number(2));
    const int kind = static_cast<int>(request.number(1));
    // Kind 1 reads the source meters and any other kind the destination meters; the kind is read
    // as one group but echoed in two.
    const auto& meters = (kind == 1 ? store.audio.sourceMeters : store.audio.destinationMeters)[port];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(port), 2);
    put(out, static_cast<std::uint64_t>(kind), 2);
    put(out, meters.size(), 1);
    for (std::uint16_t raw : meters) {
        put(out, raw, 2);
    }
    return out;
}

ByteVector audioPortParm(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int number = static_cast<int>(request.number(2));
    const auto& port = store.audio.ports[number];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(number), 2);
    put(out, port.portSetting, 1);
    // Output count comes before input count here and in setAudioPortParm, the reverse of the order
    // used in Port's initialiser lists.
    put(out, port.outputChannelCount, 1);
    put(out, port.inputChannelCount, 1);
    return out;
}

ByteVector setAudioPortParm(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    auto& port = store.audio.ports[static_cast<int>(request.number(2))];
    port.portSetting = static_cast<std::uint8_t>(request.number(1));
    port.outputChannelCount = static_cast<std::uint8_t>(request.number(1));
    port.inputChannelCount = static_cast<std::uint8_t>(request.number(1));
    return {};
}

// A level as the low 21 bits of its two's complement.
void putLevel(ByteVector& out, std::int16_t level) {
    // -256 becomes 0x1FFF00; a write reading that back with number(3) & 0xFFFF gets 0xFF00, which
    // is -256 again as a 16-bit signed value.
    put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(level)) & 0x1FFFFFu, 3);
}

// An absent channel answers its selectors, kind 6 and no fields.
ByteVector controlDetail(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int port = static_cast<int>(request.number(2));
    const int controller = static_cast<int>(request.number(1));
    const int detail = static_cast<int>(request.number(1));
    // A lookup with find, so reading an absent channel adds nothing to the store.
    const auto found = store.audio.controls.find({port, controller, detail});
    const SimulatedSysEx1Unit::AudioControl control =
        found == store.audio.controls.end() ? SimulatedSysEx1Unit::AudioControl{} : found->second;
    ByteVector out;
    put(out, static_cast<std::uint64_t>(port), 2);
    put(out, static_cast<std::uint64_t>(controller), 1);
    put(out, static_cast<std::uint64_t>(detail), 1);
    put(out, control.kind, 1);
    if (control.kind != 6) {
        return out;
    }
    // Flag 0x01 adds volume and second level in three groups each, then 0x02 mute, 0x04 phantom
    // power, 0x08 high impedance and 0x10 stereo follow in that order, one group each. The preset
    // inputs' 0x1F carries all of them; the outputs' 0x13 carries the levels, mute and stereo.
    put(out, control.presentFlags, 1);
    if (control.presentFlags & 0x01) {
        putLevel(out, control.volume);
        putLevel(out, control.secondLevel);
    }
    for (const auto& [bit, on] : {std::pair{0x02, control.mute}, std::pair{0x04, control.phantomPower},
                                  std::pair{0x08, control.highImpedance}, std::pair{0x10, control.stereo}}) {
        if (control.presentFlags & bit) {
            put(out, on ? 1 : 0, 1);
        }
    }
    return out;
}

// Applies the fields the write carries; the others stay as stored.
ByteVector setControlDetail(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int port = static_cast<int>(request.number(2));
    const int controller = static_cast<int>(request.number(1));
    const int detail = static_cast<int>(request.number(1));
    // The kind in the write is skipped; the stored kind stays.
    request.number(1); // kind
    // The write's own flags choose which fields are read; the stored presentFlags never change, so
    // a field written without its bit present still stays out of later reads.
    const auto flags = static_cast<std::uint8_t>(request.number(1));
    // Indexing creates the channel when the write names one not yet stored.
    auto& control = store.audio.controls[{port, controller, detail}];
    // Three groups with only the low sixteen bits kept as a signed level, the counterpart of
    // putLevel.
    const auto level = [&] { return static_cast<std::int16_t>(static_cast<std::uint16_t>(request.number(3) & 0xFFFF)); };
    if (flags & 0x01) {
        control.volume = level();
        control.secondLevel = level();
    }
    for (auto [bit, field] : {std::pair{0x02, &control.mute}, std::pair{0x04, &control.phantomPower},
                              std::pair{0x08, &control.highImpedance}, std::pair{0x10, &control.stereo}}) {
        if (flags & bit) {
            *field = request.number(1) != 0;
        }
    }
    return {};
}

// Block number in two groups and the entry count, then each entry's id, channel and two-group
// port.
ByteVector patchbay(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int block = static_cast<int>(request.number(2));
    const auto& entries = store.audio.patchbays[block];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(block), 2);
    put(out, entries.size(), 1);
    for (const auto& entry : entries) {
        put(out, entry.entryId, 1);
        put(out, entry.inputChannel, 1);
        put(out, entry.inputAudioPort, 2);
    }
    return out;
}

// Replaces the whole block: it is cleared before the entries are read, so a count larger than the
// data throws with the block already cleared and partly refilled, and no reply goes out.
ByteVector setPatchbay(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    auto& entries = store.audio.patchbays[static_cast<int>(request.number(2))];
    const auto count = request.number(1);
    entries.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        SimulatedSysEx1Unit::PatchEntry entry;
        entry.entryId = static_cast<std::uint8_t>(request.number(1));
        entry.inputChannel = static_cast<std::uint8_t>(request.number(1));
        entry.inputAudioPort = static_cast<std::uint16_t>(request.number(2));
        entries.push_back(entry);
    }
    return {};
}

// ---- mixer, hardware and scene rows ----------------------------------------------------------

using MixerControl = SimulatedSysEx1Unit::MixerControl;

// soloGroups is 1 for input values and 3 for output values. A preset input value with 0x5F writes
// flags, a three-group level, mute, a one-group solo, the 0x08 switch, stereo, a three-group pan
// and its extra byte: 12 bytes. A preset output value with 0x07 writes 1 + 3 + 1 + 3 = 8.
void putControl(ByteVector& out, const MixerControl& control, int soloGroups) {
    put(out, control.presentFlags, 1);
    if (control.presentFlags & 0x01) {
        putLevel(out, control.level);
    }
    if (control.presentFlags & 0x02) {
        put(out, control.mute ? 1 : 0, 1);
    }
    if (control.presentFlags & 0x04) {
        put(out, control.solo ? 1 : 0, soloGroups);
    }
    for (const auto& [bit, on] : {std::pair{0x08, control.option08}, std::pair{0x10, control.stereo},
                                  std::pair{0x20, control.option20}}) {
        if (control.presentFlags & bit) {
            put(out, on ? 1 : 0, 1);
        }
    }
    if (control.presentFlags & 0x40) {
        putLevel(out, control.pan);
        put(out, control.panExtra, 1);
    }
}

// Applies the fields the write carries under its flags; the flags themselves stay as stored.
void applyControl(RequestReader& request, MixerControl& control, int soloGroups) {
    const auto flags = request.number(1);
    const auto signedValue = [&] { return static_cast<std::int16_t>(static_cast<std::uint16_t>(request.number(3) & 0xFFFF)); };
    if (flags & 0x01) {
        control.level = signedValue();
    }
    if (flags & 0x02) {
        control.mute = request.number(1) != 0;
    }
    if (flags & 0x04) {
        control.solo = request.number(soloGroups) != 0;
    }
    for (auto [bit, field] : {std::pair{0x08, &control.option08}, std::pair{0x10, &control.stereo},
                              std::pair{0x20, &control.option20}}) {
        if (flags & bit) {
            *field = request.number(1) != 0;
        }
    }
    if (flags & 0x40) {
        control.pan = signedValue();
        control.panExtra = static_cast<std::uint8_t>(request.number(1));
    }
}

ByteVector mixerConfig(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    // Each read's one group is recorded in configRequests; the answer is the stored config byte
    // whatever was asked.
    store.mixer.configRequests.push_back(static_cast<std::uint8_t>(request.number(1)));
    return {store.mixer.config};
}

ByteVector setMixerConfig(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    store.mixer.config = static_cast<std::uint8_t>(request.number(1));
    return {};
}

ByteVector mixerPorts(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    ByteVector out;
    put(out, store.mixer.ports.size(), 1);
    for (const auto& [mixer, inputs, outputs] : store.mixer.ports) {
        put(out, static_cast<std::uint64_t>(mixer), 2);
        put(out, static_cast<std::uint64_t>(inputs), 1);
        put(out, static_cast<std::uint64_t>(outputs), 1);
    }
    return out;
}

// Replaces the whole list; as with setPatchbay, a count longer than the data throws after the list
// was cleared.
ByteVector setMixerPorts(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const auto count = request.number(1);
    store.mixer.ports.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        const int mixer = static_cast<int>(request.number(2));
        const int inputs = static_cast<int>(request.number(1));
        const int outputs = static_cast<int>(request.number(1));
        store.mixer.ports.push_back({mixer, inputs, outputs});
    }
    return {};
}

ByteVector mixerInput(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int mixer = static_cast<int>(request.number(2));
    const int input = static_cast<int>(request.number(1));
    // A mixer input not yet stored reads as a default source.
    const auto& parm = store.mixer.inputs[{mixer, input}];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(mixer), 2);
    put(out, static_cast<std::uint64_t>(input), 1);
    put(out, parm.sourcePort, 2);
    put(out, parm.sourceChannel, 1);
    return out;
}

ByteVector setMixerInput(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int mixer = static_cast<int>(request.number(2));
    const int input = static_cast<int>(request.number(1));
    auto& parm = store.mixer.inputs[{mixer, input}];
    parm.sourcePort = static_cast<std::uint16_t>(request.number(2));
    parm.sourceChannel = static_cast<std::uint8_t>(request.number(1));
    return {};
}

ByteVector mixerOutput(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int mixer = static_cast<int>(request.number(2));
    const int output = static_cast<int>(request.number(1));
    const auto& parm = store.mixer.outputs[{mixer, output}];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(mixer), 2);
    put(out, static_cast<std::uint64_t>(output), 1);
    // Sources and name each carry a one-group count followed by that many raw bytes.
    put(out, parm.sources.size(), 1);
    out.insert(out.end(), parm.sources.begin(), parm.sources.end());
    put(out, parm.name.size(), 1);
    out.insert(out.end(), parm.name.begin(), parm.name.end());
    return out;
}

ByteVector setMixerOutput(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int mixer = static_cast<int>(request.number(2));
    const int output = static_cast<int>(request.number(1));
    auto& parm = store.mixer.outputs[{mixer, output}];
    // Reads a one-group count, then that many bytes; the name is kept as raw bytes, like the
    // sources.
    parm.sources = request.raw(static_cast<std::size_t>(request.number(1)));
    parm.name = request.raw(static_cast<std::size_t>(request.number(1)));
    return {};
}

ByteVector mixerInputControl(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int mixer = static_cast<int>(request.number(2));
    const int output = static_cast<int>(request.number(1));
    const int input = static_cast<int>(request.number(1));
    ByteVector out;
    put(out, static_cast<std::uint64_t>(mixer), 2);
    put(out, static_cast<std::uint64_t>(output), 1);
    put(out, static_cast<std::uint64_t>(input), 1);
    // Input values use one solo group; output values below use three.
    putControl(out, store.mixer.inputControls[{mixer, output, input}], 1);
    return out;
}

ByteVector setMixerInputControl(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int mixer = static_cast<int>(request.number(2));
    const int output = static_cast<int>(request.number(1));
    const int input = static_cast<int>(request.number(1));
    applyControl(request, store.mixer.inputControls[{mixer, output, input}], 1);
    return {};
}

ByteVector mixerOutputControl(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int mixer = static_cast<int>(request.number(2));
    const int output = static_cast<int>(request.number(1));
    ByteVector out;
    put(out, static_cast<std::uint64_t>(mixer), 2);
    put(out, static_cast<std::uint64_t>(output), 1);
    putControl(out, store.mixer.outputControls[{mixer, output}], 3);
    return out;
}

ByteVector setMixerOutputControl(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    const int mixer = static_cast<int>(request.number(2));
    const int output = static_cast<int>(request.number(1));
    applyControl(request, store.mixer.outputControls[{mixer, output}], 3);
    return {};
}

ByteVector mixerMeters(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int mixer = static_cast<int>(request.number(2));
    const int output = static_cast<int>(request.number(1));
    // The kind is read as one group but echoed in two. Selector::MixerOutput reads the output byte
    // at data index 2, so a port-matched fault on this row matches the output number.
    const int kind = static_cast<int>(request.number(1));
    const auto& meters = store.mixer.meters[{mixer, output, kind}];
    ByteVector out;
    put(out, static_cast<std::uint64_t>(mixer), 2);
    put(out, static_cast<std::uint64_t>(output), 1);
    put(out, static_cast<std::uint64_t>(kind), 2);
    put(out, meters.size(), 1);
    for (std::uint16_t raw : meters) {
        put(out, raw, 2);
    }
    return out;
}

// The offset of midiRecoveryMode in the stored block.
constexpr std::size_t recoveryModeOffset = 17;

// Answers 3, 0 and the stored block; when the byte at offset 17 is 0 the record stops just after
// it, leaving out everything that follows. The preset holds 1 there, so its whole block goes out,
// and a block of 17 bytes or fewer always goes out whole.
ByteVector hardwareParm(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    ByteVector out{3, 0};
    const auto& block = store.hardwareBlock;
    const bool recoveryOff = block.size() > recoveryModeOffset && block[recoveryModeOffset] == 0;
    const auto end = recoveryOff ? block.begin() + static_cast<std::ptrdiff_t>(recoveryModeOffset + 1) : block.end();
    out.insert(out.end(), block.begin(), end);
    return out;
}

ByteVector setHardwareParm(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    // Two groups are skipped at once, then the rest of the data replaces the stored block as it
    // is, at whatever length.
    request.number(2); // 3, 0
    store.hardwareBlock = request.rest();
    return {};
}

ByteVector hardwareValue(SimulatedSysEx1Unit::Store& store, const ByteVector&) {
    return {3, 0, 3, store.hardwareValue};
}

ByteVector setHardwareValue(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    // The three fixed groups the read puts before the value are skipped in one call.
    request.number(3); // 3, 0, 3
    store.hardwareValue = static_cast<std::uint8_t>(request.number(1));
    return {};
}

// The read answers 127, 0 and the scene, while saveScene and setScene read version, 127 and the
// scene.
ByteVector scene(SimulatedSysEx1Unit::Store& store, const ByteVector&) { return {127, 0, store.scene}; }

ByteVector saveScene(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    request.number(1); // 127
    // Only records the scene number; the current scene does not change.
    store.savedScenes.push_back(static_cast<int>(request.number(1)));
    return {};
}

ByteVector setScene(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    request.number(1); // 127
    store.scene = static_cast<std::uint8_t>(request.number(1));
    return {};
}

// Mixers 1-3 with inputs 1-10 fed from port 1 channels 2-11, outputs 1-6 named "Mix n" with
// sources [n]; input values with all fields but option20, output values with level, mute and
// solo, the switches alternating within a value and from one input or output to the next;
// meters of eight inputs on outputs 1 and 2 and one value each of kind 2.
SimulatedSysEx1Unit::Mixer presetMixer() {
    SimulatedSysEx1Unit::Mixer mixer;
    for (int id = 1; id <= 3; ++id) {
        mixer.ports.push_back({id, 10, 6});
        for (int output = 1; output <= 6; ++output) {
            const std::string name = "Mix " + std::to_string(output);
            mixer.outputs[{id, output}] = {ByteVector{static_cast<std::uint8_t>(output)}, ByteVector(name.begin(), name.end())};
            MixerControl control;
            control.presentFlags = 0x07;
            // Output 3's level is -768; input 4's level below is -1024.
            control.level = static_cast<std::int16_t>(-256 * output);
            control.mute = output % 2 == 1;
            control.solo = output % 2 == 0;
            mixer.outputControls[{id, output}] = control;
            for (int input = 1; input <= 10; ++input) {
                const bool odd = input % 2 == 1;
                MixerControl value;
                value.presentFlags = 0x5F;
                value.level = static_cast<std::int16_t>(-256 * input);
                value.mute = odd;
                value.solo = !odd;
                value.option08 = odd;
                value.stereo = !odd;
                value.pan = static_cast<std::int16_t>(odd ? -64 : 64);
                value.panExtra = static_cast<std::uint8_t>(input);
                mixer.inputControls[{id, output, input}] = value;
            }
        }
        for (int input = 1; input <= 10; ++input) {
            // Input n of each mixer is fed from port 1, channel n + 1.
            mixer.inputs[{id, input}] = {1, static_cast<std::uint8_t>(input + 1)};
        }
        for (int output = 1; output <= 2; ++output) {
            for (int input = 1; input <= 8; ++input) {
                mixer.meters[{id, output, 1}].push_back(static_cast<std::uint16_t>(1024 * input));
            }
            mixer.meters[{id, output, 2}] = {8192};
        }
    }
    return mixer;
}

SimulatedSysEx1Unit::Audio presetAudio() {
    SimulatedSysEx1Unit::Audio audio;
    // The two settings a format write carries back unchanged, unlike each other and the block.
    audio.settingA = 3;
    audio.settingB = 6;
    // Each block is an id, a value and the rate code useRateCode matches; block 2 is current, so
    // rate code 6 is in force at start.
    audio.blocks = {{1, 24, 5}, {2, 24, 6}, {3, 24, 7}, {4, 24, 8}, {5, 16, 5}, {6, 16, 6}};
    audio.currentBlock = 2;
    audio.clocks = {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}};
    // Port setting, outputs and inputs unlike each other: port 1 (1, 6, 8), port 2 (2, 2, 4).
    audio.ports[1] = {1, 6, 8};
    audio.ports[2] = {2, 2, 4};
    // Port 1 gets input and output controls and meters for channels 1-8, port 2 for channels 1-2.
    for (const auto& [number, channels] : {std::pair{1, 8}, std::pair{2, 2}}) {
        for (int channel = 1; channel <= channels; ++channel) {
            // The switches of a record alternate, and each channel's are the opposite of its
            // neighbours': odd inputs muted with high impedance, even ones phantom-powered and
            // linked; odd outputs muted, even ones linked. Second levels are half the first.
            const bool odd = channel % 2 == 1;
            SimulatedSysEx1Unit::AudioControl input;
            input.presentFlags = 0x1F;
            input.volume = static_cast<std::int16_t>(channel * 256);
            input.secondLevel = static_cast<std::int16_t>(channel * 128);
            input.mute = odd;
            input.phantomPower = !odd;
            input.highImpedance = odd;
            input.stereo = !odd;
            audio.controls[{number, SimulatedSysEx1Unit::inputController, channel}] = input;
            SimulatedSysEx1Unit::AudioControl output;
            output.presentFlags = 0x13;
            output.volume = static_cast<std::int16_t>(-channel * 256);
            output.secondLevel = static_cast<std::int16_t>(-channel * 128);
            output.mute = odd;
            output.stereo = !odd;
            audio.controls[{number, SimulatedSysEx1Unit::outputController, channel}] = output;
            audio.sourceMeters[number].push_back(static_cast<std::uint16_t>(1024 * channel));
            audio.destinationMeters[number].push_back(8192);
        }
    }
    for (int block = 1; block <= 3; ++block) {
        for (int entry = 1; entry <= 16; ++entry) {
            // Entry e of block b takes channel e + 16 of port b.
            audio.patchbays[block].push_back({static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(entry + 16),
                                              static_cast<std::uint16_t>(block)});
        }
    }
    return audio;
}

// Known product ids give their model code; any other id gives "model-" and the decimal id, so 9
// gives "model-9".
std::string modelCodeOf(std::uint16_t productId) {
    static const std::map<std::uint16_t, std::string> audioModels{
        {7, "qvsound-04"}, {8, "qvsound-02"}, {11, "sound-0012"}, {12, "qvsound4c"}};
    const auto found = audioModels.find(productId);
    return found != audioModels.end() ? found->second : "model-" + std::to_string(productId);
}

// No version group: the data is the info id, then the name bytes to the end, replacing or adding
// that id's text.
ByteVector setDeviceName(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    const int id = static_cast<int>(request.number(1));
    const ByteVector name = request.rest();
    store.info[id].assign(name.begin(), name.end());
    return {};
}

// Version, the port in two groups, seven skipped bytes that are not checked, then the name to the
// end.
ByteVector setPortName(SimulatedSysEx1Unit::Store& store, const ByteVector& data) {
    RequestReader request(data);
    skipVersion(request);
    auto& port = portOf(store, static_cast<int>(request.number(2)));
    request.raw(7); // six zero bytes and the 3
    const ByteVector name = request.rest();
    port.name.assign(name.begin(), name.end());
    return {};
}

using Row = SimulatedSysEx1Unit::CommandRow;
using Sel = SimulatedSysEx1Unit::Selector;

} // namespace

// Every command the unit answers besides the mode request and Reset.
// Every command the unit answers besides the mode request and Reset, in command order (rows
// added later at the end).
const std::vector<SimulatedSysEx1Unit::CommandRow>& SimulatedSysEx1Unit::commandTable() {
    // take searches this list linearly by command, so of two rows with one command the earlier
    // wins; otherwise the order shows only in GetCommandList. Set rows use PortAfterVersion
    // because their data starts with the version group, and both clock sets share setClockSource.
    static const std::vector<CommandRow> rows{
        {0x4003, "GetCommandList", false, Sel::None, commandList, false},
        {0x4005, "GetInfoList", false, Sel::None, infoList, false},
        {0x4007, "GetInfo", false, Sel::None, info},
        {0x400D, "GetEthernetPortInfo", false, Sel::None, ethernetInfo},
        {0x400E, "SetEthernetPortInfo", true, Sel::PortAfterVersion, setEthernetInfo},
        {0x4011, "SaveRestore", true, Sel::None, saveRestore},
        {0x4020, "GetMIDIInfo", false, Sel::None, midiInfo},
        {0x4022, "GetMIDIPortInfo", false, Sel::PortFirst, portInfo},
        {0x4024, "GetMIDIPortFilter", false, Sel::PortFirst, portFilter},
        {0x4025, "SetMIDIPortFilter", true, Sel::PortAfterVersion, setPortFilter},
        {0x4026, "GetMIDIPortRemap", false, Sel::PortFirst, portRemap},
        {0x4027, "SetMIDIPortRemap", true, Sel::PortAfterVersion, setPortRemap},
        {0x4028, "GetPortRoute", false, Sel::PortFirst, portRoute},
        {0x4029, "SetPortRoute", true, Sel::PortAfterVersion, setPortRoute},
        {0x402A, "GetMIDIPortDetail", false, Sel::PortFirst, portDetail},
        {0x402B, "SetMIDIPortDetail", true, Sel::PortAfterVersion, setPortDetail},
        {0x402C, "GetRTPMIDIConnectionDetail", false, Sel::PortFirst, rtpDetail},
        {0x402E, "GetUSBHostMIDIDeviceDetail", false, Sel::DeviceSecond, hostDeviceDetail},
        {0x407E, "GetRTPMIDIConnectionParm", false, Sel::PortFirst, rtpParm},
        {0x407F, "SetRTPMIDIConnectionParm", true, Sel::PortAfterVersion, setRtpParm},
        {0x4032, "GetAudioConfigInfo", false, Sel::None, configInfo},
        {0x4033, "SetAudioConfigInfo", true, Sel::None, setConfigInfo},
        {0x403A, "GetAudioClockInfo", false, Sel::None, clockInfo},
        {0x403B, "SetAudioClockInfo", true, Sel::None, setClockSource},
        {0x403E, "GetAudioPortMeterValue", false, Sel::PortFirst, portMeters},
        {0x4040, "GetAudioGlobalParm", false, Sel::None, globalParm},
        {0x4041, "SetAudioGlobalParm", true, Sel::None, setGlobalParm},
        {0x4042, "GetAudioPortParm", false, Sel::PortFirst, audioPortParm},
        {0x4043, "SetAudioPortParm", true, Sel::PortAfterVersion, setAudioPortParm},
        {0x404A, "GetAudioControlDetailValue", false, Sel::PortFirst, controlDetail},
        {0x404B, "SetAudioControlDetailValue", true, Sel::PortAfterVersion, setControlDetail},
        {0x404C, "GetAudioClockParm", false, Sel::None, clockParm},
        {0x404D, "SetAudioClockParm", true, Sel::None, setClockSource},
        {0x404E, "GetAudioPatchbayParm", false, Sel::PortFirst, patchbay},
        {0x404F, "SetAudioPatchbayParm", true, Sel::PortAfterVersion, setPatchbay},
        {0x4008, "SetDevName", true, Sel::None, setDeviceName},
        {0x4023, "SetPortName", true, Sel::PortAfterVersion, setPortName},
        {0x4050, "GetMixerConfig", false, Sel::None, mixerConfig},
        {0x4051, "SetMixerConfig", true, Sel::None, setMixerConfig},
        {0x4052, "GetMixerPortsConfig", false, Sel::None, mixerPorts},
        {0x4053, "SetMixerPortsConfig", true, Sel::None, setMixerPorts},
        {0x4054, "GetMixerInputParm", false, Sel::PortFirst, mixerInput},
        {0x4055, "SetMixerInputParm", true, Sel::PortAfterVersion, setMixerInput},
        {0x4056, "GetMixerOutputParm", false, Sel::PortFirst, mixerOutput},
        {0x4057, "SetMixerOutputParm", true, Sel::PortAfterVersion, setMixerOutput},
        {0x405C, "GetMixerInputControlValue", false, Sel::PortFirst, mixerInputControl},
        {0x405D, "SetMixerInputControlValue", true, Sel::PortAfterVersion, setMixerInputControl},
        {0x405E, "GetMixerOutputControlValue", false, Sel::PortFirst, mixerOutputControl},
        {0x405F, "SetMixerOutputControlValue", true, Sel::PortAfterVersion, setMixerOutputControl},
        {0x4060, "GetMixerMeterValue", false, Sel::MixerOutput, mixerMeters},
        {0x4102, "GetHardwareParm", false, Sel::None, hardwareParm},
        {0x4103, "SetHardwareParm", true, Sel::None, setHardwareParm},
        {0x4104, "GetHardwareValue", false, Sel::None, hardwareValue},
        {0x4105, "SetHardwareValue", true, Sel::None, setHardwareValue},
        {0x406A, "GetScene", false, Sel::None, scene},
        {0x406C, "SaveCurrentScene", true, Sel::None, saveScene},
        {0x406D, "SetScene", true, Sel::None, setScene},
    };
    return rows;
}

int SimulatedSysEx1Unit::Store::saves() const {
    // Counts only code 1 among the codes SaveRestore recorded.
    return static_cast<int>(std::count(saveRestoreCodes.begin(), saveRestoreCodes.end(), 1));
}

// Builds the start state of every new unit: info texts with the product's model code and the
// serial, sixteen MIDI ports in four types of four, RTP sessions for ports 13-16, one host device,
// then the preset audio, mixer and hardware block.
SimulatedSysEx1Unit::Store SimulatedSysEx1Unit::presetStore(std::uint16_t productId, std::uint64_t serialNumber) {
    Store store;
    char serial[32];
    // Eight upper-case hex digits at least: serial 0x1A gives "0000001A".
    std::snprintf(serial, sizeof serial, "%08llX", static_cast<unsigned long long>(serialNumber));
    store.info = {{1, "Studio Router"}, {3, modelCodeOf(productId)}, {4, serial},
                  {5, "2.1.13"},        {6, "1.3"},                              {16, "Stage left"}};
    store.hostPort = 5;
    store.infoBytes = {4, 0, 0, 0, 4, 1, 0};
    const char* typeNames[] = {"", "DIN", "USB", "Host", "RTP"};
    for (int number = 1; number <= 16; ++number) {
        Port port;
        // Ports 1-4 get type 1, 5-8 type 2, 9-12 type 3 and 13-16 type 4, named like "USB 5".
        port.type = static_cast<std::uint8_t>((number - 1) / 4 + 1);
        port.name = std::string(typeNames[port.type]) + " " + std::to_string(number);
        port.attr1 = 0x21;
        port.attr2 = 0x22;
        port.attr3 = 0x23;
        port.routes = {0, 0, 0, 0};
        switch (port.type) {
        case 2:
            port.usbConnected = 1;
            // USB ports 5-8 get jack numbers 1-4 in their first jack byte.
            port.jack = {static_cast<std::uint8_t>(number - 4), 0, 0, 0};
            break;
        case 3:
            port.hostConnected = 1;
            port.hostPortNumber = 2;
            port.hostVendorId = 0x0763;
            port.hostProductId = 0x2001;
            port.hostVendorName = "Vendor A";
            port.hostProductName = "Keyboard A";
            break;
        case 4:
            // Port 13 gets 5004 and port 16 gets 5010; their connected peers below use 5104 to
            // 5110.
            port.rtpPortNumber = static_cast<std::uint16_t>(5004 + 2 * (number - 13));
            port.rtpConnected = 1;
            port.rtpSessionName = "Session " + std::to_string(number);
            break;
        default:
            break;
        }
        store.ports[number] = port;
        if (port.type == 4) {
            RtpSession session;
            session.attr1 = 5;
            session.attr2 = 9;
            session.sessionFlags = 1;
            session.address = 0xC0A8010A;
            session.rtpPort = port.rtpPortNumber;
            session.sessionName = port.rtpSessionName;
            session.connectedAddress = 0xC0A8010B;
            session.connectedPort = static_cast<std::uint16_t>(5104 + 2 * (number - 13));
            session.connectedName = "Peer " + std::to_string(number);
            store.rtp[number] = session;
        }
    }
    store.ethernet.staticAddresses = {0xC0A80114, 0xFFFFFF00, 0xC0A80101};
    store.ethernet.currentAddresses = {0xC0A80115, 0xFFFF0000, 0xC0A801FE};
    store.ethernet.macAddress = "0012AB34CD56";
    store.ethernet.name = "Ethernet 1";
    store.hostDevices[1] = HostDevice{0, 2, 1, 0x0763, 0x2001, "Vendor A", "Keyboard A"};
    store.audio = presetAudio();
    store.mixer = presetMixer();
    // No two neighbours alike, so a field read or written in another's place shows: the fields
    // the unit keeps for itself non-zero, auto-arm and the carried bit 6 set, trigger either, the
    // audio side at level 2, channel 5, time-out 80, the MIDI side at level 3, channel 9,
    // time-out 200, MIDI recovery on with all sound off on every channel, ports 1 and 4.
    store.hardwareBlock = {
        0x02, 0x23,             // opaqueWord1 0x123
        0x14, 0x5C,             // opaqueWord2 0xA5C
        0x11,                   // opaqueByte1
        0x44,                   // failoverFlags
        0x22, 0x33,             // opaqueByte2, opaqueByte3
        3,                      // triggerMode
        2, 5, 0x00, 0x50,       // audio level, channel, time-out 80
        3, 9, 0x01, 0x48,       // MIDI level, channel, time-out 200
        1, 0x02, 0x03, 0x7F, 0x7F, // recovery on, flags, channels 0xFFFF
        12, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return store;
}

// ---- the unit's thread and its inbox ---------------------------------------------------------

struct SimulatedSysEx1Unit::State {
    // The portless unit passes a null layer and a default port info to its bootloader.
    State(VirtualMidiPortLayer* layer, const MidiPortInfo& port, std::uint16_t productId, std::uint64_t serialNumber)
        : productId(productId), serialNumber(serialNumber), bootloader(layer, port),
          store(presetStore(productId, serialNumber)) {}

    const std::uint16_t productId;
    const std::uint64_t serialNumber;
    // What the far end and the senders post into; shared so late posts after the unit is gone
    // are dropped.
    const std::shared_ptr<SimulatedInbox> inbox = std::make_shared<SimulatedInbox>();
    SimulatedBootloader bootloader;

    std::mutex deliveryMutex; // held while an answer is handed over, and while the target changes
    // While set, every answer goes here and deliverTarget is ignored; it changes when the
    // bootloader restarts the unit.
    std::shared_ptr<VirtualMidiFarEnd> farEnd;
    // Used only while there is no far end, as for the portless unit after answerTo.
    std::function<void(const MidiBytes&)> deliverTarget;

    // Guards store, rows, both switches and received; table rows run under it while they build
    // their record.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Store store;
    // Custom answers by request command; take prefers one over the table row, and each constructor
    // puts the discovery answer here.
    std::map<std::uint16_t, Answer> rows;
    bool answersSessionProbe = false;
    // While set, requests are still recorded, but none is answered or acted on, Reset included.
    bool silent = false;
    // Every message take was given, valid or not, in arrival order.
    std::vector<SysExMessage> received;

    // Released answers go back through the same inbox, so the worker delivers them.
    InjectedFaults<Fault> faults{inbox};

    std::mutex lifecycleMutex;
    std::thread worker; // started by the unit once everything above exists

    // Frames with the unit's own product id and serial, echoing the transaction id it is given.
    MidiBytes frame(std::uint16_t command, std::uint32_t transactionId, ByteVector data) const {
        SysEx1Message message;
        message.productId = productId;
        message.serialNo = serialNumber;
        message.transactionId = transactionId;
        message.command = command;
        message.data = std::move(data);
        return message.toMidiMessage();
    }

    // Echoes the probe's session and transaction ids and reports a session value of 512.
    MidiBytes sessionAnswer(const SysExMessage& probe) const {
        SXSessionInfo answer(SysEx2MsgType::DevSesnVal);
        answer.productId = productId;
        answer.serialNo = serialNumber;
        answer.sessionId = probe.sessionId;
        answer.transactionId = probe.transactionId;
        answer.setSessionValue(512);
        return answer.toMidiMessage();
    }

    // The lock keeps an answer from going out while the far end is being swapped or stop is
    // detaching it.
    void deliver(const MidiBytes& bytes) {
        std::lock_guard lock(deliveryMutex);
        if (farEnd) {
            farEnd->write(bytes);
        } else if (deliverTarget) {
            deliverTarget(bytes);
        }
    }

    // Runs until the inbox closes; released answers skip take, so a held answer goes out as it was
    // framed, even if the store or the faults have changed since.
    void run() {
        while (auto item = inbox->next()) {
            if (item->released) {
                deliver(item->bytes);
            } else {
                take(item->bytes);
            }
        }
    }

    // The callback given to restart swaps farEnd without taking deliveryMutex, which this method
    // already holds, while the one given to restartAway takes it itself. Bytes handed to the last
    // callback are posted to the inbox as requests for the worker.
    void restart(bool intoBootloader) {
        std::lock_guard lock(deliveryMutex);
        if (bootloader.restartAway(
                intoBootloader, farEnd,
                [this](std::shared_ptr<VirtualMidiFarEnd> next) {
                    std::lock_guard delivery(deliveryMutex);
                    farEnd = std::move(next);
                },
                [box = inbox](const MidiBytes& bytes) { box->post(bytes); })) {
            return;
        }
        bootloader.restart(
            intoBootloader, farEnd, [this](std::shared_ptr<VirtualMidiFarEnd> next) { farEnd = std::move(next); },
            [box = inbox](const MidiBytes& bytes) { box->post(bytes); });
    }

    // Away until the test lets the unit back, when the test holds such restarts.
    void restartInPlace() {
        std::lock_guard lock(deliveryMutex);
        bootloader.restartInPlace(
            farEnd,
            [this](std::shared_ptr<VirtualMidiFarEnd> next) {
                std::lock_guard delivery(deliveryMutex);
                farEnd = std::move(next);
            },
            [box = inbox](const MidiBytes& bytes) { box->post(bytes); });
    }

    // Valid, SysEx1, and a command that after sentCommand's conversion equals the one named.
    static bool isRequest(const SysExMessage& request, std::uint16_t command) {
        return request.valid && request.version == SysExMessage::VersionSysEx1 && sentCommand(request.command) == command;
    }

    // The port or device a request names, as its row reads it.
    static std::optional<int> selectorOf(const CommandRow* row, const ByteVector& data) {
        // A command answered only by a custom row has no selector, so a fault naming a port never
        // applies to it.
        if (!row) {
            return std::nullopt;
        }
        // Joins seven-bit bytes like RequestReader::number, but a short request gives nothing
        // instead of throwing, and a fault naming a port then does not match.
        const auto at = [&](std::size_t first, int groups) -> std::optional<int> {
            if (data.size() < first + static_cast<std::size_t>(groups)) {
                return std::nullopt;
            }
            int value = 0;
            for (int i = 0; i < groups; ++i) {
                value = (value << 7) | (data[first + static_cast<std::size_t>(i)] & 0x7F);
            }
            return value;
        };
        switch (row->selector) {
        // Data 0x00 0x05 names port 5; PortAfterVersion reads the same two groups after the
        // version byte.
        case Selector::PortFirst: return at(0, 2);
        case Selector::PortAfterVersion: return at(1, 2);
        case Selector::DeviceSecond: return at(1, 1);
        case Selector::MixerOutput: return at(2, 1);
        case Selector::None: break;
        }
        return std::nullopt;
    }

    void take(const MidiBytes& bytes) {
        // Parses the raw bytes; what follows checks the parse's validity rather than assuming it.
        const SysExMessage request{ByteSpan(bytes)};
        Answer custom;
        {
            // Recording and the notify come before the silent check, so waitForReceived also
            // counts requests a silent unit ignores.
            std::lock_guard lock(mutex);
            received.push_back(request);
            changed.notify_all();
            if (silent) {
                return;
            }
        }
        // Reset is handled before the bootloader and table paths and before any fault is taken: it
        // is never answered and never counts a fault down.
        if (isRequest(request, resetCommand)) {
            // 1: into the application, 2: into the bootloader. The unit restarts at once.
            const bool intoBootloader = !request.data.empty() && request.data[0] == 2;
            if (intoBootloader != bootloader.inBootloader()) {
                restart(intoBootloader);
            } else {
                restartInPlace();
            }
            return;
        }
        // In the bootloader, bytes that do not parse go to the bootloader as firmware; when it
        // returns a code, that code goes back with transaction id 0 and data 00 00 code.
        if (bootloader.inBootloader() && !request.valid) {
            if (const auto errorCode = bootloader.takeFirmwareMessage(bytes)) {
                deliver(frame(firmwareAckCommand, 0, {0x00, 0x00, *errorCode}));
            }
            return;
        }
        // In the application, an unparsed message is recorded and dropped.
        if (!request.valid) {
            return;
        }
        // SysEx2 messages are answered only when answerSessionProbe is on and the message is a
        // host session-value request for session info; neither faults nor custom rows apply to
        // them.
        if (request.version == SysExMessage::VersionSysEx2) {
            const SysEx2Message probe{request};
            bool answers = false;
            {
                std::lock_guard lock(mutex);
                answers = answersSessionProbe;
            }
            if (answers && probe.valid && probe.msgType == SysEx2MsgType::HstSesnVal &&
                probe.dataType == SysEx2DataType::SessionInfo) {
                deliver(sessionAnswer(request));
            }
            return;
        }
        const std::uint16_t command = sentCommand(request.command);
        const auto& table = commandTable();
        // The table row is looked up even when a custom answer exists, because it still supplies
        // the selector for fault matching.
        const auto found = std::find_if(table.begin(), table.end(), [&](const CommandRow& row) { return row.command == command; });
        const CommandRow* row = found == table.end() ? nullptr : &*found;
        {
            std::lock_guard lock(mutex);
            if (const auto it = rows.find(command); it != rows.end()) {
                custom = it->second;
            }
        }
        // A command with neither a custom answer nor a table row is ignored without taking any
        // fault.
        if (!custom && !row) {
            return;
        }
        const std::optional<int> selector = selectorOf(row, request.data);
        // Faults are tried in injection order, and one without a command or a port matches on that
        // field. A fault is taken before the reply is built, so it counts this request even when
        // the row then throws on short data and nothing is sent.
        const std::optional<Fault> fault = faults.take([&](const Fault& candidate) {
            return (!candidate.match.command || *candidate.match.command == command) &&
                   (!candidate.match.port || candidate.match.port == selector);
        });
        // Group 0x41 answers with 0x01 before the command byte (0x4102 with 01 03).
        const auto setReply = static_cast<std::uint16_t>(((command >> 8) & 0x01) << 8 | (command & 0x7F));

        // Set rows reply with setReply; get rows with setReply + 1: 0x4024 gets 0x0025, and 0x4102
        // gets 0x0103.
        std::optional<Reply> reply;
        // A refusal replaces the whole answer with the fault's status under the set-reply command,
        // for gets too, and the row never runs, so the store stays unchanged.
        if (fault && fault->kind == FaultKind::Refusal) {
            reply = Reply{setReply, {fault->status}};
        } else if (custom) {
            // A custom answer runs without the state mutex and takes precedence over any table
            // row.
            reply = custom(request);
        } else {
            try {
                // The row runs under the state mutex, so store() and changeStore never see a write
                // in progress.
                std::lock_guard lock(mutex);
                ByteVector record = row->answer(store, request.data);
                // A set row's reply is status 0 whatever the row returned; a get row's record
                // becomes the data, after leadingByte when the row asks for it.
                if (row->isSet) {
                    reply = Reply{setReply, {0x00}};
                } else {
                    ByteVector data;
                    if (row->withLeadingByte) {
                        data.push_back(leadingByte);
                    }
                    data.insert(data.end(), record.begin(), record.end());
                    reply = Reply{static_cast<std::uint16_t>(setReply + 1), std::move(data)};
                }
            } catch (const std::out_of_range&) {
                return; // a request shorter than its layout: no answer
            }
        }
        if (!reply) {
            return;
        }
        // WrongReplyCommand and Truncated change the built reply here; Refusal was handled above,
        // and HoldAnswer and NoAnswer act in send.
        if (fault) {
            switch (fault->kind) {
            case FaultKind::WrongReplyCommand: reply->command = fault->replyCommand; break;
            case FaultKind::Truncated:
                // keptBytes 2 on five data bytes keeps the first two; a reply already that short
                // is left as it is.
                if (reply->data.size() > fault->keptBytes) {
                    reply->data.resize(fault->keptBytes);
                }
                break;
            case FaultKind::HoldAnswer:
            case FaultKind::NoAnswer: // the answer is held or dropped as it goes out
            case FaultKind::Refusal: break;
            }
        }
        // The frame carries the request's transaction id before the fault decides its fate, so a
        // held answer still matches the request it answers.
        faults.send(fault, frame(reply->command, request.transactionId, std::move(reply->data)),
                    [this](const MidiBytes& out) { deliver(out); });
    }
};

SimulatedSysEx1Unit::SimulatedSysEx1Unit(VirtualMidiPortLayer& layer, const MidiPortInfo& port,
                                         std::uint16_t productId, std::uint64_t serialNumber)
    : productId(productId), serialNumber(serialNumber),
      state(std::make_shared<State>(&layer, port, productId, serialNumber)) {
    // Discovery is a custom row so it reads the bootloader state when it answers: 0x01 in the
    // application, 0x00 in the bootloader.
    addRow(discoveryCommand, [s = state.get()](const SysExMessage&) {
        const bool application = !s->bootloader.inBootloader();
        return Reply{discoveryReplyCommand, {leadingByte, static_cast<std::uint8_t>(application ? 0x01 : 0x00)}};
    });
    auto end = layer.addPortPair(port);
    {
        std::lock_guard lock(state->deliveryMutex);
        // The far end is set before the worker starts, so the first answer has somewhere to go.
        state->farEnd = end;
    }
    state->worker = std::thread([s = state.get()] { s->run(); });
    // Incoming bytes only reach the inbox, so the far end never calls into State directly, and
    // posts after stop are dropped.
    end->setReceiver([box = state->inbox](const MidiBytes& bytes) { box->post(bytes); });
}

// With no port pair, answers go to answerTo's target and requests come in through sender();
// discovery here always reports the application.
SimulatedSysEx1Unit::SimulatedSysEx1Unit(std::uint16_t productId, std::uint64_t serialNumber)
    : productId(productId), serialNumber(serialNumber),
      state(std::make_shared<State>(nullptr, MidiPortInfo{}, productId, serialNumber)) {
    addRow(discoveryCommand, [](const SysExMessage&) {
        return Reply{discoveryReplyCommand, {leadingByte, 0x01}};
    });
    state->worker = std::thread([s = state.get()] { s->run(); });
}

SimulatedSysEx1Unit::~SimulatedSysEx1Unit() { stop(); }

// Can be called more than once: the lifecycle lock serialises callers, the closed inbox ends the
// worker's loop, joinable skips a second join, and the far end is moved out only once.
void SimulatedSysEx1Unit::stop() {
    std::lock_guard lifecycle(state->lifecycleMutex);
    // Closing makes next() return nothing even with items still queued, so pending requests and
    // released answers are dropped once the worker finishes the item in hand.
    state->inbox->close();
    if (state->worker.joinable()) {
        state->worker.join();
    }
    std::shared_ptr<VirtualMidiFarEnd> detached;
    {
        std::lock_guard lock(state->deliveryMutex);
        // With both targets cleared, a send from another thread after stop reaches nobody.
        state->deliverTarget = nullptr;
        detached = std::move(state->farEnd);
    }
    if (detached) {
        detached->setReceiver(nullptr);
    }
}

// The sender keeps the inbox alive by itself, and its posts after stop are dropped.
std::shared_ptr<MidiMessageSender> SimulatedSysEx1Unit::sender() {
    return SimulatedInbox::senderInto(state->inbox);
}

// Takes effect only while no far end is set; deliver prefers the far end.
void SimulatedSysEx1Unit::answerTo(std::function<void(const MidiBytes&)> deliver) {
    std::lock_guard lock(state->deliveryMutex);
    state->deliverTarget = std::move(deliver);
}

// A copy of the current far end, which can change when the unit restarts.
std::shared_ptr<VirtualMidiFarEnd> SimulatedSysEx1Unit::farEnd() const {
    std::lock_guard lock(state->deliveryMutex);
    return state->farEnd;
}

SimulatedBootloader& SimulatedSysEx1Unit::bootloader() { return state->bootloader; }

// Replaces any earlier answer for the command, discovery included.
void SimulatedSysEx1Unit::addRow(std::uint16_t requestCommand, Answer answer) {
    std::lock_guard lock(state->mutex);
    state->rows[requestCommand] = std::move(answer);
}

void SimulatedSysEx1Unit::answerSessionProbe(bool answer) {
    std::lock_guard lock(state->mutex);
    state->answersSessionProbe = answer;
}

void SimulatedSysEx1Unit::setSilent(bool silent) {
    std::lock_guard lock(state->mutex);
    state->silent = silent;
}

// A copy taken under the state mutex, consistent with any row that finished before it.
SimulatedSysEx1Unit::Store SimulatedSysEx1Unit::store() const {
    std::lock_guard lock(state->mutex);
    return state->store;
}

// Runs the change under the state mutex, so it waits for a row in progress and the worker waits
// for it; the change must not call another member that takes that mutex, which is not recursive.
void SimulatedSysEx1Unit::changeStore(const std::function<void(Store&)>& change) {
    std::lock_guard lock(state->mutex);
    change(state->store);
}

// Applies to requests taken after this returns, behind earlier faults in injection order.
void SimulatedSysEx1Unit::injectFault(Fault fault) { state->faults.inject(std::move(fault)); }

// Held answers go back through the inbox ahead of waiting requests, and the worker delivers them
// in the order they were held.
void SimulatedSysEx1Unit::releaseHeldAnswers() { state->faults.releaseHeld(); }

bool SimulatedSysEx1Unit::waitForHeldAnswers(std::size_t count, std::chrono::milliseconds timeout) const {
    return state->faults.waitForHeld(count, timeout);
}

// Goes out at once from the calling thread, past the inbox and faults, to the far end or
// answerTo's target.
void SimulatedSysEx1Unit::send(std::uint16_t command, std::uint32_t transactionId, ByteVector data) {
    state->deliver(state->frame(command, transactionId, std::move(data)));
}

void SimulatedSysEx1Unit::sendRaw(MidiBytes bytes) { state->deliver(bytes); }

std::vector<SysExMessage> SimulatedSysEx1Unit::received() const {
    std::lock_guard lock(state->mutex);
    return state->received;
}

// Only valid SysEx1 messages with that command, in arrival order.
std::vector<SysExMessage> SimulatedSysEx1Unit::receivedWith(std::uint16_t command) const {
    std::lock_guard lock(state->mutex);
    std::vector<SysExMessage> found;
    for (const auto& message : state->received) {
        if (State::isRequest(message, command)) {
            found.push_back(message);
        }
    }
    return found;
}

// Counts every recorded message, invalid ones and those a silent unit ignored included.
bool SimulatedSysEx1Unit::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, timeout, [&] { return state->received.size() >= count; });
}

// Moves bits 7 and up of the parsed command to bits 8 and up: 0x2003 gives (0x40 << 8) | 0x03 =
// 0x4003, the form the table uses.
std::uint16_t SimulatedSysEx1Unit::sentCommand(std::uint16_t receivedCommand) {
    return static_cast<std::uint16_t>(((receivedCommand >> 7) << 8) | (receivedCommand & 0x7F));
}

} // namespace Quorvane::Testing
