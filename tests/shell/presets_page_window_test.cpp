// The overview's backup and restore in the real window against a simulated second-generation
// unit: the backup goes through the save dialog into a file that holds the unit's presets, and the
// restore through the open dialog plays that file back to the unit, message by message.

#include "PageWindow.h"

#include "sysex2/SysEx2BulkFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

std::vector<MidiBytes> RunsInFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const ByteVector bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return sysExRuns(bytes);
}

// Clicks the preset tools' button whose text begins with `text`.
std::string ClickPresetTool(const std::string& text) {
    return "const b = [...document.querySelectorAll('#presetTools button')].find((e) => e.textContent.startsWith(" +
           ScriptString(text) + ")); if (!b) return 'none'; b.click(); return 'clicked';";
}

TEST_F(PageWindow, PresetsBackUpToAFileAndRestoreFromIt) {
    SimulatedSysEx2Unit& unit = AddSecondGenerationUnit();
    const auto file = folder.path() / "unit presets.syx";
    ASSERT_TRUE(Open());
    ASSERT_TRUE(WaitFor("document.querySelector('#deviceTable tbody th a')"));
    ASSERT_TRUE(Click("#deviceTable tbody th a"));
    ASSERT_TRUE(WaitFor("document.querySelector('#presetTools #backupPreset')"));

    // Every preset, through the save dialog.
    ASSERT_EQ(Script(ClickPresetTool("Back up")), "clicked");
    const auto saving = AnswerFileDialog(file.string());
    ASSERT_TRUE(saving);
    EXPECT_EQ(saving->title, "Select Backup File");
    EXPECT_TRUE(saving->save);
    EXPECT_EQ(saving->filterNames, std::vector<std::string>{"Sysex File"});
    ASSERT_TRUE(WaitFor("document.querySelector('#presetTools > [role=status]:last-child')?.textContent.includes('the program\\'s log records when it was written')"))
        << LogText();
    // The file appears only once complete.
    ASSERT_TRUE(RunLoopUntil([&] { return std::filesystem::exists(file); })) << LogText();
    const std::vector<MidiBytes> backedUp = RunsInFile(file);
    EXPECT_EQ(backedUp.size(), unit.bulkMessagesSent().size());
    ASSERT_EQ(backedUp.size(), 3u);

    // The restore asks first, then takes the file from the open dialog.
    ASSERT_EQ(Script(ClickPresetTool("Restore from")), "clicked");
    ASSERT_TRUE(WaitFor("document.querySelector('#modalContent [role=dialog]')"));
    ASSERT_TRUE(Click("#modalContent .modal-footer .btn-danger"));
    const auto opening = AnswerFileDialog(file.string());
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->title, "Select Restore File");
    EXPECT_FALSE(opening->save);
    ASSERT_TRUE(WaitFor("document.querySelector('#presetTools > [role=status]:last-child')?.textContent.startsWith('The restore has started.')"))
        << LogText();
    EXPECT_TRUE(RunLoopUntil([&] { return unit.restoredMessages().size() == backedUp.size(); }));
    EXPECT_EQ(unit.restoredMessages(), backedUp);
    EXPECT_EQ(LogText().find("[JS] [ERROR]"), std::string::npos);
}

} // namespace
