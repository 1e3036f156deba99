// What a firmware update's answer and end lead to, in the real window against simulated units:
// a file or download the program refuses is said at once beside its form and nothing is followed;
// a download held by the test is said to be running, and its refusal, once the user has left the
// firmware view, reaches them on the device list under the unit's name; an upload to a boot
// loader claims only what the page knows, and a right file uploaded after a wrong one is followed
// to its end; an update that ends without the unit back keeps its line on the list until the
// user moves on; a unit still in its boot loader at the bound is told the way on; and a reboot
// that ends a followed upload says so until the user moves on. Units' restarts and the boot
// loader's acknowledgements are held and let go by the test; the update's 15-minute bound is
// reached by moving the page's clock.

#include "RestartingUnit.h"

#include "core/LibraryLogForwarder.h"
#include "foundation/Log.h"

#include <chrono>
#include <string>

namespace {

using namespace Quorvane::Testing;

const char* const refusedText =
    "Refused: the program did not take the update. The log says why, unless the unit had just been disconnected.";
const char* const uploadSentText =
    "The file went to the program for the unit's boot loader; the unit restarts into its new firmware once the boot "
    "loader has taken it. If nothing changes, the log says whether the program refused the file or the upload stopped. "
    "An upload that stopped ends only with a reboot (Reboot, in the unit's Overview); then start the update again.";
const char* const secondUploadText =
    "If an upload to this boot loader is already running, the program refuses this one (see the log).";
const char* const updateRunningText =
    "A firmware update of this unit is running: it cannot be updated again, rebooted or reset until the update has ended.";
const char* const downloadUrl = "https://updates.example/unit firmware.mid";

class FirmwareUpdates : public RestartingUnit {
protected:
    void SetUp() override {
        RestartingUnit::SetUp();
        // The program's log holds the library's lines, which say why an update was refused.
        InstallLibraryLogForwarder();
    }

    void TearDown() override {
        // A download still held would keep the program's call worker from stopping.
        firmwareFiles->releaseHeldDownload();
        RestartingUnit::TearDown();
        QuorvaneConfig::setLogCallback(nullptr);
    }

    // The page's clock (Date.now, which the update's follow reads at each look) moved on by `by`.
    bool MovePageClock(std::chrono::milliseconds by) {
        return Script("const real = window.vxRealNow ?? (window.vxRealNow = Date.now.bind(Date));"
                      "window.vxClockShift = (window.vxClockShift ?? 0) + " +
                      std::to_string(by.count()) +
                      "; Date.now = () => real() + window.vxClockShift; return 'ok';") == "ok";
    }

    // The list, then the unit's overview, once the list has read the unit's name (which the page
    // then calls it by), then its firmware view. The overview's path, or nothing.
    std::optional<std::string> OpenFirmwareViewByName(const std::string& name) {
        if (!Open() || !WaitFor(std::string(listRow) + "?.textContent === " + ScriptString(name)) ||
            !Click("#deviceTable tbody th a") || !WaitFor("document.querySelector(\"header a[href$='/firmware']\")")) {
            return std::nullopt;
        }
        const std::string overview = Path();
        if (!Click("header a[href$='/firmware']") ||
            !WaitFor("location.pathname.endsWith('/firmware') && document.querySelector('#firmwareState')")) {
            return std::nullopt;
        }
        return overview;
    }

    // Sends the download of `url` from the firmware view's form, confirmed.
    ::testing::AssertionResult Download(const std::string& url) {
        if (!WaitFor("document.querySelector('#downloadUpdate button[type=submit]')") || !Fill("#firmwareAddress", url) ||
            !Click("#downloadUpdate button[type=submit]") || !WaitFor("document.querySelector('#modalContent [role=dialog]')") ||
            !Click("#modalContent .modal-footer .btn-danger")) {
            return ::testing::AssertionFailure() << "no download to confirm";
        }
        return ::testing::AssertionSuccess();
    }

    // Nothing followed and everything offered: no stage, no line that an update runs, both
    // update forms with their buttons free.
    ::testing::AssertionResult NothingFollowed() {
        const std::string shown =
            Script("return [!!document.querySelector('#updateProgress'), !!document.querySelector('#updateRunning'),"
                   "!!document.querySelector('#downloading'),"
                   "[...document.querySelectorAll('#fileUpdate button, #downloadUpdate button')]"
                   ".map(b => b.textContent + (b.disabled ? ' (busy)' : '')).join('|')].join(' ');");
        if (shown != "false false false Choose firmware file…|Update from file|Download and update") {
            return ::testing::AssertionFailure() << shown;
        }
        return ::testing::AssertionSuccess();
    }

