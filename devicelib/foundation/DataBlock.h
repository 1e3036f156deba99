#pragma once

// Typed blocks of a second-generation message body. On the wire the message writes each block
// as a length byte, the block's type byte and the payload that the block serialises here.
// Counts, ids, lengths, commands and flags are single 7-bit groups (masked on the way out);
// value and argument byte strings travel unchanged.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SysExCodec.h"

namespace Quorvane {

class DataBlock {
public:
    DataBlock() = default;
    explicit DataBlock(int blockType) : type(blockType) {}
    DataBlock(const DataBlock&) = default;
    DataBlock& operator=(const DataBlock&) = default;
    virtual ~DataBlock();

    // The payload.
    virtual ByteVector serialize() const;
    // The same payload appended to `out`, so a message body is built without a copy per block.
    virtual void appendPayload(ByteVector& out) const = 0;
    // Adds what the payload holds; false when it is malformed (entries read so far stay).
    virtual bool parse(ByteSpan payload) = 0;
    virtual std::string dump() const = 0;

    int type = 0;
};

// A new empty block of the given type; nullptr for a type this library does not know.
std::shared_ptr<DataBlock> makeDataBlock(int type);

class DataBlockParmList : public DataBlock {
public:
    static constexpr int blockType = 1;
    DataBlockParmList() : DataBlock(blockType) {}
    void appendPayload(ByteVector& out) const override;
    bool parse(ByteSpan payload) override;
    std::string dump() const override;

    std::vector<std::uint8_t> ids;
};

struct ParmDefEntry {
    std::uint8_t id = 0;
    bool flagS = false;
    bool flagP = false;
    bool flagWB = false;
    bool flagRC = false;
    bool flagW = false;

    static ParmDefEntry decodeFlags(std::uint8_t id, std::uint8_t flags);
    std::uint8_t encodeFlags() const;
    // Three letter pairs, e.g. "WBPS": access (WB, WN, RC or RD), P or G, S or T.
    std::string flagText() const;
};

class DataBlockParmDef : public DataBlock {
public:
    static constexpr int blockType = 2;
    DataBlockParmDef() : DataBlock(blockType) {}
    DataBlockParmDef(const DataBlockParmDef&) = default;
    void appendPayload(ByteVector& out) const override;
    bool parse(ByteSpan payload) override;
    std::string dump() const override;

    std::map<std::uint8_t, ParmDefEntry> defs;
};

class DataBlockParmVal : public DataBlock {
public:
    static constexpr int blockType = 3;
    DataBlockParmVal() : DataBlock(blockType) {}
    void appendPayload(ByteVector& out) const override;
    bool parse(ByteSpan payload) override;
    std::string dump() const override;

    // Present, not empty and first byte not 0.
    bool getBool(std::uint8_t id) const;
    // The value (or its first n bytes; n < 0 or beyond the value means all) as 7-bit groups.
    std::uint64_t getInt(std::uint8_t id) const;
    std::uint64_t getInt(std::uint8_t id, int n) const;
    std::string getString(std::uint8_t id) const;

    void setByte(std::uint8_t id, std::uint8_t value);
    void setInt(std::uint8_t id, std::uint64_t value, int groups);
    void setString(std::uint8_t id, const std::string& value);

    std::map<std::uint8_t, ByteVector> values;
};

class DataBlockArgVal : public DataBlock {
public:
    static constexpr int blockType = 4;
    DataBlockArgVal() : DataBlock(blockType) {}
    void appendPayload(ByteVector& out) const override;
    bool parse(ByteSpan payload) override;
    std::string dump() const override;

    std::map<int, std::uint8_t> args;
};

class DataBlockCmdDef : public DataBlock {
public:
    static constexpr int blockType = 5;
    DataBlockCmdDef() : DataBlock(blockType) {}
    void appendPayload(ByteVector& out) const override;
    bool parse(ByteSpan payload) override;
    std::string dump() const override;

    std::map<std::uint8_t, ByteVector> cmdDefs;
};

struct CmdValEntry {
    std::uint8_t cmd = 0;
    std::uint8_t action = 0;
    ByteVector args;
};

class DataBlockCmdVal : public DataBlock {
public:
    static constexpr int blockType = 6;
    DataBlockCmdVal() : DataBlock(blockType) {}
    void appendPayload(ByteVector& out) const override;
    bool parse(ByteSpan payload) override;
    std::string dump() const override;

    // The key is not sent; each entry's cmd is.
    std::map<std::uint8_t, CmdValEntry> commands;
};

class DataBlockBulkHeader : public DataBlock {
public:
    static constexpr int blockType = 0x70;
    DataBlockBulkHeader() : DataBlock(blockType) {}
    // 0x40, value as 4 groups, 0x00; kind is not sent.
    void appendPayload(ByteVector& out) const override;
    // Takes kind from the first byte; value is not read.
    bool parse(ByteSpan payload) override;
    std::string dump() const override;

    std::int64_t value = 0;
    int kind = 1;
};

} // namespace Quorvane
