/*
 * Converts control settings to and from the unit's byte records. These are a system-event record
 * of tagged fields, the panel button values 53 and 54 (55 is read too), and a MIDI gob record of
 * four groups, each a route bitmap plus a MIDI message, along with its nibble-split wire form.
 * Encoders write through SevenBitWriter, which keeps the first out-of-range field as the refusal.
 * Decoders read through BoundedReader, which yields 0 past the end, so short input gives zeros and
 * defaults rather than errors. controlEventWrite and foldControlEvent turn one event into an
 * active and an inactive record per scene, and back.
 */
#include "sysex2/SysEx2ControlValues.h"

#include <array>
#include <utility>

namespace Quorvane {

namespace {

using Event = QuorvaneDevice::SystemEventBlock;
using Gob = QuorvaneDevice::MidiGobBlock;

// Collects a record's bytes; the first field outside 0..127 becomes the refusal.
class SevenBitWriter {
public:
    void tag(std::uint8_t type) { bytes.push_back(type); }
    // An out-of-range value is still written, masked to 7 bits, but result() then refuses the
    // record: field("port1", 200) writes 72 and keeps "port1 200 does not fit in a 7-bit SysEx
    // byte". Only the first refusal is kept; tag and raw are never checked.
    void field(const char* name, int value) {
        if ((value < 0 || value > 0x7F) && refusal.empty()) {
            refusal = std::string(name) + " " + std::to_string(value) + " does not fit in a 7-bit SysEx byte";
        }
        bytes.push_back(static_cast<std::uint8_t>(value & 0x7F));
    }
    void raw(std::uint8_t value) { bytes.push_back(value); }
    PortValue result() { return refusal.empty() ? PortValue::of(std::move(bytes)) : PortValue::refused(refusal); }

private:
    ByteVector bytes;
    std::string refusal;
};

// Reads with bounds: a byte past the end reads 0 and the walk ends there.
class BoundedReader {
public:
    explicit BoundedReader(ByteSpan bytes) : bytes(bytes) {}
    // Reading past the end still advances position, so atEnd turns true and any walk loop ends;
    // skip can also push position beyond the size, which atEnd's >= allows.
    int next() { return position < bytes.size() ? bytes[position++] : (position++, 0); }
    void skip(std::size_t n) { position += n; }
    bool atEnd() const { return position >= bytes.size(); }

private:
    ByteSpan bytes;
    std::size_t position = 0;
};

struct GobSlot {
    int route;
    int type;
    int value;
    int channel;
};

// Slot n takes Gob's fields numbered n, so loops can walk the four slots; gobOf writes them back
// in the same order.
std::array<GobSlot, 4> slotsOf(const Gob& gob) {
    return {{{gob.route1, gob.type1, gob.value1, gob.channel1},
             {gob.route2, gob.type2, gob.value2, gob.channel2},
             {gob.route3, gob.type3, gob.value3, gob.channel3},
             {gob.route4, gob.type4, gob.value4, gob.channel4}}};
}

Gob gobOf(const std::array<GobSlot, 4>& slots) {
    Gob gob;
    gob.route1 = slots[0].route, gob.type1 = slots[0].type, gob.value1 = slots[0].value, gob.channel1 = slots[0].channel;
    gob.route2 = slots[1].route, gob.type2 = slots[1].type, gob.value2 = slots[1].value, gob.channel2 = slots[1].channel;
    gob.route3 = slots[2].route, gob.type3 = slots[2].type, gob.value3 = slots[2].value, gob.channel3 = slots[2].channel;
    gob.route4 = slots[3].route, gob.type4 = slots[3].type, gob.value4 = slots[3].value, gob.channel4 = slots[3].channel;
    return gob;
}

// Wraps negatives as well: -1 gives 255 and 300 gives 44.
std::uint8_t modulo256(int value) { return static_cast<std::uint8_t>(((value % 256) + 256) % 256); }

// The message of a slot's type: its status base and length; nothing for other types.
struct MessageShape {
    std::uint8_t status;
    int length;
    std::optional<std::uint8_t> third;
};
// The standard MIDI status bases: 0 control change with third byte 0x40, 1 program change with no
// third byte, 2 note on with 0x40, 3 note off with 0x00. For example, type 0 on channel 3 with
// value 7 encodes as B2 07 40.
std::optional<MessageShape> messageShape(int type) {
    switch (type) {
    case 0: return MessageShape{0xB0, 3, 0x40};
    case 1: return MessageShape{0xC0, 2, std::nullopt};
    case 2: return MessageShape{0x90, 3, 0x40};
    case 3: return MessageShape{0x80, 3, 0x00};
    default: return std::nullopt;
    }
}

// The status byte's type, channel and value, reading as the unit's first readers did.
void readMessage(BoundedReader& reader, GobSlot& slot) {
    // The status is tested by masks in this order, so more than the four bases match: 0xF0 reads
    // as type 0, 0xD5 and 0xE5 as type 1 (two bytes, channel 6), and 0xA0 as type 3. A status
    // below 0x80 yields type 0 with value 0 and reads nothing more. The channel is always the low
    // nibble + 1.
    const int status = reader.next();
    slot.channel = (status & 0x0F) + 1;
    if ((status & 0xB0) == 0xB0) {
        slot.type = 0;
        slot.value = reader.next();
        reader.skip(1);
    } else if ((status & 0xC0) == 0xC0) {
        slot.type = 1;
        slot.value = reader.next();
    } else if ((status & 0x90) == 0x90) {
        slot.type = 2;
        slot.value = reader.next();
        reader.skip(1);
    } else if (status >= 0x80) {
        slot.type = 3;
        slot.value = reader.next();
        reader.skip(1);
    } else {
        slot.type = 0;
        slot.value = 0;
    }
}

// True when the record is exactly four groups of 1, R bitmap bytes, 3, n, and an n-byte message
// whose status the readers take for a message of that length.
bool isFourGroupRecord(ByteSpan record, int routeBytes) {
    // Each group takes R + 3 header bytes plus 2 or 3 message bytes. twoByteStatus matches exactly
    // the statuses readMessage takes as type 1, so a group's length must agree with how it will be
    // read. With R = 1, a group such as 01 bb 03 03 B0 07 40 is 7 bytes, and four of them must
    // make the record exactly 28 bytes.
    std::size_t p = 0;
    const auto r = static_cast<std::size_t>(routeBytes);
    for (int group = 0; group < 4; ++group) {
        // The size test comes before the reads of record[p] and record[p + r + 1], and covers the
        // length byte at p + r + 2.
        if (p + r + 3 > record.size() || record[p] != 1 || record[p + r + 1] != 3) {
            return false;
        }
        const int length = record[p + r + 2];
        p += r + 3;
        if ((length != 2 && length != 3) || p + static_cast<std::size_t>(length) > record.size()) {
            return false;
        }
        const std::uint8_t status = record[p];
        const bool twoByteStatus = (status & 0xB0) != 0xB0 && (status & 0xC0) == 0xC0;
        if (status < 0x80 || twoByteStatus != (length == 2)) {
            return false;
        }
        p += static_cast<std::size_t>(length);
    }
    return p == record.size();
}

} // namespace

// Tags 1 to 16 in a fixed order, each followed by its bytes. The full record is 45 bytes; reduced
// leaves out tags 5, 6, 8, 9 and 12 to 15 and is 19 bytes. Tag 8 carries sceneValue rather than
// event.sceneChangeNumber, and its trailing pair is 0, 1 where tags 7 and 9 end in 0, 0.
PortValue encodeControlEvent(const Event& event, int sceneValue, bool reduced) {
    SevenBitWriter out;
    const std::pair<const char*, int> ports[] = {
        {"port1", event.port1}, {"port2", event.port2}, {"port3", event.port3}, {"port4", event.port4}};
    std::uint8_t type = 1;
    for (const auto& [name, value] : ports) {
        out.tag(type++);
        out.field(name, value);
    }
    if (!reduced) {
        out.tag(5);
        out.field("failoverArm", event.failoverArm);
        out.tag(6);
        out.raw(event.failoverAlarmClear ? 1 : 0);
    }
    out.tag(7);
    out.field("presetLoadMode", event.presetLoadMode);
    out.field("presetLoadNumber", event.presetLoadNumber);
    out.raw(0);
    out.raw(0);
    if (!reduced) {
        out.tag(8);
        out.field("sceneChangeMode", event.sceneChangeMode);
        out.field("scene", sceneValue);
        out.raw(0);
        out.raw(1);
        out.tag(9);
        out.field("mixerChangeMode", event.mixerChangeMode);
        out.field("mixerChangeNumber", event.mixerChangeNumber);
        out.raw(0);
        out.raw(0);
    }
    out.tag(10);
    out.raw(event.midiPanic ? 1 : 0);
    out.tag(11);
    out.field("midiGobNumber", event.midiGobNumber);
    if (!reduced) {
        const std::pair<int, int> automations[] = {{event.automation1Mode, event.automation1Number},
                                                   {event.automation2Mode, event.automation2Number},
                                                   {event.automation3Mode, event.automation3Number},
                                                   {event.automation4Mode, event.automation4Number}};
        type = 12;
        for (const auto& [mode, number] : automations) {
            out.tag(type++);
            out.field("automation mode", mode);
            out.field("automation number", number);
        }
    }
    out.tag(16);
    out.field("keyboardReportNumber", event.keyboardReportNumber);
    return out.result();
}

// Fields whose tag is absent keep Event's defaults. Tag 0 skips one byte; an unknown tag consumes
// only itself, so the next byte is read as a tag. Tag 8's number lands in sceneChangeNumber.
Event decodeControlEvent(ByteSpan value) {
    Event event;
    BoundedReader reader(value);
    while (!reader.atEnd()) {
        const int type = reader.next();
        switch (type) {
        case 0: reader.skip(1); break;
        case 1: event.port1 = reader.next(); break;
        case 2: event.port2 = reader.next(); break;
        case 3: event.port3 = reader.next(); break;
        case 4: event.port4 = reader.next(); break;
        case 5: event.failoverArm = reader.next(); break;
        case 6: event.failoverAlarmClear = reader.next() != 0; break;
        case 7:
            event.presetLoadMode = reader.next();
            event.presetLoadNumber = reader.next();
            reader.skip(2);
            break;
        case 8:
            event.sceneChangeMode = reader.next();
            event.sceneChangeNumber = reader.next();
            reader.skip(2);
            break;
        case 9:
            event.mixerChangeMode = reader.next();
            event.mixerChangeNumber = reader.next();
            reader.skip(2);
            break;
        case 10: event.midiPanic = reader.next() != 0; break;
        case 11: event.midiGobNumber = reader.next(); break;
        case 12: event.automation1Mode = reader.next(), event.automation1Number = reader.next(); break;
        case 13: event.automation2Mode = reader.next(), event.automation2Number = reader.next(); break;
        case 14: event.automation3Mode = reader.next(), event.automation3Number = reader.next(); break;
        case 15: event.automation4Mode = reader.next(), event.automation4Number = reader.next(); break;
        case 16: event.keyboardReportNumber = reader.next(); break;
        default: break;
        }
    }
    return event;
}

// Splits one event into the records for the active and inactive state. failoverArm 3 becomes 1 in
// the active record and 2 in the inactive one, which foldControlEvent turns back into 3. The scene
// mode chooses both scene values; a mode outside 0 to 3 gives nullopt.
std::optional<ControlEventWrite> controlEventWrite(int control, int scene, Event event) {
    ControlEventWrite write;
    // The inactive record: nothing happens except the gob that ends the active one.
    write.inactive = Event{};
    if (event.failoverArm == 3) {
        event.failoverArm = 1;
        write.inactive.failoverArm = 2;
    }
    int inactiveGob = event.midiGobNumber + 1;
    // Control 2 with gob 0 gets active gob 2 and inactive gob 6; control 6 with gob 3 keeps gob 3,
    // and its inactive gob is 4.
    if (control <= 4 && (event.midiGobNumber <= 0 || event.midiGobNumber == control)) {
        event.midiGobNumber = control;
        inactiveGob = control + 4;
    }
    write.inactive.midiGobNumber = inactiveGob;
    switch (event.sceneChangeMode) {
    case 0:
        write.sceneModeLine = "Scene mode: No Action";
        write.activeScene = 1;
        write.inactiveScene = 1;
        break;
    case 1:
        write.sceneModeLine = "Scene mode: Toggle";
        write.activeScene = scene == 1 ? 2 : 1;
        write.inactiveScene = scene == 1 ? 1 : 2;
        break;
    case 2:
        write.sceneModeLine = "Scene mode: Always A";
        // Already on scene A, the active record needs no scene action (mode 0); on B it switches
        // (mode 1). Always B at 866 mirrors this for scene 2.
        event.sceneChangeMode = scene == 1 ? 0 : 1;
        write.activeScene = 1;
        write.inactiveScene = 1;
        break;
    case 3:
        write.sceneModeLine = "Scene mode: Always B";
        event.sceneChangeMode = scene == 2 ? 0 : 1;
        write.activeScene = 2;
        write.inactiveScene = 2;
        break;
    default:
        return std::nullopt;
    }
    write.active = event;
    return write;
}

// Rebuilds one event from the scene A pair and scene B's active record. With no B record the scene
// mode is 0. When both modes are 0 it stays 0; numbers 1 and 1 give Always A (2), 2 and 2 give
// Always B (3), and A = 2 with B = 1 gives Toggle (1). Any other combination keeps activeA's mode
// and number.
Event foldControlEvent(const Event& activeA, const Event& inactiveA, const std::optional<Event>& activeB) {
    Event folded = activeA;
    if (inactiveA.failoverArm == 2) {
        folded.failoverArm = 3;
    }
    if (!activeB) {
        folded.sceneChangeMode = 0;
        return folded;
    }
    const int numberA = activeA.sceneChangeNumber;
    const int numberB = activeB->sceneChangeNumber;
    if (activeA.sceneChangeMode == 0 && activeB->sceneChangeMode == 0) {
        folded.sceneChangeMode = 0;
    } else if (numberA == 1 && numberB == 1) {
        folded.sceneChangeMode = 2, folded.sceneChangeNumber = 1;
    } else if (numberA == 2 && numberB == 2) {
        folded.sceneChangeMode = 3, folded.sceneChangeNumber = 2;
    } else if (numberA == 2 && numberB == 1) {
        folded.sceneChangeMode = 1, folded.sceneChangeNumber = 1;
    }
    return folded;
}

namespace {

// Colours 1 and 2 swap codes, while 0 stays 0; colourOf reverses this by bits, bit 0 before bit 1,
// so code 3 reads as colour 2.
std::optional<std::uint8_t> colourCode(int colour) {
    switch (colour) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    default: return std::nullopt;
    }
}

int colourOf(std::uint8_t code) {
    if (code & 0x01) {
        return 2;
    }
    return (code & 0x02) ? 1 : 0;
}

} // namespace

