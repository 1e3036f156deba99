#pragma once

// Which addresses leave the application's window for the system browser: http and https links
// into the maker's web domain or one of its subdomains.

#include <string>

bool IsExternalUrl(const std::string& url, const std::string& domain);
