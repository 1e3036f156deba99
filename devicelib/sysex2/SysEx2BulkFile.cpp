// The backup file's reader and the acceptance check of bulk messages.

#include "sysex2/SysEx2BulkFile.h"

#include "foundation/CloseOnExec.h"
#include "foundation/DataBlock.h"
#include "foundation/FileReplacement.h"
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

BackupFileRead readBackupFile(const std::string& path, std::uintmax_t limit) {
    const BackupFileRead unreadable{{}, BackupFileProblem::unreadable};
    const BackupFileRead tooLarge{{}, BackupFileProblem::tooLarge};
    // The type and the size are those of the opened file: a name checked first could be swapped
    // for a named pipe before the open and hold the caller for ever.
    CloseOnExecFile in(path, CloseOnExecFile::Mode::ReadRegular);
    if (!in.isOpen()) {
        return unreadable;
    }
    const std::uintmax_t size = in.size();
    if (size > limit) {
        return tooLarge;
    }
    BackupFileRead read;
    read.bytes.reserve(static_cast<std::size_t>(size));
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        // Never past the limit and one byte: a file that grew since it was opened ends here.
        const std::uintmax_t allowed = limit + 1 - read.bytes.size();
        const long got = in.readSome(chunk.data(), static_cast<std::size_t>(std::min<std::uintmax_t>(chunk.size(), allowed)));
        if (got < 0) {
            return unreadable;
        }
        if (got == 0) {
            return read; // the end of the file
        }
        read.bytes.insert(read.bytes.end(), chunk.begin(), chunk.begin() + got);
        if (read.bytes.size() > limit) {
            return tooLarge;
        }
    }
}

bool replaceBackupFile(const std::vector<MidiBytes>& messages, const std::string& path) {
    FileWriteOptions options;
    options.sync = true;
    // The user named this file: a folder that takes no new name still has its file written.
    options.inPlaceWhereTheFolderRefuses = true;
    const auto writeMessages = [&messages](CloseOnExecFile& out) {
        for (const MidiBytes& message : messages) {
            if (!out.writeAll(message.data(), message.size())) {
                return false;
            }
        }
        return true;
    };
    return writeFileIntoPlace(path, writeMessages, options).written();
}

std::optional<ByteSpan> SysExRunScanner::next() {
    const auto start = std::find(rest.begin(), rest.end(), sysExStart);
    const auto end = std::find(start, rest.end(), sysExEnd);
    if (end == rest.end()) {
        rest = {};
        return std::nullopt;
    }
    const ByteSpan run(start, end + 1);
    rest = ByteSpan(end + 1, rest.end());
    return run;
}

std::vector<MidiBytes> sysExRuns(ByteSpan bytes) {
    std::vector<MidiBytes> runs;
    SysExRunScanner scanner(bytes);
    while (const auto run = scanner.next()) {
        runs.emplace_back(run->begin(), run->end());
    }
    return runs;
}

BackupFileMessages checkedBackupMessages(ByteSpan file, std::uint16_t productId) {
    BackupFileMessages checked;
    SysExRunScanner scanner(file);
    while (const auto run = scanner.next()) {
        ++checked.count;
        if (checked.refusedAt != 0) {
            continue;
        }
        if (auto refusal = bulkMessageRefusal(*run, checked.count - 1, productId)) {
            checked.refusedAt = checked.count;
            checked.refusal = std::move(*refusal);
        }
    }
    if (checked.refusedAt == 0) {
        checked.messages = sysExRuns(file);
    }
    return checked;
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
