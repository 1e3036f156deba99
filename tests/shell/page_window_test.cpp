// The page in the real window against simulated units: the list, the overview's reads, a preset
// load by keyboard, a rename that reaches the unit and the list, a reload that keeps the route,
// an unplugged unit that sends the page back to the list, and the log's crumbs and (absent)
// script errors. The overview of a unit with many presets fits two screens. A first-generation
// unit's overview shows its identity and connection.

#include "PageWindow.h"

#include "foundation/DataBlock.h"
#include "shell/Client.h"
#include "shell/ProductInfo.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

// How many commands `code` for `preset` the unit has been sent.
std::size_t PresetCommands(const SimulatedSysEx2Unit& unit, SysEx2CommandCode code, std::uint8_t preset) {
    const auto commands = unit.commandsReceived();
    return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(), [&](const CmdValEntry& entry) {
        return entry.cmd == code.command && entry.action == code.action && entry.args == ByteVector{0x00, preset};
    }));
}

const char* const listRow = "document.querySelector('#deviceTable tbody th a')";

TEST_F(PageWindow, SecondGenerationUnitFromListToOverviewAndBack) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    // Preset names (selector 9: the preset, id 2) at both ends of a long list of unnamed ones.
    unit.setParameterString(SysEx2DataType::DeviceFeature, {{9, 3}}, 2, "Verse");
    unit.setParameterString(SysEx2DataType::DeviceFeature, {{9, 126}}, 2, "Encore");
    ASSERT_TRUE(Open());

    // Listed under its product name (it has no name of its own yet).
    ASSERT_TRUE(WaitFor(std::string(listRow) + "?.textContent === 'Velmora X4'")) << Script("return document.body.innerHTML;");
    EXPECT_EQ(Path(), "/devices");
    Screenshot("page-device-list");

    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('#identity')?.textContent.includes('2.1')"));
    const std::string overview = Path();
    EXPECT_EQ(overview.rfind("/devices/", 0), 0u) << overview;
    EXPECT_EQ(Text("h1"), "Overview");
    EXPECT_EQ(Text("#unitName"), "Velmora X4");
    const auto identity = Text("#identity").value_or("");
    for (const char* shown : {"Velmora X4", "1.4.2", "2.1", "vx4-8"}) {
        EXPECT_NE(identity.find(shown), std::string::npos) << shown << " in " << identity;
    }
    EXPECT_EQ(Script("return String(document.querySelector('[role=alert]'));"), "null"); // not in its boot loader

    // Every preset offered by number with its name read (or shown as unanswered), none missing.
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#presetChoice option').length === 127 &&"
                        "!document.querySelector('#presets [aria-busy]')"));
    EXPECT_EQ(Script("return [...document.querySelectorAll('#presetChoice option')].every((o, i) =>"
                     "  o.value === String(i) && o.textContent.startsWith(i + ' · ') && !o.textContent.includes('reading'))"
                     "  ? 'all' : 'not all';"),
              "all");
    EXPECT_EQ(Script("const o = document.querySelectorAll('#presetChoice option');"
                     "return [0, 3, 126].map((i) => o[i].textContent).join(' / ');"),
              "0 · (unnamed) / 3 · Verse / 126 · Encore");
    Screenshot("page-overview");

    // Load by keyboard: from the reboot button, the last action before the presets, Tab reaches the
    // preset list (at preset 0), then its Load; Enter presses it.
    ASSERT_TRUE(Focus("section[aria-labelledby=rebootTitle] button"));
    PressKey(GDK_KEY_Tab);
    ASSERT_TRUE(WaitFor("document.activeElement?.id === 'presetChoice' && document.activeElement.value === '0'"));
    PressKey(GDK_KEY_Tab);
    ASSERT_TRUE(WaitFor("document.activeElement?.getAttribute('aria-label') === 'Load preset 0'")) << FocusedName();
    PressKey(GDK_KEY_Return);
    EXPECT_TRUE(RunLoopUntil([&] { return PresetCommands(unit, SysEx2Command::restorePreset, 0) == 1; }));
    EXPECT_TRUE(WaitFor("document.querySelector('#presets [role=status]').textContent === 'Preset 0 load sent.'"));

    // Saving asks first: the dialog takes the focus, Escape cancels and gives it back; confirmed,
    // the save reaches the unit.
    ASSERT_TRUE(Choose("#presetChoice", "1"));
    const std::string saveOne = "#presets button:nth-of-type(2)";
    ASSERT_TRUE(WaitFor("document.querySelector('#presets button:nth-of-type(2)')?.textContent === "
                        "'Save current settings as preset 1'"));
    ASSERT_TRUE(Focus(saveOne));
    PressKey(GDK_KEY_Return);
    ASSERT_TRUE(WaitFor("document.activeElement?.closest('#modalContent [role=dialog]')"));
    EXPECT_EQ(FocusedName(), "Save");
    PressKey(GDK_KEY_Escape);
    ASSERT_TRUE(WaitFor("!document.querySelector('#modalContent [role=dialog]')"));
    EXPECT_EQ(FocusedName(), "Save current settings as preset 1");
    ASSERT_TRUE(Click(saveOne));
    ASSERT_TRUE(WaitFor("document.querySelector('#modalContent [role=dialog]')"));
    ASSERT_TRUE(Click("#modalContent .modal-footer .btn-primary"));
    ASSERT_TRUE(WaitFor("document.querySelector('#presets [role=status]').textContent === 'Preset 1 save sent.'"));
    EXPECT_TRUE(RunLoopUntil([&] { return PresetCommands(unit, SysEx2Command::savePreset, 1) > 0; }));
    EXPECT_EQ(PresetCommands(unit, SysEx2Command::savePreset, 1), 1u); // the cancelled one sent nothing

    // A rename reaches the unit; the page shows the name it reads back.
    ASSERT_TRUE(Fill("#deviceName", "Stage Left"));
    ASSERT_TRUE(Click("#renameForm button[type=submit]"));
    ASSERT_TRUE(WaitFor("document.querySelector('#unitName').textContent === 'Stage Left'"));
    EXPECT_EQ(Text("#renameForm [role=status]"), "Name saved.");

    // A reload comes back to the same unit.
    ASSERT_TRUE(Reload());
    EXPECT_EQ(Path(), overview);
    ASSERT_TRUE(WaitFor("document.querySelector('#unitName')?.textContent === 'Stage Left'"));

    // The list shows the new name.
    ASSERT_TRUE(Click("header a[href='/devices']"));
    ASSERT_TRUE(WaitFor(std::string(listRow) + "?.textContent === 'Stage Left'"));

    // Unplugged while its overview is open: the page goes back to the list, which empties.
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("location.pathname !== '/devices' && document.querySelector('#identity')"));
    Unplug(FarEndOf(unit));
    ASSERT_TRUE(WaitFor("location.pathname === '/devices'"));
    ASSERT_TRUE(WaitFor("document.querySelector('main')?.textContent.includes('No devices found.')"));

    const std::string log = LogText();
    for (const std::string& crumb : std::vector<std::string>{"navigation: /devices\n", "navigation: " + overview + "\n"}) {
        EXPECT_NE(log.find("[CRUMB] [INFO] " + crumb), std::string::npos) << crumb;
    }
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

