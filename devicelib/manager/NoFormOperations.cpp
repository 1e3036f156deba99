#include "manager/NoFormOperations.h"

#include <string>

#include "foundation/Log.h"
#include "foundation/StandardStreams.h"

namespace Quorvane::noForm {

void say(const Notice& notice, std::string_view operation) {
    if (notice.entering) {
        makeLogLine(LogLevel::TRACE) << "Entering";
    }
    if (!notice.warning.empty()) {
        makeLogLine(LogLevel::WARN) << notice.warning;
    }
    if (notice.printedIsPrefix) {
        printStandardOutputLine(std::string(notice.printed) + std::string(operation) + " not implemented");
    } else if (!notice.printed.empty()) {
        printStandardOutputLine(notice.printed);
    }
    if (notice.returning) {
        makeLogLine(LogLevel::TRACE) << "Returning";
    }
}

} // namespace Quorvane::noForm
