#pragma once

// The web page in a real window on the test display, with simulated units behind it: the
// shell's BrowserApp in-process with its web extension, a test device manager on virtual MIDI
// ports as the process-wide one, units of both generations plugged into those ports, and a
// driver for the page (scripts, waiting for a condition, clicks, typing, keys, reload,
// screenshots). What the program logs on standard output is kept for the test; a failed test
// prints it.
//
//   TEST_F(PageWindow, Example) {
//       auto& unit = AddSecondGenerationUnit();
//       ASSERT_TRUE(Open());
//       ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable a')"));
//       Click("#deviceTable a");
//   }

#include "WindowTesting.h"
#include "shell/BrowserApp.h"
#include "shell/BrowserList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/DeviceManagerTesting.h"
#include "support/FirmwareFilesDouble.h"
#include "support/SimulatedSysEx1Unit.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/StandardStreamCapture.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"

namespace Quorvane::Testing {

// Text as a script string literal (double quotes, escaped).
std::string ScriptString(const std::string& text);

class PageWindow : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Units, before or after the page opens; the manager's scan finds them.
    SimulatedSysEx2Unit& AddSecondGenerationUnit(std::uint16_t productId = SimulatedSysEx2Unit::defaultProductId,
                                                 std::uint64_t serialNumber = SimulatedSysEx2Unit::defaultSerialNumber);
    SimulatedSysEx1Unit& AddFirstGenerationUnit(std::uint16_t productId, std::uint64_t serialNumber);
    // A second-generation unit that can restart into its bootloader and back (its own port
    // pairs; FarEndOf does not know them).
    SimulatedSysEx2Unit& AddRestartableSecondGenerationUnit();
    // Unplugs a unit's port pair: the next scan no longer finds it.
    void Unplug(const std::shared_ptr<VirtualMidiFarEnd>& farEnd) { farEnd->remove(); }
    const std::shared_ptr<VirtualMidiFarEnd>& FarEndOf(const SimulatedSysEx2Unit& unit) const;

    // Runs `action` once, on the UI thread, as the page's next message named `name` arrives and
    // before the program handles it: whatever the action changes, the page learns of it only
    // through that message and the ones after it.
    void BeforePageMessage(const std::string& name, std::function<void()> action);

    // Opens the main window on the start page and waits for its first load.
    bool Open();
    // Opens the main window, then the first listed unit's section (the last part of its
    // address: "audio", "failover", ...) as a user reaches it, through the list and the tab.
    bool OpenFirstUnitSection(const std::string& section);
    WebKitWebView* View() const { return view; }

    // The page driver. Script runs `body` as an async function and gives its result as text.
    std::string Script(const std::string& body);
    // Waits (at most the tests' one patience) until the script expression is truthy.
    bool WaitFor(const std::string& expression);
    // Clicks the first element the selector finds; false when there is none.
    bool Click(const std::string& selector);
    // Types into an input as a user would: its value, then an "input" event.
    bool Fill(const std::string& selector, const std::string& text);
    // Picks a select's option as a user would: its value, then a "change" event; false when
    // there is no such select or it has no option of that value.
    bool Choose(const std::string& selector, const std::string& value);
    // The element's text content, or nothing when the selector finds none.
    std::optional<std::string> Text(const std::string& selector);
    std::string Path();
    // Focuses an element by script, for the keys that follow.
    bool Focus(const std::string& selector);
    // The accessible name of the focused element: aria-label, else its text.
    std::string FocusedName();
    // One key press and release, as GDK events through the toolkit's own dispatch.
    void PressKey(unsigned keyval);
    bool Reload();
    // Writes the visible page to <build>/artifacts/<name>.png; the path, or nothing.
    std::optional<std::string> Screenshot(const std::string& name);

    // Everything the program wrote to standard output since the test began.
    std::string LogText() { return output->text(); }

    // What the program's file dialog showed when the test answered it.
    struct FileDialogSeen {
        std::string title;
        bool save = false;
        bool confirmsOverwrite = false;
        bool modal = false;
        bool transientForMainWindow = false;
        std::vector<std::string> filterNames;
    };
    // Waits for the program's file dialog (the toolkit's own, as no portal runs here), then
    // picks `path` and accepts: an existing file in an open dialog, any name in a save dialog.
    // Nothing when no dialog showed up or it would not take the path.
    std::optional<FileDialogSeen> AnswerFileDialog(const std::string& path);
    // Waits for the dialog and cancels it.
    std::optional<FileDialogSeen> CancelFileDialog();
    // Whether a file dialog is showing now.
    bool FileDialogShowing();

    // The diagnostics report's wait between polls (UI thread, the page blocked meanwhile);
    // empty: each wait returns at once. Files the report asked the file manager to show.
    std::function<void(std::chrono::milliseconds)> diagnosticsSleep;
    std::vector<std::string> revealed;

    TemporaryFolder folder;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    // What the manager reads firmware files with (contents defined by the test).
    std::shared_ptr<FirmwareFilesDouble> firmwareFiles = std::make_shared<FirmwareFilesDouble>();
    std::shared_ptr<DeviceManager> manager = makeTestDeviceManager(layer, folder.path(), [this] {
        DeviceManagerOptions options;
        options.firmwareFiles = firmwareFiles;
        // A bootloader's device waits this long for the unit's mode before it uploads: far
        // above what a loaded test machine needs.
        options.firmwareModeWait = std::chrono::seconds(10);
        return options;
    }());
    ScopedDeviceManagerInstance installed{manager};

private:
    FileDialogSeen DescribeFileDialog(GtkFileChooserDialog* dialog) const;
    static gboolean PageMessageHook(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer window);

    std::unique_ptr<StandardStreamCapture> output;
    std::vector<std::unique_ptr<SimulatedSysEx2Unit>> secondGeneration;
    std::vector<std::shared_ptr<VirtualMidiFarEnd>> secondGenerationPorts;
    std::vector<std::unique_ptr<SimulatedSysEx1Unit>> firstGeneration;
    BrowserList list{[] {}};
    std::unique_ptr<BrowserApp> app;
    WebKitWebView* view = nullptr;
    std::unique_ptr<LoadCounter> loads;
    int portCount = 0;
    // BeforePageMessage: the hook on the views' message signal, and what it waits for.
    guint messageSignal = 0;
    gulong messageHook = 0;
    std::string awaitedMessage;
    std::function<void()> beforeAwaitedMessage;
};

} // namespace Quorvane::Testing
