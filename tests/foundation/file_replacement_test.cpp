// Files written into place, where their callers cannot show it: a temporary name that turns out
// taken is given up for another, at most 8 names in all; a failure the close reports fails the
// write. (The callers' tests cover the rest: the backup, the crash report's files and the
// firmware download.)

#include "foundation/FileReplacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/FolderContents.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"

#include <unistd.h>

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

} // namespace
} // namespace Quorvane
