// Long operations that restart a unit, in the real window against simulated units held away
// until the test lets them back: a reboot of either generation leaves the page on the list,
// which says the unit is restarting (never that no device was found) and goes back to the
// overview once the unit is listed again; a first-generation base set-up shows the restart in
// place of the mode read before it, and the mode read once the unit is back; a firmware update
// followed from the firmware view goes on being followed on the list, whose warning ends when
// the unit is back, and the view shows one outcome at a time; a view that finds its unit gone
// during an update leaves the page on the list, which says the unit is being updated until the
// update has brought it back, then shows that view again.

#include "PageWindow.h"

#include "shell/Client.h"
#include "support/Patience.h"
#include "support/SimulatedBootloader.h"

#include <filesystem>
#include <string>

namespace {

using namespace Quorvane::Testing;

const char* const listRow = "document.querySelector('#deviceTable tbody th a')";
const char* const restartNotice = "(document.querySelector('#restartNotice')?.textContent ?? '')";

class RestartingUnit : public PageWindow {
protected:
    // From the overview: Reboot, confirmed; waits until the page reports it sent and the unit has
    // left, then until the list says it is restarting.
    ::testing::AssertionResult RebootAndWaitOnTheList(SimulatedBootloader& unit, const std::string& name,
                                                      const std::string& shot) {
        if (!Click("section[aria-labelledby=rebootTitle] button") ||
            !WaitFor("document.querySelector('#modalContent [role=dialog]')") ||
            !Click("#modalContent .modal-footer .btn-danger")) {
            return ::testing::AssertionFailure() << "no reboot to confirm";
        }
        if (!WaitFor("document.querySelector('section[aria-labelledby=rebootTitle] [role=status]')?.textContent === "
                     "'Reboot sent.'")) {
            return ::testing::AssertionFailure() << Script("return document.querySelector('main').innerHTML;");
        }
        if (!RunLoopUntil([&] { return unit.away(); }, patience)) {
            return ::testing::AssertionFailure() << "the unit did not leave";
        }
        const std::string restarting = name + " is restarting. The page goes back to it once it is listed again.";
        if (!WaitFor("location.pathname === '/devices' && " + std::string(restartNotice) + " === " + ScriptString(restarting))) {
            return ::testing::AssertionFailure() << Path() << ": " << Script("return document.querySelector('main').innerText;");
        }
        // The unit is expected back: once the list has looked, nothing says that no unit is there.
        if (!WaitFor("!document.querySelector('main').textContent.includes('Looking for devices')")) {
            return ::testing::AssertionFailure() << "the list did not look for devices";
        }
        if (Text("main").value_or("").find("No devices found") != std::string::npos) {
            return ::testing::AssertionFailure() << "the list says no devices were found";
        }
        Screenshot(shot);
        return ::testing::AssertionSuccess();
    }

    // A firmware file of `track` for `unit`, whose restarts are then held away and whose boot
    // loader holds the acknowledgement of the second message until the test releases it.
    std::filesystem::path HeldFirmwareFile(SimulatedSysEx2Unit& unit, const FirmwareFilesDouble::Track& track) {
        firmwareFiles->defineContent("firmware", {track});
        auto file = folder.path() / "unit firmware.mid";
        FirmwareFilesDouble::writeFile(file, "firmware");
        unit.bootloader().holdRestarts();
        unit.bootloader().failFirmwareMessage(1, SimulatedBootloader::FirmwareFault::hold());
        return file;
    }