// Value 53 is one flag byte, bit 3 momentary and bit 0 enabled; value 54 is inactive code, 0,
// active code, 0, 0, 0. An invalid colour gives no values, and the message names the inactive
// colour when both are invalid. status is not encoded.
PanelButtonValues encodePanelButton(const QuorvaneDevice::PanelButtonConfig& config) {
    const auto inactive = colourCode(config.inactiveColor);
    const auto active = colourCode(config.activeColor);
    if (!inactive || !active) {
        const int wrong = inactive ? config.activeColor : config.inactiveColor;
        return {std::nullopt, "colour " + std::to_string(wrong) + " is none of 0, 1 and 2"};
    }
    std::map<std::uint8_t, ByteVector> values;
    values[53] = {static_cast<std::uint8_t>((config.momentary ? 0x08 : 0x00) | (config.enabled ? 0x01 : 0x00))};
    values[54] = {*inactive, 0x00, *active, 0x00, 0x00, 0x00};
    return {std::move(values), {}};
}

QuorvaneDevice::PanelButtonConfig defaultPanelButton() {
    QuorvaneDevice::PanelButtonConfig config;
    config.momentary = false;
    config.enabled = true;
    config.status = false;
    config.inactiveColor = 1;
    config.activeColor = 0;
    return config;
}

