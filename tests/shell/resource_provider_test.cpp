/*
 * Checks the embedded resources: ids looked up by exact file name, the bytes those ids load, MIME
 * types chosen from a URL's extension, and BinaryResourceProvider, which answers a request under
 * the internal origin with a named file or, for a navigation, with the page.
 */
#include "shell/ProductInfo.h"
#include "shell/ResourceProvider.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

const std::string origin = ProductInfo::internalOrigin;

// Views the bytes as characters without copying them, so they can be compared with string
// literals.
std::string_view Text(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(ResourceLookup, IdsByExactName) {
    EXPECT_EQ(ResourceIdForName("index.html"), 1000);
    EXPECT_EQ(ResourceIdForName("main.js"), 1001);
    EXPECT_EQ(ResourceIdForName("bae57a5e5c08136f0912.ttf"), 1002);
    EXPECT_EQ(ResourceIdForName("bootstrap.min.css"), 1003);
    // Any change of case, a leading slash, a query, a trailing space or a different extension
    // gives id 0 and no bytes.
    for (const char* other : {"", "Index.html", "MAIN.JS", "main.js?v=2", "/main.js", "main.js ", "licenses.txt",
                              "index.htm", "main"}) {
        EXPECT_EQ(ResourceIdForName(other), 0) << other;
        EXPECT_FALSE(LoadResourceBytes(other)) << other;
    }
}

TEST(ResourceLookup, EmbeddedFilesAreTheResourceFolder) {
    const auto page = LoadResourceBytes("index.html");
    ASSERT_TRUE(page);
    EXPECT_TRUE(Text(*page).starts_with("<!DOCTYPE html>"));
    EXPECT_NE(Text(*page).find("<div id=\"container\"></div>"), std::string_view::npos);
    const auto css = LoadResourceBytes("bootstrap.min.css");
    ASSERT_TRUE(css);
    EXPECT_NE(Text(*css).find("Bootstrap v4.0.0-beta.2"), std::string_view::npos);
    const auto font = LoadResourceBytes("bae57a5e5c08136f0912.ttf");
    ASSERT_TRUE(font);
    ASSERT_GE(font->size(), 4u);
    EXPECT_EQ(Text(font->first(4)), std::string_view("\0\1\0\0", 4)); // TrueType signature
    EXPECT_TRUE(LoadResourceBytes("main.js"));
}

TEST(ResourceLookup, MimeTypeByExtension) {
    // The query and fragment are ignored and the extension is matched in any case; no extension,
    // an unknown one, or a dot only in a folder name falls back to text/html.
    const std::pair<const char*, const char*> cases[] = {
        {"velmora://app/main.js", "text/javascript"},
        {"velmora://app/main.js?v=1#top", "text/javascript"},
        {"velmora://app/index.html", "text/html"},
        {"velmora://app/bootstrap.min.css", "text/css"},
        {"velmora://app/bae57a5e5c08136f0912.ttf", "font/ttf"},
        {"velmora://app/FONT.TTF", "font/ttf"},
        {"velmora://app/", "text/html"},
        {"velmora://app/devices", "text/html"},
        {"velmora://app/file.unknownext", "text/html"},
        {"velmora://app/dir.d/readme", "text/html"},
    };
    for (const auto& [url, mime] : cases) EXPECT_EQ(MimeTypeForUrl(url), mime) << url;
}

TEST(BinaryResourceProvider, AnswersByNameAndFallsBackForNavigations) {
    const BinaryResourceProvider provider(origin);
    const auto page = LoadResourceBytes("index.html");
    const auto script = LoadResourceBytes("main.js");
    ASSERT_TRUE(page && script);

    struct Case {
        std::string url;
        bool navigation;
        const char* expectedMime; // null: declined
        bool expectPage;
    };
    // A known name is answered either way; an unknown path, or a name with a query, gets the page
    // only on a navigation; other schemes and hosts, and URLs shorter than the origin, are
    // declined.
    const Case cases[] = {
        {origin + "main.js", false, "text/javascript", false},
        {origin + "main.js", true, "text/javascript", false},
        {origin, true, "text/html", true},
        {origin, false, nullptr, false},
        {origin + "devices", true, "text/html", true},
        {origin + "devices/abc/1", true, "text/html", true},
        {origin + "devices", false, nullptr, false},
        {origin + "main.js?v=3", false, nullptr, false},
        {origin + "main.js?v=3", true, "text/html", true},
        {origin + "Main.js", false, nullptr, false},
        {origin + "licenses.txt", false, nullptr, false},
        {"https://app/main.js", true, nullptr, false},
        {"velmora://other/main.js", true, nullptr, false},
        {"velmora://app", true, nullptr, false}, // shorter than the prefix
        {"", true, nullptr, false},
    };
    for (const auto& c : cases) {
        const auto response = provider.OnRequest(c.url, c.navigation);
        if (c.expectedMime == nullptr) {
            EXPECT_FALSE(response) << c.url << " navigation=" << c.navigation;
            continue;
        }
        ASSERT_TRUE(response) << c.url << " navigation=" << c.navigation;
        EXPECT_EQ(response->mimeType, c.expectedMime) << c.url;
        // Equal data pointers show that the response uses the same embedded bytes
        // LoadResourceBytes returns, not a copy with equal content.
        EXPECT_EQ(response->bytes.data(), (c.expectPage ? *page : *script).data()) << c.url;
    }
}

} // namespace
