#include "shell/WindowState.h"

#include <algorithm>
#include <fstream>

bool IsRectOnAnyMonitor(const WindowState& state, std::span<const MonitorRect> monitors) {
    const std::int64_t left = state.x;
    const std::int64_t top = state.y;
    const std::int64_t right = left + state.width;
    const std::int64_t bottom = top + state.height;
    for (const auto& monitor : monitors) {
        const std::int64_t monitorLeft = monitor.x;
        const std::int64_t monitorTop = monitor.y;
        const std::int64_t monitorRight = monitorLeft + monitor.width;
        const std::int64_t monitorBottom = monitorTop + monitor.height;
        const std::int64_t horizontal = std::min(right, monitorRight) - std::max(left, monitorLeft);
        const std::int64_t vertical = std::min(bottom, monitorBottom) - std::max(top, monitorTop);
        if (horizontal >= minMonitorOverlap && vertical >= minMonitorOverlap) return true;
    }
    return false;
}

std::optional<WindowState> ParseWindowState(std::istream& in, std::span<const MonitorRect> monitors) {
    WindowState state;
    in >> state.x >> state.y >> state.width >> state.height;
    if (in.fail()) return std::nullopt;
    const auto plausible = [](std::int32_t extent) { return extent >= minWindowExtent && extent <= maxWindowExtent; };
    if (!plausible(state.width) || !plausible(state.height)) return std::nullopt;
    if (!IsRectOnAnyMonitor(state, monitors)) return std::nullopt;
    return state;
}

void SaveWindowState(const std::string& path, const WindowState& state) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return;
    out << state.x << '\n' << state.y << '\n' << state.width << '\n' << state.height << '\n';
}

std::optional<WindowState> LoadWindowState(const std::string& path, std::span<const MonitorRect> monitors) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    return ParseWindowState(in, monitors);
}
