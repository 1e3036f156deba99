#pragma once

// The diagnostics report: a title, four sections (the system's MIDI ports, the port layer's
// ports compared with them, sound drivers and devices, a timed device discovery with the MIDI
// traffic), a summary, then a time-stamped copy of the application log beside it, shown in the
// file manager. Runs on the calling thread (the UI thread) and blocks it for the discovery's
// time-out plus up to a second per unit.

#include "desktop/DeviceDiscoveryReport.h"
#include "desktop/MidiPortEnumeration.h"
#include "manager/QuorvaneDeviceManager.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct DiagnosticsEnvironment {
    std::shared_ptr<QuorvaneDeviceManager> manager;
    // The system's MIDI sequencer (section one).
    std::shared_ptr<SequencerPortSource> sequencer;
    // The MIDI port layer's lists (section two).
    std::function<std::vector<Quorvane::MidiPortInfo>()> layerInputs;
    std::function<std::vector<Quorvane::MidiPortInfo>()> layerOutputs;
    // Where procfs and sysfs are found.
    std::filesystem::path systemRoot = "/";
    // The application-data folder, which holds "output.log".
    std::filesystem::path dataFolder;
    // The discovery's time-out, poll sleep and transfer check.
    DeviceDiscoveryOptions discovery;
    // The snapshot's time stamp; empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
    // Shows the reported file in the file manager; it logs its own failure. Empty: nothing.
    std::function<void(const std::string& path)> reveal;
};

// "output_" + local "%Y%m%d-%H%M%S" + ".log".
std::string SnapshotFileName(std::chrono::system_clock::time_point when);

// Copies "output.log" of the folder to the snapshot named for `when` and logs the outcome
// ("DIAG"); gives the snapshot's path, or the log's when no snapshot could be made.
std::string WriteLogSnapshot(const std::filesystem::path& dataFolder, std::chrono::system_clock::time_point when);

// Sets `running` for its length (cleared on every way out) and gives the path to report. A
// failure inside a section is logged and the report goes on to the snapshot.
std::string RunDiagnosticsReport(std::atomic<bool>& running, const DiagnosticsEnvironment& environment);
