#pragma once

// The page in the real window with units that restart: steps the tests of reboots and firmware
// updates share (a reboot from the overview, a held firmware file, an update from a file, the
// section tabs, a new device object after a restart, screenshots at both window sizes, a unit let
// back), on simulated units held away until the test lets them back.

#include "PageWindow.h"

#include "shell/Client.h"
#include "support/Patience.h"
#include "support/SimulatedBootloader.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace Quorvane::Testing {

inline const char* const listRow = "document.querySelector('#deviceTable tbody th a')";
inline const char* const restartNotice = "(document.querySelector('#restartNotice')?.textContent ?? '')";

class RestartingUnit : public PageWindow {
protected:
    // From the overview: Reboot, confirmed; waits until the page reports it sent and the unit has
    // left, then until the list says it is restarting.
    ::testing::AssertionResult RebootAndWaitOnTheList(SimulatedBootloader& unit, const std::string& name,
                                                      const std::string& shot) {
        // The overview offers Reboot once it has read whether the unit runs its boot loader.
        if (!WaitFor("document.querySelector('section[aria-labelledby=rebootTitle] button')") ||
            !Click("section[aria-labelledby=rebootTitle] button") ||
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

    // The labels of the unit's section tabs, joined by "|".
    std::string Tabs() {
        return Script("return [...document.querySelectorAll(\"nav[aria-label='Device sections'] a\")]"
                      ".map(a => a.textContent).join('|');");
    }

    // Picks `file` in the program's dialog from the form `form` (its chooser shows the path in
    // `shown`), then presses the form's button `button` and confirms the dialog that asks.
    ::testing::AssertionResult PickAndPress(const std::string& form, const std::string& shown,
                                            const std::filesystem::path& file, const std::string& button) {
        if (!WaitFor("document.querySelector(" + ScriptString(form + " button") + ")") || !Click(form + " button") ||
            !AnswerFileDialog(file.string()) ||
            !WaitFor("document.querySelector(" + ScriptString(shown) + ")?.textContent === " + ScriptString(file.string()))) {
            return ::testing::AssertionFailure() << "the file was not taken";
        }
        if (Script("const b = [...document.querySelectorAll(" + ScriptString(form + " button") +
                   ")].find(b => b.textContent === " + ScriptString(button) + "); if (!b) return 'none';"
                   "b.click(); return 'ok';") != "ok" ||
            !WaitFor("document.querySelector('#modalContent [role=dialog]')") || !Click("#modalContent .btn-danger")) {
            return ::testing::AssertionFailure() << "no " << button << " to confirm";
        }
        return ::testing::AssertionSuccess();
    }

    // The manager's device object for `key` once it is another than `before` (any, when null),
    // or null when none came within the tests' patience. Runs no main loop: the program answers
    // none of the page's calls meanwhile.
    std::shared_ptr<QuorvaneDevice> NewDeviceObject(std::uint64_t key, const std::shared_ptr<QuorvaneDevice>& before) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto devices = manager->ListDevices();
            if (const auto found = devices.find(key); found != devices.end() && found->second != before) {
                return found->second;
            }
            std::this_thread::yield();
        }
        return nullptr;
    }

    // The view as it is now, at the window's default size and at 1280 by 800.
    void ScreenshotAtBothSizes(const std::string& name) {
        Screenshot(name);
        gtk_window_resize(Client::HostWindow(View()), 1280, 800);
        if (WaitFor("window.innerWidth === 1280 && window.innerHeight === 800")) Screenshot(name + "-1280x800");
        gtk_window_resize(Client::HostWindow(View()), 1400, 900);
        WaitFor("window.innerWidth === 1400 && window.innerHeight === 900");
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

} // namespace Quorvane::Testing
