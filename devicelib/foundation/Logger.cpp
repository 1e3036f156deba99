/*
 * Maps the Logger's three levels onto the library log sink and holds the process-wide destinations
 * and the default logger. Each is allocated on first use and never freed.
 */
#include "foundation/Logger.h"

#include "foundation/Log.h"

namespace Quorvane {

void ConsoleLogDestination::write(std::int32_t level, const std::string& text, const Logger::Fields& fields) {
    // Info, and any level that is not Warn or Error, becomes INFO.
    const LogLevel mapped = level == Logger::Warn    ? LogLevel::WARN
                            : level == Logger::Error ? LogLevel::ERROR
                                                     : LogLevel::INFO;
    // Checked before building the line, so a level below the threshold costs no string work.
    if (!logLevelEnabled(mapped)) {
        return;
    }
    if (fields.empty()) {
        logSink(mapped, text.c_str());
        return;
    }
    std::string line = text;
    // Fields go in the order they were added: text "x" with field a=1 becomes "x a=1".
    for (const auto& [key, value] : fields) {
        line += ' ';
        line += key;
        line += '=';
        line += value;
    }
    logSink(mapped, line.c_str());
}

// Never destroyed: library threads may still log while statics are torn down at exit.
ConsoleLogDestination& consoleLogDestination() {
    static auto* destination = new ConsoleLogDestination;
    return *destination;
}

VoidLogDestination& voidLogDestination() {
    static auto* destination = new VoidLogDestination;
    return *destination;
}

const Logger& defaultLogger() {
    // The default logger carries no fields and writes to the console destination.
    static const auto* logger = new Logger(&consoleLogDestination());
    return *logger;
}

} // namespace Quorvane
