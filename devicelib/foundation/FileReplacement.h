#pragma once

// Files written into place: a new file beside the one it replaces, renamed over it once whole,
// so that no reader ever sees part of one and an existing file is never cut short.
//
// The name a caller gives is followed through symbolic links (relative ones read from the link's
// own folder) to the file it names, and that file is what is replaced; the links stay. A link to
// nothing names the file to create. A name that exists and is no regular file (a folder, a
// device, a named pipe, a socket) is refused and left as it is.
//
// The new file gets a short random name in the replaced file's folder (so a file name of the
// longest length a folder holds still works) and is created new: nothing that stands at a name
// beforehand (a link, a pipe, another file) is ever opened, emptied or written. A name that is
// taken is given up for another. It takes the old file's owner, group and permission bits as far
// as the writer may. On any failure the new file is removed; nothing else is.
//
// A sticky folder anyone may write to (such as /tmp) holds the names of many users, and only a
// name's owner and the folder's owner may remove or rename it there. A link in such a folder is
// followed only when it is the writer's or the folder owner's, and a file there is written in
// place only when it is the writer's or the folder owner's: the system's own rules where they are
// switched on (fs.protected_symlinks, fs.protected_regular), kept whatever the setting. (A folder
// that is not sticky but in which another user may rename our names is not defended: that user
// can replace the file itself.)

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/CloseOnExec.h"

namespace Quorvane {

// What a name leads to.
struct ReplacementTarget {
    // The file to replace: the name with every symbolic link followed.
    std::filesystem::path file;
    // Why the name cannot be written (an errno: ELOOP past 40 links in a row, ENAMETOOLONG, ...);
    // 0 when it can.
    int error = 0;
    // The name leads to something that exists and is no regular file, or through a link another
    // user put in a sticky folder anyone may write to.
    bool notRegular = false;
    // The permission bits of the regular file that is there now; none when there is none yet.
    std::optional<unsigned> permissions;
    // That file's owner and group, when there is one.
    unsigned owner = 0;
    unsigned group = 0;

    bool replaceable() const { return error == 0 && !notRegular; }
};

ReplacementTarget replacementTarget(const std::filesystem::path& path);

// Gives `file`, new and about to replace the target's file, that file's owner and group and then
// its permission bits, as far as the writer may (root all; another user the bits, and the group
// where it is one of theirs). A refusal fails nothing. Nothing changes where there is no file yet.
void keepOwnerAndPermissions(CloseOnExecFile& file, const ReplacementTarget& target);

// A short random name for a temporary file (".tmp-" and 16 hex digits).
std::string randomTemporaryName();

// How many names a temporary file is tried under before the write gives up.
inline constexpr int temporaryNameAttempts = 8;

struct FileWriteOptions {
    // The file's bytes reach the disk before it is renamed into place (fsync).
    bool sync = false;
    // Where the folder takes no new name, or refuses the rename over the file (EACCES, EPERM: a
    // sticky folder and another user's file), but a regular file is there, that file is emptied
    // and written where it is, as a file opened for writing is: a failure then can leave it cut
    // short. In a sticky folder anyone may write to, only a file of the writer or of the folder's
    // owner. Any other failure (a full disk) never writes in place.
    bool inPlaceWhereTheFolderRefuses = false;
    // The temporary file's name at each attempt.
    std::function<std::string()> temporaryName = randomTemporaryName;
};

struct FileWriteOutcome {
    enum class Step {
        none,    // written
        target,  // the name leads nowhere it can be written (see ReplacementTarget)
        create,  // no new file could be made beside it
        write,   // writing, syncing or closing the new file failed
        rename,  // the new file could not take the target's place
    };
    Step failedAt = Step::none;
    int error = 0; // the errno of the failed call; 0 for a target that is no regular file

    bool written() const { return failedAt == Step::none; }
};

// Writes the file `path` leads to with what `body` writes into the descriptor it is handed (false:
// a write failed). Blocks only as far as writing a regular file does.
FileWriteOutcome writeFileIntoPlace(const std::filesystem::path& path,
                                    const std::function<bool(CloseOnExecFile&)>& body,
                                    const FileWriteOptions& options);

} // namespace Quorvane
