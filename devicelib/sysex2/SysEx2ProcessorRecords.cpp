/*
 * Turns processor records into field-numbered parameter bytes and back, driven by one static Field
 * table per record kind. On writes, refusalOf checks every field against its table entry before
 * any byte is produced, so a refused record yields no bytes at all. The connection and header
 * encoders then emit entries straight from their tables. The stage and CC processor encoders use
 * their tables only for checking and leave the byte layout to encodeAMPOp2x8 and
 * encodeCCProcessorConfig, while every decoder shown here walks the tables. Lookup-table halves
 * use no table, only a leading zero byte and one byte per entry.
 */
#include "sysex2/SysEx2ProcessorRecords.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>

#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace Quorvane {

namespace {

// Largest value a single SysEx data byte can hold.
constexpr int oneByteMax = 0x7F;
// Largest value three 7-bit groups can hold, 2^21 - 1.
constexpr int wideMax = 0x1FFFFF;

// One field of a record: its number on the wire, whether it takes three 7-bit groups, where it
// lives in the record and the largest value it carries.
template <typename Record>
struct Field {
    std::uint8_t number;
    // Used only in refusal messages, so it should match the member's name.
    const char* name;
    // A pointer to member lets one generic routine read and write any record kind through the same
    // table.
    int Record::*member;
    bool wide;
    // Inclusive upper bound checked by refusalOf; the lower bound is always 0.
    int max;
};

// Builds the common one-byte entry, capped at 127.
template <typename Record>
Field<Record> oneByte(std::uint8_t number, const char* name, int Record::*member) {
    return {number, name, member, false, oneByteMax};
}

// Builds a 21-bit entry, capped at 2,097,151 and written with appendInt21.
template <typename Record>
Field<Record> wide(std::uint8_t number, const char* name, int Record::*member) {
    return {number, name, member, true, wideMax};
}

template <typename Record>
using Fields = std::vector<Field<Record>>;

// Returns a message for the first field, in table order, that is negative or above its max, and
// nullopt when every field fits. For example, flags = 200 gives "flags 200 does not fit in
// 0..127".
template <typename Record>
std::optional<std::string> refusalOf(const Record& record, const Fields<Record>& fields) {
    for (const Field<Record>& field : fields) {
        const int value = record.*field.member;
        if (value < 0 || value > field.max) {
            return std::string(field.name) + " " + std::to_string(value) + " does not fit in 0.." +
                   std::to_string(field.max);
        }
    }
    return std::nullopt;
}

template <typename Record>
PortValue encodeRecord(const Record& record, const Fields<Record>& fields) {
    if (auto refusal = refusalOf(record, fields)) {
        return PortValue::refused(*refusal);
    }
    ByteVector out;
    // Output order is table order, so each table lists its numbers ascending. A connection gives 9
    // entries of 2 bytes each, 18 in all, and a match header gives 2 + 2 + 4 = 8.
    for (const Field<Record>& field : fields) {
        out.push_back(field.number);
        if (field.wide) {
            appendInt21(out, record.*field.member);
        } else {
            // The range check above guarantees the cast loses nothing.
            out.push_back(static_cast<std::uint8_t>(record.*field.member));
        }
    }
    return PortValue::of(std::move(out));
}

template <typename Record>
Record decodeRecord(ByteSpan value, const Fields<Record>& fields) {
    // Value-initialized, so a field the bytes never reach stays 0.
    Record record{};
    std::size_t p = 0;
    while (p < value.size()) {
        // Matching is by field number, not position, so entries may come in any order; a repeated
        // number overwrites the earlier value.
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const Field<Record>& f) { return f.number == value[p]; });
        if (field == fields.end()) {
            break;
        }
        if (field->wide) {
            // This counts the bytes after the field number and cannot underflow because p < size.
            // With size 6 and p = 3, only 2 bytes remain, so the field becomes 0 and the walk
            // stops.
            if (value.size() - p - 1 < 3) {
                record.*field->member = 0;
                break;
            }
            record.*field->member = readInt21(value, p + 1);
            // The field number plus its three groups.
            p += 4;
        } else {
            // The field number is the last byte, so the field keeps whatever it already held.
            if (p + 1 >= value.size()) {
                break;
            }
            // The raw byte is stored unmasked, so a byte above 0x7F reads back as-is.
            record.*field->member = value[p + 1];
            p += 2;
        }
    }
    return record;
}