QuorvaneDevice::PanelButtonConfig decodePanelButton(const std::map<std::uint8_t, ByteVector>& values) {
    QuorvaneDevice::PanelButtonConfig config = defaultPanelButton();
    // With two or more bytes, the flags are read from the second byte.
    if (const auto flags = values.find(53); flags != values.end() && !flags->second.empty()) {
        const std::uint8_t bits = flags->second.size() >= 2 ? flags->second[1] : flags->second[0];
        config.momentary = (bits & 0x08) != 0;
        config.enabled = (bits & 0x01) != 0;
    }
    if (const auto colours = values.find(54); colours != values.end()) {
        // Colours are read only from a value of exactly six bytes, at offsets 0 and 2.
        if (colours->second.size() == 6) {
            config.inactiveColor = colourOf(colours->second[0]);
            config.activeColor = colourOf(colours->second[2]);
        } else {
            config.activeColor = 0;
        }
    }
    if (const auto status = values.find(55); status != values.end() && !status->second.empty()) {
        config.status = status->second[0] != 0;
    }
    return config;
}

// The route bitmap can be 1 to 9 bytes: a group is at most 1 + R + 2 + 3 bytes, so 9 gives 15 × 4
// = 60. Channel and value are checked only for a routed slot with a known type; any other slot's
// message bytes are wrapped by modulo256.
PortValue encodeMidiGob(const Gob& gob, int routeBytes) {
    if (routeBytes < 1 || routeBytes > 9) {
        return PortValue::refused("a route bitmap of " + std::to_string(routeBytes) +
                                  " bytes does not fit the 60-byte gob record");
    }
    ByteVector record;
    int slotNumber = 1;
    for (const GobSlot& slot : slotsOf(gob)) {
        const std::string name = "slot " + std::to_string(slotNumber++);
        if (slot.route > 8 * routeBytes) {
            return PortValue::refused(name + ": route " + std::to_string(slot.route) + " is beyond the " +
                                      std::to_string(8 * routeBytes) + " ports of the route bitmap");
        }
        const auto shape = messageShape(slot.type);
        if (slot.route > 0 && shape) {
            if (slot.channel < 1 || slot.channel > 16) {
                return PortValue::refused(name + ": channel " + std::to_string(slot.channel) + " is not 1 to 16");
            }
            if (slot.value < 0 || slot.value > 0x7F) {
                return PortValue::refused(name + ": value " + std::to_string(slot.value) + " is not 0 to 127");
            }
        }
        record.push_back(0x01);
        const std::size_t bitmap = record.size();
        record.resize(bitmap + static_cast<std::size_t>(routeBytes), 0);
        // Route r sets bit (r - 1) % 8 of bitmap byte (r - 1) / 8: route 10 with R = 2 gives 00
        // 02. Route 0 or below leaves the bitmap empty.
        if (slot.route > 0) {
            record[bitmap + static_cast<std::size_t>((slot.route - 1) / 8)] =
                static_cast<std::uint8_t>(1u << ((slot.route - 1) % 8));
        }
        // An unknown type writes only 01 and the bitmap, with no 03, length or message.
        if (!shape) {
            continue;
        }
        record.push_back(0x03);
        record.push_back(static_cast<std::uint8_t>(shape->length));
        record.push_back(modulo256(shape->status + slot.channel - 1));
        record.push_back(modulo256(slot.value));
        if (shape->third) {
            record.push_back(*shape->third);
        }
    }
    return PortValue::of(std::move(record));
}

