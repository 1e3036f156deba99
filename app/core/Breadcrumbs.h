#pragma once

// Crash-report breadcrumbs and the page's script errors: an application-log line each, and a
// breadcrumb or message event for the crash-report client. Neither has a result or throws
// anything of its own; any thread may call.

#include <cstddef>
#include <string>

// INFO line "CRUMB" with "<category>: <message>", and a breadcrumb of type "default" with the
// message and the category under "category". The category is passed as it is, empty included.
void AddBreadcrumb(const std::string& category, const std::string& message);

// ERROR line "JS" with "<message> (<source>)", a line feed and the stack, each stack line on a
// line of its own, indented; and an error event of the logger "javascript" with the whole
// message and the extras "stack" and "source". A stack longer than the bound is cut to its first
// bytes plus a marker, in both.
void CaptureJSError(const std::string& message, const std::string& stack, const std::string& source);

inline constexpr std::size_t reportedStackLimit = 8192;
inline constexpr const char* reportedStackCutMarker = "\n... (truncated)";

// The stack as reported: whole up to the limit, else its first 8192 bytes and the marker. Counts
// bytes, so the cut may fall inside a UTF-8 sequence.
std::string ReportedStack(const std::string& stack);
