#include "network/DnsTxtAttributes.h"

#include <algorithm>
#include <unordered_map>

namespace Quorvane {

namespace {

using Entry = DnsTxtAttributes::Entry;

// Drops every pair for which `replaced(i)` is true, keeping the others in their order. The check
// for pair i runs before anything at i or after it has moved.
template <typename Replaced>
void dropReplaced(std::vector<Entry>& entries, Replaced replaced) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (replaced(i)) {
            continue;
        }
        if (kept != i) {
            entries[kept] = std::move(entries[i]);
        }
        ++kept;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

// For each pair, whether a later pair has its key, through a table of each key's last place.
std::vector<bool> replacedLater(const std::vector<Entry>& entries) {
    std::unordered_map<std::string_view, std::size_t> lastPlace;
    lastPlace.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        lastPlace.insert_or_assign(entries[i].first, i);
    }
    std::vector<bool> replaced(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        replaced[i] = lastPlace.at(entries[i].first) != i;
    }
    return replaced;
}

} // namespace

DnsTxtAttributes::DnsTxtAttributes(std::vector<Entry> inReadOrder) : entries(std::move(inReadOrder)) {
    // A handful of pairs is compared pair by pair; a long record (a datagram holds a few thousand
    // strings) goes through a table.
    constexpr std::size_t fewPairs = 16;
    if (entries.size() <= fewPairs) {
        dropReplaced(entries, [this](std::size_t i) {
            return std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(),
                               [&](const Entry& later) { return later.first == entries[i].first; });
        });
        return;
    }
    const std::vector<bool> replaced = replacedLater(entries);
    dropReplaced(entries, [&replaced](std::size_t i) { return replaced[i]; });
}

const std::string* DnsTxtAttributes::find(std::string_view key) const {
    auto found = std::find_if(entries.begin(), entries.end(), [key](const Entry& entry) { return entry.first == key; });
    return found != entries.end() ? &found->second : nullptr;
}

bool operator==(const DnsTxtAttributes& a, const DnsTxtAttributes& b) {
    if (a.size() != b.size()) {
        return false;
    }
    return std::all_of(a.begin(), a.end(), [&b](const Entry& entry) {
        const std::string* value = b.find(entry.first);
        return value != nullptr && *value == entry.second;
    });
}

} // namespace Quorvane