// Each byte becomes its low nibble and then its high nibble (0xB2 gives 02 0B); a shorter result
// is padded with zeros to midiGobWireBytes, and a longer one is kept whole.
ByteVector midiGobWire(ByteSpan record) {
    ByteVector wire;
    wire.reserve(midiGobWireBytes);
    for (std::uint8_t byte : record) {
        wire.push_back(byte & 0x0F);
        wire.push_back(static_cast<std::uint8_t>(byte >> 4));
    }
    if (wire.size() < static_cast<std::size_t>(midiGobWireBytes)) {
        wire.resize(midiGobWireBytes, 0);
    }
    return wire;
}

// Reverses midiGobWire, masking each wire byte to 4 bits; an odd last nibble becomes a byte whose
// high half is 0, and padding joins to zero bytes.
ByteVector joinMidiGobWire(ByteSpan wire) {
    ByteVector joined;
    joined.reserve((wire.size() + 1) / 2);
    for (std::size_t i = 0; i < wire.size(); i += 2) {
        const int low = wire[i] & 0x0F;
        const int high = i + 1 < wire.size() ? wire[i + 1] & 0x0F : 0;
        joined.push_back(static_cast<std::uint8_t>(low | (high << 4)));
    }
    return joined;
}

Gob defaultMidiGob() {
    Gob gob;
    gob.channel1 = gob.channel2 = gob.channel3 = gob.channel4 = 1;
    return gob;
}

