#include "core/LogFileRotation.h"

#include <sys/stat.h>

#include <system_error>

LogFileRotation::LogFileRotation(std::FILE* stream, std::filesystem::path file, std::uintmax_t limit)
    : stream(stream), file(std::move(file)), previous(previousOf(this->file)), limit(limit) {}

std::filesystem::path LogFileRotation::previousOf(const std::filesystem::path& file) {
    return file.parent_path() / (file.stem().string() + ".previous" + file.extension().string());
}

bool LogFileRotation::rotateIfFull() {
    // The descriptor's size, not the stream's position: other writers share the descriptor.
    struct stat status {};
    if (::fstat(::fileno(stream), &status) != 0 || static_cast<std::uintmax_t>(status.st_size) <= limit) {
        return false;
    }
    std::fflush(stream);
    // When the rename fails the file is emptied all the same: the disk stays bounded.
    std::error_code ignored;
    std::filesystem::rename(file, previous, ignored);
    return std::freopen(file.c_str(), "w+", stream) != nullptr;
}
