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
}

TEST(CloseOnExec, FailuresAreToldApartFromSuccess) {
    TemporaryFolder folder;

    CloseOnExecFile missing(folder.path() / "missing", CloseOnExecFile::Mode::Read);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_FALSE(missing.writeAll("x"));
    EXPECT_EQ(missing.readSome(nullptr, 0), -1);
    EXPECT_FALSE(missing.close());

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
