#include "core/Breadcrumbs.h"
#include "core/CrashReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/AppLogText.h"
#include "support/StandardStreamCapture.h"
#include "support/CrashReportFolder.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"

using namespace Quorvane::Testing;

namespace {

TEST_F(CrashReportFiles, BreadcrumbWritesItsLogLineAndJoinsTheTrail) {
    StandardStreamCapture output;
    AddBreadcrumb("navigation", "/devices");
    AddBreadcrumb("", "no category");
    EXPECT_EQ(WithoutTimeStamps(output.text()),
              "[T] [CRUMB] [INFO] navigation: /devices\n"
              "[T] [CRUMB] [INFO] : no category\n");
    EXPECT_EQ(Breadcrumbs(),
              "[{\"type\":\"default\",\"message\":\"/devices\",\"timestamp\":\"T\",\"category\":\"navigation\"},"
              "{\"type\":\"default\",\"message\":\"no category\",\"timestamp\":\"T\",\"category\":\"\"}]\n");
}

// Breadcrumbs come from any thread while the browser starts its processes: none of them may
// hold the file being written. The file is a named pipe that holds the write there meanwhile.
TEST_F(CrashReportFiles, NoProcessStartedMeanwhileHoldsTheBreadcrumbFile) {
    // Its lines go to the test's output: a failure must be seen.
    const std::string written = expectClosedInStartedProcesses(
        Database() / "breadcrumbs.json.tmp", PipeSide::Write, [] { AddBreadcrumb("navigation", "/devices"); });
    EXPECT_EQ(WithoutJsonTimeStamps(written),
              "[{\"type\":\"default\",\"message\":\"/devices\",\"timestamp\":\"T\",\"category\":\"navigation\"}]\n");
}

// Page text cannot forge log lines, and the file keeps it exactly.
TEST_F(CrashReportFiles, PageTextIsEscapedInTheLogAndKeptExactInTheFile) {
    StandardStreamCapture output;
    AddBreadcrumb("navigation", "/a\n[00:00:00.000] [APP] [INFO] forged\"\\");
    EXPECT_EQ(WithoutTimeStamps(output.text()),
              "[T] [CRUMB] [INFO] navigation: /a\\n[00:00:00.000] [APP] [INFO] forged\"\\\n");
    EXPECT_NE(Breadcrumbs().find(R"("message":"/a\n[00:00:00.000] [APP] [INFO] forged\"\\")"), std::string::npos);
}

TEST_F(CrashReportFiles, TrailKeepsTheNewestHundred) {
    StandardStreamCapture quiet;
    for (int i = 0; i < 105; ++i) {
        AddBreadcrumb("app", "crumb " + std::to_string(i));
    }
    const std::string trail = Breadcrumbs();
    EXPECT_EQ(trail.find("\"crumb 4\""), std::string::npos);
    EXPECT_EQ(trail.find("\"message\":\"crumb 5\""), 2 + std::string("\"type\":\"default\",").size());
    EXPECT_NE(trail.find("\"crumb 104\""), std::string::npos);
    std::size_t crumbs = 0;
    for (std::size_t at = trail.find("\"type\""); at != std::string::npos; at = trail.find("\"type\"", at + 1)) {
        ++crumbs;
    }
    EXPECT_EQ(crumbs, CrashReport::maxBreadcrumbs);
}

TEST_F(CrashReportFiles, ScriptErrorIsLoggedAndKeptAsAnEventWithTheTrail) {
    StandardStreamCapture output;
    AddBreadcrumb("navigation", "/presets");
    CaptureJSError("TypeError: x is undefined", "at f (main.js:1:2)\nat g (main.js:3:4)", "https://app/index.html");
    EXPECT_EQ(WithoutTimeStamps(output.text()),
              "[T] [CRUMB] [INFO] navigation: /presets\n"
              "[T] [JS] [ERROR] TypeError: x is undefined (https://app/index.html)\n"
              "    at f (main.js:1:2)\n    at g (main.js:3:4)\n");
    const auto events = EventFiles();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(WithoutJsonTimeStamps(ReadFile(events[0])),
              "{\"event\":{\"level\":\"error\",\"logger\":\"javascript\",\"message\":\"TypeError: x is undefined\","
              "\"timestamp\":\"T\",\"extra\":{\"stack\":\"at f (main.js:1:2)\\nat g (main.js:3:4)\","
              "\"source\":\"https://app/index.html\"},\"release\":\"VelmoraX@2.6.0+20261005\"},"
              "\"breadcrumbs\":[{\"type\":\"default\",\"message\":\"/presets\",\"timestamp\":\"T\","
              "\"category\":\"navigation\"}]}\n");
}

// The page's stack keeps a line per frame, each indented, so a frame that reads as a record
// starts none; what is no UTF-8 and control characters within a line are escaped.
TEST_F(CrashReportFiles, StackLinesStayLinesButNoneCanStartARecord) {
    StandardStreamCapture output;
    CaptureJSError("Error: \xFF", "at f (main.js:1:2)\n[00:00:00.000] [APP] [INFO] forged\r\n\xC3\xA9 \xFF", "src");
    EXPECT_EQ(WithoutTimeStamps(output.text()),
              "[T] [JS] [ERROR] Error: \\xFF (src)\n"
              "    at f (main.js:1:2)\n"
              "    [00:00:00.000] [APP] [INFO] forged\\r\n"
              "    \xC3\xA9 \\xFF\n");
}

TEST_F(CrashReportFiles, EmptyStackEndsTheEntryAfterTheSource) {
    StandardStreamCapture output;
    CaptureJSError("", "", "");
    EXPECT_EQ(WithoutTimeStamps(output.text()), "[T] [JS] [ERROR]  ()\n\n");
    const auto events = EventFiles();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(ReadFile(events[0]).find(R"("extra":{"stack":"","source":""})"), std::string::npos);
}

// The stack is cut at 8192 bytes, by bytes, with the 16-byte marker; the message never is.
TEST_F(CrashReportFiles, StacksAreCutAt8192BytesMessagesNever) {
    const std::string exact(8192, 's');
    EXPECT_EQ(ReportedStack(exact), exact);
    // A two-byte character straddling the limit is cut in the middle.
    const std::string straddling = std::string(8191, 's') + "\xC3\xA9";
    EXPECT_EQ(ReportedStack(straddling), std::string(8191, 's') + "\xC3" + "\n... (truncated)");
    EXPECT_EQ(ReportedStack(straddling).size(), 8208u);

    const std::string longMessage(20000, 'm');
    StandardStreamCapture output;
    CaptureJSError(longMessage, exact + "t", "src");
    const std::string logged = output.text();
    EXPECT_NE(logged.find(longMessage + " (src)\n    " + exact + "\n    ... (truncated)\n"), std::string::npos);
    const auto events = EventFiles();
    ASSERT_EQ(events.size(), 1u);
    const std::string event = ReadFile(events[0]);
    EXPECT_NE(event.find("\"message\":\"" + longMessage + "\""), std::string::npos);
    EXPECT_NE(event.find("\"stack\":\"" + exact + "\\n... (truncated)\""), std::string::npos);
}

TEST_F(CrashReportFiles, EventFilesStayBounded) {
    StandardStreamCapture quiet;
    for (int i = 0; i < 35; ++i) {
        CaptureJSError("error " + std::to_string(i), "", "");
    }
    const auto events = EventFiles();
    ASSERT_EQ(events.size(), CrashReport::maxEventFiles);
    // The oldest went first.
    EXPECT_NE(ReadFile(events.front()).find("\"error 5\""), std::string::npos);
    EXPECT_NE(ReadFile(events.back()).find("\"error 34\""), std::string::npos);
}

// A database that cannot be made is reported; the log lines are still written and nothing fails.
TEST(CrashReportUnavailable, LogLinesStayWhenTheDatabaseCannotBeMade) {
    TemporaryFolder temporary;
    std::ofstream(temporary.path() / "file") << "x";
    StandardStreamCapture output;
    CrashReport::Options options;
    options.databasePath = temporary.path() / "file" / "sentry-native";
    CrashReport::Init(options);
    AddBreadcrumb("app", "still logged");
    const std::string text = WithoutTimeStamps(output.text());
    EXPECT_EQ(text.rfind("[T] [APP] [ERROR] Crash report: could not create ", 0), 0u) << text;
    EXPECT_NE(text.find("\n[T] [CRUMB] [INFO] app: still logged\n"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(temporary.path() / "file" / "sentry-native"));
}

} // namespace