    // From the firmware view: picks `file` in the program's dialog, sends the update from it and
    // confirms, then waits until the view follows the update.
    ::testing::AssertionResult UpdateFromFile(const std::filesystem::path& file) {
        if (!WaitFor("document.querySelector('#fileUpdate')") || !Click("#fileUpdate button")) {
            return ::testing::AssertionFailure() << "no file to choose";
        }
        if (!AnswerFileDialog(file.string()) ||
            !WaitFor("document.querySelector('#firmwareFile')?.textContent === " + ScriptString(file.string()))) {
            return ::testing::AssertionFailure() << "the file was not taken";
        }
        if (Script("const b = [...document.querySelectorAll('#fileUpdate button')].find(b => b.textContent.startsWith('Update'));"
                   "b.click(); return 'ok';") != "ok" ||
            !WaitFor("document.querySelector('#modalContent [role=dialog]')") || !Click("#modalContent .btn-danger")) {
            return ::testing::AssertionFailure() << "no update to confirm";
        }
        if (!WaitFor("document.querySelector('#updateProgress')")) {
            return ::testing::AssertionFailure() << Script("return document.querySelector('main').innerText;");
        }
        return ::testing::AssertionSuccess();
    }

    // Lets the unit back and waits for the page to show `path` with its identity again.
    ::testing::AssertionResult ReturnAndSeeTheOverview(SimulatedBootloader& unit, const std::string& path) {
        if (!unit.returnFromRestart()) return ::testing::AssertionFailure() << "the unit was not away";
        if (!WaitFor("location.pathname === " + ScriptString(path) + " && document.querySelector('#identity')")) {
            return ::testing::AssertionFailure() << Path() << ": " << Script("return document.querySelector('main').innerText;");
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(RestartingUnit, ASecondGenerationUnitRebootedIsAwaitedOnTheListAndItsOverviewComesBack) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    unit.bootloader().holdRestartsInPlace();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor(std::string(listRow) + "?.textContent === 'Velmora X4'"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('#identity')?.textContent.includes('2.1')"));
    const std::string overview = Path();

    ASSERT_TRUE(RebootAndWaitOnTheList(unit.bootloader(), "Velmora X4", "page-restart-second-generation"));
    ASSERT_TRUE(ReturnAndSeeTheOverview(unit.bootloader(), overview));
    EXPECT_TRUE(WaitFor("document.querySelector('#unitName')?.textContent === 'Velmora X4'"));
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

TEST_F(RestartingUnit, AFirstGenerationUnitRebootedIsAwaitedOnTheListAndItsOverviewComesBack) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(9, 0x1A);
    unit.bootloader().holdRestartsInPlace();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor(std::string(listRow) + "?.textContent === 'Stage left'"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("!document.querySelector('main [aria-busy]') && document.querySelector('#identity')"));
    const std::string overview = Path();

    ASSERT_TRUE(RebootAndWaitOnTheList(unit.bootloader(), "Stage left", "page-restart-first-generation"));
    // Reset with 1: into the application, the one it runs.
    ASSERT_EQ(unit.receivedWith(SimulatedSysEx1Unit::resetCommand).size(), 1u);
    EXPECT_EQ(unit.receivedWith(SimulatedSysEx1Unit::resetCommand)[0].data, Quorvane::ByteVector{0x01});
    ASSERT_TRUE(ReturnAndSeeTheOverview(unit.bootloader(), overview));
    EXPECT_TRUE(WaitFor("document.querySelector('#unitName')?.textContent === 'Stage left'"));
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// The two-port model starts in no known layout; its base set-up answers true, preset 0 is stored
// and the unit restarts. The mode line says so instead of the layout read before, and once the
// unit is back the audio view is shown again with the mode read afresh.
TEST_F(RestartingUnit, AFirstGenerationBaseSetUpShowsTheRestartThenTheModeReadOnceTheUnitIsBack) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(8, 0x2C); // "qvsound-02"
    unit.bootloader().holdRestartsInPlace();
    ASSERT_TRUE(OpenFirstUnitSection("audio"));
    const std::string audio = Path();
    ASSERT_TRUE(WaitFor("document.querySelector('#audioModeShown')?.textContent === "
                        "'Not a known layout: the base set-up is needed'"))
        << Script("return document.querySelector('main').innerHTML;");

    ASSERT_TRUE(Click("#audioMode button"));
    ASSERT_TRUE(WaitFor("document.querySelector('#modalContent [role=dialog]')"));
    ASSERT_TRUE(Click("#modalContent .modal-footer .btn-danger"));
    ASSERT_TRUE(WaitFor("document.querySelector('#audioMode [role=status]:not(#audioModeStep)')?.textContent === "
                        "'Base set-up made and stored as preset 0; the unit restarts.'"))
        << Script("return document.querySelector('#audioMode').innerHTML;");
    EXPECT_EQ(Text("#audioModeShown"), "the unit is restarting; its mode is read once it is back.");
    // Nothing to start again while the unit restarts.
    EXPECT_EQ(Script("return String(document.querySelectorAll('#audioMode button, #audioMode select').length);"), "0");
    Screenshot("page-audio-mode-restarting");
    ASSERT_EQ(unit.receivedWith(SimulatedSysEx1Unit::resetCommand).size(), 1u);

    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().away(); }, patience));
    ASSERT_TRUE(WaitFor("location.pathname === '/devices' && " + std::string(restartNotice) + ".includes('is restarting')"))
        << Script("return document.querySelector('main').innerText;");
    ASSERT_TRUE(unit.bootloader().returnFromRestart());
    ASSERT_TRUE(WaitFor("location.pathname === " + ScriptString(audio) +
                        " && document.querySelector('#audioModeShown') && "
                        "!document.querySelector('#audioModeShown [aria-busy]')"))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    // The unit now answers with the layout the set-up made.
    EXPECT_EQ(Text("#audioModeShown"), "No known mode");
    Screenshot("page-audio-mode-after-restart");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// An update from a file, its boot loader held at the second firmware message: the view shows the
// update's progress as its one outcome; the user goes to the list, which warns while the update
// runs and stops warning once the unit is back.
TEST_F(RestartingUnit, AFirmwareUpdateLeftForTheListEndsItsWarningWhenTheUnitIsBack) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    const auto file = HeldFirmwareFile(unit, track);
    ASSERT_TRUE(OpenFirstUnitSection("firmware"));
    ASSERT_TRUE(UpdateFromFile(file));
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().away(); }, patience));
    ASSERT_TRUE(unit.bootloader().returnFromRestart());

    // The update is followed; "Update sent." is not shown beside its progress.
    EXPECT_EQ(Text("#fileUpdate [role=status]"), "");
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().waitForFirmwareMessages(2, std::chrono::milliseconds(0)); },
                             patience));
    ASSERT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === "
                        "\"The unit's boot loader is taking the firmware. Keep it connected.\""))
        << Text("#updateProgress").value_or("none");
    EXPECT_EQ(Text("#fileUpdate [role=status]"), "");
    Screenshot("page-firmware-following");

    const std::string warning =
        "[...document.querySelectorAll('[role=alert]')].some(a => a.textContent === "
        "'A firmware update is running: do not unplug the unit until it is back.')";
    ASSERT_TRUE(Click("a.navbar-brand"));
    ASSERT_TRUE(WaitFor("location.pathname === '/devices' && " + warning));
    Screenshot("page-devices-firmware-running");

    ASSERT_TRUE(unit.releaseHeldFirmwareAcknowledgement());
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().restartCount(false) == 1 && unit.bootloader().away(); },
                             patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    // The list the user opened stays, and while the unit is away nothing tells to connect one
    // under the warning not to unplug it.
    ASSERT_TRUE(WaitFor("!" + std::string(listRow) + " && " + warning))
        << Script("return document.querySelector('main').innerText;");
    const std::string away = Text("main").value_or("");
    EXPECT_EQ(away.find("No devices found"), std::string::npos) << away;
    EXPECT_EQ(away.find("connect one"), std::string::npos) << away;
    EXPECT_EQ(Path(), "/devices");
    ASSERT_TRUE(unit.bootloader().returnFromRestart());
    ASSERT_TRUE(WaitFor("!(" + warning + ") && " + std::string(listRow)))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Path(), "/devices");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

