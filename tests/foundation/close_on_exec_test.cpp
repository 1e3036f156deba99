// Files and sockets opened close-on-exec: the flag is on from the start, a file is read and
// replaced whole, and a failing open, write or read is told apart from success.

#include "foundation/CloseOnExec.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <istream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/BlockedOpenWatchdog.h"
#include "support/InheritedDescriptors.h"
#include "support/RefusedCall.h"
#include "support/TemporaryFolder.h"

namespace Quorvane {
namespace {

using Testing::TemporaryFolder;

std::string readThroughCloseOnExec(const std::filesystem::path& path) {
    CloseOnExecFile file(path, CloseOnExecFile::Mode::Read);
    CloseOnExecReadBuffer buffer(file);
    std::istream in(&buffer);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CloseOnExec, EveryDescriptorCarriesTheFlagFromTheStart) {
    TemporaryFolder folder;
    const auto path = folder.path() / "file";
    CloseOnExecFile written(path, CloseOnExecFile::Mode::Replace);
    CloseOnExecFile read(path, CloseOnExecFile::Mode::Read);
    const int udp = openSocketCloseOnExec(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const int tcp = openSocketCloseOnExec(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_TRUE(written.isOpen());
    ASSERT_TRUE(read.isOpen());
    ASSERT_GE(udp, 0);
    ASSERT_GE(tcp, 0);
    EXPECT_TRUE(Testing::closedOnExec(udp));
    EXPECT_TRUE(Testing::closedOnExec(tcp));
    // The socket is what was asked for.
    int type = 0;
    socklen_t size = sizeof type;
    ASSERT_EQ(::getsockopt(udp, SOL_SOCKET, SO_TYPE, &type, &size), 0);
    EXPECT_EQ(type, SOCK_DGRAM);
    ::close(udp);
    ::close(tcp);

    const Testing::DescriptorsSince descriptors;
    CloseOnExecFile again(path, CloseOnExecFile::Mode::Read);
    EXPECT_EQ(descriptors.opened().size(), 1u);
    EXPECT_EQ(descriptors.inheritable(), std::vector<std::string>{});
}

TEST(CloseOnExec, AReplacedFileHoldsExactlyWhatWasWritten) {
    TemporaryFolder folder;
    const auto path = folder.path() / "file";
    std::ofstream(path) << "an older and longer content\n";
    CloseOnExecFile file(path, CloseOnExecFile::Mode::Replace);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.writeAll("new\n"));
    EXPECT_TRUE(file.writeAll(std::string(70000, 'x')));
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.close()) << "closed once";
    EXPECT_EQ(file.error(), 0);
    EXPECT_EQ(readThroughCloseOnExec(path), "new\n" + std::string(70000, 'x'));

    // Read to its end: the end is no failure.
    file.close();
    CloseOnExecFile replaced(path, CloseOnExecFile::Mode::Replace);
    EXPECT_TRUE(replaced.writeAll("four"));
    EXPECT_TRUE(replaced.close());
    CloseOnExecFile read(path, CloseOnExecFile::Mode::Read);
    char bytes[8] = {};
    EXPECT_EQ(read.readSome(bytes, sizeof bytes), 4);
    EXPECT_EQ(std::string(bytes, 4), "four");
    EXPECT_EQ(read.readSome(bytes, sizeof bytes), 0);
    EXPECT_EQ(read.error(), 0);
    EXPECT_TRUE(read.close());
}

// A program started with its standard input closed gets descriptor 0 for its first file.
TEST(CloseOnExec, AFileOnDescriptorZeroIsAFileLikeAnyOther) {
    TemporaryFolder folder;
    const auto path = folder.path() / "file";
    const int input = ::dup(STDIN_FILENO);
    ASSERT_GE(input, 0);
    ::close(STDIN_FILENO);
    std::string read;
    bool written = false;
    bool synced = false;
    bool permitted = false;
    bool owned = false;
    bool grouped = false;
    bool closed = false;
    {
        CloseOnExecFile out(path, CloseOnExecFile::Mode::Replace);
        written = out.isOpen() && out.writeAll("zero\n");
        synced = out.sync();
        // The process's own ids: given as any user may.
        owned = out.setOwner(::geteuid(), ::getegid());
        grouped = out.setGroup(::getegid());
        permitted = out.setPermissions(0604);
        closed = out.close();
    }
    {
        CloseOnExecFile in(path, CloseOnExecFile::Mode::Read);
        char bytes[8] = {};
        const long got = in.readSome(bytes, sizeof bytes);
        read = got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : "";
        // Closed by the destructor: nothing is left on 0 for standard input.
    }
    const int onZero = ::fcntl(STDIN_FILENO, F_GETFD);
    ::dup2(input, STDIN_FILENO);
    ::close(input);
    EXPECT_TRUE(written);
    EXPECT_TRUE(synced);
    EXPECT_TRUE(permitted);
    EXPECT_TRUE(owned);
    EXPECT_TRUE(grouped);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0604));
    EXPECT_TRUE(closed);
    EXPECT_EQ(read, "zero\n");
    EXPECT_EQ(onZero, -1) << "the files on descriptor 0 were closed";
}

