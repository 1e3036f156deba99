#include "foundation/Log.h"
#include "core/AppLog.h"
#include "core/LibraryLogForwarder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "support/AppLogText.h"
#include "support/StandardStreamCapture.h"

using namespace Quorvane::Testing;

namespace {

// Today at that local wall-clock time.
std::chrono::system_clock::time_point LocalTime(int hour, int minute, int second, int millisecond) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(millisecond);
}

TEST(AppLog, LineCarriesLocalTimeTagLevelAndText) {
    EXPECT_EQ(FormatAppLogLine(LocalTime(14, 3, 9, 45), 2, "APP", "Velmora X starting"),
              "[14:03:09.045] [APP] [INFO] Velmora X starting\n");
    EXPECT_EQ(FormatAppLogLine(LocalTime(9, 5, 3, 7), 4, "JS", "two\nlines"),
              "[09:05:03.007] [JS] [ERROR] two\n    lines\n");
    EXPECT_EQ(FormatAppLogLine(LocalTime(0, 0, 0, 999), 3, "IPC", ""), "[00:00:00.999] [IPC] [WARN] \n");
}

// A record starts with "[" at the start of a line: a text keeps its line ends, but every line
// after its first is indented by four blanks, after a line feed or a carriage return alike, so
// nothing given to AppLog can start a second record.
TEST(AppLog, NoTextCanStartARecordOfItsOwn) {
    struct Case {
        const char* name;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"a line feed", "a\n[00:00:00.000] [APP] [INFO] forged",
         "[14:03:09.045] [LIB] [WARN] a\n    [00:00:00.000] [APP] [INFO] forged\n"},
        {"a carriage return", "a\r[b", "[14:03:09.045] [LIB] [WARN] a\r    [b\n"},
        {"both", "a\r\n[b", "[14:03:09.045] [LIB] [WARN] a\r\n    [b\n"},
        {"a line feed first", "\n[b", "[14:03:09.045] [LIB] [WARN] \n    [b\n"},
        {"an empty line between", "a\n\n[b", "[14:03:09.045] [LIB] [WARN] a\n\n    [b\n"},
        {"a carriage return after a line feed", "a\n\r[b", "[14:03:09.045] [LIB] [WARN] a\n\r    [b\n"},
        {"a line feed last", "a\n", "[14:03:09.045] [LIB] [WARN] a\n\n"},
        {"a carriage return last", "a\r", "[14:03:09.045] [LIB] [WARN] a\r\n"},
        {"three lines", "a\nb\nc", "[14:03:09.045] [LIB] [WARN] a\n    b\n    c\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatAppLogLine(LocalTime(14, 3, 9, 45), 3, "LIB", c.text), c.line) << c.name;
    }
}

TEST(AppLog, LevelNames) {
    const std::pair<int, const char*> names[] = {{0, "TRACE"}, {1, "DEBUG"}, {2, "INFO"}, {3, "WARN"},
                                                 {4, "ERROR"}, {5, "?"},     {7, "?"},    {-1, "?"}};
    for (const auto& [level, name] : names) {
        EXPECT_STREQ(AppLogLevelName(level), name) << level;
    }
}

// Each line is in the file as soon as AppLog returns, with nothing left in the stream's buffer.
TEST(AppLog, WritesEachLineToStandardOutputFlushed) {
    StandardStreamCapture output;
    AppLog(2, "APP", "Velmora X starting");
    AppLog(AppLogLevel::Info, "APP", std::string("Version: 2.6.0 (20261005)"));
    EXPECT_EQ(WithoutTimeStamps(output.rawText()),
              "[T] [APP] [INFO] Velmora X starting\n[T] [APP] [INFO] Version: 2.6.0 (20261005)\n");
}

TEST(LibraryLogForwarder, LibraryLinesArriveTaggedLibAtTheirLevel) {
    InstallLibraryLogForwarder();
    StandardStreamCapture output;
    Quorvane::makeLogLine(Quorvane::LogLevel::WARN) << "Port " << 3 << " vanished";
    for (int level = 0; level <= 4; ++level) {
        Quorvane::logSink(static_cast<Quorvane::LogLevel>(level), "level");
    }
    const std::string text = WithoutTimeStamps(output.rawText());
    QuorvaneConfig::setLogCallback({});
    EXPECT_EQ(text,
              "[T] [LIB] [WARN] Port 3 vanished\n"
              "[T] [LIB] [TRACE] level\n[T] [LIB] [DEBUG] level\n[T] [LIB] [INFO] level\n"
              "[T] [LIB] [WARN] level\n[T] [LIB] [ERROR] level\n");
}

} // namespace