// A positive size smaller than the record cuts it; 0 or a larger size keeps it whole. An exact
// four-group record, or a size above 34, is read as four groups, each routed to the highest set
// bit of its bitmap. Anything else is read as one bitmap listing up to four routes, lowest ports
// first, that share one message; the slots left over keep the defaults. With R = 1 and bitmap
// 0x05, the first form gives route 3 and the second routes 1 and 3.
Gob decodeMidiGob(ByteSpan record, int size, int routeBytes, std::optional<std::vector<int>>* singleEventRoutes) {
    if (size > 0 && static_cast<std::size_t>(size) < record.size()) {
        record = record.first(static_cast<std::size_t>(size));
    }
    std::array<GobSlot, 4> slots = slotsOf(defaultMidiGob());
    BoundedReader reader(record);
    if (isFourGroupRecord(record, routeBytes) || size > 34) {
        for (GobSlot& slot : slots) {
            reader.skip(1);
            slot.route = 0;
            for (int k = 0; k < routeBytes; ++k) {
                const int bits = reader.next();
                for (int i = 7; i >= 0 && bits != 0; --i) {
                    if (bits & (1 << i)) {
                        slot.route = 8 * k + i + 1;
                        break;
                    }
                }
            }
            // Skips the 03 and length bytes; readMessage then consumes by the status, not by the
            // length.
            reader.skip(2);
            readMessage(reader, slot);
        }
        return gobOf(slots);
    }
    reader.skip(1);
    std::vector<int> routes;
    for (int k = 0; k < routeBytes; ++k) {
        const int bits = reader.next();
        for (int i = 0; i < 8; ++i) {
            if ((bits & (1 << i)) && routes.size() < 4) {
                routes.push_back(8 * k + i + 1);
            }
        }
    }
    reader.skip(2);
    GobSlot common{0, 0, 0, 1};
    readMessage(reader, common);
    for (std::size_t j = 0; j < routes.size(); ++j) {
        slots[j] = common;
        slots[j].route = routes[j];
    }
    // Only this form reports its routes; the four-group form leaves *singleEventRoutes as given.
    if (singleEventRoutes) {
        *singleEventRoutes = routes;
    }
    return gobOf(slots);
}

} // namespace Quorvane
