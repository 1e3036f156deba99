#include "foundation/DataBlock.h"

#include <string>

namespace Quorvane {

namespace {

void appendGroup(ByteVector& out, std::uint64_t value) { appendSevenBit(out, value, 1); }

std::uint8_t readGroup(ByteCursor& cursor) { return static_cast<std::uint8_t>(readSevenBit(cursor, 1)); }

std::string dumpHeading(const char* name, const char* countLabel, std::size_t count) {
    std::string text(name);
    text += "\n";
    text += countLabel;
    text += std::to_string(count);
    text += "\n";
    return text;
}

// Entries of L (counting itself and the id), id, L - 2 bytes: the ParmVal and CmdDef layout.
bool parseLengthPrefixedEntries(ByteSpan payload, std::map<std::uint8_t, ByteVector>& entries) {
    ByteCursor cursor(payload);
    if (!hasBytes(cursor, 1)) {
        return false;
    }
    const std::uint8_t count = readGroup(cursor);
    for (int i = 0; i < count; ++i) {
        if (!hasBytes(cursor, 2)) {
            return false;
        }
        const std::uint8_t length = readGroup(cursor);
        const std::uint8_t id = readGroup(cursor);
        if (length < 2 || !hasBytes(cursor, length - 2)) {
            return false;
        }
        entries[id].assign(cursor.pos, cursor.pos + (length - 2));
        cursor.pos += length - 2;
    }
    // A repeated id (or an entry held before the parse) leaves fewer entries than counted.
    return entries.size() == count;
}

void appendLengthPrefixedEntries(ByteVector& out, const std::map<std::uint8_t, ByteVector>& entries) {
    appendGroup(out, entries.size());
    for (const auto& [id, bytes] : entries) {
        appendGroup(out, bytes.size() + 2);
        appendGroup(out, id);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

std::string dumpByteEntries(const std::map<std::uint8_t, ByteVector>& entries) {
    std::string text;
    for (const auto& [id, bytes] : entries) {
        text += hexByte(id);
        text += ": ";
        text += hexBytes(bytes);
        text += "\n";
    }
    return text;
}

} // namespace

DataBlock::~DataBlock() = default;

ByteVector DataBlock::serialize() const {
    ByteVector out;
    appendPayload(out);
    return out;
}

std::shared_ptr<DataBlock> makeDataBlock(int type) {
    switch (type) {
    case DataBlockParmList::blockType:
        return std::make_shared<DataBlockParmList>();
    case DataBlockParmDef::blockType:
        return std::make_shared<DataBlockParmDef>();
    case DataBlockParmVal::blockType:
        return std::make_shared<DataBlockParmVal>();
    case DataBlockArgVal::blockType:
        return std::make_shared<DataBlockArgVal>();
    case DataBlockCmdDef::blockType:
        return std::make_shared<DataBlockCmdDef>();
    case DataBlockCmdVal::blockType:
        return std::make_shared<DataBlockCmdVal>();
    case DataBlockBulkHeader::blockType:
        return std::make_shared<DataBlockBulkHeader>();
    default:
        return nullptr;
    }
}

// ---- ParmList ------------------------------------------------------------------------------

void DataBlockParmList::appendPayload(ByteVector& out) const {
    appendGroup(out, ids.size());
    for (std::uint8_t id : ids) {
        appendGroup(out, id);
    }
}

bool DataBlockParmList::parse(ByteSpan payload) {
    ByteCursor cursor(payload);
    if (!hasBytes(cursor, 1)) {
        return false;
    }
    const std::uint8_t count = readGroup(cursor);
    if (!hasBytes(cursor, count)) {
        return false;
    }
    ids.assign(cursor.pos, cursor.pos + count);
    return true;
}

std::string DataBlockParmList::dump() const {
    return dumpHeading("ParmList", "Num parmIDs: ", ids.size()) + hexBytes(ids) + "\n";
}

// ---- ParmDef -------------------------------------------------------------------------------

ParmDefEntry ParmDefEntry::decodeFlags(std::uint8_t id, std::uint8_t flags) {
    ParmDefEntry entry;
    entry.id = id;
    entry.flagS = (flags & 0x08) != 0;
    entry.flagP = (flags & 0x04) != 0;
    entry.flagWB = (flags & 0x03) == 0x03;
    entry.flagRC = (flags & 0x03) == 0x02;
    entry.flagW = (flags & 0x01) != 0;
    return entry;
}

std::uint8_t ParmDefEntry::encodeFlags() const {
    const bool bit1 = flagW ? flagWB : flagRC;
    return static_cast<std::uint8_t>((flagS ? 0x08 : 0) | (flagP ? 0x04 : 0) | (bit1 ? 0x02 : 0) | (flagW ? 0x01 : 0));
}

std::string ParmDefEntry::flagText() const {
    std::string text;
    if (flagW) {
        text = flagWB ? "WB" : "WN";
    } else {
        text = flagRC ? "RC" : "RD";
    }
    text += flagP ? "P" : "G";
    text += flagS ? "S" : "T";
    return text;
}

void DataBlockParmDef::appendPayload(ByteVector& out) const {
    appendGroup(out, defs.size());
    for (const auto& [id, entry] : defs) {
        appendGroup(out, id);
        appendGroup(out, entry.encodeFlags());
    }
}

bool DataBlockParmDef::parse(ByteSpan payload) {
    ByteCursor cursor(payload);
    if (!hasBytes(cursor, 1)) {
        return false;
    }
    const std::uint8_t count = readGroup(cursor);
    for (int i = 0; i < count; ++i) {
        if (!hasBytes(cursor, 2)) {
            return false;
        }
        const std::uint8_t id = readGroup(cursor);
        const std::uint8_t flags = readGroup(cursor);
        // A repeated id replaces the earlier definition.
        defs[id] = ParmDefEntry::decodeFlags(id, flags);
    }
    return true;
}

std::string DataBlockParmDef::dump() const {
    std::string text = dumpHeading("ParmDef", "Num ParmDefs: ", defs.size());
    for (const auto& [id, entry] : defs) {
        text += hexByte(id);
        text += ": ";
        text += entry.flagText();
        text += "\n";
    }
    return text;
}

// ---- ParmVal -------------------------------------------------------------------------------

void DataBlockParmVal::appendPayload(ByteVector& out) const { appendLengthPrefixedEntries(out, values); }

bool DataBlockParmVal::parse(ByteSpan payload) { return parseLengthPrefixedEntries(payload, values); }

std::string DataBlockParmVal::dump() const {
    return dumpHeading("ParmVal", "Num values: ", values.size()) + dumpByteEntries(values);
}

bool DataBlockParmVal::getBool(std::uint8_t id) const {
    const auto it = values.find(id);
    return it != values.end() && !it->second.empty() && it->second.front() != 0;
}

std::uint64_t DataBlockParmVal::getInt(std::uint8_t id) const { return getInt(id, -1); }

std::uint64_t DataBlockParmVal::getInt(std::uint8_t id, int n) const {
    const auto it = values.find(id);
    if (it == values.end()) {
        return 0;
    }
    const ByteVector& value = it->second;
    const auto size = static_cast<int>(value.size());
    ByteCursor cursor(value);
    return readSevenBit(cursor, (n < 0 || n > size) ? size : n);
}

std::string DataBlockParmVal::getString(std::uint8_t id) const {
    const auto it = values.find(id);
    return it == values.end() ? std::string() : bytesToString(it->second);
}

void DataBlockParmVal::setByte(std::uint8_t id, std::uint8_t value) { values[id] = ByteVector{value}; }

void DataBlockParmVal::setInt(std::uint8_t id, std::uint64_t value, int groups) {
    ByteVector bytes;
    appendSevenBit(bytes, value, groups);
    values[id] = std::move(bytes);
}

void DataBlockParmVal::setString(std::uint8_t id, const std::string& value) { values[id] = stringToBytes(value); }

// ---- ArgVal --------------------------------------------------------------------------------

void DataBlockArgVal::appendPayload(ByteVector& out) const {
    appendGroup(out, args.size());
    for (const auto& [selector, value] : args) {
        appendGroup(out, static_cast<std::uint64_t>(selector));
        appendGroup(out, value);
    }
}

bool DataBlockArgVal::parse(ByteSpan payload) {
    ByteCursor cursor(payload);
    if (!hasBytes(cursor, 1)) {
        return false;
    }
    const std::uint8_t count = readGroup(cursor);
    for (int i = 0; i < count; ++i) {
        if (!hasBytes(cursor, 2)) {
            return false;
        }
        const std::uint8_t selector = readGroup(cursor);
        args[selector] = readGroup(cursor);
    }
    return args.size() == count;
}

std::string DataBlockArgVal::dump() const {
    std::string text = dumpHeading("ArgVal", "Num arguments: ", args.size());
    for (const auto& [selector, value] : args) {
        text += hexByte(static_cast<std::uint64_t>(selector));
        text += ": ";
        text += hexByte(value);
        text += "\n";
    }
    return text;
}

// ---- CmdDef --------------------------------------------------------------------------------

void DataBlockCmdDef::appendPayload(ByteVector& out) const { appendLengthPrefixedEntries(out, cmdDefs); }

bool DataBlockCmdDef::parse(ByteSpan payload) { return parseLengthPrefixedEntries(payload, cmdDefs); }

std::string DataBlockCmdDef::dump() const {
    return dumpHeading("CmdDef", "Num CmdDefs: ", cmdDefs.size()) + dumpByteEntries(cmdDefs);
}

// ---- CmdVal --------------------------------------------------------------------------------

void DataBlockCmdVal::appendPayload(ByteVector& out) const {
    appendGroup(out, commands.size());
    for (const auto& [key, entry] : commands) {
        appendGroup(out, entry.args.size() + 3);
        appendGroup(out, entry.cmd);
        appendGroup(out, entry.action);
        out.insert(out.end(), entry.args.begin(), entry.args.end());
    }
}

bool DataBlockCmdVal::parse(ByteSpan payload) {
    ByteCursor cursor(payload);
    if (!hasBytes(cursor, 1)) {
        return false;
    }
    const std::uint8_t count = readGroup(cursor);
    for (int i = 0; i < count; ++i) {
        if (!hasBytes(cursor, 3)) {
            return false;
        }
        const std::uint8_t length = readGroup(cursor);
        CmdValEntry entry;
        entry.cmd = readGroup(cursor);
        entry.action = readGroup(cursor);
        if (length < 3 || !hasBytes(cursor, length - 3)) {
            return false;
        }
        entry.args.assign(cursor.pos, cursor.pos + (length - 3));
        cursor.pos += length - 3;
        const std::uint8_t key = entry.cmd;
        commands[key] = std::move(entry);
    }
    return commands.size() == count;
}

std::string DataBlockCmdVal::dump() const {
    std::string text = dumpHeading("CmdVal", "Num CmdVals: ", commands.size());
    for (const auto& [key, entry] : commands) {
        text += hexByte(key);
        text += ": ";
        text += hexByte(entry.action);
        if (!entry.args.empty()) {
            text += ", ";
            text += hexBytes(entry.args);
        }
        text += "\n";
    }
    return text;
}

// ---- BulkHeader ----------------------------------------------------------------------------

void DataBlockBulkHeader::appendPayload(ByteVector& out) const {
    out.push_back(0x40);
    appendSevenBit(out, static_cast<std::uint64_t>(value), 4);
    out.push_back(0x00);
}

bool DataBlockBulkHeader::parse(ByteSpan payload) {
    if (payload.empty()) {
        return false;
    }
    kind = payload.front();
    return true;
}

std::string DataBlockBulkHeader::dump() const { return std::string(); }

} // namespace Quorvane
