#include "shell/AppDataFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name(name) {
        if (const char* old = ::getenv(name)) previous = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (previous) ::setenv(name, previous->c_str(), 1); else ::unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

TEST(AppDataFolder, FilesLiveInTheProgramsFolder) {
    ScopedVariable local("LOCALAPPDATA", "/tmp/vx-appdata-rule");
    EXPECT_EQ(AppDataFolder(), "/tmp/vx-appdata-rule/Velmora X");
    EXPECT_EQ(LogFilePath(), "/tmp/vx-appdata-rule/Velmora X/output.log");
    EXPECT_EQ(WindowStatePath(), "/tmp/vx-appdata-rule/Velmora X/window_state.txt");
}

TEST(AppDataFolder, ComputedAfreshAndFallsBackToXdgThenHome) {
    ScopedVariable local("LOCALAPPDATA", nullptr);
    {
        ScopedVariable xdg("XDG_DATA_HOME", "/tmp/vx-xdg");
        EXPECT_EQ(AppDataFolder(), "/tmp/vx-xdg/Velmora X");
    }
    ScopedVariable xdg("XDG_DATA_HOME", nullptr);
    ScopedVariable home("HOME", "/tmp/vx-home");
    EXPECT_EQ(AppDataFolder(), "/tmp/vx-home/.local/share/Velmora X");
}

TEST(AppDataFolder, CreateMakesMissingParents) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-shell-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path base = std::filesystem::path(pattern) / "a" / "b";
    ScopedVariable local("LOCALAPPDATA", base.c_str());
    CreateAppDataFolder();
    EXPECT_TRUE(std::filesystem::is_directory(base / "Velmora X"));
    CreateAppDataFolder(); // an existing folder is the normal case
    std::filesystem::remove_all(pattern);
}

} // namespace
