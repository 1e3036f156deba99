// The page's file dialog and diagnostics report in the real window: the dialog answered (or
// cancelled) by the test, a second request while one is open, a window closed under its
// dialog, and a report with a simulated unit that returns an existing snapshot.

#include "PageWindow.h"

#include "core/LibraryLogForwarder.h"
#include "foundation/Log.h"
#include "support/Patience.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace Quorvane::Testing;

// Starts a GetFilepath call; its answer lands in window.answers[key] as a list of arguments.
std::string StartFilePath(const std::string& key, const std::string& filters, const std::string& title, bool save) {
    return "window.answers = window.answers || {};"
           "libQuorvane.GetFilepath(0, (...a) => { window.answers['" + key + "'] = a; }, " + filters + ", " +
           ScriptString(title) + ", " + (save ? "true" : "false") + "); return 'started';";
}

std::string Answer(const std::string& key) { return "JSON.stringify(window.answers['" + key + "'])"; }

TEST_F(PageWindow, RestoreDialogAnswersWithTheFullPathAndLogsIt) {
    ASSERT_TRUE(Open());
    const auto file = folder.path() / "presets backup.syx";
    std::ofstream(file) << "x";
    ASSERT_EQ(Script(StartFilePath("restore", "['Sysex File|.syx']", "Select Restore File", false)), "started");
    const auto seen = AnswerFileDialog(file.string());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, "Select Restore File");
    EXPECT_FALSE(seen->save);
    EXPECT_TRUE(seen->modal);
    EXPECT_TRUE(seen->transientForMainWindow);
    EXPECT_EQ(seen->filterNames, std::vector<std::string>{"Sysex File"});
    ASSERT_TRUE(WaitFor("window.answers.restore"));
    EXPECT_EQ(Script("return " + Answer("restore") + ";"), "[" + ScriptString(file.string()) + "]");
    EXPECT_NE(LogText().find("[APP] [INFO] File selected: " + file.string() + "\n"), std::string::npos);
}

TEST_F(PageWindow, BackupDialogSavesWithOverwriteConfirmationAndCancelAnswersEmpty) {
    ASSERT_TRUE(Open());
    const auto file = folder.path() / "new backup.syx"; // need not exist
    ASSERT_EQ(Script(StartFilePath("backup", "['Sysex File|.syx']", "Select Backup File", true)), "started");
    const auto seen = AnswerFileDialog(file.string());
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->save);
    EXPECT_TRUE(seen->confirmsOverwrite);
    ASSERT_TRUE(WaitFor("window.answers.backup"));
    EXPECT_EQ(Script("return " + Answer("backup") + ";"), "[" + ScriptString(file.string()) + "]");

    // An empty title gets the toolkit's words; a cancel answers without a value and logs nothing.
    const std::string before = LogText();
    ASSERT_EQ(Script(StartFilePath("cancel", "['audio/midi']", "", false)), "started");
    const auto cancelled = CancelFileDialog();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->title, "Open File");
    ASSERT_TRUE(WaitFor("window.answers.cancel"));
    EXPECT_EQ(Script("return " + Answer("cancel") + ";"), "[]");
    EXPECT_EQ(LogText().substr(before.size()).find("File selected"), std::string::npos);
}

TEST_F(PageWindow, ASecondRequestWhileOneIsOpenIsCancelledAtOnce) {
    ASSERT_TRUE(Open());
    const auto file = folder.path() / "firmware.mid";
    std::ofstream(file) << "x";
    ASSERT_EQ(Script(StartFilePath("first", "['audio/midi']", "Select Firmware File", false)), "started");
    ASSERT_TRUE(RunLoopUntil([&] { return FileDialogShowing(); }));
    ASSERT_EQ(Script(StartFilePath("second", "['audio/midi']", "Again", false)), "started");
    ASSERT_TRUE(WaitFor("window.answers.second"));
    EXPECT_EQ(Script("return " + Answer("second") + ";"), "[]");
    EXPECT_EQ(Script("return String(window.answers.first);"), "undefined");
    ASSERT_TRUE(AnswerFileDialog(file.string()));
    ASSERT_TRUE(WaitFor("window.answers.first"));
    EXPECT_EQ(Script("return " + Answer("first") + ";"), "[" + ScriptString(file.string()) + "]");
}

// Linux names are bytes; one that is not UTF-8 cannot travel to the page as text.
TEST_F(PageWindow, AFileNameThatIsNotUtf8IsAnsweredAsCancelled) {
    ASSERT_TRUE(Open());
    const auto file = folder.path() / "backup-\xff.syx";
    std::ofstream(file) << "x";
    ASSERT_EQ(Script(StartFilePath("bytes", "['Sysex File|.syx']", "Select Restore File", false)), "started");
    ASSERT_TRUE(AnswerFileDialog(file.string()));
    ASSERT_TRUE(WaitFor("window.answers.bytes"));
    EXPECT_EQ(Script("return " + Answer("bytes") + ";"), "[]");
    const std::string log = LogText();
    EXPECT_NE(log.find("[APP] [WARN] File selected with a name that is not UTF-8, answered as cancelled: "),
              std::string::npos);
    EXPECT_EQ(log.find("[APP] [INFO] File selected"), std::string::npos);
}

