// The report as a whole: its headers in order, the snapshot's name and outcomes, the path it
// reports, and the running flag on every way out.

#include "desktop/DiagnosticsReport.h"

#include "core/AppLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "desktop/SystemFiles.h"
#include "support/AppLogText.h"
#include "support/InheritedDescriptors.h"
#include "support/MockQuorvaneDeviceManager.h"
#include "support/StandardStreamCapture.h"
#include "support/TemporaryFolder.h"

using namespace Quorvane::Testing;
using ::testing::NiceMock;

namespace {

// 2026-03-04 05:06:07 local time.
std::chrono::system_clock::time_point LocalMoment() {
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March; tm_isdst -1 lets mktime
    // decide daylight saving for the local zone.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Fixture pointing the report's data folder and system root into a temporary folder, with a fixed
// clock, a zero discovery timeout and a reveal hook that records each path.
class Report : public ::testing::Test {
protected:
    Report() {
        environment.dataFolder = folder.path();
        environment.systemRoot = folder.path() / "system";
        environment.now = LocalMoment;
        // Zero leaves the discovery section no time to wait through.
        environment.discovery.timeout = std::chrono::milliseconds(0);
        // Checks that running is still set when the file manager is asked, so the flag may only be
        // cleared after reveal.
        environment.reveal = [this](const std::string& path) {
            revealed.push_back(path);
            EXPECT_TRUE(running.load()) << "the flag is cleared after the file manager was asked";
        };
        environment.manager = manager;
    }

    // Replaces output.log with exactly the given bytes, which the report then snapshots.
    void Log(const std::string& text) { std::ofstream(folder.path() / "output.log", std::ios::binary) << text; }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TemporaryFolder folder;
    std::shared_ptr<NiceMock<MockQuorvaneDeviceManager>> manager =
        std::make_shared<NiceMock<MockQuorvaneDeviceManager>>();
    DiagnosticsEnvironment environment;
    std::atomic<bool> running{false};
    std::vector<std::string> revealed;
};

TEST(SnapshotName, IsTheLocalTimeToTheSecond) {
    // Adding 999 ms still names 05:06:07, so the name cuts to the second rather than rounding.
    EXPECT_EQ(SnapshotFileName(LocalMoment() + std::chrono::milliseconds(999)), "output_20260304-050607.log");
}

TEST_F(Report, WritesItsSectionsInOrderAndReportsTheSnapshot) {
    Log("earlier lines\n");
    StandardStreamCapture output;
    // The returned path is the snapshot, and the same path is the one revealed.
    const std::string path = RunDiagnosticsReport(running, environment);
    const std::string snapshot = (folder.path() / "output_20260304-050607.log").string();
    EXPECT_EQ(path, snapshot);
    EXPECT_EQ(revealed, std::vector<std::string>{snapshot});
    EXPECT_FALSE(running.load());
    std::ifstream copy(snapshot, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "earlier lines\n");
    const std::string text = WithoutTimeStamps(output.text());
    // Each search starts after the previous match, so the headers must appear in this order; a
    // header found only earlier in the text fails.
    std::size_t at = 0;
    for (const std::string& line : std::vector<std::string>{"[DIAG] [INFO] Velmora X diagnostic report", "[DIAG] [INFO] ========== Native MIDI Enumeration ==========",
          "[DIAG] [INFO] ========== JUCE MIDI Enumeration & Comparison ==========",
          "[DIAG] [INFO] ========== Device Driver Information ==========",
          "[DIAG] [INFO] ========== libquorvane Device Discovery ==========",
          "[DIAG] [INFO] --- Summary --- Native: 0 inputs, 0 outputs",
          "[DIAG] [INFO] Diagnostic snapshot saved to " + snapshot}) {
        const auto found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << text;
        at = found + line.size();
    }
}

// The report's own lines take the log file past its limit: the snapshot is the fresh file's copy.
TEST_F(Report, ALogFileThatWasRenewedDuringTheReportIsTheOneCopied) {
    std::string path;
    bool opened = false;
    std::string captured;
    {
        // Standard output is on the log file until this scope ends: the checks come after.
        StandardStreamCapture output;
        {
            // A 150-byte limit is small enough that the report's own lines pass it and the file
            // rotates during the report.
            const AppLogFile file(folder.path() / "output.log", 150);
            opened = file.opened();
            path = RunDiagnosticsReport(running, environment);
        }
        // Standard output went to the log file, so nothing reaches the capture.
        captured = output.text();
    }
    const auto read = [&](const char* name) {
        std::ifstream in(folder.path() / name, std::ios::binary);
        return WithoutTimeStamps(std::string(std::istreambuf_iterator<char>(in), {}));
    };
    ASSERT_TRUE(opened);
    EXPECT_EQ(captured, "");
    EXPECT_EQ(path, (folder.path() / "output_20260304-050607.log").string());
    const std::string copied = read("output_20260304-050607.log");
    const std::string previous = read("output.previous.log");
    const std::string log = read("output.log");
    // The copy starting with the rotation notice shows it was taken from the fresh file, not the
    // one renamed away.
    EXPECT_EQ(copied.rfind("[T] [APP] [INFO] Log file full; the lines before are in output.previous.log\n", 0), 0u)
        << copied;
    // Everything the file held when it was copied, the line saying so right after (which may
    // itself have filled that file).
    const std::string saved = "[T] [DIAG] [INFO] Diagnostic snapshot saved to " + path + "\n";
    // The saved line goes to whichever file is current: it either ends output.log, or, if it
    // pushed that file past 150 bytes, ends the file now named previous.
    EXPECT_TRUE(log == copied + saved || previous == copied + saved) << copied << "\n--\n" << previous << "\n--\n" << log;
}

TEST_F(Report, ASnapshotThatCannotBeMadeReportsTheLog) {
    Log("lines\n");
    // A folder in the snapshot's place cannot be opened for writing, whoever runs the test.
    std::filesystem::create_directory(folder.path() / "output_20260304-050607.log");
    StandardStreamCapture output;
    const std::string path = RunDiagnosticsReport(running, environment);
    // When the snapshot fails, the report returns and reveals the live log instead.
    EXPECT_EQ(path, (folder.path() / "output.log").string());
    EXPECT_EQ(revealed, std::vector<std::string>{path});
    EXPECT_NE(output.text().find("[DIAG] [ERROR] Failed to create snapshot: " +
                                 (folder.path() / "output_20260304-050607.log").string()),
              std::string::npos);
}

TEST_F(Report, AnEmptyLogGivesAnIncompleteSnapshotThatIsStillReported) {
    Log("");
    StandardStreamCapture output;
    // An empty log still yields the snapshot path, but an error line says the write may be
    // incomplete.
    const std::string path = WriteLogSnapshot(folder.path(), LocalMoment());
    EXPECT_EQ(path, (folder.path() / "output_20260304-050607.log").string());
    EXPECT_NE(output.text().find("[DIAG] [ERROR] Snapshot write may be incomplete: " + path), std::string::npos);
}

// The browser starts its processes while the program runs: none may hold a file the report
// reads or writes. Each file is a named pipe that holds the report there while it is looked at.
TEST_F(Report, NoProcessStartedMeanwhileHoldsAFileTheReportReadsOrWrites) {
    // Its lines go to the test's output: a failure must be seen.
    const auto log = folder.path() / "output.log";
    const auto snapshot = folder.path() / "output_20260304-050607.log";
    const auto kernel = folder.path() / "osrelease";
    std::string line;

    // The log is the pipe here, and the report reads it; the given text is what the report reads,
    // and the snapshot must end up with it.
    expectClosedInStartedProcesses(log, PipeSide::Read, [&] { WriteLogSnapshot(folder.path(), LocalMoment()); },
                                   "the log's lines\n");
    EXPECT_EQ(ReadFile(snapshot), "the log's lines\n");
    // Both are removed so the next step can make the snapshot's name a pipe and put a plain log
    // back; the fixed clock gives the same name every time.
    std::filesystem::remove(log);
    std::filesystem::remove(snapshot);

    Log("more lines\n");
    // On the write side the helper returns what the report wrote into the pipe.
    EXPECT_EQ(expectClosedInStartedProcesses(snapshot, PipeSide::Write,
                                             [&] { WriteLogSnapshot(folder.path(), LocalMoment()); }),
              "more lines\n");

    // The line comes back without its trailing newline: 6.1.0-18.
    expectClosedInStartedProcesses(kernel, PipeSide::Read, [&] { line = ReadSystemFileLine(kernel); }, "6.1.0-18\n");
    EXPECT_EQ(line, "6.1.0-18");
}

TEST_F(Report, AFailingSectionIsLoggedAndTheFlagIsClearedOnEveryWayOut) {
    Log("x\n");
    // A throwing section is logged as an error and the report goes on; a throwing reveal ends it
    // with a report-failed error.
    environment.layerInputs = []() -> std::vector<Quorvane::MidiPortInfo> { throw std::runtime_error("no layer"); };
    environment.reveal = [](const std::string&) { throw std::runtime_error("no file manager"); };
    StandardStreamCapture output;
    const std::string path = RunDiagnosticsReport(running, environment);
    EXPECT_FALSE(running.load());
    // The snapshot was made before reveal threw, so its path is still returned and the flag is
    // still cleared.
    EXPECT_EQ(path, (folder.path() / "output_20260304-050607.log").string());
    const std::string text = output.text();
    EXPECT_NE(text.find("[DIAG] [ERROR] MIDI port comparison failed: no layer"), std::string::npos);
    EXPECT_NE(text.find("[DIAG] [ERROR] Diagnostic report failed: no file manager"), std::string::npos);
}

} // namespace
