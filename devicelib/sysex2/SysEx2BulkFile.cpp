// The backup file's reader and the acceptance check of bulk messages.

#include "sysex2/SysEx2BulkFile.h"

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "foundation/SysExMessage.h"

#include <algorithm>
#include <memory>

namespace Quorvane {

namespace {

constexpr std::uint8_t sysExStart = 0xF0;
constexpr std::uint8_t sysExEnd = 0xF7;

// F0, prefix, product id, serial, session, transaction, length: the bytes before the body.
constexpr std::size_t headerBytes = 1 + 4 + 2 + 5 + 4 + 4 + 2;

} // namespace

std::vector<MidiBytes> sysExRuns(ByteSpan bytes) {
    std::vector<MidiBytes> runs;
    MidiBytes current;
    bool collecting = false;
    for (std::uint8_t byte : bytes) {
        if (byte == sysExStart) {
            current.push_back(byte);
            collecting = true;
        } else if (collecting) {
            current.push_back(byte);
            if (byte == sysExEnd) {
                runs.push_back(std::move(current));
                current.clear();
                collecting = false;
            }
        }
    }
    return runs;
}

std::optional<std::string> bulkMessageRefusal(ByteSpan message, std::size_t position, std::uint16_t productId) {
    if (message.size() < headerBytes + 2 || message.front() != sysExStart || message.back() != sysExEnd ||
        !std::equal(sysEx2Prefix.begin(), sysEx2Prefix.end(), message.begin() + 1)) {
        return "not a second-generation frame";
    }
    // Only data bytes between F0 and F7: anything else is no single MIDI message.
    if (std::any_of(message.begin() + 1, message.end() - 1, [](std::uint8_t byte) { return byte >= 0x80; })) {
        return "not a second-generation frame";
    }
    const SysExMessage frame{message};
    if (!frame.valid || frame.version != SysExMessage::VersionSysEx2 ||
        frame.data.size() + headerBytes + 2 != message.size()) {
        return "not a second-generation frame";
    }
    const ByteSpan checked = message.subspan(1, message.size() - 3);
    if (sysExChecksum(checked, static_cast<std::int64_t>(sysEx2Prefix.size())) != message[message.size() - 2]) {
        return "wrong checksum";
    }
    if (frame.productId != productId) {
        return "of another product";
    }
    if (frame.serialNo != 0 || frame.sessionId != 0 || frame.transactionId != 0) {
        return "not in the file form (serial number, session and transaction 0)";
    }
    const SysEx2Message parsed{frame};
    if (!parsed.valid) {
        return "a body that does not parse";
    }
    if (parsed.msgType == SysEx2MsgType::SetCmdVal) {
        return "a command";
    }
    if (position > 0 && !parsed.blocks.count(SysEx2BlockKey::bulkHeader)) {
        return "without a bulk header";
    }
    return std::nullopt;
}

std::optional<int> bulkHeaderKind(ByteSpan message) {
    const SysEx2Message parsed{SysExMessage{message}};
    if (!parsed.valid) {
        return std::nullopt;
    }
    const auto block = parsed.blocks.find(SysEx2BlockKey::bulkHeader);
    const auto* header = block == parsed.blocks.end() ? nullptr
                                                      : dynamic_cast<const DataBlockBulkHeader*>(block->second.get());
    if (!header) {
        return std::nullopt;
    }
    return header->kind;
}

} // namespace Quorvane
