#include "manager/ApplicationDataFolder.h"

#include "foundation/Log.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace Quorvane {
namespace {

constexpr const char* folderName = "Velmora X";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::filesystem::path homeFolder() {
    if (auto home = environment("HOME"); !home.empty()) {
        return home;
    }
    // Services may run without HOME; the password database still knows the account's home.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

} // namespace

std::filesystem::path applicationDataFolderPath() {
    if (auto local = environment("LOCALAPPDATA"); !local.empty()) {
        return std::filesystem::path(local) / folderName;
    }
    // A relative XDG_DATA_HOME is invalid and is ignored, as the base-directory rules say.
    if (std::filesystem::path xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.is_absolute()) {
        return xdg / folderName;
    }
    return homeFolder() / ".local" / "share" / folderName;
}

std::filesystem::path applicationDataFolder() {
    auto folder = applicationDataFolderPath();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        makeLogLine(LogLevel::ERROR) << "Could not create the application data folder "
                                     << escapeForLog(folder.string()) << ": " << error.message();
    }
    return folder;
}

} // namespace Quorvane
