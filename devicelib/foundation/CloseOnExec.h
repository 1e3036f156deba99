#pragma once

// Descriptors opened close-on-exec as they are created, so that no process started from ours
// (the browser's web and network processes, a helper a library starts) holds a socket or a file
// of ours. The flag is set by the call that creates the descriptor wherever the system offers
// that (SOCK_CLOEXEC, O_CLOEXEC); only a system without the socket flag gets it set right after,
// which leaves a moment in which a process started by another thread takes the socket along.
// Standard input, output and error are never opened here: they stay inheritable.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <streambuf>
#include <string>

namespace Quorvane {

// socket(2): the descriptor, or -1 with errno set.
int openSocketCloseOnExec(int family, int type, int protocol);

// A file read or written through its own descriptor. Not copyable; the destructor closes it.
// One thread at a time.
class CloseOnExecFile {
public:
    enum class Mode {
        Read,    // reading only, whatever the path names (the system's /proc files report size 0)
        // Reading a file a user named: the open never blocks (a named pipe without a writer, a
        // terminal), and anything the opened descriptor does not call a regular file is closed
        // again unread; size() tells the file's size at the open.
        ReadRegular,
        Replace, // writing only; created (0666 less the umask) when missing, emptied when present
        // Replace for a file whose name is already followed to its end: opened without blocking
        // and without following a link (one at the name fails the open, ELOOP), and emptied only
        // once the descriptor is known to be a regular file (or the file was just created).
        ReplaceRegular,
        // Writing only, a file this open makes (0666 less the umask): anything at the name already,
        // a symbolic link too, fails the open (EEXIST) and is left as it is.
        CreateNew,
    };

    // Opens `path`; isOpen() tells whether that worked, error() why not.
    CloseOnExecFile(const std::filesystem::path& path, Mode mode);
    ~CloseOnExecFile();

    CloseOnExecFile(const CloseOnExecFile&) = delete;
    CloseOnExecFile& operator=(const CloseOnExecFile&) = delete;

    bool isOpen() const { return descriptor >= 0; }
    // The errno of the first call that failed; 0 while none has (and for notRegular()).
    int error() const { return failure; }
    // A regular mode opened the path, and it was no regular file: not open, nothing read or
    // written.
    bool notRegular() const { return refusedType; }
    // The size a regular mode found at the open; 0 in the other modes.
    std::uint64_t size() const { return sizeAtOpen; }

    // Writes every byte (short writes and interruptions are resumed); false when a write fails.
    bool writeAll(const void* data, std::size_t size);
    bool writeAll(const std::string& text) { return writeAll(text.data(), text.size()); }
    // Up to `size` bytes: how many were read, 0 at the end, -1 when the read fails.
    long readSome(void* data, std::size_t size);

    // Puts what was written on the disk (fsync); false when that fails, as close() then is.
    bool sync();
    // Sets the file's permission bits. Whether that worked; a refusal is no failure of the file
    // (a file system without permission bits refuses any change).
    bool setPermissions(unsigned bits);
    // Gives the file to a user and a group, or (setGroup) to a group only. Whether that worked; a
    // refusal is no failure of the file (only root gives a file away, and a user gives it only
    // to a group of theirs). A change of owner clears the set-user and set-group bits: set the
    // permission bits after it.
    bool setOwner(unsigned user, unsigned group);
    bool setGroup(unsigned group);

    // Closes the descriptor: false when it was not open, when a call on it failed or when the
    // close reports an error (a write the system could not complete). Later calls return false.
    bool close();

private:
    // After a regular mode's open: keeps the descriptor only for a regular file, then lets later
    // reads and writes block as usual.
    void keepOnlyARegularFile(Mode mode);

    int descriptor = -1;
    int failure = 0;
    bool refusedType = false;
    std::uint64_t sizeAtOpen = 0;
};

// A file's bytes for a std::istream, which ends at the file's end or its first failing read:
//   CloseOnExecFile file(path, CloseOnExecFile::Mode::Read);
//   CloseOnExecReadBuffer buffer(file);
//   std::istream in(&buffer);
class CloseOnExecReadBuffer : public std::streambuf {
public:
    explicit CloseOnExecReadBuffer(CloseOnExecFile& file) : file(file) {}

protected:
    int_type underflow() override;

private:
    CloseOnExecFile& file;
    char buffer[4096];
};

} // namespace Quorvane
