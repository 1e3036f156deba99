#pragma once

// Small readers of sysfs and procfs files for the diagnostics report. Each gives "" when the
// file is missing or unreadable, with the trailing line end removed. Files are opened
// close-on-exec (foundation/CloseOnExec.h), as every file of the program is.

#include <filesystem>
#include <string>

std::string ReadSystemFileLine(const std::filesystem::path& file);
// The last part of a symbolic link's target, or "".
std::string SymlinkTargetName(const std::filesystem::path& link);
// The path below `root` as the system names it ("/sys/..."), from a path under `root`.
std::string SystemPathBelow(const std::filesystem::path& root, const std::filesystem::path& path);
// The folder of a sound card's device, or "" when it has none.
std::filesystem::path CardDevice(const std::filesystem::path& root, int card);
