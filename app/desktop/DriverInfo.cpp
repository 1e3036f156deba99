#include "desktop/DriverInfo.h"

#include "desktop/SystemFiles.h"
#include "foundation/CloseOnExec.h"
#include "foundation/Log.h"

#include <algorithm>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Quorvane::escapeForLog;
using Quorvane::LogLevel;
using Quorvane::makeLogLine;

// Entry names of a folder, sorted; nothing when it cannot be read, empty when it is missing.
std::optional<std::vector<std::string>> FolderEntries(const fs::path& folder) {
    std::error_code error;
    if (!fs::exists(folder, error)) return std::vector<std::string>{};
    std::vector<std::string> names;
    fs::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sound modules: those /proc/asound/modules names and the snd* modules under /sys/module.
std::optional<std::set<std::string>> SoundModules(const fs::path& root) {
    std::set<std::string> modules;
    Quorvane::CloseOnExecFile file(root / "proc/asound/modules", Quorvane::CloseOnExecFile::Mode::Read);
    Quorvane::CloseOnExecReadBuffer buffer(file);
    std::istream listed(&buffer);
    for (std::string line; std::getline(listed, line);) {
        std::istringstream fields(line);
        std::string index;
        std::string name;
        if (fields >> index >> name) modules.insert(name);
    }
    const auto loaded = FolderEntries(root / "sys/module");
    if (!loaded) return std::nullopt;
    for (const auto& name : *loaded) {
        if (name.starts_with("snd")) modules.insert(name);
    }
    return modules;
}

void DumpDriverPackages(const fs::path& root) {
    const auto modules = SoundModules(root);
    if (!modules) {
        makeLogLine(LogLevel::WARN) << "  Could not build class driver list";
        return;
    }
    const std::string kernel = ReadSystemFileLine(root / "proc/sys/kernel/osrelease");
    std::uint64_t index = 0;
    for (const auto& name : *modules) {
        makeLogLine(LogLevel::INFO) << "  [" << index++ << "] \"" << escapeForLog(name) << "\"";
        std::string version = ReadSystemFileLine(root / "sys/module" / name / "version");
        if (version.empty()) version = ReadSystemFileLine(root / "sys/module" / name / "srcversion");
        if (version.empty()) version = kernel;
        LogDeviceProperty("Version", escapeForLog(version));
    }
    makeLogLine(LogLevel::INFO) << "  (" << index << " driver package" << (index == 1 ? "" : "s") << " found)";
}

// Long names of the cards by number, from /proc/asound/cards: " 0 [id  ]: driver - short" and
// the long name on the next line.
std::map<int, std::string> CardLongNames(const fs::path& root) {
    std::map<int, std::string> names;
    Quorvane::CloseOnExecFile file(root / "proc/asound/cards", Quorvane::CloseOnExecFile::Mode::Read);
    Quorvane::CloseOnExecReadBuffer buffer(file);
    std::istream cards(&buffer);
    int pending = -1; // the card whose long name is the next line
    for (std::string line; std::getline(cards, line);) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (pending >= 0) {
            names[pending] = line.substr(first);
            pending = -1;
            continue;
        }
        std::istringstream fields(line.substr(first));
        int number = -1;
        char bracket = 0;
        if (fields >> number >> bracket && bracket == '[') pending = number;
    }
    return names;
}

struct ListedDevice {
    std::string title;
    std::vector<std::pair<std::string, std::string>> properties;
};

void LogDevices(const std::vector<ListedDevice>& devices) {
    std::uint64_t index = 0;
    for (const auto& device : devices) {
        makeLogLine(LogLevel::INFO) << "  [" << index++ << "] \"" << escapeForLog(device.title) << "\"";
        for (const auto& [label, value] : device.properties) LogDeviceProperty(label, escapeForLog(value));
    }
    if (devices.empty()) makeLogLine(LogLevel::INFO) << "  (no devices found)";
}

void DumpSoundCards(const fs::path& root) {
    const auto entries = FolderEntries(root / "sys/class/sound");
    if (!entries) {
        makeLogLine(LogLevel::WARN) << "  Could not enumerate MEDIA devices";
        return;
    }
    std::map<int, std::string> cards; // by number, so card10 follows card9
    for (const auto& name : *entries) {
        if (!name.starts_with("card") || name.size() == 4) continue;
        const std::string digits = name.substr(4);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        cards[std::stoi(digits)] = name;
    }
    const auto longNames = CardLongNames(root);
    std::vector<ListedDevice> devices;
    for (const auto& [number, name] : cards) {
        const fs::path card = root / "sys/class/sound" / name;
        const fs::path device = CardDevice(root, number);
        ListedDevice listed;
        listed.title = ReadSystemFileLine(card / "id");
        const auto longName = longNames.find(number);
        std::string manufacturer;
        if (!device.empty()) {
            manufacturer = ReadSystemFileLine(device / "manufacturer");
            if (manufacturer.empty()) manufacturer = ReadSystemFileLine(device.parent_path() / "manufacturer");
        }
        listed.properties = {
            {"Description", longName != longNames.end() ? longName->second : std::string()},
            {"Manufacturer", manufacturer},
            {"Service", device.empty() ? std::string() : SymlinkTargetName(device / "driver")},
            {"Hardware ID", device.empty() ? std::string() : ReadSystemFileLine(device / "modalias")},
            {"Instance ID", device.empty() ? std::string() : SystemPathBelow(root, device)},
        };
        devices.push_back(std::move(listed));
    }
    LogDevices(devices);
}

void DumpUsbDevices(const fs::path& root) {
    const fs::path folder = root / "sys/bus/usb/devices";
    const auto entries = FolderEntries(folder);
    if (!entries) {
        makeLogLine(LogLevel::WARN) << "  Could not enumerate USB devices";
        return;
    }
    std::vector<ListedDevice> devices;
    for (const auto& name : *entries) {
        if (name.find(':') != std::string::npos) continue; // an interface, not a device
        std::error_code error;
        const fs::path device = fs::canonical(folder / name, error);
        const fs::path at = error ? folder / name : device;
        const std::string vendor = ReadSystemFileLine(at / "idVendor");
        const std::string product = ReadSystemFileLine(at / "idProduct");
        const std::string release = ReadSystemFileLine(at / "bcdDevice");
        std::string ids;
        if (!vendor.empty() && !product.empty()) {
            const std::string base = "usb:v" + vendor + "p" + product;
            ids = release.empty() ? base : base + "d" + release + "; " + base;
        }
        ListedDevice listed;
        listed.title = ReadSystemFileLine(at / "product");
        listed.properties = {
            {"Description", listed.title},
            {"Manufacturer", ReadSystemFileLine(at / "manufacturer")},
            {"Service", SymlinkTargetName(at / "driver")},
            {"Hardware ID", ids},
            {"Instance ID", SystemPathBelow(root, at)},
        };
        devices.push_back(std::move(listed));
    }
    LogDevices(devices);
}

} // namespace

void LogDeviceProperty(const std::string& label, const std::string& value) {
    if (value.empty()) return;
    makeLogLine(LogLevel::INFO) << "      " << label << ": " << value;
}

void DumpDriverInfo(const fs::path& systemRoot) {
    makeLogLine(LogLevel::INFO) << "--- Installed Audio/MIDI Driver Packages ---";
    DumpDriverPackages(systemRoot);
    makeLogLine(LogLevel::INFO) << "--- Sound, Video and Game Controllers (present devices) ---";
    DumpSoundCards(systemRoot);
    makeLogLine(LogLevel::INFO) << "--- USB Devices (present devices) ---";
    DumpUsbDevices(systemRoot);
}
