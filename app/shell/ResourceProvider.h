#pragma once

// Serves the embedded page files under the internal origin. A path that names no file is
// answered with "index.html" when the request is a main-frame navigation, so the page's own
// routes survive a reload; anything else is declined.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

// 1000 "index.html", 1001 "main.js", 1002 the font, 1003 "bootstrap.min.css"; whole name,
// byte for byte. 0 for any other name.
int ResourceIdForName(const std::string& name);

// The file's bytes, or nothing for an unknown name or an empty resource. Never copied.
std::optional<std::span<const unsigned char>> LoadResourceBytes(const std::string& name);

// MIME type by the extension of the URL's path (query and fragment removed); "text/html"
// when there is no extension or it is unknown.
std::string MimeTypeForUrl(const std::string& url);

struct ResourceResponse {
    std::span<const unsigned char> bytes;
    std::string mimeType;
};

class BinaryResourceProvider {
public:
    explicit BinaryResourceProvider(std::string prefix);

    // The answer for `url` (query included), or nothing when this provider declines it.
    std::optional<ResourceResponse> OnRequest(const std::string& url, bool isMainFrameNavigation) const;

    const std::string& Prefix() const { return prefix; }

private:
    const std::string prefix;
};
