#include "shell/WindowState.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

namespace {

const std::vector<MonitorRect> oneMonitor{{0, 0, 1920, 1080}};

std::optional<WindowState> Parse(const std::string& text, const std::vector<MonitorRect>& monitors = oneMonitor) {
    std::istringstream in(text);
    return ParseWindowState(in, monitors);
}

TEST(WindowStateFile, ParsesFourNumbersInAnyWhiteSpace) {
    const WindowState expected{120, 80, 1400, 900};
    for (const char* text : {"120\n80\n1400\n900\n", "120\r\n80\r\n1400\r\n900\r\n", "120 80 1400 900",
                             "120\n80\n1400\n900", "120\n80\n1400\n900\nextra lines\n7\n", "  +120\t80\n\n1400 900x"}) {
        const auto state = Parse(text);
        ASSERT_TRUE(state) << text;
        EXPECT_EQ(*state, expected) << text;
    }
}

TEST(WindowStateFile, RejectsMalformedFiles) {
    for (const char* text : {"", "120\n80\n1400\n", "120\nabc\n1400\n900\n", "120.5\n80\n1400\n900\n",
                             "2147483648\n80\n1400\n900\n", "120\n80\n99999999999\n900\n", "0x10 80 1400 900"}) {
        EXPECT_FALSE(Parse(text)) << text;
    }
}

TEST(WindowStateFile, SizeLimits) {
    struct Case {
        int width, height;
        bool accepted;
    };
    const Case cases[] = {{200, 200, true},       {16384, 16384, true}, {199, 900, false}, {900, 199, false},
                          {16385, 900, false},    {900, 16385, false},  {-1400, 900, false}, {1400, -900, false},
                          {0, 0, false}};
    const std::vector<MonitorRect> huge{{0, 0, 20000, 20000}};
    for (const auto& c : cases) {
        std::ostringstream text;
        text << "10 10 " << c.width << ' ' << c.height;
        EXPECT_EQ(Parse(text.str(), huge).has_value(), c.accepted) << text.str();
    }
}

TEST(WindowStateFile, OverlapWithMonitors) {
    const std::vector<MonitorRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        WindowState state;
        bool accepted;
    };
    const Case cases[] = {
        {{1820, 980, 400, 400}, true},    // 100 by 100 on the first
        {{1821, 980, 400, 400}, false},   // 99 across on the first, not 100 tall on the second
        {{1820, 981, 400, 400}, false},   // 99 down
        {{-300, -300, 400, 400}, true},   // 100 by 100 at the top-left corner
        {{-301, -300, 400, 400}, false},
        {{1700, 100, 400, 300}, true},    // across both
        {{3100, 900, 400, 400}, true},    // only on the second: 100 across, 124 down
        {{3101, 900, 400, 400}, false},
        {{5000, 5000, 800, 600}, false},  // nowhere
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRectOnAnyMonitor(c.state, two), c.accepted)
            << c.state.x << "," << c.state.y << " " << c.state.width << "x" << c.state.height;
    }
    EXPECT_FALSE(IsRectOnAnyMonitor({0, 0, 1400, 900}, {}));
}

TEST(WindowStateFile, ExtremeCoordinatesDoNotOverflow) {
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    const std::vector<MonitorRect> edge{{max - 1000, max - 1000, 1000, 1000}};
    EXPECT_TRUE(IsRectOnAnyMonitor({max - 500, max - 500, 16384, 16384}, edge));
    EXPECT_FALSE(IsRectOnAnyMonitor({min, min, 16384, 16384}, edge));
    EXPECT_FALSE(IsRectOnAnyMonitor({max, max, max, max}, oneMonitor));
    const std::vector<MonitorRect> low{{min, min, 1000, 1000}};
    EXPECT_TRUE(IsRectOnAnyMonitor({min, min, 400, 400}, low));
    EXPECT_FALSE(Parse("2147483647 2147483647 16384 16384"));
}

TEST(WindowStateFile, SaveThenLoadRoundTrip) {
    const Quorvane::Testing::TemporaryFolder temporary;
    const std::filesystem::path& folder = temporary.path();
    const std::string path = (folder / "window_state.txt").string();

    EXPECT_FALSE(LoadWindowState(path, oneMonitor));
    SaveWindowState(path, {120, 80, 1400, 900});
    std::ifstream written(path);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), "120\n80\n1400\n900\n");
    const auto loaded = LoadWindowState(path, oneMonitor);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (WindowState{120, 80, 1400, 900}));
    SaveWindowState(path, {-50, -60, 300, 250});
    EXPECT_EQ(LoadWindowState(path, oneMonitor), (WindowState{-50, -60, 300, 250}));
    EXPECT_FALSE(LoadWindowState(path, {}));

    // A folder that does not exist: nothing is written, nothing thrown.
    SaveWindowState((folder / "missing" / "window_state.txt").string(), {1, 2, 300, 400});
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// The window is placed and saved while the browser starts its processes: none may hold the file.
// It is a named pipe that holds the save or the load there while it is looked at.
TEST(WindowStateFile, NoProcessStartedMeanwhileHoldsTheFile) {
    using namespace Quorvane::Testing;
    const TemporaryFolder folder;
    const auto saved = folder.path() / "saved.txt";
    const auto loadedFrom = folder.path() / "loaded.txt";
    EXPECT_EQ(expectClosedInStartedProcesses(saved, PipeSide::Write,
                                             [&] { SaveWindowState(saved.string(), {120, 80, 1400, 900}); }),
              "120\n80\n1400\n900\n");
    std::optional<WindowState> loaded;
    expectClosedInStartedProcesses(
        loadedFrom, PipeSide::Read, [&] { loaded = LoadWindowState(loadedFrom.string(), oneMonitor); }, "-50 -60 300 250\n");
    EXPECT_EQ(loaded, (WindowState{-50, -60, 300, 250}));
}

} // namespace
