// Files written into place, where their callers cannot show it: a temporary name that turns out
// taken is given up for another, at most 8 names in all. (The callers' tests cover the rest: the
// backup, the crash report's files and the firmware download.)

#include "foundation/FileReplacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"

namespace Quorvane {
namespace {

using Testing::TemporaryFolder;

std::string writtenText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
        EXPECT_EQ(writtenText(files / "file"), c.written ? "new" : "old");
        EXPECT_EQ(writtenText(elsewhere), "elsewhere");
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(files)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }
}

} // namespace
} // namespace Quorvane
