#include "support/DeviceManagerTesting.h"

#include "support/VirtualMidiPorts.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Quorvane::Testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vx-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<DeviceManager> makeTestDeviceManager(std::shared_ptr<VirtualMidiPortLayer> layer,
                                                     const std::filesystem::path& dataFolder, SteadyClock clock) {
    DeviceManagerOptions options;
    options.portLayer = std::move(layer);
    options.network = NetworkMode::Off;
    options.clock = std::move(clock);
    options.dataFolder = dataFolder;
    return std::make_shared<DeviceManager>(std::move(options));
}

} // namespace Quorvane::Testing
