#include "core/Breadcrumbs.h"
#include "core/CrashReport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/AppLogText.h"
#include "support/BlockedOpenWatchdog.h"
#include "support/HeldWrite.h"
#include "support/StandardStreamCapture.h"
#include "support/CrashReportFolder.h"
#include "support/FileSizeLimit.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"
#include "support/WithoutFilePrivileges.h"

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
// hold the file being written. The write is held at its first byte meanwhile.
TEST_F(CrashReportFiles, NoProcessStartedMeanwhileHoldsTheBreadcrumbFile) {
    // Its lines go to the test's output: a failure must be seen.
    const DescriptorsSince descriptors;
    const WriteHold hold = holdAtAWrite(
        aFileIn(Database()), [] { AddBreadcrumb("navigation", "/devices"); },
        [&](int descriptor) {
            EXPECT_TRUE(closedOnExec(descriptor));
            EXPECT_EQ(descriptors.heldByAStartedProcess(), std::vector<std::string>{});
        });
    EXPECT_EQ(Breadcrumbs(),
              "[{\"type\":\"default\",\"message\":\"/devices\",\"timestamp\":\"T\",\"category\":\"navigation\"}]\n");
    if (!hold.unavailable.empty()) {
        GTEST_SKIP() << "the descriptor was not looked at: " << hold.unavailable;
    }
    EXPECT_TRUE(hold.held) << "the trail was never written";
}

// The trail goes through a new name of its own: whatever stands at a name it could be expected
// to write first (a named pipe nobody reads, a link to a file elsewhere) is never opened, and the
// folder keeps no other name.
TEST_F(CrashReportFiles, NothingPlantedBesideTheTrailIsOpened) {
    const std::filesystem::path planted = Database() / "breadcrumbs.json.tmp";
    const std::filesystem::path elsewhere = temporary.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << std::string(500, 'e');
    const std::vector<std::pair<const char*, std::function<void()>>> plants{
        {"named pipe", [&] { makeNamedPipe(planted); }},
        {"link to a file elsewhere", [&] { std::filesystem::create_symlink(elsewhere, planted); }},
    };
    int crumb = 0;
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        std::filesystem::remove(planted);
        plant();
        const auto type = std::filesystem::symlink_status(planted).type();
        const std::string message = "crumb " + std::to_string(++crumb);
        EXPECT_TRUE(returnsWithoutBlocking(
            [&] {
                StandardStreamCapture quiet;
                AddBreadcrumb("app", message);
            },
            {planted}));
        EXPECT_NE(Breadcrumbs().find("\"message\":\"" + message + "\""), std::string::npos);
        EXPECT_EQ(std::filesystem::symlink_status(planted).type(), type);
        EXPECT_EQ(ReadFile(elsewhere), std::string(500, 'e'));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Database())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"breadcrumbs.json", "breadcrumbs.json.tmp", "events"}));
    }
}

// A trail that cannot be written is reported by the file's own name, not a temporary one: a
// folder that takes no new file (with or without a trail in it), and one where the file may not
// be replaced (a sticky folder and the file of another user). The trail there stays as it was,
// and no other name stays.
TEST_F(CrashReportFiles, ATrailThatCannotBeWrittenIsReportedByItsName) {
    const std::filesystem::path trail = Database() / "breadcrumbs.json";
    constexpr uid_t otherUser = 65534;
    struct Case {
        const char* name;
        std::function<void()> shut;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"no new file", [&] { std::filesystem::permissions(Database(), std::filesystem::perms(0555)); },
         "Permission denied"},
        // Unlike a backup the user asked for, the trail is never written in place.
        {"no new file beside a writable trail",
         [&] {
             std::ofstream(trail) << "[]\n";
             std::filesystem::permissions(Database(), std::filesystem::perms(0555));
         },
         "Permission denied"},
        {"not another user's file",
         [&] {
             std::ofstream(trail) << "[]\n";
             ASSERT_EQ(::chown(trail.c_str(), otherUser, otherUser), 0);
             ASSERT_EQ(::chown(Database().c_str(), otherUser, otherUser), 0);
             std::filesystem::permissions(Database(), std::filesystem::perms(01777));
         },
         "Operation not permitted"},
    };
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the files of another user need root to be made";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(trail);
        c.shut();
        const std::string before = ReadFile(trail);
        std::string unavailable;
        std::string text;
        {
            StandardStreamCapture output;
            unavailable = withoutFilePrivileges([] { AddBreadcrumb("app", "crumb"); });
            text = WithoutTimeStamps(output.text());
        }
        std::filesystem::permissions(Database(), std::filesystem::perms(0755));
        if (!unavailable.empty()) {
            GTEST_SKIP() << "file modes cannot be made to apply: " << unavailable;
        }
        EXPECT_EQ(text, "[T] [CRUMB] [INFO] app: crumb\n[T] [APP] [ERROR] Crash report: could not write " +
                            trail.string() + ": " + c.reason + "\n");
        EXPECT_EQ(ReadFile(trail), before);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Database())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        const std::vector<std::string> kept =
            before.empty() ? std::vector<std::string>{"events"} : std::vector<std::string>{"breadcrumbs.json", "events"};
        EXPECT_EQ(names, kept);
    }
}

