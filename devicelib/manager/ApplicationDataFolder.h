#pragma once

#include <filesystem>

namespace Quorvane {

// The program's own folder for data it keeps between runs ("Velmora X"), created with any
// missing parents: under $LOCALAPPDATA when that is set, else under $XDG_DATA_HOME, else under
// ~/.local/share. A folder that cannot be created is logged; the path is returned anyway, so
// what later writes into it fails and reports there.
std::filesystem::path applicationDataFolder();

// The same rule, without touching the file system.
std::filesystem::path applicationDataFolderPath();

} // namespace Quorvane
