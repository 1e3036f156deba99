#pragma once

// The main window's placement between runs: "window_state.txt" holds x, y, width and height,
// one decimal number per line. A saved placement is used only when its size is plausible and
// it still lies on a connected monitor.

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>

struct WindowState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const WindowState&) const = default;
};

// A monitor's full rectangle in screen coordinates.
struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

inline constexpr std::int32_t minWindowExtent = 200;
inline constexpr std::int32_t maxWindowExtent = 16384;
inline constexpr std::int64_t minMonitorOverlap = 100;

// True when the rectangle overlaps one of the monitors by at least 100 pixels in each direction.
// Edges are computed in 64 bits, so no field value can overflow.
bool IsRectOnAnyMonitor(const WindowState& state, std::span<const MonitorRect> monitors);

// Reads four integers (white space of any kind between them, text after the fourth ignored) and
// applies the size limits and the monitor test; nothing for anything else.
std::optional<WindowState> ParseWindowState(std::istream& in, std::span<const MonitorRect> monitors);

// Writes the file, replacing it; a file that cannot be written is left as it was.
void SaveWindowState(const std::string& path, const WindowState& state);
// Nothing when the file is missing or does not pass ParseWindowState.
std::optional<WindowState> LoadWindowState(const std::string& path, std::span<const MonitorRect> monitors);
