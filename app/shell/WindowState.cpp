#include "shell/WindowState.h"

#include <algorithm>
#include <istream>

#include "foundation/CloseOnExec.h"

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

// The file is opened close-on-exec, like every file of ours: no process the browser starts holds it.
void SaveWindowState(const std::string& path, const WindowState& state) {
    Quorvane::CloseOnExecFile out(path, Quorvane::CloseOnExecFile::Mode::Replace);
    if (!out.isOpen()) return;
    out.writeAll(std::to_string(state.x) + '\n' + std::to_string(state.y) + '\n' + std::to_string(state.width) + '\n' +
                 std::to_string(state.height) + '\n');
}

std::optional<WindowState> LoadWindowState(const std::string& path, std::span<const MonitorRect> monitors) {
    Quorvane::CloseOnExecFile file(path, Quorvane::CloseOnExecFile::Mode::Read);
    if (!file.isOpen()) return std::nullopt;
    Quorvane::CloseOnExecReadBuffer buffer(file);
    std::istream in(&buffer);
    return ParseWindowState(in, monitors);
}
