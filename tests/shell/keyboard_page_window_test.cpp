// The page from the keyboard alone, in the real window against a simulated unit: a button that
// opened the program's file dialog has the focus again once its call has ended (a preset backup,
// answered and then cancelled, and the firmware file, from which one Tab reaches the update), and
// a dangerous confirmation opens on Cancel, so Enter cancels, Escape cancels and only Tab to the
// confirming button then Enter sends the reboot.

#include "PageWindow.h"

#include "foundation/DataBlock.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <string>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

// Focuses the button inside `scope` whose text begins with `text`.
std::string FocusButton(const std::string& scope, const std::string& text) {
    return "const b = [...document.querySelectorAll(" + ScriptString(scope + " button") +
           ")].find((e) => e.textContent.startsWith(" + ScriptString(text) +
           ")); if (!b) return 'none'; b.focus(); return document.activeElement === b ? 'ok' : 'unfocused';";
}

// Whether the focused element is the button inside `scope` whose text is `text`, enabled.
std::string FocusedButtonIs(const std::string& scope, const std::string& text) {
    return "document.activeElement?.matches(" + ScriptString(scope + " button:not([disabled])") +
           ") && document.activeElement.textContent === " + ScriptString(text);
}

// How many reboots into the application (command 1, action 1, no arguments) the unit was sent.
std::size_t Reboots(const SimulatedSysEx2Unit& unit) {
    const auto commands = unit.commandsReceived();
    return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(), [](const CmdValEntry& entry) {
        return entry.cmd == 1 && entry.action == 1 && entry.args.empty();
    }));
}

class KeyboardPage : public PageWindow {
protected:
    bool OpenFirstUnitOverview() {
        return Open() && WaitFor("document.querySelector('#deviceTable tbody th a')") && Click("#deviceTable tbody th a");
    }
    // A screenshot once the page has painted what the last key changed (the focus ring).
    void ScreenshotOncePainted(const std::string& name) {
        Script("await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted))); return '';");
        Screenshot(name);
    }
};

const char* const dialogHasFocus = "document.activeElement?.closest('#modalContent [role=dialog]')";
const char* const noDialog = "!document.querySelector('#modalContent [role=dialog]')";

TEST_F(KeyboardPage, AButtonThatOpenedTheFileDialogHasTheFocusOnceItsCallHasEnded) {
    AddSecondGenerationUnit();
    const auto backup = folder.path() / "unit presets.syx";
    ASSERT_TRUE(OpenFirstUnitOverview());
    ASSERT_TRUE(WaitFor("document.querySelector('#presetTools #backupPreset')"));

    // A backup: Enter opens the save dialog; once the file is written the focus is on the button,
    // so Space opens the dialog again, and after a cancel it is there once more.
    const std::string tools = "#presetTools";
    const std::string transferStatus = "document.querySelector('#presetTools > [role=status]:last-child')?.textContent";
    ASSERT_EQ(Script(FocusButton(tools, "Back up to a file")), "ok");
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(AnswerFileDialog(backup.string()));
    ASSERT_TRUE(WaitFor(transferStatus + ".includes('the program\\'s log records when it was written')")) << LogText();
    ASSERT_TRUE(WaitFor(FocusedButtonIs(tools, "Back up to a file"))) << FocusedName();
    PressKey(GDK_KEY_space);
    ASSERT_TRUE(CancelFileDialog());
    ASSERT_TRUE(WaitFor(transferStatus + " === 'No file was chosen.'"));
    ASSERT_TRUE(WaitFor(FocusedButtonIs(tools, "Back up to a file"))) << FocusedName();

    // The firmware file: after the dialog the focus is on the chooser, and one Tab reaches the
    // update from that file.
    const auto firmware = folder.path() / "unit firmware.mid";
    FirmwareFilesDouble::writeFile(firmware, "firmware");
    ASSERT_TRUE(Click("header a[href$='/firmware']"));
    ASSERT_TRUE(WaitFor("document.querySelector('#fileUpdate')"));
    ASSERT_EQ(Script(FocusButton("#fileUpdate", "Choose firmware file")), "ok");
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(AnswerFileDialog(firmware.string()));
    ASSERT_TRUE(WaitFor("document.querySelector('#firmwareFile')?.textContent === " + ScriptString(firmware.string())));
    ASSERT_TRUE(WaitFor(FocusedButtonIs("#fileUpdate", "Choose firmware file…"))) << FocusedName();
    PressKey(GDK_KEY_Tab);
    ASSERT_TRUE(WaitFor(FocusedButtonIs("#fileUpdate", "Update from file"))) << FocusedName();
    ScreenshotOncePainted("page-keyboard-after-file-dialog");
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

TEST_F(KeyboardPage, ADangerousConfirmationOpensOnCancel) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    ASSERT_TRUE(OpenFirstUnitOverview());
    const std::string reboot = "section[aria-labelledby=rebootTitle] button";
    ASSERT_TRUE(WaitFor("document.querySelector(" + ScriptString(reboot) + ")"));
    ASSERT_TRUE(Focus(reboot));

    // Enter at once presses Cancel: the dialog closes and gives the focus back.
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(WaitFor(dialogHasFocus));
    EXPECT_EQ(Script("return document.activeElement.className + ' ' + document.activeElement.textContent.trim();"),
              "btn btn-secondary Cancel");
    ScreenshotOncePainted("page-keyboard-reboot-dialog");
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(WaitFor(noDialog));
    ASSERT_TRUE(WaitFor(FocusedButtonIs("section[aria-labelledby=rebootTitle]", "Reboot"))) << FocusedName();

    // Escape cancels.
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(WaitFor(dialogHasFocus));
    EXPECT_EQ(FocusedName(), "Cancel");
    PressKey(GDK_KEY_Escape);
    ASSERT_TRUE(WaitFor(noDialog));
    ASSERT_TRUE(WaitFor(FocusedButtonIs("section[aria-labelledby=rebootTitle]", "Reboot"))) << FocusedName();

    // Tab reaches the confirming button, and Enter there reboots.
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(WaitFor(dialogHasFocus));
    PressKey(GDK_KEY_Tab);
    ASSERT_TRUE(WaitFor("document.activeElement?.matches('#modalContent .modal-footer .btn-danger')"));
    EXPECT_EQ(FocusedName(), "Reboot");
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(WaitFor(noDialog));
    ASSERT_TRUE(WaitFor("document.querySelector('section[aria-labelledby=rebootTitle] [role=status]')?.textContent === "
                        "'Reboot sent.'"));
    EXPECT_TRUE(RunLoopUntil([&] { return Reboots(unit) > 0; }));
    EXPECT_EQ(Reboots(unit), 1u); // the two cancelled ones sent nothing
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos) << LogText();
}

} // namespace
