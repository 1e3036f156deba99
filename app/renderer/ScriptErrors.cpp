#include "renderer/ScriptErrors.h"

#include <sstream>

namespace {

std::string FrameLine(const std::string& frame) {
    const auto at = frame.find('@');
    const std::string function = at == std::string::npos ? std::string() : frame.substr(0, at);
    const std::string location = at == std::string::npos ? frame : frame.substr(at + 1);
    return "    at " + function + " (" + location + ")\n";
}

} // namespace

ScriptError FormatScriptError(const std::string& message, const std::string& engineStack, const std::string& address,
                              const std::string& line) {
    ScriptError error;
    error.message = message;
    std::istringstream frames(engineStack);
    std::string frame;
    std::size_t count = 0;
    while (count < maxStackFrames && std::getline(frames, frame)) {
        if (frame.empty()) continue;
        error.stack += FrameLine(frame);
        ++count;
    }
    error.source = address + ":" + (line.empty() ? std::string("0") : line) + " ";
    return error;
}

const char* const ScriptErrorListenerSource = R"((function (report) {
    window.addEventListener('error', function (event) {
        var error = event.error;
        report(String(event.message), error && error.stack ? String(error.stack) : '',
               String(event.filename || ''), String(event.lineno || 0));
    });
    window.addEventListener('unhandledrejection', function (event) {
        var reason = event.reason;
        var message = reason instanceof Error ? String(reason) : 'Uncaught (in promise) ' + String(reason);
        report(message, reason && reason.stack ? String(reason.stack) : '', String(location.href), '0');
    });
}))";
