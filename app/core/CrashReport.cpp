#include "core/CrashReport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>

#include "foundation/CloseOnExec.h"
#include "foundation/FileReplacement.h"
#include "foundation/Log.h"
#include "manager/ApplicationDataFolder.h"
#include "core/AppLog.h"

namespace CrashReport {

namespace {

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                // Other bytes pass as they are: text is UTF-8, possibly cut inside a sequence.
                out += c;
            }
        }
    }
    out += '"';
}

std::string UtcTimeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const std::time_t clockSeconds = static_cast<std::time_t>(wholeSeconds.count());
    const auto millis = static_cast<int>(duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count());
    std::tm utc{};
    gmtime_r(&clockSeconds, &utc);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return buffer;
}

const char* LevelName(int level) {
    switch (level) {
    case levelDebug: return "debug";
    case levelInfo: return "info";
    case levelWarning: return "warning";
    case levelFatal: return "fatal";
    default: return "error";
    }
}

void LogStorageFailure(const std::string& what, const std::filesystem::path& path, const std::string& reason) {
    AppLog(AppLogLevel::Error, "APP",
           "Crash report: could not " + what + " " + Quorvane::escapeForLog(path.string()) + ": " +
               Quorvane::escapeForLog(reason));
}

// Writes a new file beside the target and renames it over it, so a reader never sees half a
// file. Breadcrumbs come from any thread: the file is opened close-on-exec, so no process started
// meanwhile holds it. Not synced: the files are small and rewritten often.
bool WriteFileWhole(const std::filesystem::path& path, const std::string& content) {
    const auto writeContent = [&content](Quorvane::CloseOnExecFile& out) { return out.writeAll(content); };
    const Quorvane::FileWriteOutcome outcome = Quorvane::writeFileIntoPlace(path, writeContent, {});
    if (outcome.written()) {
        return true;
    }
    // A target refused for what it is carries no errno.
    const bool notRegular = outcome.failedAt == Quorvane::FileWriteOutcome::Step::target && outcome.error == 0;
    LogStorageFailure("write", path,
                      notRegular ? std::string("not a regular file") : std::system_category().message(outcome.error));
    return false;
}

class Client {
public:
    explicit Client(Options options) : options(std::move(options)) {}

    bool Open() {
        std::error_code error;
        std::filesystem::create_directories(EventFolder(), error);
        if (error) {
            LogStorageFailure("create", EventFolder(), error.message());
            return false;
        }
        return true;
    }

    void AddBreadcrumb(Value breadcrumb) {
        std::lock_guard lock(mutex);
        trail.push_back(std::move(breadcrumb));
        while (trail.size() > maxBreadcrumbs) {
            trail.pop_front();
        }
        WriteFileWhole(options.databasePath / "breadcrumbs.json", TrailJson() + "\n");
    }

    void CaptureEvent(Value event) {
        std::lock_guard lock(mutex);
        event.SetByKey("release", NewString(options.release));
        const std::string json = "{\"event\":" + event.ToJson() + ",\"breadcrumbs\":" + TrailJson() + "}\n";

        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        char name[96];
        std::snprintf(name, sizeof name, "event-%013lld-%d-%06u.json", static_cast<long long>(millis),
                      static_cast<int>(::getpid()), nextEventNumber++);
        if (WriteFileWhole(EventFolder() / name, json)) {
            RemoveOldestEvents();
        }
    }

private:
    std::filesystem::path EventFolder() const { return options.databasePath / "events"; }

    std::string TrailJson() const {
        std::string json = "[";
        for (const Value& crumb : trail) {
            if (json.size() > 1) {
                json += ',';
            }
            json += crumb.ToJson();
        }
        json += ']';
        return json;
    }

    void RemoveOldestEvents() {
        std::error_code error;
        std::vector<std::filesystem::path> events;
        for (const auto& entry : std::filesystem::directory_iterator(EventFolder(), error)) {
            const auto name = entry.path().filename().string();
            if (name.rfind("event-", 0) == 0 && entry.path().extension() == ".json") {
                events.push_back(entry.path());
            }
        }
        if (error) {
            LogStorageFailure("list", EventFolder(), error.message());
            return;
        }
        if (events.size() <= maxEventFiles) {
            return;
        }
        // Names begin with the zero-padded time, so name order is age order.
        std::sort(events.begin(), events.end());
        for (std::size_t i = 0; i + maxEventFiles < events.size(); ++i) {
            if (!std::filesystem::remove(events[i], error) && error) {
                LogStorageFailure("remove", events[i], error.message());
            }
        }
    }

