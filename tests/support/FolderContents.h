#pragma once

// What a test reads back from the folders and files the code under test wrote.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace Quorvane::Testing {

// Every name in the folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file's bytes; an absent file reads as empty.
inline std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file's owner, group and permission bits, as "1000:1001 640"; "absent" where there is none.
inline std::string ownerGroupAndModeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "absent";
    }
    std::ostringstream text;
    text << status.st_uid << ":" << status.st_gid << " " << std::oct << (status.st_mode & 07777);
    return text.str();
}

} // namespace Quorvane::Testing
