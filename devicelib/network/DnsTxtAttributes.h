#pragma once

// The attributes of a TXT record: key text to value text, keys compared byte for byte, one value
// per key, in no particular order. Held as a list of pairs: a response carries a handful, and a
// hash table would cost an allocation and a hash per key on every announcement.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quorvane {

class DnsTxtAttributes {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    DnsTxtAttributes() = default;
    // Pairs in the order they were read; a later pair for a key replaces an earlier one.
    explicit DnsTxtAttributes(std::vector<Entry> inReadOrder);
    DnsTxtAttributes(std::initializer_list<Entry> inReadOrder) : DnsTxtAttributes(std::vector<Entry>(inReadOrder)) {}

    // The key's value, or nullptr when the key is absent.
    const std::string* find(std::string_view key) const;

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }

    // The same keys with the same values, in any order.
    friend bool operator==(const DnsTxtAttributes& a, const DnsTxtAttributes& b);

private:
    std::vector<Entry> entries; // keys unique
};

} // namespace Quorvane
