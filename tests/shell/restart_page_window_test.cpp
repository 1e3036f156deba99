// Long operations that restart a unit, in the real window against simulated units held away
// until the test lets them back: a reboot of either generation leaves the page on the list,
// which says the unit is restarting (never that no device was found) and goes back to the
// overview once the unit is listed again; a first-generation base set-up shows the restart in
// place of the mode read before it, and the mode read once the unit is back; a firmware update
// followed from the firmware view goes on being followed on the list, whose warning ends when
// the unit is back, and the view shows one outcome at a time; a view that finds its unit gone
// during an update leaves the page on the list, which says the unit is being updated until the
// update has brought it back, then shows that view again. At each step of an update the unit is
// offered only what it can take, and once the update has ended the firmware view shows the unit
// as it reads it then; a unit in its boot loader is offered its firmware section and a reboot,
// and an upload to a boot loader that has meanwhile restarted into its firmware is not sent.

#include "RestartingUnit.h"

#include <chrono>
#include <string>

namespace {

using namespace Quorvane::Testing;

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
    EXPECT_EQ(Text("main").value_or("").find("Update sent."), std::string::npos);
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().waitForFirmwareMessages(2, std::chrono::milliseconds(0)); },
                             patience));
    ASSERT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent === "
                        "\"The unit's boot loader is taking the firmware. Keep it connected.\""))
        << Text("#updateProgress").value_or("none");
    EXPECT_EQ(Text("main").value_or("").find("Update sent."), std::string::npos);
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

