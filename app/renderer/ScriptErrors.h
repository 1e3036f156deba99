#pragma once

// Uncaught script errors of the page as one "JSError": message, stack text, source.
//
// JavaScriptCore hands over its stack as lines "function@address:line:column" (no "function@"
// for anonymous or global code). Each becomes "    at <function> (<address>:<line>:<column>)"
// and a line feed, innermost first, at most 32 lines; a line of another shape is kept as it is
// after "    at ". The source is "<address>:<line> " followed by the source line, which
// JavaScriptCore does not give, so it ends in the space.

#include <cstddef>
#include <string>

struct ScriptError {
    std::string message;
    std::string stack;
    std::string source;
};

inline constexpr std::size_t maxStackFrames = 32;

ScriptError FormatScriptError(const std::string& message, const std::string& engineStack, const std::string& address,
                              const std::string& line);

// A function of one argument, the reporter (message, stack, address, line), that listens for
// the window's "error" and "unhandledrejection" events.
extern const char* const ScriptErrorListenerSource;
