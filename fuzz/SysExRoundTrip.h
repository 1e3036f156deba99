#pragma once

// Checks shared by the SysEx fuzz targets: a parsed message that is serialised and parsed
// again must hold the same fields. The exceptions are the ones the wire format makes:
//   - parameter-list ids are taken raw but sent as 7-bit groups;
//   - a bulk header sends its value and reads back its kind (the first payload byte);
//   - a body without blocks is sent without a count, so a reparse keeps the default order.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"

namespace VxFuzz {

inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "round trip mismatch: %s\n", what);
        std::abort();
    }
}

inline bool sameBlockFields(const Quorvane::DataBlock& first, const Quorvane::DataBlock& again) {
    using namespace Quorvane;
    if (first.type != again.type || first.serialize() != again.serialize()) {
        return false;
    }
    if (const auto* list = dynamic_cast<const DataBlockParmList*>(&first)) {
        const auto& other = dynamic_cast<const DataBlockParmList&>(again);
        if (list->ids.size() != other.ids.size()) {
            return false;
        }
        for (std::size_t i = 0; i < list->ids.size(); ++i) {
            if ((list->ids[i] & 0x7F) != other.ids[i]) {
                return false;
            }
        }
        return true;
    }
    if (const auto* header = dynamic_cast<const DataBlockBulkHeader*>(&first)) {
        const auto& other = dynamic_cast<const DataBlockBulkHeader&>(again);
        return header->value == other.value && other.kind == 0x40;
    }
    // The dumps of the other blocks show every field they hold.
    return first.dump() == again.dump();
}

// `again` is the parse of what `first` serialised.
inline void requireSameBody(const Quorvane::SysEx2Message& first, const Quorvane::SysEx2Message& again) {
    require(again.msgType == first.msgType, "message type");
    require(again.dataType == first.dataType, "data type");
    require(again.ackMsgType == first.ackMsgType, "acknowledged message type");
    require(again.ackDataType == first.ackDataType, "acknowledged data type");
    require(again.errorCode == first.errorCode, "error code");
    require(again.blockList.size() == first.blockList.size(), "block count");
    for (std::size_t i = 0; i < first.blockList.size(); ++i) {
        require(sameBlockFields(*first.blockList[i], *again.blockList[i]), "block content");
    }
    require(again.blocks.size() == first.blocks.size(), "block keys");
    for (const auto& [key, block] : first.blocks) {
        const auto it = again.blocks.find(key);
        require(it != again.blocks.end() && sameBlockFields(*block, *it->second), "block under key");
    }
    if (!first.blockList.empty()) {
        require(again.order == first.order, "block order");
    }
}

} // namespace VxFuzz
