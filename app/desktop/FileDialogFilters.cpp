#include "desktop/FileDialogFilters.h"

#include <cctype>

namespace {

// Extensions of "a;.b" or ".a" entries: each piece trimmed, empty pieces skipped.
std::vector<std::string> ExtensionPatterns(const std::string& list) {
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string piece = list.substr(start, end - start);
        const auto first = piece.find_first_not_of(" \t");
        const auto last = piece.find_last_not_of(" \t");
        piece = first == std::string::npos ? std::string() : piece.substr(first, last - first + 1);
        if (!piece.empty() && piece != ".") patterns.push_back(CaseInsensitiveExtensionPattern(piece));
        start = end + 1;
    }
    return patterns;
}

} // namespace

std::string CaseInsensitiveExtensionPattern(const std::string& extension) {
    std::string pattern = "*";
    if (extension.empty() || extension[0] != '.') pattern += '.';
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::vector<FileDialogFilter> FileDialogFiltersFor(const std::vector<std::string>& acceptFilters) {
    std::vector<FileDialogFilter> filters;
    for (const auto& entry : acceptFilters) {
        if (entry.empty()) continue;
        FileDialogFilter filter;
        const auto bar = entry.find('|');
        if (bar != std::string::npos) {
            filter.name = entry.substr(0, bar);
            filter.patterns = ExtensionPatterns(entry.substr(bar + 1));
            if (filter.name.empty()) filter.name = entry.substr(bar + 1);
        } else if (entry[0] == '.') {
            filter.name = "*" + entry;
            filter.patterns = ExtensionPatterns(entry);
        } else {
            filter.name = entry;
            filter.mimeTypes.push_back(entry);
        }
        if (filter.patterns.empty() && filter.mimeTypes.empty()) continue;
        filters.push_back(std::move(filter));
    }
    return filters;
}
