#include "support/DeviceManagerTesting.h"

#include "devices/BothGenerations.h"
#include "support/VirtualMidiPorts.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Quorvane::Testing {

std::shared_ptr<DeviceManager> makeTestDeviceManager(std::shared_ptr<VirtualMidiPortLayer> layer,
                                                     const std::filesystem::path& dataFolder, SteadyClock clock) {
    DeviceManagerOptions options;
    options.clock = std::move(clock);
    return makeTestDeviceManager(std::move(layer), dataFolder, std::move(options));
}

std::shared_ptr<DeviceManager> makeTestDeviceManager(std::shared_ptr<VirtualMidiPortLayer> layer,
                                                     const std::filesystem::path& dataFolder,
                                                     DeviceManagerOptions options) {
    options.portLayer = std::move(layer);
    options.deviceFactory = deviceFactoryForBothGenerations();
    options.network = NetworkMode::Off;
    options.dataFolder = dataFolder;
    return std::make_shared<DeviceManager>(std::move(options));
}

std::shared_ptr<DeviceManager> makeLoopbackNetworkDeviceManager(std::shared_ptr<VirtualMidiPortLayer> layer,
                                                                const std::filesystem::path& dataFolder,
                                                                RtpMidiNetworkSettings network) {
    DeviceManagerOptions options;
    options.portLayer = std::move(layer);
    options.deviceFactory = deviceFactoryForBothGenerations();
    options.network = NetworkMode::On;
    options.networkSettings = std::move(network);
    options.dataFolder = dataFolder;
    return std::make_shared<DeviceManager>(std::move(options));
}

} // namespace Quorvane::Testing
