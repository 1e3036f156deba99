#include "core/AppLog.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/LogFileRotation.h"

namespace {

std::mutex& AppLogMutex() {
    // Never destroyed: lines may still be written while static objects are torn down at exit.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The limit on the file standard output goes to; under AppLogMutex.
std::unique_ptr<LogFileRotation>& Rotation() {
    static auto* rotation = new std::unique_ptr<LogFileRotation>;
    return *rotation;
}

std::string TimeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const std::time_t clockSeconds = static_cast<std::time_t>(wholeSeconds.count());
    const int milliseconds = static_cast<int>(duration_cast<std::chrono::milliseconds>(sinceEpoch - wholeSeconds).count());
    std::tm local{};
    localtime_r(&clockSeconds, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  milliseconds);
    return buffer;
}

// What a text's lines after its first start with.
constexpr const char* followingLineIndent = "    ";

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A record starts with "[" at the start of a line. The text's own lines stay lines (a stack
// reads one frame per line), but each after the first is indented, so no text can start a
// record. A carriage return counts as a line end: some readers take it for one.
void AppendIndentingFollowingLines(std::string& line, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        line += text[i];
        if (IsLineEnd(text[i]) && i + 1 < text.size() && !IsLineEnd(text[i + 1])) {
            line += followingLineIndent;
        }
    }
}

} // namespace

const char* AppLogLevelName(int level) {
    switch (level) {
    case 0: return "TRACE";
    case 1: return "DEBUG";
    case 2: return "INFO";
    case 3: return "WARN";
    case 4: return "ERROR";
    default: return "?";
    }
}

std::string FormatAppLogLine(std::chrono::system_clock::time_point when, int level, const char* tag,
                             const char* text) {
    std::string line;
    line.reserve(32);
    line += '[';
    line += TimeStamp(when);
    line += "] [";
    line += tag ? tag : "";
    line += "] [";
    line += AppLogLevelName(level);
    line += "] ";
    AppendIndentingFollowingLines(line, text ? text : "");
    line += '\n';
    return line;
}

void AppLog(int level, const char* tag, const char* text) {
    // The clock is read before the lock, so two nearly simultaneous lines may appear with their
    // time stamps out of order; the file order is the order the writers got the lock.
    const std::string line = FormatAppLogLine(std::chrono::system_clock::now(), level, tag, text);
    std::lock_guard lock(AppLogMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (Rotation() && Rotation()->rotateIfFull()) {
        const std::string text = "Log file full; the lines before are in " + Rotation()->previousFile().filename().string();
        const std::string note = FormatAppLogLine(std::chrono::system_clock::now(), 2, "APP", text.c_str());
        std::fwrite(note.data(), 1, note.size(), stdout);
        std::fflush(stdout);
    }
}

AppLogFile::AppLogFile(const std::filesystem::path& file, std::uintmax_t limit) {
    std::lock_guard lock(AppLogMutex());
    opened_ = std::freopen(file.c_str(), "w+", stdout) != nullptr;
    if (opened_) {
        Rotation() = std::make_unique<LogFileRotation>(stdout, file, limit);
    }
}

AppLogFile::~AppLogFile() {
    std::lock_guard lock(AppLogMutex());
    Rotation().reset();
}