// A unit in its boot loader with no file pending: its overview offers the firmware section and a
// reboot only, its header the overview and firmware tabs. The boot loader then restarts into the
// unit's firmware from the test, between two of the page's looks (just before the program takes
// in one of its scans), so the firmware view still shows the boot loader's form. The upload
// pressed there is not sent: the view finds the unit in its firmware, says so and shows what it
// reads now.
TEST_F(RestartingUnit, AnUploadToABootLoaderThatHasRestartedIntoItsFirmwareIsNotSent) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    firmwareFiles->defineContent("firmware", {FirmwareFilesDouble::uploadTrack(3)});
    const auto file = folder.path() / "unit firmware.mid";
    FirmwareFilesDouble::writeFile(file, "firmware");
    manager->ScanPorts();
    const auto application = NewDeviceObject(unit.deviceKey(), nullptr);
    ASSERT_NE(application, nullptr);
    application->RebootBL();
    ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
    manager->ScanPorts();
    const auto bootloader = NewDeviceObject(unit.deviceKey(), application);
    ASSERT_NE(bootloader, nullptr);

    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor(std::string(listRow) + "?.textContent === 'Velmora X4'"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('#identity')?.textContent.includes('1.4.2') && "
                        "document.querySelector('section[aria-labelledby=rebootTitle] button')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Tabs(), "Overview|Firmware");
    EXPECT_EQ(Text("main [role=alert]"),
              "The unit is running its boot loader: it takes only a firmware update, in its Firmware section, or a reboot.");
    EXPECT_EQ(Script("return document.querySelector('main [role=alert] a')?.getAttribute('href') ?? 'none';"),
              "/devices/vx4-8/0ABCDEF12/firmware");
    EXPECT_EQ(Script("return [...document.querySelectorAll('main button, main input, main select')]"
                     ".map(e => e.textContent || e.id).join('|');"),
              "Reboot");
    ScreenshotAtBothSizes("page-overview-bootloader");
    // No upload is followed here: one begun before may still run.
    ASSERT_TRUE(Click("section[aria-labelledby=rebootTitle] button"));
    EXPECT_TRUE(WaitFor("document.querySelector('#dialogMessage')?.textContent === 'A reboot ends the firmware upload the "
                        "boot loader may be taking: the unit restarts and is gone from the list for a few seconds.'"))
        << Text("#dialogMessage").value_or("no dialog");
    ASSERT_TRUE(Click("#modalContent .btn-secondary"));
    ASSERT_TRUE(WaitFor("!document.querySelector('#modalContent [role=dialog]')"));

    ASSERT_TRUE(Click("header a[href$='/firmware']"));
    ASSERT_TRUE(WaitFor("document.querySelector('#bootloaderUpdate button')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Tabs(), "Overview|Firmware");
    ASSERT_TRUE(Click("#bootloaderUpdate button"));
    ASSERT_TRUE(AnswerFileDialog(file.string()));
    ASSERT_TRUE(WaitFor("document.querySelector('#bootloaderFile')?.textContent === " + ScriptString(file.string())));
    ScreenshotAtBothSizes("page-firmware-bootloader");

    bool restarted = false;
    bool found = false;
    BeforePageMessage("ScanDevices", [&] {
        bootloader->RebootApp();
        if (unit.bootloader().waitForRestarts(false, 1, patience)) {
            manager->ScanPorts();
            found = NewDeviceObject(unit.deviceKey(), bootloader) != nullptr;
        }
        restarted = true;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return restarted; }));
    ASSERT_TRUE(found);
    // The view has not seen the unit leave: it still offers the upload.
    ASSERT_TRUE(WaitFor("document.querySelector('#bootloaderFile')?.textContent === " + ScriptString(file.string())))
        << Path() << ": " << Script("return document.querySelector('main').innerText;");

    ASSERT_TRUE(Script("const b = [...document.querySelectorAll('#bootloaderUpdate button')].find(b => b.textContent === 'Upload');"
                       "if (!b) return 'none'; b.click(); return 'ok';") == "ok");
    ASSERT_TRUE(WaitFor("document.querySelector('#modalContent [role=dialog]')"));
    ASSERT_TRUE(Click("#modalContent .btn-danger"));
    EXPECT_TRUE(WaitFor("document.querySelector('#leftBootloader')?.textContent === "
                        "'The unit is no longer in its boot loader: it runs its firmware again, and nothing was uploaded.' && "
                        "document.querySelector('#fileUpdate') && document.querySelector('#downloadUpdate') && "
                        "!document.querySelector('#bootloaderUpdate') && "
                        "document.querySelector('#firmwareState')?.textContent.includes('1.4.2')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Text("#updateProgress"), std::nullopt);
    EXPECT_EQ(Text("main [role=alert]"), std::nullopt);
    EXPECT_EQ(Tabs(), "Overview|MIDI ports|MIDI processors|Audio|Controls|Network|Firmware|Failover|USB|Mixer|Automation");
    ScreenshotAtBothSizes("page-firmware-left-bootloader");
    const std::string log = LogText();
    EXPECT_EQ(log.find("UpdateFirmware: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Refusing firmware upload"), std::string::npos) << log;
    EXPECT_TRUE(unit.bootloader().firmwareMessages().empty());
    EXPECT_EQ(Text("main").value_or("").find("Done"), std::string::npos);
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

// An update from a file, held at each step: the unit first refuses the reboot into its boot
// loader (the update is seen leaving until the test sends it another), then is held away after
// each restart, and its boot loader holds the acknowledgement of the second message. A unit of
// the first generation is listed beside it. While the unit leaves, is away or restarts into its
// firmware, neither view offers an update, a reboot or a factory reset of it, and says that an
// update is running; its boot loader keeps the upload (a second press, which the program refuses
// while the first runs, is told so beside Upload and leaves the stage as it was) and a reboot
// behind a confirmation that says it ends the upload, and the list names the unit it warns
// about. Once the unit is back with its new firmware, each message received once, the firmware
// view reads it again and offers the updates of a unit running its firmware.
TEST_F(RestartingUnit, EachStepOfAFollowedUpdateOffersOnlyWhatTheUnitCanTake) {
    SimulatedSysEx2Unit& unit = AddRestartableSecondGenerationUnit();
    AddFirstGenerationUnit(9, 0x1A); // "Stage left"
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    const auto file = HeldFirmwareFile(unit, track);
    // The reboot command (0x11, command 1) refused once with error code 5.
    unit.injectFault(SimulatedSysEx2Unit::Fault::withErrorCode(5, SimulatedSysEx2Unit::RequestMatch::ofType(0x11).withCommand(1)));
    const std::string row = "[...document.querySelectorAll('#deviceTable tbody th a')].find(a => a.textContent === 'Velmora X4')";
    const std::string noUpdateForms =
        "!document.querySelector('#fileUpdate, #downloadUpdate, #bootloaderUpdate') && "
        "document.querySelector('#updateRunning')?.textContent === 'A firmware update of this unit is running: it cannot be "
        "updated again, rebooted or reset until the update has ended.'";
    const std::string progress = "document.querySelector('#updateProgress')?.textContent === ";

    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor(row));
    ASSERT_TRUE(Script(row + ".click(); return 'ok';") == "ok");
    ASSERT_TRUE(WaitFor("document.querySelector(\"header a[href$='/firmware']\")"));
    ASSERT_TRUE(Click("header a[href$='/firmware']"));
    ASSERT_TRUE(PickAndPress("#fileUpdate", "#firmwareFile", file, "Update from file"));

    // Leaving: the unit refused to restart and is still listed.
    EXPECT_TRUE(WaitFor(progress + "'Update sent: waiting for the unit to restart into its boot loader. Keep it connected.' && " +
                        noUpdateForms))
        << Script("return document.querySelector('main').innerText;");
    ScreenshotAtBothSizes("page-firmware-update-leaving");
    ASSERT_TRUE(Click("header a[href$='/devices/vx4-8/0ABCDEF12']"));
    EXPECT_TRUE(WaitFor("document.querySelector('#renameForm') && document.querySelector('#updateRunning') && "
                        "!document.querySelector('section[aria-labelledby=rebootTitle]') && "
                        "![...document.querySelectorAll('main button')].some(b => b.textContent === 'Factory reset')"))
        << Script("return document.querySelector('main').innerText;");
    ScreenshotAtBothSizes("page-overview-update-leaving");
    ASSERT_TRUE(Click("header a[href$='/firmware']"));
    ASSERT_TRUE(WaitFor("document.querySelector('#updateProgress')?.textContent.startsWith('Update sent')"));

    // Gone: sent to its boot loader from the test, and held away.
    const auto devices = manager->ListDevices();
    const auto application = devices.find(unit.deviceKey());
    ASSERT_NE(application, devices.end());
    application->second->RebootBL();
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().away(); }, patience));
    EXPECT_TRUE(WaitFor(progress + "'The unit has left to restart. Keep it connected.' && " + noUpdateForms))
        << Script("return document.querySelector('main').innerText;");

    // In its boot loader, which holds the second message: the upload stays, the other updates go.
    ASSERT_TRUE(unit.bootloader().returnFromRestart());
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().waitForFirmwareMessages(2, std::chrono::milliseconds(0)); },
                             patience));
    EXPECT_TRUE(WaitFor(progress + "\"The unit's boot loader is taking the firmware. Keep it connected.\" && "
                        "document.querySelector('#bootloaderUpdate') && !document.querySelector('#fileUpdate, #downloadUpdate') && "
                        "!document.querySelector('#updateRunning')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Tabs(), "Overview|Firmware");
    ScreenshotAtBothSizes("page-firmware-update-bootloader");

    // The list, with another unit on it, names the unit being updated.
    ASSERT_TRUE(Click("a.navbar-brand"));
    EXPECT_TRUE(WaitFor("location.pathname === '/devices' && document.querySelectorAll('#deviceTable tbody tr').length === 2 && "
                        "[...document.querySelectorAll('main [role=alert]')].map(a => a.textContent).join('|') === "
                        "'A firmware update of Velmora X4 is running: do not unplug it until it is back.'"))
        << Script("return document.querySelector('main').innerText;");
    ScreenshotAtBothSizes("page-devices-update-named");

    // The boot loader's overview: a reboot, which says it ends the upload, and nothing else.
    ASSERT_TRUE(WaitFor(row));
    ASSERT_TRUE(Script(row + ".click(); return 'ok';") == "ok");
    EXPECT_TRUE(WaitFor("document.querySelector('section[aria-labelledby=rebootTitle] button') && "
                        "[...document.querySelectorAll('main button')].map(b => b.textContent).join('|') === 'Reboot'"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Tabs(), "Overview|Firmware");
    if (Click("section[aria-labelledby=rebootTitle] button")) {
        EXPECT_TRUE(WaitFor("document.querySelector('#dialogMessage')?.textContent === 'A reboot ends the firmware upload the "
                            "boot loader is taking: the unit restarts and is gone from the list for a few seconds.'"))
            << Text("#dialogMessage").value_or("no dialog");
        ScreenshotAtBothSizes("page-overview-update-bootloader-reboot");
        ASSERT_TRUE(Click("#modalContent .btn-secondary"));
        ASSERT_TRUE(WaitFor("!document.querySelector('#modalContent [role=dialog]')"));
    }

    // A second upload: the program refuses it while the first runs, which the page cannot see;
    // the press is told that, and the follow goes on at the same stage.
    ASSERT_TRUE(Click("header a[href$='/firmware']"));
    ASSERT_TRUE(PickAndPress("#bootloaderUpdate", "#bootloaderFile", file, "Upload"));
    ASSERT_TRUE(RunLoopUntil([&] { return LogText().find("UpdateFirmware: ") != std::string::npos; }, patience));
    EXPECT_TRUE(WaitFor("document.querySelector('#bootloaderUpdate [role=status]')?.textContent === 'If an upload to this "
                        "boot loader is already running, the program refuses this one (see the log).'"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_TRUE(WaitFor(progress + "\"The unit's boot loader is taking the firmware. Keep it connected.\""))
        << Script("return document.querySelector('main').innerText;");
    ScreenshotAtBothSizes("page-firmware-update-second-upload");
    EXPECT_EQ(unit.bootloader().firmwareMessages().size(), 2u);

    // Restarting into its firmware, which is 1.5.0 now.
    unit.setParameter(2, {}, 5, {0x01, 0x05, 0x00, 0x00});
    ASSERT_TRUE(unit.releaseHeldFirmwareAcknowledgement());
    ASSERT_TRUE(RunLoopUntil([&] { return unit.bootloader().restartCount(false) == 1 && unit.bootloader().away(); },
                             patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    EXPECT_TRUE(WaitFor(progress + "'The unit is restarting into its firmware. Keep it connected.' && " + noUpdateForms))
        << Script("return document.querySelector('main').innerText;");
    ScreenshotAtBothSizes("page-firmware-update-restarting");

    // Back: the view reads the unit again and offers what a unit running its firmware takes.
    ASSERT_TRUE(unit.bootloader().returnFromRestart());
    EXPECT_TRUE(WaitFor(progress + "'Done: the unit is back with firmware 1.5.0.' && "
                        "document.querySelector('#firmwareState')?.textContent.includes('1.5.0') && "
                        "document.querySelector('#fileUpdate') && document.querySelector('#downloadUpdate') && "
                        "!document.querySelector('#bootloaderUpdate') && !document.querySelector('#updateRunning') && "
                        "!document.querySelector('main [role=alert]')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(Tabs(), "Overview|MIDI ports|MIDI processors|Audio|Controls|Network|Firmware|Failover|USB|Mixer|Automation");
    ScreenshotAtBothSizes("page-firmware-update-back");
    ASSERT_TRUE(Click("header a[href$='/devices/vx4-8/0ABCDEF12']"));
    EXPECT_TRUE(WaitFor("document.querySelector('section[aria-labelledby=rebootTitle] button') && "
                        "[...document.querySelectorAll('main button')].some(b => b.textContent === 'Factory reset') && "
                        "!document.querySelector('#updateRunning')"))
        << Script("return document.querySelector('main').innerText;");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
