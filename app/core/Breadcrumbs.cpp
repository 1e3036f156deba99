#include "core/Breadcrumbs.h"

#include "foundation/Log.h"
#include "core/AppLog.h"
#include "core/CrashReport.h"

namespace {

// Page text in a log line: control characters and bytes that are not UTF-8 are escaped, but the
// line feeds between stack lines stay, so a stack still reads one frame per line; AppLog indents
// each of those lines, so none can start a record.
std::string EscapeKeepingLines(const std::string& text) {
    std::string escaped;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        escaped += Quorvane::escapeForLog(std::string_view(text).substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        escaped += '\n';
        start = end + 1;
    }
    return escaped;
}

} // namespace

void AddBreadcrumb(const std::string& category, const std::string& message) {
    AppLog(AppLogLevel::Info, "CRUMB", Quorvane::escapeForLog(category) + ": " + Quorvane::escapeForLog(message));
    CrashReport::Value crumb = CrashReport::NewBreadcrumb("default", message);
    crumb.SetByKey("category", CrashReport::NewString(category));
    CrashReport::AddBreadcrumb(std::move(crumb));
}

std::string ReportedStack(const std::string& stack) {
    if (stack.size() <= reportedStackLimit) {
        return stack;
    }
    return stack.substr(0, reportedStackLimit) + reportedStackCutMarker;
}

void CaptureJSError(const std::string& message, const std::string& stack, const std::string& source) {
    const std::string reportedStack = ReportedStack(stack);
    AppLog(AppLogLevel::Error, "JS",
           Quorvane::escapeForLog(message) + " (" + Quorvane::escapeForLog(source) + ")\n" +
               EscapeKeepingLines(reportedStack));
    CrashReport::Value event = CrashReport::NewMessageEvent(CrashReport::levelError, "javascript", message);
    CrashReport::Value extra = CrashReport::NewObject();
    extra.SetByKey("stack", CrashReport::NewString(reportedStack));
    extra.SetByKey("source", CrashReport::NewString(source));
    event.SetByKey("extra", std::move(extra));
    CrashReport::CaptureEvent(std::move(event));
}
