#pragma once

// Session and peer callbacks run at a thread's edge (a session's tick thread, a peer's
// destructor). What one throws becomes one WARN line: `line` with the callback's name and the
// error's text, or "<line>; unknown exception" with the name alone.

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/ThreadEdge.h"

namespace Quorvane {

// The report for catchAtEdge; both texts must outlive it.
inline auto callbackFailureWarning(const char* callback, const char* line) {
    return [callback, line](EdgeFailure error) {
        const Logger logger = defaultLogger().with("callback", callback);
        if (error) {
            logger.with("error", escapeForLog(*error)).warn("{}", line);
        } else {
            logger.warn("{}; unknown exception", line);
        }
    };
}

} // namespace Quorvane
