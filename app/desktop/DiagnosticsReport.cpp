#include "desktop/DiagnosticsReport.h"

#include "core/AppLog.h"
#include "desktop/DriverInfo.h"
#include "foundation/Log.h"
#include "foundation/ThreadEdge.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>

#include "foundation/CloseOnExec.h"

namespace {

void Diag(AppLogLevel level, const std::string& text) { AppLog(level, "DIAG", text); }

// What one part of the report threw, as one ERROR line; the report goes on with the next part.
auto PartFailed(const char* part) {
    return [part](Quorvane::EdgeFailure error) {
        Diag(AppLogLevel::Error,
             std::string(part) + " failed: " + (error ? Quorvane::escapeForLog(*error) : "unknown exception"));
    };
}

} // namespace

std::string SnapshotFileName(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string("output_") + stamp + ".log";
}

std::string WriteLogSnapshot(const std::filesystem::path& dataFolder, std::chrono::system_clock::time_point when) {
    const std::string logPath = (dataFolder / "output.log").string();
    const std::string snapshotPath = (dataFolder / SnapshotFileName(when)).string();
    // Both files are opened close-on-exec: no process the browser starts holds them.
    using Quorvane::CloseOnExecFile;
    CloseOnExecFile log(logPath, CloseOnExecFile::Mode::Read);
    std::optional<CloseOnExecFile> snapshot;
    if (log.isOpen()) snapshot.emplace(snapshotPath, CloseOnExecFile::Mode::Replace);
    if (!log.isOpen() || !snapshot->isOpen()) {
        Diag(AppLogLevel::Error, "Failed to create snapshot: " + Quorvane::escapeForLog(snapshotPath));
        return logPath;
    }
    // A failing read or write ends the copy incomplete, and so does an empty log.
    bool complete = false;
    std::size_t copied = 0;
    char buffer[16384];
    for (;;) {
        const long read = log.readSome(buffer, sizeof buffer);
        if (read <= 0) {
            complete = read == 0 && copied > 0;
            break;
        }
        if (!snapshot->writeAll(buffer, static_cast<std::size_t>(read))) break;
        copied += static_cast<std::size_t>(read);
    }
    complete = snapshot->close() && complete;
    if (!complete) {
        Diag(AppLogLevel::Error, "Snapshot write may be incomplete: " + Quorvane::escapeForLog(snapshotPath));
    } else {
        Diag(AppLogLevel::Info, "Diagnostic snapshot saved to " + Quorvane::escapeForLog(snapshotPath));
    }
    return snapshotPath;
}

std::string RunDiagnosticsReport(std::atomic<bool>& running, const DiagnosticsEnvironment& environment) {
    running.exchange(true);
    struct ClearRunning {
        std::atomic<bool>& running;
        ~ClearRunning() { running.exchange(false); }
    } clear{running};

    std::string reported = (environment.dataFolder / "output.log").string();
    try {
        Diag(AppLogLevel::Info, "Velmora X diagnostic report");
        NativeMidiPorts native;
        Diag(AppLogLevel::Info, "========== Native MIDI Enumeration ==========");
        Quorvane::catchAtEdge(PartFailed("Native MIDI enumeration"), [&] {
            if (environment.sequencer) native = EnumerateNativeMidi(*environment.sequencer, environment.systemRoot);
        });
        Diag(AppLogLevel::Info, "========== JUCE MIDI Enumeration & Comparison ==========");
        Quorvane::catchAtEdge(PartFailed("MIDI port comparison"), [&] {
            CompareJuceMidi(native, environment.layerInputs ? environment.layerInputs() : std::vector<Quorvane::MidiPortInfo>{},
                            environment.layerOutputs ? environment.layerOutputs() : std::vector<Quorvane::MidiPortInfo>{});
        });
        Diag(AppLogLevel::Info, "========== Device Driver Information ==========");
        Quorvane::catchAtEdge(PartFailed("Driver information"), [&] { DumpDriverInfo(environment.systemRoot); });
        Diag(AppLogLevel::Info, "========== libquorvane Device Discovery ==========");
        Quorvane::catchAtEdge(PartFailed("Device discovery"), [&] {
            if (environment.manager) RunDeviceDiscovery(environment.manager, environment.discovery);
        });
        Diag(AppLogLevel::Info, "--- Summary --- Native: " + std::to_string(native.inputs.size()) + " inputs, " +
                                    std::to_string(native.outputs.size()) + " outputs");
        std::fflush(stdout);
        reported = WriteLogSnapshot(environment.dataFolder,
                                    environment.now ? environment.now() : std::chrono::system_clock::now());
        if (environment.reveal) environment.reveal(reported);
    } catch (const std::exception& error) {
        Diag(AppLogLevel::Error, "Diagnostic report failed: " + Quorvane::escapeForLog(error.what()));
    } catch (...) {
        Diag(AppLogLevel::Error, "Diagnostic report failed: unknown exception");
    }
    return reported;
}
