#pragma once

// The application log: one line per event on standard output (the browser process has
// reopened it on "output.log"), flushed line by line so the file is complete after a crash:
//
//   [14:03:09.045] [APP] [INFO] Velmora X starting
//
// Tags: "APP", "DIAG", "CRUMB", "JS", "IPC", and "LIB" for the device library's lines.
// Nothing is escaped here: callers pass outside text through Quorvane::escapeForLog. A text's
// line ends are kept, and every line after its first is indented, so that no text, whatever it
// holds, can start a record of its own:
//
//   [14:03:09.046] [JS] [ERROR] TypeError: x is undefined (velmora://app/index.html)
//       at f (main.js:1:2)

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// The device library's level numbers.
enum class AppLogLevel : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// Any thread; one process-wide lock is held from printing to flushing, and no other lock is
// taken meanwhile. A level outside 0 to 4 prints as "?".
void AppLog(int level, const char* tag, const char* text);

inline void AppLog(AppLogLevel level, const char* tag, const std::string& text) {
    AppLog(static_cast<int>(level), tag, text.c_str());
}

// While it lives, standard output goes to `file` (emptied first), which AppLog keeps below
// `limit` bytes: the line that takes it past the limit is the last of the file, which becomes
// "<stem>.previous.log" beside it, and the next lines start a fresh file with a line that says
// so (LogFileRotation). The browser process holds one for its whole run.
class AppLogFile {
public:
    static constexpr std::uintmax_t defaultLimit = 16 * 1024 * 1024;

    explicit AppLogFile(const std::filesystem::path& file, std::uintmax_t limit = defaultLimit);
    // Standard output stays on the file, without a limit.
    ~AppLogFile();

    AppLogFile(const AppLogFile&) = delete;
    AppLogFile& operator=(const AppLogFile&) = delete;

    // Whether standard output could be opened on the file.
    bool opened() const { return opened_; }

private:
    bool opened_ = false;
};

// "TRACE" ... "ERROR", or "?".
const char* AppLogLevelName(int level);

// The line AppLog prints for a call at that moment (local wall-clock time, no date).
std::string FormatAppLogLine(std::chrono::system_clock::time_point when, int level, const char* tag,
                             const char* text);
