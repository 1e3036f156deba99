// A name followed to the file it leads to, and that file written through a new one beside it.

#include "foundation/FileReplacement.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace Quorvane {
namespace {

// As many symbolic links in a row as the system itself follows in one path.
constexpr int linkLimit = 40;

std::uint64_t randomBits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    // No random source yet (early in the system's start): distinct within the process, and a
    // name that turns out taken is given up for another anyway.
    static std::atomic<std::uint64_t> drawn{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (now * 0x9E3779B97F4A7C15u) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ drawn.fetch_add(1);
}

// Writes, syncs when asked and closes: whether every call succeeded.
bool writeWhole(CloseOnExecFile& out, const std::function<bool(CloseOnExecFile&)>& body, bool sync) {
    bool written = body(out);
    if (written && sync) {
        written = out.sync();
    }
    // The close reports a write the system could not complete (a full disk).
    return out.close() && written;
}

// Whether a name in its folder may be followed or written although another user could have put
// it there: in a sticky folder anyone may write to, only one of the writer's or of the folder
// owner's. A folder that cannot be looked at trusts nothing.
bool sharedFolderTrusts(const std::filesystem::path& name, unsigned owner) {
    const std::filesystem::path parent = name.parent_path();
    struct stat folder {};
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || owner == ::geteuid() || owner == folder.st_uid;
}

// A refused new name or rename (the folder's permissions, a sticky folder) where the caller
// writes in place instead: only over a regular file that is there, and in a sticky folder only
// one the system would let us open (what another user put there is not written).
bool writesInPlace(int refusal, const ReplacementTarget& target, const FileWriteOptions& options) {
    const bool folderRefuses = refusal == EACCES || refusal == EPERM;
    return folderRefuses && options.inPlaceWhereTheFolderRefuses && target.permissions &&
           sharedFolderTrusts(target.file, target.owner);
}

FileWriteOutcome writeInPlace(const std::filesystem::path& file, const std::function<bool(CloseOnExecFile&)>& body,
                              bool sync) {
    // Opened without blocking, without following a link (the name was followed already) and
    // emptied only as a regular file.
    CloseOnExecFile out(file, CloseOnExecFile::Mode::ReplaceRegular);
    if (!out.isOpen()) {
        return {FileWriteOutcome::Step::create, out.error()};
    }
    if (!writeWhole(out, body, sync)) {
        return {FileWriteOutcome::Step::write, out.error()};
    }
    return {};
}

} // namespace

ReplacementTarget replacementTarget(const std::filesystem::path& path) {
    ReplacementTarget target;
    target.file = path;
    if (path.empty()) {
        target.error = ENOENT;
        return target;
    }
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(target.file.c_str(), &status) != 0) {
            // Nothing there is the file to create; a missing folder fails the create instead.
            target.error = errno == ENOENT ? 0 : errno;
            return target;
        }
        if (S_ISLNK(status.st_mode)) {
            if (!sharedFolderTrusts(target.file, status.st_uid)) {
                // As the system refuses to follow it: another user's link in a shared folder
                // may lead anywhere the writer may write.
                target.notRegular = true;
                return target;
            }
            if (links == linkLimit) {
                target.error = ELOOP;
                return target;
            }
            std::error_code error;
            const std::filesystem::path to = std::filesystem::read_symlink(target.file, error);
            if (error) {
                target.error = error.value();
                return target;
            }
            // A relative link is read from the folder it stands in.
            target.file = to.is_absolute() ? to : target.file.parent_path() / to;
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            target.notRegular = true;
            return target;
        }
        target.permissions = status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
        target.owner = status.st_uid;
        target.group = status.st_gid;
        return target;
    }
}

void keepOwnerAndPermissions(CloseOnExecFile& file, const ReplacementTarget& target) {
    if (!target.permissions) {
        return;
    }
    // Best effort, as the system allows: only root gives a file to another user, and a user gives
    // one only to a group of theirs. The owner first and the bits last, so that the bits are the
    // old file's whatever a change of owner clears.
    if (!file.setOwner(target.owner, target.group)) {
        file.setGroup(target.group);
    }
    // Best effort: a file system without permission bits (FAT) refuses any change.
    file.setPermissions(*target.permissions);
}

std::string randomTemporaryName() {
    char name[24];
    std::snprintf(name, sizeof name, ".tmp-%016llx", static_cast<unsigned long long>(randomBits()));
    return name;
}

FileWriteOutcome writeFileIntoPlace(const std::filesystem::path& path,
                                    const std::function<bool(CloseOnExecFile&)>& body,
                                    const FileWriteOptions& options) {
    using Step = FileWriteOutcome::Step;
    const ReplacementTarget target = replacementTarget(path);
    if (!target.replaceable()) {
        return {Step::target, target.error};
    }
    const std::filesystem::path folder = target.file.parent_path();
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        const std::filesystem::path temporary = folder / options.temporaryName();
        CloseOnExecFile out(temporary, CloseOnExecFile::Mode::CreateNew);
        if (!out.isOpen()) {
            if (out.error() == EEXIST) {
                continue; // not ours: another name
            }
            if (writesInPlace(out.error(), target, options)) {
                return writeInPlace(target.file, body, options.sync);
            }
            return {Step::create, out.error()};
        }
        keepOwnerAndPermissions(out, target);
        if (!writeWhole(out, body, options.sync)) {
            const int error = out.error();
            ::unlink(temporary.c_str());
            return {Step::write, error};
        }
        if (::rename(temporary.c_str(), target.file.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            // A sticky folder takes our new name but not its rename over another user's file.
            if (writesInPlace(error, target, options)) {
                return writeInPlace(target.file, body, options.sync);
            }
            return {Step::rename, error};
        }
        return {};
    }
    return {Step::create, EEXIST};
}

} // namespace Quorvane