    const Options options;
    std::mutex mutex;
    std::deque<Value> trail;
    unsigned nextEventNumber = 0;
};

// The process-wide client, replaced by Init. Never destroyed, so late calls at exit stay safe.
struct ClientSlot {
    std::mutex mutex;
    std::shared_ptr<Client> client;
};

ClientSlot& TheClientSlot() {
    static auto* slot = new ClientSlot;
    return *slot;
}

std::shared_ptr<Client> CurrentClient() {
    auto& slot = TheClientSlot();
    std::lock_guard lock(slot.mutex);
    return slot.client;
}

} // namespace

// ---- Value

Value Value::String(std::string text) {
    Value value;
    value.content = std::move(text);
    return value;
}

Value Value::Int(int number) {
    Value value;
    value.content = number;
    return value;
}

Value Value::Object() {
    Value value;
    value.content = Members{};
    return value;
}

bool Value::IsNull() const {
    return std::holds_alternative<Null>(content);
}

void Value::SetByKey(const std::string& key, Value value) {
    auto* members = std::get_if<Members>(&content);
    if (!members) {
        return;
    }
    for (auto& member : *members) {
        if (member.first == key) {
            member.second = std::move(value);
            return;
        }
    }
    members->emplace_back(key, std::move(value));
}

const Value* Value::Find(std::string_view key) const {
    if (const auto* members = std::get_if<Members>(&content)) {
        for (const auto& member : *members) {
            if (member.first == key) {
                return &member.second;
            }
        }
    }
    return nullptr;
}

const std::string& Value::Text() const {
    static const std::string empty;
    const auto* text = std::get_if<std::string>(&content);
    return text ? *text : empty;
}

std::string Value::ToJson() const {
    std::string json;
    if (const auto* text = std::get_if<std::string>(&content)) {
        AppendJsonString(json, *text);
    } else if (const auto* number = std::get_if<int>(&content)) {
        json = std::to_string(*number);
    } else if (const auto* members = std::get_if<Members>(&content)) {
        json = "{";
        for (const auto& [key, value] : *members) {
            if (json.size() > 1) {
                json += ',';
            }
            AppendJsonString(json, key);
            json += ':';
            json += value.ToJson();
        }
        json += '}';
    } else {
        json = "null";
    }
    return json;
}

// ---- Client calls

Value NewString(std::string text) {
    return Value::String(std::move(text));
}

Value NewObject() {
    return Value::Object();
}

Value NewBreadcrumb(std::string_view type, std::string_view message) {
    Value crumb = Value::Object();
    crumb.SetByKey("type", NewString(std::string(type)));
    crumb.SetByKey("message", NewString(std::string(message)));
    crumb.SetByKey("timestamp", NewString(UtcTimeStamp(std::chrono::system_clock::now())));
    return crumb;
}

Value NewMessageEvent(int level, std::string_view logger, std::string_view message) {
    Value event = Value::Object();
    event.SetByKey("level", NewString(LevelName(level)));
    event.SetByKey("logger", NewString(std::string(logger)));
    event.SetByKey("message", NewString(std::string(message)));
    event.SetByKey("timestamp", NewString(UtcTimeStamp(std::chrono::system_clock::now())));
    return event;
}

void Init(Options options) {
    auto client = std::make_shared<Client>(std::move(options));
    if (!client->Open()) {
        client.reset();
    }
    auto& slot = TheClientSlot();
    std::lock_guard lock(slot.mutex);
    slot.client = std::move(client);
}

void Stop() {
    std::shared_ptr<Client> stopped;
    auto& slot = TheClientSlot();
    std::lock_guard lock(slot.mutex);
    stopped.swap(slot.client);
}

void AddBreadcrumb(Value breadcrumb) {
    if (auto client = CurrentClient()) {
        client->AddBreadcrumb(std::move(breadcrumb));
    }
}

void CaptureEvent(Value event) {
    if (auto client = CurrentClient()) {
        client->CaptureEvent(std::move(event));
    }
}

void StartCrashReporting() {
    Options options;
    if (const char* dsn = std::getenv(dsnVariable)) {
        options.dsn = dsn;
    }
    options.databasePath = Quorvane::applicationDataFolder() / databaseFolderName;
    options.release = release;
    options.enableMetrics = false;
    options.enableLogs = false;
    Init(std::move(options));
}

} // namespace CrashReport