TEST_F(PageWindow, ClosingTheWindowTakesItsOpenDialogWithIt) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(Script(StartFilePath("closed", "[]", "", false)), "started");
    ASSERT_TRUE(RunLoopUntil([&] { return FileDialogShowing(); }));
    // The modal dialog holds the window's grab, so a close request does not reach the window;
    // the program's own end destroys it.
    gtk_widget_destroy(GTK_WIDGET(Client::HostWindow(View())));
    EXPECT_TRUE(RunLoopUntil([&] { return !FileDialogShowing(); }));
    EXPECT_EQ(LogText().find("File selected"), std::string::npos);
}

TEST_F(PageWindow, DiagnosticsWithAUnitReturnAnExistingSnapshot) {
    AddSecondGenerationUnit();
    // The program's log is its standard output, which the fixture keeps: the log file is that.
    const auto dataFolder = folder.path() / "Velmora X";
    std::filesystem::create_directories(dataFolder);
    std::filesystem::create_symlink("/proc/self/fd/1", dataFolder / "output.log");
    // The report's sections are library lines, which the program forwards into its log.
    InstallLibraryLogForwarder();
    struct RemoveForwarder {
        ~RemoveForwarder() { QuorvaneConfig::setLogCallback(nullptr); }
    } removeForwarder;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    // Each poll waits (bounded) until the manager lists the unit again after the report's reset;
    // the page is blocked meanwhile, the unit answers on the library's threads.
    int waits = 0;
    diagnosticsSleep = [&](std::chrono::milliseconds) {
        ++waits;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (manager->ListDevices().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };
    // Through the page: the frame's link, the view's warning, its busy button, then the path.
    ASSERT_TRUE(Click("#diagnosticsLink"));
    ASSERT_TRUE(WaitFor("document.querySelector('#diagnostics button')"));
    EXPECT_EQ(Path(), "/diagnostics");
    EXPECT_NE(Text("#diagnostics [role=alert]").value_or("").find("stops answering"), std::string::npos);
    ASSERT_TRUE(Click("#diagnostics button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#reportPath')"));
    EXPECT_EQ(waits, 10);
    const std::string answer = Text("#reportPath").value_or("");
    EXPECT_EQ(answer.rfind((dataFolder / "output_").string(), 0), 0u) << answer;
    EXPECT_EQ(revealed, std::vector<std::string>{answer});
    ASSERT_TRUE(std::filesystem::exists(answer));
    std::ifstream snapshot(answer);
    const std::string text((std::istreambuf_iterator<char>(snapshot)), {});
    for (const char* expected :
         {"========== Native MIDI Enumeration ==========", "========== JUCE MIDI Enumeration & Comparison ==========",
          "========== Device Driver Information ==========", "========== libquorvane Device Discovery ==========",
          "Devices discovered: 1"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    // The unit's serial number as the second generation writes it: nine upper-case hex digits.
    char serial[32];
    std::snprintf(serial, sizeof serial, "    Serial: %09llX\n",
                  static_cast<unsigned long long>(SimulatedSysEx2Unit::defaultSerialNumber));
    EXPECT_NE(text.find(serial), std::string::npos) << serial;
}

} // namespace

namespace {

// The firmware section: a file picked in the program's dialog restarts the unit into its
// bootloader, which takes every firmware message of the file.
TEST_F(PageWindow, FirmwareFilePickedInTheDialogReachesTheUnitsBootloader) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    firmwareFiles->defineContent("firmware", {track});
    const auto file = folder.path() / "unit firmware.mid";
    FirmwareFilesDouble::writeFile(file, "firmware");
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("[...document.querySelectorAll('nav a')].some(a => a.textContent === 'Firmware')"));
    ASSERT_TRUE(Script("const a = [...document.querySelectorAll('nav a')].find(a => a.textContent === 'Firmware');"
                       "a.click(); return 'ok';") == "ok");
    ASSERT_TRUE(WaitFor("document.querySelector('#fileUpdate')")) << Script("return document.body.innerHTML;");
    EXPECT_TRUE(Text("#firmwareState").value_or("").find("1.4.2") != std::string::npos);

    ASSERT_TRUE(Click("#fileUpdate button"));
    const auto seen = AnswerFileDialog(file.string());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->title, "Select Firmware File");
    EXPECT_EQ(seen->filterNames, std::vector<std::string>{"audio/midi"});
    ASSERT_TRUE(WaitFor("document.querySelector('#firmwareFile')?.textContent === " + ScriptString(file.string())));
    Screenshot("page-firmware");

    ASSERT_TRUE(Script("const b = [...document.querySelectorAll('#fileUpdate button')].find(b => b.textContent.startsWith('Update'));"
                       "b.click(); return 'ok';") == "ok");
    ASSERT_TRUE(WaitFor("document.querySelector('#modalContent [role=dialog]')"));
    EXPECT_NE(Text("#dialogMessage").value_or("").find("follows the update until the unit is back"), std::string::npos);
    ASSERT_TRUE(Click("#modalContent .btn-danger"));

    // The main loop keeps running meanwhile: the page's device scans find the bootloader, whose
    // device uploads the file.
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().restartCount(true) == 1; }, patience));
    ASSERT_TRUE(RunLoopUntil(
        [&] { return unit.bootloader().firmwareMessages().size() == FirmwareFilesDouble::sysExOf(track).size(); },
        patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    // Whether the page saw the unit gone depends on its connection poll meeting the restart: a
    // simulated unit is back within milliseconds, so that is not checked here.
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos);
}

} // namespace
