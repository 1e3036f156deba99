#pragma once

// Texts compiled into the program: its version, the page's origin and the maker's web domain.

namespace ProductInfo {

inline constexpr const char* version = "2.6.0";
inline constexpr const char* build = "20261005";
inline constexpr const char* versionBanner = "Version: 2.6.0 (20261005)";
inline constexpr const char* startBanner = "Velmora X starting";

// The page's origin: a scheme of the program's own, registered as secure and CORS-enabled,
// with a one-word host that names nothing on a network.
inline constexpr const char* internalScheme = "velmora";
inline constexpr const char* internalOrigin = "velmora://app/";

// Links into this domain (or its subdomains) open in the system browser.
inline constexpr const char* makerWebDomain = "velmora-x.example";

// The update feed; nothing reads it on this platform.
inline constexpr const char* updateFeedUrl = "https://updates.velmora-x.example/dururuv2.xml";

} // namespace ProductInfo
