// Files and sockets opened close-on-exec: the flag is on from the start, a file is read and
// replaced whole, and a failing open, write or read is told apart from success.

#include "foundation/CloseOnExec.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <istream>
#include <iterator>
#include <string>

#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"

namespace Quorvane {
namespace {

using Testing::TemporaryFolder;

std::string contentOf(const std::filesystem::path& path) {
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
    EXPECT_EQ(contentOf(path), "new\n" + std::string(70000, 'x'));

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
    bool closed = false;
    {
        CloseOnExecFile out(path, CloseOnExecFile::Mode::Replace);
        written = out.isOpen() && out.writeAll("zero\n");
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
    EXPECT_TRUE(closed);
    EXPECT_EQ(read, "zero\n");
    EXPECT_EQ(onZero, -1) << "the files on descriptor 0 were closed";
}

TEST(CloseOnExec, FailuresAreToldApartFromSuccess) {
    TemporaryFolder folder;

    CloseOnExecFile missing(folder.path() / "missing", CloseOnExecFile::Mode::Read);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(missing.writeAll("x"));
    EXPECT_EQ(missing.readSome(nullptr, 0), -1);
    EXPECT_FALSE(missing.close());

    // A close that fails (here: the descriptor was closed behind the file's back) says so.
    {
        const Testing::DescriptorsSince descriptors;
        CloseOnExecFile file(folder.path() / "closed", CloseOnExecFile::Mode::Replace);
        ASSERT_EQ(descriptors.opened().size(), 1u);
        ::close(std::stoi(descriptors.opened().front()));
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

} // namespace
} // namespace Quorvane
