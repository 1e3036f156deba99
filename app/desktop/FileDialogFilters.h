#pragma once

// Turns the page's accept filters into file-dialog filters. Each entry is one of:
//   "type/subtype"          a MIME type ("audio/midi")
//   ".ext"                  a file extension, matched without regard to case
//   "Description|.a;.b"     a named filter with those extensions
// Empty entries are skipped. Extensions become glob patterns that ignore case ("*.[sS][yY][xX]"),
// because the toolkit's patterns are case-sensitive and users' files are not named consistently.

#include <string>
#include <vector>

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> mimeTypes;
    std::vector<std::string> patterns;

    friend bool operator==(const FileDialogFilter&, const FileDialogFilter&) = default;
};

std::vector<FileDialogFilter> FileDialogFiltersFor(const std::vector<std::string>& acceptFilters);

// ".syx" -> "*.[sS][yY][xX]"; glob characters in the extension match only themselves.
std::string CaseInsensitiveExtensionPattern(const std::string& extension);