// A unit with 127 presets: its overview, every preset's name read, stays within two screens of
// the smaller window the page is made for (it was 6,673 px tall with a row per preset).
TEST_F(PageWindow, TheOverviewOfAUnitWithManyPresetsFitsTwoScreens) {
    AddSecondGenerationUnit();
    ASSERT_TRUE(Open());
    gtk_window_resize(Client::HostWindow(View()), 1280, 800);
    ASSERT_TRUE(WaitFor("window.innerWidth === 1280 && window.innerHeight === 800"))
        << Script("return window.innerWidth + 'x' + window.innerHeight;");
    ASSERT_TRUE(WaitFor(listRow));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelectorAll('#presetChoice option').length === 127 &&"
                        "!document.querySelector('main [aria-busy]')"));
    const int height = std::stoi(Script("return String(document.documentElement.scrollHeight);"));
    RecordProperty("overview_height_px_1280x800", height);
    std::fprintf(stderr, "[ layout ] the overview of a unit with 127 presets: %d px tall at 1280x800\n", height);
    EXPECT_LE(height, 2 * 800);
    Script("document.querySelector('#presets').scrollIntoView(); return '';");
    Screenshot("page-overview-presets-1280x800");
}

TEST_F(PageWindow, FirstGenerationUnitOverviewShowsItsIdentityAndConnection) {
    SimulatedSysEx1Unit& unit = AddFirstGenerationUnit(9, 0x1A);
    unit.changeStore([](SimulatedSysEx1Unit::Store& store) { store.hostPort = 9; }); // a USB host port
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor(std::string(listRow)));
    EXPECT_NE(Text("#deviceTable tbody").value_or("").find("port-020000001A"), std::string::npos);

    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    EXPECT_EQ(Path(), "/devices/port-02/0000001A");
    ASSERT_TRUE(WaitFor("!document.querySelector('main [aria-busy]') &&"
                        "document.querySelector('#identity')?.textContent.includes('Connection')"));
    const std::string identity = Text("#identity").value_or("");
    for (const char* row : {"ProductStudio Router", "Firmware version2.1.13", "Hardware version1.3",
                                   "ConnectionUSB (Host)"}) {
        EXPECT_NE(identity.find(row), std::string::npos) << row << " in " << identity;
    }
    EXPECT_EQ(Text("#unitName"), "Stage left");
    Screenshot("page-overview-first-generation");

    const std::string log = LogText();
    EXPECT_EQ(log.find("[JS] [ERROR]"), std::string::npos) << log;
}

TEST_F(PageWindow, UnknownAddressesShowPageNotFound) {
    ASSERT_TRUE(Open());
    Script("location.href = " + ScriptString(std::string(ProductInfo::internalOrigin) + "settings") + "; return 'ok';");
    ASSERT_TRUE(WaitFor("document.querySelector('h1')?.textContent === 'Page not found'"));
    EXPECT_EQ(Path(), "/settings");
}

} // namespace