// An open that returns descriptor 0 with an earlier EINTR left in errno, and a write of a regular
// file that takes no byte, do not happen, so the tests of those cannot be told from their
// neighbours. The flag set after a socket is made is built only where SOCK_CLOEXEC is missing.
TEST(CloseOnExec, FailuresAreToldApartFromSuccess) {
    TemporaryFolder folder;

    CloseOnExecFile missing(folder.path() / "missing", CloseOnExecFile::Mode::Read);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(missing.writeAll("x"));
    EXPECT_EQ(missing.readSome(nullptr, 0), -1);
    EXPECT_FALSE(missing.sync());
    EXPECT_FALSE(missing.setPermissions(0600));
    EXPECT_FALSE(missing.setOwner(::geteuid(), ::getegid()));
    EXPECT_FALSE(missing.setGroup(::getegid()));
    EXPECT_FALSE(missing.close());

    // A close or a sync that fails (here: the descriptor was closed behind the file's back)
    // says so; the close then reports the sync's failure.
    for (const bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "synced" : "closed");
        const Testing::DescriptorsSince descriptors;
        CloseOnExecFile file(folder.path() / "closed", CloseOnExecFile::Mode::Replace);
        ASSERT_EQ(descriptors.opened().size(), 1u);
        ::close(std::stoi(descriptors.opened().front()));
        if (synced) {
            EXPECT_FALSE(file.sync());
            EXPECT_EQ(file.error(), EBADF);
        }
        EXPECT_FALSE(file.close());
        EXPECT_EQ(file.error(), EBADF);
    }

    // A full disk: the write fails, and the close says so.
    CloseOnExecFile full("/dev/full", CloseOnExecFile::Mode::Replace);
    ASSERT_TRUE(full.isOpen());
    EXPECT_FALSE(full.writeAll("x"));
    EXPECT_EQ(full.error(), ENOSPC);
    EXPECT_FALSE(full.close());

    // A folder opens for reading, but no read succeeds.
    CloseOnExecFile folderRead(folder.path(), CloseOnExecFile::Mode::Read);
    ASSERT_TRUE(folderRead.isOpen());
    char byte = 0;
    EXPECT_EQ(folderRead.readSome(&byte, 1), -1);
    EXPECT_EQ(folderRead.error(), EISDIR);
    CloseOnExecReadBuffer buffer(folderRead);
    std::istream in(&buffer);
    std::string line;
    EXPECT_FALSE(std::getline(in, line));
    EXPECT_FALSE(folderRead.close());
}

