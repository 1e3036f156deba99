#include "foundation/CloseOnExec.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Quorvane {

int openSocketCloseOnExec(int family, int type, int protocol) {
#if defined(SOCK_CLOEXEC)
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
#else
    const int socket = ::socket(family, type, protocol);
    if (socket >= 0 && ::fcntl(socket, F_SETFD, FD_CLOEXEC) != 0) {
        const int error = errno;
        ::close(socket);
        errno = error;
        return -1;
    }
    return socket;
#endif
}

namespace {

int openFlags(CloseOnExecFile::Mode mode) {
    switch (mode) {
    case CloseOnExecFile::Mode::Read:
        return O_RDONLY;
    case CloseOnExecFile::Mode::ReadRegular:
        return O_RDONLY | O_NONBLOCK | O_NOCTTY;
    case CloseOnExecFile::Mode::Replace:
        return O_WRONLY | O_CREAT | O_TRUNC;
    case CloseOnExecFile::Mode::ReplaceRegular:
        // No O_TRUNC: whatever the name turns out to be is left as it is unless it is a regular
        // file. A named pipe without a reader fails the open (ENXIO) instead of blocking it. No
        // link is followed: a name swapped for one after it was followed leads nowhere new.
        return O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    case CloseOnExecFile::Mode::CreateNew:
        // O_EXCL follows no link and opens nothing that exists: no pipe can block it.
        return O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY;
    }
    return O_RDONLY;
}

} // namespace

CloseOnExecFile::CloseOnExecFile(const std::filesystem::path& path, Mode mode) {
    do {
        descriptor = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        failure = errno;
        return;
    }
    if (mode == Mode::ReadRegular || mode == Mode::ReplaceRegular) {
        keepOnlyARegularFile(mode);
    }
}

void CloseOnExecFile::keepOnlyARegularFile(Mode mode) {
    // The type is asked of the descriptor, not of the name: a name swapped after a check of
    // its own cannot slip a pipe or a device in.
    struct stat status {};
    bool kept = ::fstat(descriptor, &status) == 0;
    if (!kept) {
        failure = errno;
    } else if (!S_ISREG(status.st_mode)) {
        refusedType = true;
        kept = false;
    }
    // Emptied only once it is known to be a regular file.
    if (kept && mode == Mode::ReplaceRegular && ::ftruncate(descriptor, 0) != 0) {
        failure = errno;
        kept = false;
    }
    if (kept) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            failure = errno;
            kept = false;
        }
    }
    if (!kept) {
        ::close(descriptor);
        descriptor = -1;
        return;
    }
    sizeAtOpen = mode == Mode::ReadRegular ? static_cast<std::uint64_t>(status.st_size) : 0;
}

CloseOnExecFile::~CloseOnExecFile() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool CloseOnExecFile::writeAll(const void* data, std::size_t size) {
    if (descriptor < 0) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = failure != 0 ? failure : errno;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

long CloseOnExecFile::readSome(void* data, std::size_t size) {
    if (descriptor < 0) {
        return -1;
    }
    for (;;) {
        const ssize_t read = ::read(descriptor, data, size);
        if (read >= 0) {
            return static_cast<long>(read);
        }
        if (errno != EINTR) {
            failure = failure != 0 ? failure : errno;
            return -1;
        }
    }
}

bool CloseOnExecFile::sync() {
    if (descriptor < 0) {
        return false;
    }
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR) {
            failure = failure != 0 ? failure : errno;
            return false;
        }
    }
    return true;
}

bool CloseOnExecFile::setPermissions(unsigned bits) {
    return descriptor >= 0 && ::fchmod(descriptor, static_cast<mode_t>(bits)) == 0;
}

bool CloseOnExecFile::setOwner(unsigned user, unsigned group) {
    return descriptor >= 0 && ::fchown(descriptor, static_cast<uid_t>(user), static_cast<gid_t>(group)) == 0;
}

bool CloseOnExecFile::setGroup(unsigned group) {
    // -1: the owner stays.
    return descriptor >= 0 && ::fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0;
}

bool CloseOnExecFile::close() {
    if (descriptor < 0) {
        return false;
    }
    const int closing = descriptor;
    descriptor = -1;
    // The descriptor is gone even when the close is interrupted: it is never closed twice.
    if (::close(closing) != 0 && errno != EINTR) {
        failure = failure != 0 ? failure : errno;
    }
    return failure == 0;
}

CloseOnExecReadBuffer::int_type CloseOnExecReadBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    const long read = file.readSome(buffer, sizeof buffer);
    if (read <= 0) {
        return traits_type::eof();
    }
    setg(buffer, buffer, buffer + read);
    return traits_type::to_int_type(*gptr());
}

} // namespace Quorvane