using Connection = QuorvaneDevice::AMPOpConnection;
using MatchHeader = QuorvaneDevice::AMPOpMatchHeader;
using ModifyHeader = QuorvaneDevice::AMPOpModifyHeader;
using Stage = QuorvaneDevice::AMPOp2x8;
using CCProcessor = QuorvaneDevice::CCProcessorConfig;

const Fields<Connection>& connectionFields() {
    // A function-local static table is built once on first use, and C++ makes that initialization
    // thread-safe.
    static const Fields<Connection> fields{
        oneByte<Connection>(1, "algorithmId", &Connection::algorithmId),
        oneByte<Connection>(2, "flags", &Connection::flags),
        oneByte<Connection>(3, "inputPin", &Connection::inputPin),
        oneByte<Connection>(4, "outputPin", &Connection::outputPin),
        oneByte<Connection>(5, "channel", &Connection::channel),
        oneByte<Connection>(6, "outputOrder", &Connection::outputOrder),
        oneByte<Connection>(7, "yExit", &Connection::yExit),
        oneByte<Connection>(8, "nExit", &Connection::nExit),
        oneByte<Connection>(9, "mExit", &Connection::mExit),
    };
    return fields;
}

const Fields<MatchHeader>& matchHeaderFields() {
    static const Fields<MatchHeader> fields{
        oneByte<MatchHeader>(1, "flags", &MatchHeader::flags),
        oneByte<MatchHeader>(2, "eventTypeMask", &MatchHeader::eventTypeMask),
        wide<MatchHeader>(3, "channelMask", &MatchHeader::channelMask),
    };
    return fields;
}

const Fields<ModifyHeader>& modifyHeaderFields() {
    static const Fields<ModifyHeader> fields{
        oneByte<ModifyHeader>(1, "flags", &ModifyHeader::flags),
        oneByte<ModifyHeader>(2, "inEventTypeMask", &ModifyHeader::inEventTypeMask),
        wide<ModifyHeader>(3, "inChannelMask", &ModifyHeader::inChannelMask),
        oneByte<ModifyHeader>(4, "outEventType", &ModifyHeader::outEventType),
        wide<ModifyHeader>(5, "outChannelMask", &ModifyHeader::outChannelMask),
    };
    return fields;
}

// The match form numbers lutMatchVal 3 and the ranges 4 and 5. It has no output or default fields,
// so those decode as 0.
const Fields<Stage>& matchStageFields() {
    static const Fields<Stage> fields{
        oneByte<Stage>(1, "flags", &Stage::flags),     oneByte<Stage>(2, "lutId", &Stage::lutId),
        oneByte<Stage>(3, "lutMatchVal", &Stage::lutMatchVal), oneByte<Stage>(4, "minIn", &Stage::minIn),
        oneByte<Stage>(5, "maxIn", &Stage::maxIn),
    };
    return fields;
}

// The modify form has no lutMatchVal and renumbers minIn and maxIn to 3 and 4, so the same Stage
// decodes differently depending on the form chosen.
const Fields<Stage>& modifyStageFields() {
    static const Fields<Stage> fields{
        oneByte<Stage>(1, "flags", &Stage::flags),
        oneByte<Stage>(2, "lutId", &Stage::lutId),
        oneByte<Stage>(3, "minIn", &Stage::minIn),
        oneByte<Stage>(4, "maxIn", &Stage::maxIn),
        oneByte<Stage>(5, "minOut", &Stage::minOut),
        oneByte<Stage>(6, "maxOut", &Stage::maxOut),
        oneByte<Stage>(7, "minDefaultMode", &Stage::minDefaultMode),
        oneByte<Stage>(8, "minDefaultVal", &Stage::minDefaultVal),
        oneByte<Stage>(9, "maxDefaultMode", &Stage::maxDefaultMode),
        oneByte<Stage>(10, "maxDefaultVal", &Stage::maxDefaultVal),
        oneByte<Stage>(11, "modifyDefaultVal", &Stage::modifyDefaultVal),
    };
    return fields;
}

