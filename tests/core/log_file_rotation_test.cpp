// The application log's file kept below its size: the file that passes the limit becomes the one
// previous file, and the stream goes on in a fresh file of the same name.

#include "core/AppLog.h"
#include "core/LogFileRotation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/AppLogText.h"
#include "support/InheritedDescriptors.h"
#include "support/StandardStreamCapture.h"
#include "support/TemporaryFolder.h"

using namespace Quorvane::Testing;

namespace {

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

TEST(LogFileRotation, TheFilePastTheLimitBecomesThePreviousOneAndTheStreamGoesOnInAFreshFile) {
    TemporaryFolder folder;
    const auto file = folder.path() / "output.log";
    const auto previous = folder.path() / "output.previous.log";
    std::FILE* stream = std::fopen(file.c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    LogFileRotation rotation(stream, file, 100);

    const std::string first(60, 'a');
    const std::string second(40, 'b');
    Write(stream, first);
    Write(stream, second);
    EXPECT_FALSE(rotation.rotateIfFull()) << "exactly at the limit";
    EXPECT_FALSE(std::filesystem::exists(previous));

    Write(stream, "c\n");
    EXPECT_TRUE(rotation.rotateIfFull());
    EXPECT_EQ(Contents(previous), first + second + "c\n");
    EXPECT_EQ(Contents(file), "");
    Write(stream, "after\n");
    EXPECT_EQ(Contents(file), "after\n");
    EXPECT_FALSE(rotation.rotateIfFull());

    // The next rotation replaces the previous file.
    Write(stream, std::string(120, 'd'));
    EXPECT_TRUE(rotation.rotateIfFull());
    EXPECT_EQ(Contents(previous), "after\n" + std::string(120, 'd'));
    EXPECT_EQ(Contents(file), "");
    std::fclose(stream);
}

TEST(LogFileRotation, ThePreviousFileSitsBesideUnderTheStemWithPrevious) {
    EXPECT_EQ(LogFileRotation::previousOf("/data/Velmora X/output.log"), "/data/Velmora X/output.previous.log");
    EXPECT_EQ(LogFileRotation::previousOf("app.txt"), "app.previous.txt");
}

// The program's standard output: lines past the limit start a fresh output.log that says where
// the earlier lines went.
TEST(AppLogFile, KeepsStandardOutputsFileBelowItsLimit) {
    TemporaryFolder folder;
    const auto file = folder.path() / "output.log";
    bool opened = false;
    bool renamedEarly = true;
    std::vector<std::string> inheritable;
    std::string captured;
    {
        // Standard output is on the log file until this scope ends: the checks come after.
        StandardStreamCapture output;
        {
            const DescriptorsSince descriptors;
            const AppLogFile log(file, 130);
            opened = log.opened();
            AppLog(AppLogLevel::Info, "APP", std::string(60, 'x'));
            AppLog(AppLogLevel::Info, "APP", "second");
            renamedEarly = std::filesystem::exists(folder.path() / "output.previous.log");
            AppLog(AppLogLevel::Warn, "LIB", "third");
            AppLog(AppLogLevel::Info, "APP", "fourth");
            inheritable = descriptors.inheritable();
        }
        // Without the limit the file only grows.
        AppLog(AppLogLevel::Info, "APP", std::string(200, 'y'));
        AppLog(AppLogLevel::Info, "APP", "last");
        captured = output.text();
    }
    ASSERT_TRUE(opened);
    EXPECT_FALSE(renamedEarly);
    // Standard output stays what the processes the browser starts write to, on the fresh file
    // after the rotation; nothing else is left open.
    EXPECT_EQ(inheritable, std::vector<std::string>{"1 -> " + file.string()});
    EXPECT_EQ(captured, "");
    EXPECT_EQ(WithoutTimeStamps(Contents(folder.path() / "output.previous.log")),
              "[T] [APP] [INFO] " + std::string(60, 'x') + "\n[T] [APP] [INFO] second\n[T] [LIB] [WARN] third\n");
    EXPECT_EQ(WithoutTimeStamps(Contents(file)),
              "[T] [APP] [INFO] Log file full; the lines before are in output.previous.log\n"
              "[T] [APP] [INFO] fourth\n[T] [APP] [INFO] " + std::string(200, 'y') + "\n[T] [APP] [INFO] last\n");
}

} // namespace