    // Records, from now on, every text the page shows in a status line or an alert.
    bool RecordShownLines() {
        return Script("window.vxShownLines = new Set();"
                      "const note = () => document.querySelectorAll('main [role=status], main [role=alert]')"
                      ".forEach(e => { const t = e.textContent.trim(); if (t) window.vxShownLines.add(t); });"
                      "note(); new MutationObserver(note).observe(document.querySelector('main'),"
                      "{subtree: true, childList: true, characterData: true, attributes: true}); return 'ok';") == "ok";
    }

    std::string ShownLines() { return Script("return [...window.vxShownLines].sort().join('\\n');"); }

    // The unit sent to its boot loader by the test (its restarts held) and let back there, with
    // the manager's device object of its boot loader found.
    ::testing::AssertionResult IntoBootloader(SimulatedSysEx2Unit& unit) {
        manager->ScanPorts();
        const auto application = NewDeviceObject(unit.deviceKey(), nullptr);
        if (application == nullptr) return ::testing::AssertionFailure() << "no device object";
        application->RebootBL();
        if (!unit.bootloader().waitForRestarts(true, 1, patience) || !unit.bootloader().returnFromRestart()) {
            return ::testing::AssertionFailure() << "the unit did not restart into its boot loader";
        }
        manager->ScanPorts();
        if (NewDeviceObject(unit.deviceKey(), application) == nullptr) {
            return ::testing::AssertionFailure() << "no device object of the boot loader";
        }
        return ::testing::AssertionSuccess();
    }

