#pragma once

// Section four of the diagnostics report: resets the device manager, scans again and watches
// for units for a while (polling every 500 ms), logging the raw MIDI traffic meanwhile; then
// lists each unit found with its serial number and model code. Every line is a library line.

#include "manager/QuorvaneDeviceManager.h"

#include <chrono>
#include <functional>
#include <memory>

struct DeviceDiscoveryOptions {
    std::chrono::milliseconds timeout{5000};
    // Waits one poll interval; empty: std::this_thread::sleep_for.
    std::function<void(std::chrono::milliseconds)> sleep;
    // True while a reset would cut a bulk transfer or firmware update short: the discovery is
    // then skipped with a WARN line. Empty: never.
    std::function<bool()> transferRunning;
    // The longest wait for each serial number and model code.
    std::chrono::milliseconds answerWait{500};
};

void RunDeviceDiscovery(const std::shared_ptr<QuorvaneDeviceManager>& manager, const DeviceDiscoveryOptions& options);
