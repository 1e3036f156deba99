#include "shell/ResourceProvider.h"

#include "shell/EmbeddedResources.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

struct NamedId {
    std::string_view name;
    int id;
};

constexpr std::array<NamedId, 4> resourceIds{{
    {"index.html", 1000},
    {"main.js", 1001},
    {"bae57a5e5c08136f0912.ttf", 1002},
    {"bootstrap.min.css", 1003},
}};

struct Extension {
    std::string_view extension;
    std::string_view mimeType;
};

// The types the page and its bundle use; anything else is served as the fallback type.
constexpr std::array<Extension, 14> mimeTypes{{
    {"html", "text/html"}, {"htm", "text/html"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
    {"css", "text/css"}, {"json", "application/json"}, {"txt", "text/plain"}, {"svg", "image/svg+xml"},
    {"png", "image/png"}, {"jpg", "image/jpeg"}, {"gif", "image/gif"}, {"ttf", "font/ttf"},
    {"woff", "font/woff"}, {"woff2", "font/woff2"},
}};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

int ResourceIdForName(const std::string& name) {
    for (const auto& entry : resourceIds) {
        if (entry.name == name) return entry.id;
    }
    return 0;
}

std::optional<std::span<const unsigned char>> LoadResourceBytes(const std::string& name) {
    const int id = ResourceIdForName(name);
    if (id == 0) return std::nullopt;
    for (const auto& resource : EmbeddedResources()) {
        if (resource.id != id) continue;
        if (resource.data == nullptr || resource.size == 0) return std::nullopt;
        return std::span<const unsigned char>(resource.data, resource.size);
    }
    return std::nullopt;
}

std::string MimeTypeForUrl(const std::string& url) {
    std::string_view path(url);
    path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return "text/html";
    std::string extension;
    for (const char c : path.substr(dot + 1)) extension += lowerAscii(c);
    for (const auto& entry : mimeTypes) {
        if (entry.extension == extension) return std::string(entry.mimeType);
    }
    return "text/html";
}

BinaryResourceProvider::BinaryResourceProvider(std::string prefix) : prefix(std::move(prefix)) {}

std::optional<ResourceResponse> BinaryResourceProvider::OnRequest(const std::string& url,
                                                                   bool isMainFrameNavigation) const {
    if (!url.starts_with(prefix)) return std::nullopt;
    const std::string path = url.substr(prefix.size());
    if (!path.empty()) {
        if (auto bytes = LoadResourceBytes(path)) return ResourceResponse{*bytes, MimeTypeForUrl(url)};
    }
    if (isMainFrameNavigation) {
        if (auto page = LoadResourceBytes("index.html")) return ResourceResponse{*page, "text/html"};
    }
    return std::nullopt;
}
