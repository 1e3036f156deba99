#pragma once

// Device managers for tests: on virtual MIDI ports, with the network off and a data folder of
// their own; and a scope in which such a manager is the process-wide one.

#include "manager/DeviceManager.h"
#include "support/TemporaryFolder.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace Quorvane::Testing {

class VirtualMidiPortLayer;

std::shared_ptr<DeviceManager> makeTestDeviceManager(std::shared_ptr<VirtualMidiPortLayer> layer,
                                                     const std::filesystem::path& dataFolder,
                                                     SteadyClock clock = {});

// The same, with the rest of the options as given (port layer, factory, network and data
// folder are filled in).
std::shared_ptr<DeviceManager> makeTestDeviceManager(std::shared_ptr<VirtualMidiPortLayer> layer,
                                                     const std::filesystem::path& dataFolder,
                                                     DeviceManagerOptions options);

// A manager on virtual ports with the network side on, confined to loopback by `network` (see
// loopbackNetworkSettings in RtpMidiManagerTesting.h): its threads run, its mDNS connection
// listens on 127.0.0.1 and its sessions bind ports of the test's own.
std::shared_ptr<DeviceManager> makeLoopbackNetworkDeviceManager(std::shared_ptr<VirtualMidiPortLayer> layer,
                                                                const std::filesystem::path& dataFolder,
                                                                RtpMidiNetworkSettings network);

// Makes `instance` the process-wide manager for its lifetime, then puts the previous one back.
class ScopedDeviceManagerInstance {
public:
    explicit ScopedDeviceManagerInstance(std::shared_ptr<QuorvaneDeviceManager> instance)
        : previous(DeviceManager::replaceInstance(std::move(instance))) {}
    ~ScopedDeviceManagerInstance() { DeviceManager::replaceInstance(std::move(previous)); }
    ScopedDeviceManagerInstance(const ScopedDeviceManagerInstance&) = delete;
    ScopedDeviceManagerInstance& operator=(const ScopedDeviceManagerInstance&) = delete;

private:
    std::shared_ptr<QuorvaneDeviceManager> previous;
};

} // namespace Quorvane::Testing
