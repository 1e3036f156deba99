// The page's accept filters as file-dialog filters: MIME types, extensions that ignore case,
// named filters with several extensions, and entries that give nothing.

#include "desktop/FileDialogFilters.h"

#include <gtest/gtest.h>

namespace {

// Each row is one accept entry and the filters it must give. A MIME type is both name and MIME
// list. An extension becomes a pattern with each letter bracketed in both cases, and '*' bracketed
// alone. A "name|exts" entry splits on ';' and drops spaces; an empty name falls back to the
// extension. Entries with no usable extension give no filter.
TEST(FileDialogFilters, EachAcceptEntryBecomesOneFilter) {
    struct Row {
        std::string entry;
        std::vector<FileDialogFilter> expected;
    };
    const std::vector<Row> rows{
        {"audio/midi", {{"audio/midi", {"audio/midi"}, {}}}},
        {".syx", {{"*.syx", {}, {"*.[sS][yY][xX]"}}}},
        {"Sysex File|.syx", {{"Sysex File", {}, {"*.[sS][yY][xX]"}}}},
        {"Backups|.syx;.mid", {{"Backups", {}, {"*.[sS][yY][xX]", "*.[mM][iI][dD]"}}}},
        {"Spaced|.a; .b2;", {{"Spaced", {}, {"*.[aA]", "*.[bB]2"}}}},
        {"|.syx", {{".syx", {}, {"*.[sS][yY][xX]"}}}},
        {"Glob|.a*b", {{"Glob", {}, {"*.[aA][*][bB]"}}}},
        {"", {}},
        {"Nothing|", {}},
        {".", {}},
    };
    for (const auto& row : rows) {
        // All rows share one EXPECT, so the trace tags a failure with its entry.
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(FileDialogFiltersFor({row.entry}), row.expected);
    }
}

TEST(FileDialogFilters, KeepThePagesOrderAndSkipEmptyEntries) {
    // The empty middle entry gives nothing, so ".c" lands at index 1, not 2.
    const auto filters = FileDialogFiltersFor({"a/b", "", ".c"});
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "a/b");
    EXPECT_EQ(filters[1].name, "*.c");
}

} // namespace
