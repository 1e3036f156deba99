#pragma once

// The preset backup file and the check every bulk message passes, written or replayed.
//
// File: the unit's bulk messages back to back, nothing between, before or after them. Each is
// a complete second-generation frame in its anonymous form:
//   F0 | 00 3A 51 7D | product id (2 groups) | serial 0 (5) | session 0 (4) | transaction 0 (4)
//      | body length (2) | body: message type, data type, block count, blocks | checksum | F7
// The first message is the first the unit sent after acknowledging the dump; every later one
// carries a bulk header block (type 0x70), whose first payload byte 2 marks the last.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MidiBytes.h"
#include "foundation/SysExCodec.h"

namespace Quorvane {

// The largest file a restore reads. A bulk message's body length is two 7-bit groups, so a frame
// holds at most 16,383 + 24 bytes; one such message for each of 127 presets and the globals is
// 2.0 MiB, and real backups are far smaller. A larger file is no backup and would hold the
// single API call worker while it is read.
inline constexpr std::uintmax_t backupFileLimit = 16u * 1024u * 1024u;

enum class BackupFileProblem { none, unreadable, tooLarge };

struct BackupFileRead {
    ByteVector bytes;
    BackupFileProblem problem = BackupFileProblem::none;
};

// The bytes of the file at `path`. The path is opened once, without blocking, and what the opened
// file is decides: anything but a regular file (a folder, a device, a named pipe, whatever the
// name held at that moment) reads as unreadable, unread; one larger than `limit` then is refused
// before it is read, and the read stops at `limit` + 1 bytes in case the file grows meanwhile. A
// read error makes the whole file unreadable: a backup is never restored in part.
BackupFileRead readBackupFile(const std::string& path, std::uintmax_t limit);

// Writes the messages, in order, as the file `path` leads to (writeFileIntoPlace: a link is
// followed and stays, the file's permission bits are kept, nothing but a regular file is
// replaced): into a new file beside it, synced and renamed over it once every byte is written,
// so an existing file is never cut short. Where the folder takes no new name, an existing
// writable file is emptied and written where it is. False when the file cannot be written; what
// the path names is then left as it was (but for a failure in place), and no other name stays.
bool replaceBackupFile(const std::vector<MidiBytes>& messages, const std::string& path);

// The runs from an F0 to the next F7, in order, one at a time and as views of the bytes: nothing
// is copied. Bytes outside runs are ignored, a second F0 inside a run is data, and a run the
// bytes end inside is dropped.
class SysExRunScanner {
public:
    explicit SysExRunScanner(ByteSpan bytes) : rest(bytes) {}

    // The next run, empty once there is none.
    std::optional<ByteSpan> next();

private:
    ByteSpan rest;
};

// Every run of SysExRunScanner, copied.
std::vector<MidiBytes> sysExRuns(ByteSpan bytes);

// The messages of a backup file for the unit of `productId`, each checked (bulkMessageRefusal)
// as the file is scanned. The check stops at the first message refused; the runs after it are
// only counted. The messages are copied out only when every one has passed, so a file of any
// content takes little memory beyond its own bytes.
struct BackupFileMessages {
    std::vector<MidiBytes> messages; // every run, once all passed; empty otherwise
    std::size_t count = 0;           // the runs in the file
    std::size_t refusedAt = 0;       // the first refused (1 = the first run); 0 when none was
    std::string refusal;             // why it was refused
};
BackupFileMessages checkedBackupMessages(ByteSpan file, std::uint16_t productId);

// Why the message cannot be bulk message number `position` (0 = first) of a transfer with the
// unit of `productId`; empty when it can. It must be a second-generation frame of that product
// with a correct checksum and a body that parses, serial number, session and transaction 0, not
// a command (SetCmdVal: erase, reboot, save, restore, dump), and from the second message on
// carry a bulk header block.
std::optional<std::string> bulkMessageRefusal(ByteSpan message, std::size_t position, std::uint16_t productId);

// The bulk header's kind (first payload byte) of a parsed-valid message, or empty without one.
std::optional<int> bulkHeaderKind(ByteSpan message);

} // namespace Quorvane