// A trail that cannot be written is reported with the system's reason: a write past the
// process's file size limit (as on a full disk), a name that is no regular file and one that
// leads nowhere. The trail, or what stands at its name, stays as it was.
TEST_F(CrashReportFiles, ATrailThatCannotBeWrittenIsReportedWithTheSystemsReason) {
    const std::filesystem::path trail = Database() / "breadcrumbs.json";
    {
        // A trail of more than 1 KiB, while each of the case's lines is far shorter.
        StandardStreamCapture quiet;
        for (const char letter : {'a', 'b', 'c', 'd'}) {
            AddBreadcrumb("app", std::string(300, letter));
        }
    }
    struct Case {
        const char* name;
        std::function<void()> shut;
        rlim_t sizeLimit; // 0: none
        std::string reason;
    };
    const std::vector<Case> cases{
        {"a full write", [] {}, 1024, "File too large"},
        {"a folder at its name",
         [&] {
             std::filesystem::remove(trail);
             std::filesystem::create_directory(trail);
         },
         0, "not a regular file"},
        {"a loop of links at its name",
         [&] {
             std::filesystem::remove(trail);
             std::filesystem::create_symlink("breadcrumbs.json", trail);
         },
         0, "Too many levels of symbolic links"},
    };
    // What stands at the trail's name.
    const auto standing = [&]() -> std::string {
        switch (std::filesystem::symlink_status(trail).type()) {
        case std::filesystem::file_type::directory: return "a folder";
        case std::filesystem::file_type::symlink: return "a link to " + std::filesystem::read_symlink(trail).string();
        default: return ReadFile(trail);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.shut();
        const std::string before = standing();
        std::string text;
        {
            StandardStreamCapture output;
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit != 0) {
                limit.emplace(c.sizeLimit);
            }
            AddBreadcrumb("app", "crumb");
            limit.reset();
            text = WithoutTimeStamps(output.text());
        }
        EXPECT_EQ(text, "[T] [CRUMB] [INFO] app: crumb\n[T] [APP] [ERROR] Crash report: could not write " +
                            trail.string() + ": " + c.reason + "\n");
        EXPECT_EQ(standing(), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Database()), std::filesystem::directory_iterator()),
                  2)
            << "the trail's name and the events folder";
    }
}

// An event that cannot be written (its folder gone) is reported once, by its name, with the
// system's reason; nothing else is tried in a folder that holds nothing new.
TEST_F(CrashReportFiles, AnEventThatCannotBeWrittenIsReportedOnceWithTheSystemsReason) {
    std::filesystem::remove_all(Database() / "events");
    StandardStreamCapture output;
    CaptureJSError("Error: lost", "", "src");
    // Event names hold the time: each becomes "event-N.json".
    const std::string text = std::regex_replace(WithoutTimeStamps(output.text()),
                                                std::regex("event-[0-9]{13}-[0-9]+-[0-9]{6}\\.json"), "event-N.json");
    EXPECT_EQ(text, "[T] [JS] [ERROR] Error: lost (src)\n\n[T] [APP] [ERROR] Crash report: could not write " +
                        (Database() / "events" / "event-N.json").string() + ": No such file or directory\n");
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
