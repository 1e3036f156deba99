#include "desktop/DeviceDiscoveryReport.h"

#include "desktop/MidiTrafficLog.h"
#include "foundation/Log.h"

#include <exception>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Quorvane::LogLevel;
using Quorvane::makeLogLine;

constexpr std::chrono::milliseconds pollInterval{500};

// One identity item: the answer, "(timed out)" (a deferred future counts as not ready) or the
// failure a future holds instead of a value.
void LogIdentityItem(const char* label, std::future<std::string>& answer, std::chrono::milliseconds wait) {
    if (!answer.valid() || answer.wait_for(wait) != std::future_status::ready) {
        makeLogLine(LogLevel::WARN) << "    " << label << ": (timed out)";
        return;
    }
    try {
        const std::string value = answer.get();
        makeLogLine(LogLevel::INFO) << "    " << label << ": " << Quorvane::escapeForLog(value);
    } catch (const std::exception& error) {
        makeLogLine(LogLevel::WARN) << "    " << label << ": (failed: " << Quorvane::escapeForLog(error.what()) << ")";
    } catch (...) {
        makeLogLine(LogLevel::WARN) << "    " << label << ": (failed: unknown exception)";
    }
}

std::future<std::string> Ask(const std::function<std::future<std::string>()>& request) {
    // A device that throws from the call itself answers like a failed future.
    try {
        return request();
    } catch (...) {
        std::promise<std::string> failed;
        failed.set_exception(std::current_exception());
        return failed.get_future();
    }
}

std::string Hex(std::uint64_t key) {
    std::ostringstream text;
    text << std::hex << key;
    return text.str();
}

} // namespace

void RunDeviceDiscovery(const std::shared_ptr<QuorvaneDeviceManager>& manager, const DeviceDiscoveryOptions& options) {
    const auto timeoutMs = options.timeout.count();
    if (options.transferRunning && options.transferRunning()) {
        makeLogLine(LogLevel::WARN) << "Device discovery skipped: a bulk transfer or firmware update is running, and a "
                                       "reset would close its ports";
        return;
    }
    const auto counters = std::make_shared<MidiTrafficCounters>();
    manager->SetMidiTrafficCallback([counters](const MidiTrafficEvent& event) { LogMidiTraffic(*counters, event); });
    // Removes the observer on every way out; a call already under way keeps the counters alive.
    struct ObserverRemoval {
        QuorvaneDeviceManager& manager;
        ~ObserverRemoval() { manager.SetMidiTrafficCallback({}); }
    } removal{*manager};

    makeLogLine(LogLevel::INFO) << "Starting libquorvane device discovery (timeout=" << static_cast<std::int64_t>(timeoutMs)
                                << "ms)...";
    const auto start = std::chrono::steady_clock::now();
    manager->Reset();
    auto current = manager->ScanAndListDevices();
    for (std::int64_t elapsed = 0; elapsed < timeoutMs;) {
        if (options.sleep) {
            options.sleep(pollInterval);
        } else {
            std::this_thread::sleep_for(pollInterval);
        }
        elapsed += pollInterval.count();
        auto fresh = manager->ListDevices();
        if (fresh.size() > current.size()) {
            current = std::move(fresh);
            makeLogLine(LogLevel::INFO) << "Device count changed to " << static_cast<std::uint64_t>(current.size())
                                        << " at " << elapsed << "ms";
        }
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    makeLogLine(LogLevel::INFO) << "Discovery completed in " << static_cast<std::int64_t>(took) << "ms";
    makeLogLine(LogLevel::INFO) << "SysEx traffic: " << counters->sent.load() << " sent, " << counters->received.load()
                                << " received";
    makeLogLine(LogLevel::INFO) << "Devices discovered: " << static_cast<std::uint64_t>(current.size());
    for (const auto& [key, device] : current) {
        makeLogLine(LogLevel::INFO) << "  Device 0x" << Hex(key);
        if (!device) continue;
        auto serial = Ask([&] { return device->GetSerialNumber(); });
        auto model = Ask([&] { return device->DevModelCode(); });
        LogIdentityItem("Serial", serial, options.answerWait);
        LogIdentityItem("Model", model, options.answerWait);
    }
}
