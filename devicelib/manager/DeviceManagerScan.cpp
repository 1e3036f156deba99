// The device manager's port scan: keeps the open USB MIDI ports equal to what the system
// offers, drops units that stopped answering and sends discovery on outputs without a unit.

#include "manager/DeviceManager.h"

#include "foundation/Log.h"
#include "manager/Discovery.h"

#include <algorithm>
#include <iterator>

namespace Quorvane {
namespace {

// Escapes both the port name and its identifier, so with separator " " a port renders as name
// (identifier) and with "" as name(identifier).
std::string describePort(const MidiPortInfo& info, const char* separator) {
    return escapeForLog(info.name) + separator + "(" + escapeForLog(info.identifier) + ")";
}

} // namespace

// The ports are listed before devicesMutex is taken, and scanMutex keeps two scans from
// interleaving. The step order matters: each drop step removes the ports it still holds from the
// available lists, so the open steps see only new ports. Silent devices are dropped only after
// that. Probes are planned under the lock but sent after it is released.
void DeviceManager::ScanPorts() {
    std::lock_guard scanLock(scanMutex);
    auto availableInputs = portLayer->availableInputs();
    auto availableOutputs = portLayer->availableOutputs();
    // Stopped once devicesMutex is released; a stop waits for a delivery in progress.
    std::vector<std::shared_ptr<MidiInputPort>> closedInputs;

    // This is a unique_lock rather than a lock_guard because openNewInputs and openNewOutputs
    // release it while ports open.
    std::unique_lock lock(devicesMutex);
    // After this call, availableInputs holds only the ports that no open input matches.
    dropVanishedInputs(availableInputs, closedInputs);
    openNewInputs(lock, availableInputs);
    dropVanishedOutputs(availableOutputs);
    openNewOutputs(lock, availableOutputs);
    dropSilentDevices(closedInputs);
    const auto probes = planDiscovery();
    lock.unlock();

    for (const auto& input : closedInputs) {
        input->stop();
    }
    // Each probe's transaction id is already stored as pendingTransactionId, so an answer that
    // arrives while it is being sent still finds its output.
    for (const auto& probe : probes) {
        sendDiscovery(probe.port, probe.transactionId);
    }
}

// Removes one available entry per matching open input, so two identical ports match two inputs
// rather than one. An input whose port is gone is always closed. Its device is erased only if it
// has no RTP sender to fall back on.
void DeviceManager::dropVanishedInputs(std::vector<MidiPortInfo>& available,
                                       std::vector<std::shared_ptr<MidiInputPort>>& closed) {
    // Ids and keys are gathered first and erased after the loop, so the map being iterated is
    // never changed under it.
    std::vector<std::uint64_t> gone;
    std::vector<std::uint64_t> erasedKeys;
    for (const auto& [id, input] : inputs) {
        if (auto it = std::find(available.begin(), available.end(), input.port->info()); it != available.end()) {
            available.erase(it);
            continue;
        }
        const auto device = devices.find(input.deviceKey);
        // A device that can still be reached over RTP keeps working there.
        if (device == devices.end() || !device->second->hasRtpSender()) {
            makeLogLine(LogLevel::INFO) << "Erasing (input) device with id " << input.deviceKey;
            if (device != devices.end()) {
                devices.erase(device);
                erasedKeys.push_back(input.deviceKey);
            }
        }
        // The input itself goes even when its device stays alive over RTP.
        gone.push_back(id);
    }
    for (const auto id : gone) {
        const auto it = inputs.find(id);
        makeLogLine(LogLevel::INFO) << "Erasing input " << describePort(it->second.port->info(), " ");
        // The port is moved into closed so that ScanPorts stops it only after devicesMutex is
        // released.
        closed.push_back(std::move(it->second.port));
        inputs.erase(it);
    }
    for (const auto key : erasedKeys) {
        // Frees any output still bound to an erased device, so it is probed again.
        unbindPortsOf(key);
    }
}

// Palette ports are never opened as inputs.
void DeviceManager::openNewInputs(std::unique_lock<std::mutex>& lock, const std::vector<MidiPortInfo>& available) {
    std::vector<MidiPortInfo> wanted;
    std::copy_if(available.begin(), available.end(), std::back_inserter(wanted),
                 [](const MidiPortInfo& info) { return info.name != paletteDeviceName; });
    if (wanted.empty()) {
        return;
    }
    // Opening is slow on some systems; the input thread and the dispatcher go on meanwhile.
    lock.unlock();
    std::vector<std::pair<std::uint64_t, std::shared_ptr<MidiInputPort>>> opened;
    for (const auto& info : wanted) {
        // The id is drawn before opening because the receive callback captures it. lastPortId is
        // shared with outputs, so input and output ids never collide.
        const std::uint64_t id = ++lastPortId;
        auto port = portLayer->openInput(info.identifier, [this, id](MidiInputPort& source, const MidiBytes& message) {
            handleIncomingMidiMessage(id, source, message);
        });
        if (!port) {
            makeLogLine(LogLevel::ERROR) << "Failed to open MidiInput: " << describePort(info, " ")
                                         << " - port may be in use by another application";
            continue;
        }
        // The port is started before it enters inputs, so an early message reaches dispatchInbound
        // with no matching input, is logged and dropped.
        port->start();
        makeLogLine(LogLevel::INFO) << "Adding MidiInput: " << describePort(info, "");
        opened.emplace_back(id, std::move(port));
    }
    lock.lock();
    for (auto& [id, port] : opened) {
        // New inputs start unbound (device key 0), which lets dispatchInbound bind them to the
        // next discovery answer.
        inputs.emplace(id, OpenInput{std::move(port), 0});
    }
}

// Matches ports the same way as dropVanishedInputs. A bound device that uses this USB output loses
// it. The device is kept if it has an RTP sender and erased otherwise. The output entry itself is
// always removed.
void DeviceManager::dropVanishedOutputs(std::vector<MidiPortInfo>& available) {
    std::vector<std::uint64_t> gone;
    std::vector<std::uint64_t> erasedKeys;
    for (const auto& [id, output] : outputs) {
        if (auto it = std::find(available.begin(), available.end(), output.port->info()); it != available.end()) {
            available.erase(it);
            continue;
        }
        // Key 0 marks an unbound output, so no device lookup is made.
        const auto device = output.deviceKey == 0 ? devices.end() : devices.find(output.deviceKey);
        if (device != devices.end() && device->second->hasUsbOutput()) {
            device->second->detachUsbOutput();
            if (device->second->hasRtpSender()) {
                makeLogLine(LogLevel::INFO) << "USB output gone; device " << output.deviceKey << " falling back to RTP";
            } else {
                makeLogLine(LogLevel::INFO) << "Erasing (output) device with id " << output.deviceKey;
                devices.erase(device);
                erasedKeys.push_back(output.deviceKey);
            }
        }
        gone.push_back(id);
    }
    for (const auto id : gone) {
        outputs.erase(id);
    }
    for (const auto key : erasedKeys) {
        unbindPortsOf(key);
    }
}

// Clearing pendingTransactionId to 0 makes planDiscovery send a fresh probe on the very next scan.
void DeviceManager::unbindPortsOf(std::uint64_t deviceKey) {
    // A port left bound to an erased device would never be probed again (outputs) or would
    // drop the answer to the next probe (inputs), so the unit could not come back.
    for (auto& [id, input] : inputs) {
        if (input.deviceKey == deviceKey) {
            input.deviceKey = 0;
        }
    }
    for (auto& [id, output] : outputs) {
        if (output.deviceKey == deviceKey) {
            output.deviceKey = 0;
            output.pendingTransactionId = 0;
            output.unansweredScans.reset();
        }
    }
}

void DeviceManager::openNewOutputs(std::unique_lock<std::mutex>& lock, const std::vector<MidiPortInfo>& available) {
    std::vector<MidiPortInfo> wanted;
    std::copy_if(available.begin(), available.end(), std::back_inserter(wanted), [](const MidiPortInfo& info) {
        // The GS synth is skipped as an output as well as the palette port.
        return info.name != paletteDeviceName && info.name != gsSynthName;
    });
    if (wanted.empty()) {
        return;
    }
    lock.unlock();
    std::vector<std::pair<std::uint64_t, std::shared_ptr<MidiOutputPort>>> opened;
    for (const auto& info : wanted) {
        auto port = portLayer->openOutput(info.identifier);
        if (!port) {
            makeLogLine(LogLevel::ERROR) << "Failed to open MidiOutput: " << describePort(info, " ")
                                         << " - port may be in use by another application";
            continue;
        }
        makeLogLine(LogLevel::INFO) << "Adding MidiOutput: " << describePort(info, "");
        // Unlike inputs, an output takes an id only once it has opened.
        opened.emplace_back(++lastPortId, std::move(port));
    }
    lock.lock();
    for (auto& [id, port] : opened) {
        // The output starts unbound with no probe pending, so planDiscovery probes it during this
        // same scan.
        outputs.emplace(id, OpenOutput{std::move(port), 0, 0, std::nullopt});
    }
}

// Only devices with a bound input, a bound output and a USB output are polled. A silent device
// loses its device entry, its output and its input together.
void DeviceManager::dropSilentDevices(std::vector<std::shared_ptr<MidiInputPort>>& closed) {
    struct Silent {
        std::uint64_t key;
        InputMap::iterator input;
        OutputMap::iterator output;
    };
    std::vector<Silent> silent;
    for (const auto& [key, device] : devices) {
        const auto input = std::find_if(inputs.begin(), inputs.end(),
                                        [key = key](const auto& entry) { return entry.second.deviceKey == key; });
        const auto output = std::find_if(outputs.begin(), outputs.end(),
                                         [key = key](const auto& entry) { return entry.second.deviceKey == key; });
        // Devices reached only over RTP, or with only one bound port, are never dropped here.
        if (input == inputs.end() || output == outputs.end() || !device->hasUsbOutput()) {
            continue;
        }
        // Counts unanswered polls and sends the next probe itself.
        if (!device->keepAlive()) {
            silent.push_back({key, input, output});
        }
    }
    for (const auto& entry : silent) {
        makeLogLine(LogLevel::INFO) << "Erasing device by no connection " << entry.key << ", input "
                                    << escapeForLog(entry.input->second.port->info().name) << ", output "
                                    << escapeForLog(entry.output->second.port->info().name);
        // The erasures wait until after the loop because the loop iterates devices, and the stored
        // port iterators stay valid until they are erased.
        devices.erase(entry.key);
        outputs.erase(entry.output);
        closed.push_back(std::move(entry.input->second.port));
        inputs.erase(entry.input);
    }
}

// The counter persists across scans, so every probe, including a re-probe, gets an id that
// nextDiscoveryTransactionId derives from the previous one.
std::uint32_t DeviceManager::drawDiscoveryTransactionId() {
    discoveryTransactionCounter = nextDiscoveryTransactionId(discoveryTransactionCounter);
    return discoveryTransactionCounter;
}

// An output with no probe pending gets a new probe and a zeroed scan count. A bound output only
// has its count cleared. An unbound output that is still waiting counts scans: with a probe at
// scan N, the count reaches 1, 2 and then 3 at scan N+3, which exceeds 2 and triggers a re-probe.
std::vector<DeviceManager::Probe> DeviceManager::planDiscovery() {
    std::vector<Probe> probes;
    for (auto& [id, output] : outputs) {
        const std::string name = escapeForLog(output.port->info().name);
        if (output.pendingTransactionId == 0) {
            const auto transactionId = drawDiscoveryTransactionId();
            makeLogLine(LogLevel::INFO) << "Sending discovery message to device " << name << " with transaction ID "
                                        << transactionId;
            probes.push_back({output.port, transactionId});
            // Stored before the probe goes out, so an early answer finds it.
            output.pendingTransactionId = transactionId;
            output.unansweredScans = 0;
        } else if (output.deviceKey != 0) {
            output.unansweredScans.reset();
        } else {
            // The count is created lazily because binding or unbinding leaves it empty.
            auto& scans = output.unansweredScans ? *output.unansweredScans : output.unansweredScans.emplace(0);
            if (++scans > 2) {
                scans = 0;
                const auto transactionId = drawDiscoveryTransactionId();
                makeLogLine(LogLevel::INFO) << "Re-sending discovery (no response) to " << name
                                            << " with transaction ID " << transactionId;
                probes.push_back({output.port, transactionId});
                // The new id replaces the old one, so findAskingOutput no longer matches a late
                // answer to the earlier probe.
                output.pendingTransactionId = transactionId;
            }
        }
    }
    return probes;
}

// Both probe generations carry the same transaction id, and each is reported as sent whether or
// not the port accepted it.
void DeviceManager::sendDiscovery(const std::shared_ptr<MidiOutputPort>& output, std::uint32_t transactionId) {
    // A refused send is not retried here: the next probe goes out three scans later.
    const auto sysEx1Probe = sysEx1DiscoveryProbe(transactionId);
    output->send(sysEx1Probe);
    reportTraffic(MidiTrafficEvent::sent, output->info().name, sysEx1Probe);

    const auto sysEx2Probe = sysEx2DiscoveryProbe(sessionId_, transactionId);
    output->send(sysEx2Probe);
    reportTraffic(MidiTrafficEvent::sent, output->info().name, sysEx2Probe);
}

} // namespace Quorvane
