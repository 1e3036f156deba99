// Files written into place, where their callers cannot show it: a temporary name that turns out
// taken is given up for another, at most 8 names in all; a failure the close reports fails the
// write; only a folder's refusal writes in place. (The callers' tests cover the rest: the
// backup, the crash report's files and the firmware download.)

#include "foundation/FileReplacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/FolderContents.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

namespace Quorvane {
namespace {

using Testing::contentOf;
using Testing::namesIn;
using Testing::TemporaryFolder;

TEST(FileReplacement, ATakenTemporaryNameIsGivenUpForAnother) {
    struct Case {
        int taken; // the first names drawn, each a link to a file elsewhere
        bool written;
        int drawn;
    };
    for (const Case& c : {Case{1, true, 2}, Case{7, true, 8}, Case{8, false, 8}}) {
        SCOPED_TRACE(c.taken);
        TemporaryFolder folder;
        const std::filesystem::path files = folder.path() / "files";
        const std::filesystem::path elsewhere = folder.path() / "elsewhere";
        std::filesystem::create_directory(files);
        std::ofstream(elsewhere) << "elsewhere";
        std::vector<std::string> names{"file"};
        for (int i = 0; i < c.taken; ++i) {
            names.push_back("name-" + std::to_string(i));
            std::filesystem::create_symlink(elsewhere, files / names.back());
        }
        std::ofstream(files / "file") << "old";
        int drawn = 0;
        FileWriteOptions options;
        options.temporaryName = [&drawn] { return "name-" + std::to_string(drawn++); };

        const FileWriteOutcome outcome = writeFileIntoPlace(
            files / "file", [](CloseOnExecFile& out) { return out.writeAll("new"); }, options);
        EXPECT_EQ(outcome.written(), c.written);
        EXPECT_EQ(outcome.failedAt, c.written ? FileWriteOutcome::Step::none : FileWriteOutcome::Step::create);
        EXPECT_EQ(outcome.error, c.written ? 0 : EEXIST);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(contentOf(files / "file"), c.written ? "new" : "old");
        EXPECT_EQ(contentOf(elsewhere), "elsewhere");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(namesIn(files), names);
    }
}

// What the system could not complete shows only at the close (a full disk over the network):
// here the descriptor is closed behind the file's back, and the close fails. The new file is
// removed and the old one stays.
TEST(FileReplacement, AFailureTheCloseReportsFailsTheWrite) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "file";
    std::ofstream(path) << "old";
    const Testing::DescriptorsSince descriptors;
    const FileWriteOutcome outcome = writeFileIntoPlace(
        path,
        [&descriptors](CloseOnExecFile& out) {
            const std::vector<std::string> opened = descriptors.opened();
            EXPECT_EQ(opened.size(), 1u);
            ::close(opened.empty() ? -1 : std::stoi(opened.front()));
            return out.writeAll("", 0);
        },
        {});
    EXPECT_EQ(outcome.failedAt, FileWriteOutcome::Step::write);
    EXPECT_EQ(outcome.error, EBADF);
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

// A tmpfs of its own mounted on a folder, unmounted with the object; `unavailable` says why it
// could not be mounted (only root mounts).
class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& folder, const char* options) : folder(folder) {
        if (::mount("vx-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
            unavailable = std::string("mount: ") + std::strerror(errno);
        }
    }
    ~SmallFileSystem() {
        if (unavailable.empty()) {
            ::umount2(folder.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    std::string unavailable;

private:
    const std::filesystem::path folder;
};

// Only a folder that takes no new name (EACCES, EPERM) has a file written in place where the
// caller allows it: a new file refused for any other reason (a full file system, here one without
// a free inode; a name too long) fails the write and leaves the old file as it was, where writing
// in place would have emptied it.
TEST(FileReplacement, ANewFileRefusedForAnotherReasonIsNeverWrittenInPlace) {
    struct Case {
        const char* name;
        std::string temporaryName;
        int error;
    };
    const std::vector<Case> cases{
        {"no free inode", ".tmp-0000000000000001", ENOSPC},
        {"a name too long", std::string(256, 't'), ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        std::optional<SmallFileSystem> full;
        if (c.error == ENOSPC) {
            // Two inodes: the file system's folder and the old file.
            full.emplace(folder.path(), "size=64k,nr_inodes=2");
            if (!full->unavailable.empty()) {
                std::cout << "left out: " << c.name << ": " << full->unavailable << "\n";
                continue;
            }
        }
        const std::filesystem::path path = folder.path() / "file";
        std::ofstream(path) << "old";
        FileWriteOptions options;
        options.inPlaceWhereTheFolderRefuses = true;
        options.temporaryName = [&c] { return c.temporaryName; };

        const FileWriteOutcome outcome = writeFileIntoPlace(
            path, [](CloseOnExecFile& out) { return out.writeAll("new"); }, options);
        EXPECT_EQ(outcome.failedAt, FileWriteOutcome::Step::create);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(contentOf(path), "old");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"file"});
    }
}

} // namespace
} // namespace Quorvane