    // From the firmware view: an update from `file` taken by the program, the unit restarted into
    // its boot loader (held away, then let back) and the boot loader holding the acknowledgement of
    // the second message.
    ::testing::AssertionResult UpdateUntilTheBootloaderHoldsTheUpload(SimulatedSysEx2Unit& unit,
                                                                     const std::filesystem::path& file) {
        if (!UpdateFromFile(file)) return ::testing::AssertionFailure() << "not sent";
        if (!RunLoopUntil([&] { return unit.bootloader().away(); }, patience) || !unit.bootloader().returnFromRestart()) {
            return ::testing::AssertionFailure() << "the unit did not restart into its boot loader";
        }
        if (!RunLoopUntil([&] { return unit.bootloader().waitForFirmwareMessages(2, std::chrono::milliseconds(0)); },
                          patience) ||
            !WaitFor("document.querySelector('#updateProgress')?.textContent === "
                     "\"The unit's boot loader is taking the firmware. Keep it connected.\"")) {
            return ::testing::AssertionFailure() << Script("return document.querySelector('main').innerText;");
        }
        return ::testing::AssertionSuccess();
    }
};

// A file that is no firmware file and a download that fails, to a unit running its firmware: the
// program answers false, and each is said at once beside the form that sent it; no update is
// followed, both forms stay, and the overview offers Reboot and Factory reset. The log says why.
TEST_F(FirmwareUpdates, AFileOrADownloadTheProgramRefusesIsSaidAtOnceAndEveryControlStays) {
    AddSecondGenerationUnit();
    const auto notFirmware = folder.path() / "notes.mid";
    FirmwareFilesDouble::writeFile(notFirmware, "not a firmware file");
    firmwareFiles->answerDownload(downloadUrl, FirmwareFilesDouble::failed(404, "HTTP 404"));
    const auto overview = OpenFirmwareViewByName("Velmora X4");
    ASSERT_TRUE(overview.has_value());

    ASSERT_TRUE(PickAndPress("#fileUpdate", "#firmwareFile", notFirmware, "Update from file"));
    EXPECT_TRUE(WaitFor("document.querySelector('#fileUpdate [role=status]')?.textContent === " +
                        ScriptString(refusedText)))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_TRUE(NothingFollowed());
    EXPECT_NE(LogText().find("[LIB] [ERROR] Failed to open firmware midi file\n"), std::string::npos) << LogText();
    ScreenshotAtBothSizes("page-firmware-file-refused");

    ASSERT_TRUE(Download(downloadUrl));
    EXPECT_TRUE(WaitFor("document.querySelector('#downloadUpdate [role=status]')?.textContent === " +
                        ScriptString(refusedText)))
        << Script("return document.querySelector('main').innerText;");
    // One outcome at a time: the file's refusal gave way to the download's.
    EXPECT_EQ(Text("#fileUpdate [role=status]"), "");
    EXPECT_TRUE(NothingFollowed());
    EXPECT_NE(LogText().find("[LIB] [ERROR] Firmware download from https://updates.example/unit firmware.mid failed: HTTP 404\n"),
              std::string::npos)
        << LogText();
    ScreenshotAtBothSizes("page-firmware-download-refused");

    ASSERT_TRUE(Click("nav[aria-label='Device sections'] a"));
    EXPECT_TRUE(WaitFor("location.pathname === " + ScriptString(*overview) +
                        " && document.querySelector('section[aria-labelledby=rebootTitle] button')?.textContent === 'Reboot' && "
                        "[...document.querySelectorAll('main button')].some(b => b.textContent === 'Factory reset') && "
                        "!document.querySelector('#updateRunning, #updateEnding')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// A download the test holds: the firmware view says so and offers no other update meanwhile. The
// user goes to another view; the download then fails and the program refuses the update: the
// page goes to the list, which says so under the unit's name until the user moves on.
TEST_F(FirmwareUpdates, ADownloadsRefusalReachesTheUserOnTheListOnceTheyHaveLeftTheFirmwareView) {
    AddSecondGenerationUnit();
    firmwareFiles->holdNextDownload();
    ASSERT_TRUE(OpenFirmwareViewByName("Velmora X4").has_value());
    ASSERT_TRUE(Download(downloadUrl));
    ASSERT_TRUE(RunLoopUntil([&] { return firmwareFiles->downloadHeld(); }, patience));
    EXPECT_TRUE(WaitFor("document.querySelector('#downloading')?.textContent === 'The firmware file is being downloaded. "
                        "The program answers other calls once the download has finished.' && "
                        "document.querySelector('#downloadUpdate button[type=submit]')?.disabled && "
                        "!document.querySelector('#fileUpdate') && !document.querySelector('#updateProgress')"))
        << Script("return document.querySelector('main').innerText;");
    ScreenshotAtBothSizes("page-firmware-downloading");

    ASSERT_TRUE(Click("#diagnosticsLink"));
    ASSERT_TRUE(WaitFor("location.pathname === '/diagnostics'"));
    firmwareFiles->answerDownload(downloadUrl, FirmwareFilesDouble::failed(0, "Connection refused"));
    ASSERT_TRUE(firmwareFiles->releaseHeldDownload());
    const std::string ending = "[...document.querySelectorAll('#updateEndings p')].map(p => p.textContent).join('|')";
    EXPECT_TRUE(WaitFor("location.pathname === '/devices' && " + ending + " === " +
                        ScriptString(std::string("Velmora X4|") + refusedText)))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    // It stays while the list looks again and reads the unit.
    ASSERT_TRUE(WaitFor(std::string(listRow) + "?.textContent === 'Velmora X4'"));
    EXPECT_EQ(Script("return " + ending + ";"), std::string("Velmora X4|") + refusedText);
    ScreenshotAtBothSizes("page-devices-download-refused");
    EXPECT_NE(LogText().find("[LIB] [ERROR] Firmware download from https://updates.example/unit firmware.mid failed: Connection refused\n"),
              std::string::npos)
        << LogText();

    // Back goes to the view the user was on; the user has moved on, and the line is gone.
    ASSERT_TRUE(Script("history.back(); return 'ok';") == "ok");
    ASSERT_TRUE(WaitFor("location.pathname === '/diagnostics'"));
    ASSERT_TRUE(Click("a.navbar-brand"));
    EXPECT_TRUE(WaitFor("location.pathname === '/devices' && " + std::string(listRow) + " && !document.querySelector('#updateEndings')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// A unit in its boot loader, whose restarts are held. A file that is no firmware file goes to the
// program, which answers before it reads the file: the view says only that the file went to the
// program for the boot loader and what follows, and still offers Upload. A right file uploaded
// next is taken, as no upload runs; the press is told that the program refuses it if one does,
// and the update is followed to "Done" without anything shown on the way saying it was refused.
TEST_F(FirmwareUpdates, AnUploadToABootLoaderClaimsOnlyWhatThePageKnows) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    firmwareFiles->defineContent("firmware", {track});
    const auto file = folder.path() / "unit firmware.mid";
    FirmwareFilesDouble::writeFile(file, "firmware");
    const auto notFirmware = folder.path() / "notes.mid";
    FirmwareFilesDouble::writeFile(notFirmware, "not a firmware file");
    unit.bootloader().holdRestarts();
    ASSERT_TRUE(IntoBootloader(unit));

    ASSERT_TRUE(OpenFirmwareViewByName("Velmora X4").has_value());
    ASSERT_TRUE(WaitFor("document.querySelector('#bootloaderUpdate')"));
    ASSERT_TRUE(RecordShownLines());
    ASSERT_TRUE(PickAndPress("#bootloaderUpdate", "#bootloaderFile", notFirmware, "Upload"));
    const std::string uploadOffered =
        "[...document.querySelectorAll('#bootloaderUpdate button')].some(b => b.textContent === 'Upload' && !b.disabled)";
    EXPECT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === " + ScriptString(uploadSentText) +
                        " && " + uploadOffered))
        << Script("return document.querySelector('main').innerText;");
    ASSERT_TRUE(RunLoopUntil([&] { return LogText().find("[LIB] [ERROR] Failed to open firmware midi file\n") != std::string::npos; },
                             patience));
    EXPECT_EQ(Text("#updateProgress"), uploadSentText);
    EXPECT_EQ(Text("#bootloaderUpdate [role=status]"), "");
    ScreenshotAtBothSizes("page-firmware-upload-sent");

    // The unit comes back with firmware 1.5.0.
    unit.setParameter(2, {}, 5, {0x01, 0x05, 0x00, 0x00});
    ASSERT_TRUE(PickAndPress("#bootloaderUpdate", "#bootloaderFile", file, "Upload"));
    EXPECT_TRUE(WaitFor("document.querySelector('#bootloaderUpdate [role=status]')?.textContent === " +
                        ScriptString(secondUploadText)))
        << Script("return document.querySelector('main').innerText;");
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().restartCount(false) == 1 && unit.bootloader().away(); },
                             patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    EXPECT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === "
                        "'The unit is restarting into its firmware. Keep it connected.'"))
        << Script("return document.querySelector('main').innerText;");
    ASSERT_TRUE(unit.bootloader().returnFromRestart());
    EXPECT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === 'Done: the unit is back with firmware 1.5.0.' "
                        "&& document.querySelector('#fileUpdate')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(ShownLines(), std::string("A firmware update of this unit is running: it cannot be updated again, rebooted or "
                                        "reset until the update has ended.\n") +
                                "Done: the unit is back with firmware 1.5.0.\n" + secondUploadText + "\n" + uploadSentText +
                                "\n"
                                "The unit is restarting into its firmware. Keep it connected.\n"
                                "The unit is running its boot loader: it takes a firmware file directly.");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// An update from a file whose unit restarts into its boot loader and is held away: the user stays
