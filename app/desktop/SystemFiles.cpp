#include "desktop/SystemFiles.h"

#include <istream>
#include <system_error>

#include "foundation/CloseOnExec.h"

std::string ReadSystemFileLine(const std::filesystem::path& file) {
    Quorvane::CloseOnExecFile opened(file, Quorvane::CloseOnExecFile::Mode::Read);
    if (!opened.isOpen()) return {};
    Quorvane::CloseOnExecReadBuffer buffer(opened);
    std::istream in(&buffer);
    std::string line;
    if (!std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string SymlinkTargetName(const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

std::string SystemPathBelow(const std::filesystem::path& root, const std::filesystem::path& path) {
    std::error_code error;
    const auto canonicalRoot = std::filesystem::canonical(root, error);
    if (error) return path.string();
    const auto relative = path.lexically_relative(canonicalRoot);
    if (relative.empty() || *relative.begin() == "..") return path.string();
    return "/" + relative.string();
}

std::filesystem::path CardDevice(const std::filesystem::path& root, int card) {
    std::error_code error;
    const auto device =
        std::filesystem::canonical(root / "sys/class/sound" / ("card" + std::to_string(card)) / "device", error);
    return error ? std::filesystem::path() : device;
}