// The user starts an update and opens the overview, which finds its unit gone: the unit is
// held away after each restart, so the list is seen while the unit restarts into its boot
// loader, while the boot loader (listed under the unit's id) holds the second firmware message,
// and while the unit restarts into its firmware. Throughout, the list says that the unit is
// being updated and never that no unit was found; once the unit runs its firmware again, the
// overview is shown again.
TEST_F(RestartingUnit, AViewThatFindsItsUnitGoneDuringAnUpdateIsShownAgainOnceTheUnitIsBack) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    const auto file = HeldFirmwareFile(unit, track);
    // Opened once the list has read the unit's name, which the page then calls it by.
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor(std::string(listRow) + "?.textContent === 'Velmora X4'"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    const std::string overviewTab = "nav[aria-label='Device sections'] a";
    const std::string firmwareTab = "header a[href$='/firmware']";
    ASSERT_TRUE(WaitFor("document.querySelector(" + ScriptString(firmwareTab) + ")"));
    const std::string overview = Path();
    ASSERT_EQ(overview, "/devices/vx4-8/0ABCDEF12");
    ASSERT_TRUE(Click(firmwareTab));
    ASSERT_TRUE(UpdateFromFile(file));
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().away(); }, patience));
    ASSERT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === "
                        "'The unit has left to restart. Keep it connected.'"))
        << Text("#updateProgress").value_or("none");

    ASSERT_TRUE(Click(overviewTab));
    const std::string notice = "(document.querySelector('#updateNotice')?.textContent ?? '')";
    const std::string updating =
        notice + ".startsWith('Velmora X4 is being updated. The page goes back to it once the update is done.')";
    ASSERT_TRUE(WaitFor("location.pathname === '/devices' && " + updating + " && " + notice +
                        ".endsWith('The unit has left to restart. Keep it connected.')"))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    // Once the list has looked, nothing says that no unit is there or to connect one.
    ASSERT_TRUE(WaitFor("!document.querySelector('main').textContent.includes('Looking for devices')"));
    const std::string away = Text("main").value_or("");
    EXPECT_EQ(away.find("No devices found"), std::string::npos) << away;
    EXPECT_EQ(away.find("connect one"), std::string::npos) << away;
    Screenshot("page-devices-unit-updating");
    gtk_window_resize(Client::HostWindow(View()), 1280, 800);
    if (WaitFor("window.innerWidth === 1280 && window.innerHeight === 800")) {
        Screenshot("page-devices-unit-updating-1280x800");
    }

    // The boot loader is listed under the unit's id while it takes the firmware: the page stays.
    ASSERT_TRUE(unit.bootloader().returnFromRestart());
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().waitForFirmwareMessages(2, std::chrono::milliseconds(0)); },
                             patience));
    ASSERT_TRUE(WaitFor(std::string(listRow) + " && " + updating + " && " + notice +
                        ".endsWith(\"The unit's boot loader is taking the firmware. Keep it connected.\")"))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Path(), "/devices");

    ASSERT_TRUE(unit.releaseHeldFirmwareAcknowledgement());
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().restartCount(false) == 1 && unit.bootloader().away(); },
                             patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    // Away again, restarting into its firmware: the list empties and still waits.
    ASSERT_TRUE(WaitFor("!" + std::string(listRow) + " && " + updating))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    const std::string restarting = Text("main").value_or("");
    EXPECT_EQ(Path(), "/devices");
    EXPECT_EQ(restarting.find("No devices found"), std::string::npos) << restarting;
    EXPECT_EQ(restarting.find("connect one"), std::string::npos) << restarting;
    ASSERT_TRUE(unit.bootloader().returnFromRestart());
    ASSERT_TRUE(WaitFor("location.pathname === " + ScriptString(overview) +
                        " && document.querySelector('#identity')?.textContent.includes('2.1')"))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
