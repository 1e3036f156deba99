#include "shell/ExternalLinks.h"

#include <glib.h>

#include <memory>

bool IsExternalUrl(const std::string& url, const std::string& domain) {
    std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr),
                                                         &g_uri_unref);
    if (!parsed) return false;
    const std::string scheme = g_uri_get_scheme(parsed.get());
    if (scheme != "http" && scheme != "https") return false;
    const char* rawHost = g_uri_get_host(parsed.get());
    if (rawHost == nullptr) return false;
    std::string host(rawHost);
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}