// on the firmware view, and the page's clock reaches the update's bound of 15 minutes. The view
// finds its unit gone and the page goes to the list, which keeps how the update ended under the
// unit's name while it looks again, until the user moves on.
TEST_F(FirmwareUpdates, AnUpdateThatEndsWithoutTheUnitKeepsItsLineOnTheListUntilTheUserMovesOn) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    const auto file = HeldFirmwareFile(unit, FirmwareFilesDouble::uploadTrack(3));
    ASSERT_TRUE(OpenFirmwareViewByName("Velmora X4").has_value());
    ASSERT_TRUE(UpdateFromFile(file));
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().away(); }, patience));
    ASSERT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === "
                        "'The unit has left to restart. Keep it connected.'"));

    ASSERT_TRUE(MovePageClock(std::chrono::minutes(15)));
    const std::string ending = "[...document.querySelectorAll('#updateEndings p')].map(p => p.textContent).join('|')";
    const std::string line =
        "Velmora X4|The unit did not come back within 15 minutes: the update may have failed (see the log).";
    EXPECT_TRUE(WaitFor("location.pathname === '/devices' && " + ending + " === " + ScriptString(line)))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    // Still there after the list has looked twice more.
    for (int look = 0; look < 2; ++look) {
        bool looked = false;
        BeforePageMessage("GetDevices", [&] { looked = true; });
        ASSERT_TRUE(RunLoopUntil([&] { return looked; }, patience));
    }
    ASSERT_TRUE(WaitFor("document.querySelector('main').textContent.includes('No devices found')"));
    EXPECT_EQ(Script("return " + ending + ";"), line);
    EXPECT_EQ(Path(), "/devices");
    ScreenshotAtBothSizes("page-devices-update-not-back");

    ASSERT_TRUE(Click("a.navbar-brand"));
    EXPECT_TRUE(WaitFor("location.pathname === '/devices' && !document.querySelector('#updateEndings')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// An update whose boot loader holds the upload at its second message when the page's clock
// reaches the bound: the unit never left its boot loader, and the view says that the upload did
// not complete and that a reboot, then a new update, is the way on; it stays, offering Upload.
TEST_F(FirmwareUpdates, AUnitStillInItsBootLoaderAtTheBoundIsToldToRebootThenUpdateAgain) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    const auto file = HeldFirmwareFile(unit, FirmwareFilesDouble::uploadTrack(3));
    ASSERT_TRUE(OpenFirmwareViewByName("Velmora X4").has_value());
    ASSERT_TRUE(UpdateUntilTheBootloaderHoldsTheUpload(unit, file));

    ASSERT_TRUE(MovePageClock(std::chrono::minutes(15)));
    EXPECT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === 'The upload did not complete: after 15 "
                        "minutes the unit is still in its boot loader. Reboot it (Reboot, in its Overview), then start a "
                        "new update (see the log).' && "
                        "[...document.querySelectorAll('#bootloaderUpdate button')].some(b => b.textContent === 'Upload')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_TRUE(Path().ends_with("/firmware"));
    ScreenshotAtBothSizes("page-firmware-upload-not-complete");
    EXPECT_EQ(unit.bootloader().firmwareMessages().size(), 2u);
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// An update whose boot loader holds the upload at its second message, and whose restarts are
// held: the user reboots the boot loader from its overview, confirming with the dialog's Reboot.
// The follow ends with a line saying the reboot ended the update: on the list while the unit
// restarts, and on the overview the page goes back to, until the user moves on.
TEST_F(FirmwareUpdates, ARebootThatEndsAFollowedUploadSaysSoUntilTheUserMovesOn) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    const auto file = HeldFirmwareFile(unit, FirmwareFilesDouble::uploadTrack(3));
    const auto overview = OpenFirmwareViewByName("Velmora X4");
    ASSERT_TRUE(overview.has_value());
    ASSERT_TRUE(UpdateUntilTheBootloaderHoldsTheUpload(unit, file));

    ASSERT_TRUE(Click("nav[aria-label='Device sections'] a"));
    ASSERT_TRUE(WaitFor("document.querySelector('section[aria-labelledby=rebootTitle] button')"))
        << Script("return document.querySelector('main').innerText;");
    ASSERT_TRUE(Click("section[aria-labelledby=rebootTitle] button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#modalContent [role=dialog]')"));
    ASSERT_TRUE(Click("#modalContent .modal-footer .btn-danger"));
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().restartCount(false) == 1 && unit.bootloader().away(); },
                             patience));

    const std::string line = "The firmware update was ended by a reboot of the unit's boot loader.";
    const std::string ending = "[...document.querySelectorAll('#updateEndings p')].map(p => p.textContent).join('|')";
    EXPECT_TRUE(WaitFor("location.pathname === '/devices' && " + std::string(restartNotice) +
                        " === 'Velmora X4 is restarting. The page goes back to it once it is listed again.' && " + ending +
                        " === " + ScriptString("Velmora X4|" + line)))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    ScreenshotAtBothSizes("page-devices-update-ended-by-reboot");

    ASSERT_TRUE(ReturnAndSeeTheOverview(unit.bootloader(), *overview));
    EXPECT_TRUE(WaitFor("document.querySelector('#updateEnding')?.textContent === " + ScriptString(line)))
        << Script("return document.querySelector('main').innerText;");
    ASSERT_TRUE(WaitFor("document.querySelector('section[aria-labelledby=rebootTitle] button')"));
    ScreenshotAtBothSizes("page-overview-update-ended-by-reboot");
    EXPECT_EQ(unit.bootloader().firmwareMessages().size(), 2u);

    ASSERT_TRUE(Click("header a[href$='/firmware']"));
    ASSERT_TRUE(WaitFor("document.querySelector('#fileUpdate')"));
    EXPECT_EQ(Text("#updateProgress"), std::nullopt);
    ASSERT_TRUE(Click("nav[aria-label='Device sections'] a"));
    EXPECT_TRUE(WaitFor("document.querySelector('#identity') && document.querySelector('#renameForm') && "
                        "!document.querySelector('#updateEnding')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