// The regular modes open what a user named: a regular file (or, to replace, none yet) and
// nothing else, without blocking on the way; to replace, not through a link (its name was
// followed already). What they refuse is left as it was. Not to be told apart: a failing F_GETFL
// or F_SETFL on the descriptor just opened (neither fails, and F_GETFL reports O_NONBLOCK then,
// so flags tested "<= 0" act as "< 0"), and which negative number marks a file closed.
TEST(CloseOnExec, RegularModesOpenOnlyRegularFilesAndNeverBlock) {
    TemporaryFolder folder;
    const auto file = folder.path() / "file";
    std::ofstream(file) << "eleven byte";
    const auto pipe = folder.path() / "pipe";
    ASSERT_TRUE(Testing::makeNamedPipe(pipe));
    const auto absent = folder.path() / "absent";
    // A regular file that the system will not empty (its ftruncate refused on the opening
    // thread): what it holds must not be written over in part.
    const auto unshrinkable = folder.path() / "unshrinkable";
    std::ofstream(unshrinkable) << "kept";
    const auto linked = folder.path() / "linked";
    std::ofstream(linked) << "linked";
    const auto link = folder.path() / "link";
    std::filesystem::create_symlink("linked", link);

    enum class Outcome { Opened, NotRegular, Failed };
    struct Case {
        const char* name;
        std::filesystem::path path;
        CloseOnExecFile::Mode mode;
        Outcome outcome;
        std::uint64_t size;
        bool emptyingRefused;
    };
    using Mode = CloseOnExecFile::Mode;
    const std::vector<Case> cases{
        {"read a file", file, Mode::ReadRegular, Outcome::Opened, 11, false},
        {"read a folder", folder.path(), Mode::ReadRegular, Outcome::NotRegular, 0, false},
        {"read a pipe without a writer", pipe, Mode::ReadRegular, Outcome::NotRegular, 0, false},
        {"read a device", "/dev/zero", Mode::ReadRegular, Outcome::NotRegular, 0, false},
        {"read what is absent", absent, Mode::ReadRegular, Outcome::Failed, 0, false},
        {"read through a link", link, Mode::ReadRegular, Outcome::Opened, 6, false},
        // A pipe without a reader cannot be opened for writing without blocking.
        {"replace a pipe without a reader", pipe, Mode::ReplaceRegular, Outcome::Failed, 0, false},
        {"replace a device", "/dev/null", Mode::ReplaceRegular, Outcome::NotRegular, 0, false},
        {"replace a folder", folder.path(), Mode::ReplaceRegular, Outcome::Failed, 0, false},
        {"replace a file that cannot be emptied", unshrinkable, Mode::ReplaceRegular, Outcome::Failed, 0, true},
        {"replace through a link", link, Mode::ReplaceRegular, Outcome::Failed, 0, false},
        {"replace a file", file, Mode::ReplaceRegular, Outcome::Opened, 0, false},
        {"replace what is absent", absent, Mode::ReplaceRegular, Outcome::Opened, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::DescriptorsSince descriptors;
        std::optional<CloseOnExecFile> opened;
        std::string unavailable;
        ASSERT_TRUE(Testing::returnsWithoutBlocking(
            [&] {
                if (c.emptyingRefused) {
                    unavailable = Testing::refuseOnThisThread(SYS_ftruncate, EPERM);
                }
                opened.emplace(c.path, c.mode);
            },
            {pipe}));
        if (!unavailable.empty()) {
            std::cout << "left out: " << c.name << ": " << unavailable << "\n";
            continue;
        }
        EXPECT_EQ(opened->isOpen(), c.outcome == Outcome::Opened);
        EXPECT_EQ(opened->notRegular(), c.outcome == Outcome::NotRegular);
        EXPECT_EQ(opened->error() != 0, c.outcome == Outcome::Failed) << opened->error();
        EXPECT_EQ(opened->size(), c.size);
        if (c.outcome != Outcome::Opened) {
            EXPECT_EQ(descriptors.opened(), std::vector<std::string>{}) << "a refused descriptor is closed";
            continue;
        }
        ASSERT_EQ(descriptors.opened().size(), 1u);
        const int descriptor = std::stoi(descriptors.opened().front());
        EXPECT_TRUE(Testing::closedOnExec(descriptor));
        EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0) << "later reads and writes block as usual";
        EXPECT_EQ(descriptors.heldByAStartedProcess(), std::vector<std::string>{});
    }
    // The pipe is still a pipe, the link still a link, and the replaced files are regular and
    // empty.
    struct stat status {};
    ASSERT_EQ(::stat(pipe.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(std::filesystem::file_size(absent), 0u);
    EXPECT_EQ(readThroughCloseOnExec(unshrinkable), "kept");
    EXPECT_EQ(std::filesystem::read_symlink(link), "linked");
    EXPECT_EQ(readThroughCloseOnExec(linked), "linked");
}

// A regular mode reads and writes like the plain ones once open.
TEST(CloseOnExec, RegularModesReadAndReplaceWhole) {
    TemporaryFolder folder;
    const auto path = folder.path() / "file";
    std::ofstream(path) << "an older and longer content\n";
    {
        CloseOnExecFile out(path, CloseOnExecFile::Mode::ReplaceRegular);
        ASSERT_TRUE(out.isOpen());
        // 17 reads of the stream's 4096 bytes, and a last one of a single byte.
        EXPECT_TRUE(out.writeAll(std::string(69633, 'x')));
        EXPECT_TRUE(out.close());
    }
    CloseOnExecFile in(path, CloseOnExecFile::Mode::ReadRegular);
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(in.size(), 69633u);
    CloseOnExecReadBuffer buffer(in);
    std::istream stream(&buffer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()),
              std::string(69633, 'x'));
    // /proc reports size 0 for files that hold bytes: the plain mode is theirs.
    CloseOnExecFile status("/proc/self/status", CloseOnExecFile::Mode::ReadRegular);
    ASSERT_TRUE(status.isOpen());
    EXPECT_EQ(status.size(), 0u);
}

} // namespace
} // namespace Quorvane