const Fields<CCProcessor>& ccProcessorFields() {
    static const Fields<CCProcessor> fields{
        {1, "mode", &CCProcessor::mode, false, 3},
        wide<CCProcessor>(2, "channelMask", &CCProcessor::channelMask),
        oneByte<CCProcessor>(3, "ccid1", &CCProcessor::ccid1),
        oneByte<CCProcessor>(4, "ccid2", &CCProcessor::ccid2),
    };
    return fields;
}

} // namespace

PortValue encodeAMPOpConnection(const Connection& connection) { return encodeRecord(connection, connectionFields()); }

Connection decodeAMPOpConnection(ByteSpan value) { return decodeRecord(value, connectionFields()); }

PortValue encodeAMPOpMatchHeader(const MatchHeader& header) { return encodeRecord(header, matchHeaderFields()); }

MatchHeader decodeAMPOpMatchHeader(ByteSpan value) { return decodeRecord(value, matchHeaderFields()); }

PortValue encodeAMPOpModifyHeader(const ModifyHeader& header) { return encodeRecord(header, modifyHeaderFields()); }

ModifyHeader decodeAMPOpModifyHeader(ByteSpan value) { return decodeRecord(value, modifyHeaderFields()); }

// The table picked by `match` only checks ranges here, while decodeAMPOp2x8 reads back through the
// same tables. A renumbering in encodeAMPOp2x8 therefore has to be repeated in these tables.
PortValue encodeAMPStage(const Stage& stage, bool match) {
    if (auto refusal = refusalOf(stage, match ? matchStageFields() : modifyStageFields())) {
        return PortValue::refused(*refusal);
    }
    return PortValue::of(encodeAMPOp2x8(stage, match));
}

Stage decodeAMPOp2x8(ByteSpan value, bool match) {
    return decodeRecord(value, match ? matchStageFields() : modifyStageFields());
}

PortValue encodeAMPLookupTable(const std::vector<int>& entries) {
    // The size is checked before the entries, so an oversized table is refused by its count even
    // if entries are also out of range.
    if (entries.size() > ampLookupTableHalfMax) {
        return PortValue::refused(std::to_string(entries.size()) + " entries do not fit in one half of at most " +
                                  std::to_string(ampLookupTableHalfMax));
    }
    // Each half starts with a 0x00 byte. For example, {1, 2} becomes 00 01 02.
    ByteVector out{0x00};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The first out-of-range entry, by index, is reported, and no bytes are returned.
        if (entries[i] < 0 || entries[i] > oneByteMax) {
            return PortValue::refused("entry " + std::to_string(i) + " = " + std::to_string(entries[i]) +
                                      " does not fit in 0..127");
        }
        out.push_back(static_cast<std::uint8_t>(entries[i]));
    }
    return PortValue::of(std::move(out));
}

std::vector<int> decodeAMPLookupTable(ByteSpan value) {
    std::vector<int> entries;
    // The leading byte is skipped without being checked, and each entry is masked to 7 bits.
    for (std::size_t i = 1; i < value.size(); ++i) {
        entries.push_back(value[i] & 0x7F);
    }
    return entries;
}

std::uint8_t ampLookupTableParmId(int half) {
    // Only 1 selects part 1. Values 0, 2 and -1 all map to the other half.
    return half == 1 ? MIDIFeatureParm::ampLookupTablePart1 : MIDIFeatureParm::ampLookupTable;
}

PortValue encodeCCProcessor(const CCProcessor& config) {
    // As with stages, the table only guards the ranges, and the byte layout comes from
    // encodeCCProcessorConfig.
    if (auto refusal = refusalOf(config, ccProcessorFields())) {
        return PortValue::refused(*refusal);
    }
    return PortValue::of(encodeCCProcessorConfig(config));
}

} // namespace Quorvane
