#include "shell/ContextMenuPruning.h"
#include "shell/ExternalLinks.h"
#include "shell/ProductInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

TEST(ExternalLinks, MakerDomainAndSubdomainsOverHttpOnly) {
    const std::string domain = "velmora-x.example";
    const std::pair<const char*, bool> cases[] = {
        {"https://velmora-x.example/", true},
        {"http://velmora-x.example/support?id=3", true},
        {"https://www.velmora-x.example/manuals", true},
        {"https://a.b.velmora-x.example", true},
        {"https://WWW.Velmora-X.Example/help", true},
        {"HTTPS://velmora-x.example/", true},
        {"https://velmora-x.example:8443/x", true},
        {"https://evilvelmora-x.example/", false},
        {"https://velmora-x.example.evil.test/", false},
        {"https://velmora-x.examples/", false},
        {"ftp://velmora-x.example/file", false},
        {"mailto:someone@velmora-x.example", false},
        {"velmora://app/index.html", false},
        {"velmora://velmora-x.example/", false},
        {"https://example/", false},
        {"not a url", false},
        {"", false},
        {"https://", false},
    };
    for (const auto& [url, external] : cases) EXPECT_EQ(IsExternalUrl(url, domain), external) << url;
    EXPECT_FALSE(IsExternalUrl(std::string(ProductInfo::internalOrigin) + "index.html", ProductInfo::makerWebDomain));
}

// A menu as a list of commands; 0 is a separator.
class ListMenu final : public PrunableMenu {
public:
    explicit ListMenu(std::vector<int> items) : items(std::move(items)) {}
    int Count() const override { return static_cast<int>(items.size()); }
    bool IsSeparator(int index) const override { return items.at(static_cast<std::size_t>(index)) == 0; }
    int Command(int index) const override { return items.at(static_cast<std::size_t>(index)); }
    void RemoveAt(int index) override { items.erase(items.begin() + index); }
    std::vector<int> items;
};

TEST(ContextMenuPruning, DropsCommandsAndStraySeparators) {
    constexpr int back = 1, forward = 2, reload = 3, copy = 10, paste = 11, selectAll = 12;
    const std::array<int, 3> removed{back, forward, reload};
    struct Case {
        std::vector<int> before, after;
    };
    const Case cases[] = {
        {{back, forward, reload, 0, selectAll}, {selectAll}},
        {{copy, 0, 0, paste}, {copy, 0, paste}},
        {{0, copy, paste, 0}, {copy, paste}},
        {{}, {}},
        {{0}, {}},
        {{0, 0, 0}, {}},
        {{copy, 0, back, 0, paste}, {copy, 0, paste}},
        {{copy, 0, back, forward}, {copy}},
        {{back, back, copy}, {back, copy}}, // each command is removed once, as by id
    };
    for (const auto& c : cases) {
        ListMenu menu(c.before);
        PruneContextMenu(menu, removed);
        EXPECT_EQ(menu.items, c.after);
    }
}

} // namespace
