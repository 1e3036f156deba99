// TXT attributes as the reader hands them over: one value per key, the last one read, whatever
// the number of strings in the record.

#include "network/DnsTxtAttributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// `count` pairs k0=v0, k1=v1, … in that order.
Pairs numbered(std::size_t count) {
    Pairs pairs;
    for (std::size_t i = 0; i < count; ++i) {
        pairs.emplace_back("k" + std::to_string(i), "v" + std::to_string(i));
    }
    return pairs;
}

// Appending keeps both lists in order, so a pair added after numbered(n) is read last and its
// value must win.
Pairs operator+(Pairs first, const Pairs& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// size is the expected number of distinct keys once repeats fold together; in the 40-pair row, 36
// numbered keys plus the new k36 give 37, and the three repeats of k3 and k7 add none.
struct LastValueCase {
    const char* what;
    Pairs inReadOrder;
    std::size_t size;
    Pairs lookups; // key, value it must give
};

// The 16- and 17-pair rows put the repeated key at the end of records one pair apart, so short and
// long records must both keep the last value.
TEST(DnsTxtAttributes, AKeyReadAgainKeepsItsLastValueInShortAndLongRecords) {
    const std::vector<LastValueCase> cases{
        {"no pairs", {}, 0, {}},
        {"one key three times", {{"a", "1"}, {"a", "2"}, {"a", "3"}}, 1, {{"a", "3"}}},
        {"a repeat between others", {{"a", "1"}, {"b", "2"}, {"a", ""}, {"c", "3"}}, 3, {{"a", ""}, {"b", "2"}, {"c", "3"}}},
        {"16 pairs, the first key again last", numbered(15) + Pairs{{"k0", "again"}}, 15,
         {{"k0", "again"}, {"k1", "v1"}, {"k14", "v14"}}},
        {"17 pairs, the first key again last", numbered(16) + Pairs{{"k0", "again"}}, 16,
         {{"k0", "again"}, {"k1", "v1"}, {"k15", "v15"}}},
        {"40 pairs, keys 3 and 7 again, 3 twice", numbered(36) + Pairs{{"k3", "x"}, {"k7", "y"}, {"k3", "z"}, {"k36", "v36"}}, 37,
         {{"k3", "z"}, {"k7", "y"}, {"k0", "v0"}, {"k35", "v35"}, {"k36", "v36"}}},
    };
    for (const LastValueCase& row : cases) {
        SCOPED_TRACE(row.what);
        const DnsTxtAttributes attributes(row.inReadOrder);
        EXPECT_EQ(attributes.size(), row.size);
        for (const auto& [key, value] : row.lookups) {
            // find gives a pointer to the stored value, or null for a missing key; ASSERT ends
            // this row before a null is dereferenced.
            const std::string* found = attributes.find(key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, value) << key;
        }
        // Sorting the keys, then adjacent_find, checks that no key comes back twice, whatever
        // order iteration yields.
        std::vector<std::string> keys;
        for (const auto& [key, value] : attributes) {
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "every key once";
    }
}

TEST(DnsTxtAttributes, FindAndEqualityGoByKeyAndValue) {
    // model has an empty value, so the checks below can tell an empty value from a missing key.
    const DnsTxtAttributes attributes{{"f", "1"}, {"s", "2"}, {"model", ""}};
    EXPECT_EQ(attributes.find("g"), nullptr);
    EXPECT_EQ(attributes.find("mode"), nullptr) << "a key's prefix is another key";
    EXPECT_EQ(attributes.find(""), nullptr);
    ASSERT_NE(attributes.find("model"), nullptr);
    EXPECT_EQ(*attributes.find("model"), "");

    EXPECT_EQ(attributes, (DnsTxtAttributes{{"model", ""}, {"s", "2"}, {"f", "1"}})) << "order does not count";
    EXPECT_NE(attributes, (DnsTxtAttributes{{"f", "1"}, {"s", "3"}, {"model", ""}})) << "another value";
    EXPECT_NE(attributes, (DnsTxtAttributes{{"f", "1"}, {"s", "2"}, {"mode", ""}})) << "another key";
    // A smaller set is checked on each side of the comparison, so a subset is unequal whichever
    // operand it is.
    EXPECT_NE(attributes, (DnsTxtAttributes{{"f", "1"}, {"s", "2"}})) << "a key fewer";
    EXPECT_NE((DnsTxtAttributes{{"f", "1"}, {"s", "2"}}), attributes) << "a key more";
}

} // namespace
} // namespace Quorvane::Testing
