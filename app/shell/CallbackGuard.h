#pragma once

// Every GLib, GTK and WebKit callback of the shell runs its body through GuardCallback: an
// exception must never unwind through the toolkit's C frames, so it ends here, logged through
// the application log, and the callback answers `fallback`.

#include "core/AppLog.h"
#include "foundation/Log.h"
#include "foundation/ThreadEdge.h"

#include <string>
#include <utility>

template <typename Result, typename Body>
Result GuardCallback(const char* where, Result fallback, Body&& body) noexcept {
    Result result = fallback;
    Quorvane::catchAtEdge(
        [where](Quorvane::EdgeFailure error) {
            AppLog(AppLogLevel::Error, "APP",
                   std::string("Uncaught exception in ") + where + ": " +
                       (error ? Quorvane::escapeForLog(*error) : std::string("unknown exception")));
        },
        [&] { result = std::forward<Body>(body)(); });
    return result;
}

template <typename Body>
void GuardCallback(const char* where, Body&& body) noexcept {
    GuardCallback<int>(where, 0, [&] {
        std::forward<Body>(body)();
        return 0;
    });
}
