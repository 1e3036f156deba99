// The device manager's process-wide instance, its life cycle and its small operations. The
// port scan is in DeviceManagerScan.cpp, the inbound queue, dispatch and device creation in
// DeviceManagerInbound.cpp, firmware files and downloads in DeviceManagerFirmware.cpp.

#include "manager/DeviceManager.h"

#include "foundation/Log.h"
#include "foundation/SXMessages.h"
#include "manager/ApplicationDataFolder.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Quorvane {
namespace {

// The process-wide manager. Destroyed at exit, which releases a manager still held here.
struct ProcessInstance {
    std::mutex mutex;
    DeviceManager::InstanceFactory factory;
    std::shared_ptr<QuorvaneDeviceManager> instance;
};

ProcessInstance& processInstance() {
    static ProcessInstance holder;
    return holder;
}

std::string makeFirmwareFolder(const std::filesystem::path& dataFolder) {
    const auto folder = (dataFolder.empty() ? applicationDataFolder() : dataFolder) / "firmware";
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error) {
        // Nothing needs the folder before a firmware download, which reports its own failure.
        makeLogLine(LogLevel::WARN) << "Could not create the firmware folder " << escapeForLog(folder.string())
                                    << ": " << error.message();
    }
    return (folder / "").string();
}

} // namespace

// ---- the process-wide instance -------------------------------------------------------------

std::shared_ptr<QuorvaneDeviceManager> DeviceManager::getInstance() {
    auto& holder = processInstance();
    std::lock_guard lock(holder.mutex);
    if (!holder.instance) {
        if (!holder.factory) {
            makeLogLine(LogLevel::ERROR) << "No device manager factory is installed";
            throw std::logic_error("No device manager factory is installed");
        }
        holder.instance = holder.factory();
    }
    return holder.instance;
}

void DeviceManager::setInstanceFactory(InstanceFactory factory) {
    auto& holder = processInstance();
    std::lock_guard lock(holder.mutex);
    holder.factory = std::move(factory);
}

std::shared_ptr<QuorvaneDeviceManager> DeviceManager::replaceInstance(std::shared_ptr<QuorvaneDeviceManager> instance) {
    auto& holder = processInstance();
    std::lock_guard lock(holder.mutex);
    std::swap(holder.instance, instance);
    return instance;
}

void DeviceManager::releaseInstance() {
    std::shared_ptr<QuorvaneDeviceManager> released;
    {
        auto& holder = processInstance();
        std::lock_guard lock(holder.mutex);
        released.swap(holder.instance);
    }
    // Destroyed here, outside the lock, when this was the last holder.
}

// ---- construction and destruction ----------------------------------------------------------

DeviceManager::DeviceManager(DeviceManagerOptions options)
    : RtpMidiDeviceManager(options.network, std::move(options.networkSettings)), portLayer(std::move(options.portLayer)),
      deviceFactory(std::move(options.deviceFactory)), clock(options.clock ? options.clock
                          : SteadyClock([] { return std::chrono::steady_clock::now(); })),
      deviceWaitClock(std::move(options.clock)),
      sessionId_(randomSessionId()), firmwareFolder_(makeFirmwareFolder(options.dataFolder)),
      firmwareFiles(std::move(options.firmwareFiles)), firmwareDownloadScheme(std::move(options.firmwareDownloadScheme)),
      firmwareConnectTimeout(options.firmwareConnectTimeout), firmwareStallTimeout(options.firmwareStallTimeout),
      firmwareMaxDownloadBytes(options.firmwareMaxDownloadBytes), firmwareDownloadTimeout(options.firmwareDownloadTimeout),
      firmwareModeWait(options.firmwareModeWait),
      inboundQueue(clock) {
    if (!portLayer) {
        throw std::invalid_argument("DeviceManager needs a MIDI port layer");
    }
    if (!deviceFactory) {
        throw std::invalid_argument("DeviceManager needs a device factory");
    }
    // No console exists to hide on this platform.
    inboundWorker = std::thread([this] { runInboundWorker(); });
    // Last: the network side's threads call this object's hooks, so they start once it is
    // complete. A failure here leaves no thread behind.
    try {
        startNetwork();
    } catch (...) {
        shutdown();
        inboundQueue.stop();
        inboundWorker.join();
        throw;
    }
}

DeviceManager::~DeviceManager() {
    // The network side's threads call the hooks of this object: they end first.
    shutdown();
    // Bindings whose session never went down (the hooks were called without the network side).
    stopRtpDirectBindings();

    closeTaken(takeAllPortsAndDevices());

    inboundQueue.stop();
    if (inboundWorker.joinable()) {
        inboundWorker.join();
    }
}

// ---- simple operations ---------------------------------------------------------------------

void DeviceManager::SetMidiTrafficCallback(MidiTrafficCallback callback) {
    std::shared_ptr<const MidiTrafficCallback> replacement;
    if (callback) {
        replacement = std::make_shared<const MidiTrafficCallback>(std::move(callback));
    }
    std::lock_guard lock(observerMutex);
    trafficObserver.swap(replacement);
}

void DeviceManager::reportTraffic(std::int32_t direction, const std::string& port, const MidiBytes& bytes) {
    std::shared_ptr<const MidiTrafficCallback> observer;
    {
        std::lock_guard lock(observerMutex);
        observer = trafficObserver;
    }
    if (observer) {
        (*observer)(MidiTrafficEvent{direction, port, bytes.data(), static_cast<std::int32_t>(bytes.size())});
    }
}

QuorvaneDeviceManager::DeviceList DeviceManager::ListDevices() {
    std::lock_guard lock(devicesMutex);
    DeviceList list;
    for (const auto& [key, device] : devices) {
        list.emplace(key, device);
    }
    return list;
}

QuorvaneDeviceManager::DeviceList DeviceManager::ScanAndListDevices() {
    ScanPorts();
    return ListDevices();
}

void DeviceManager::Reset() {
    auto taken = takeAllPortsAndDevices();
    makeLogLine(LogLevel::INFO) << "DeviceManager reset: all ports closed, state cleared";
    closeTaken(std::move(taken));
}

DeviceManager::TakenPortsAndDevices DeviceManager::takeAllPortsAndDevices() {
    TakenPortsAndDevices taken;
    std::lock_guard lock(devicesMutex);
    taken.inputs.swap(inputs);
    taken.outputs.swap(outputs);
    taken.devices.swap(devices);
    discoveryTransactionCounter = 0;
    return taken;
}

void DeviceManager::closeTaken(TakenPortsAndDevices taken) {
    for (auto& [id, input] : taken.inputs) {
        input.port->stop();
    }
    // The ports close and the devices are released as `taken` goes.
}

void DeviceManager::ConnectRtpSession(std::string host, std::int32_t port) { connectSession(host, port); }

void DeviceManager::DisconnectRtpSession(std::string host, std::int32_t port) { disconnectSession(host, port); }

void DeviceManager::setBulkTransferDevice(std::uint64_t deviceKey) { bulkTransferDevice.store(deviceKey); }

void DeviceManager::openBulkTransferWindow(std::uint64_t deviceKey) { bulkTransferWindow.open(deviceKey, now()); }

bool DeviceManager::claimBulkTransfer(std::uint64_t deviceKey) {
    std::uint64_t free = 0;
    return deviceKey != 0 && bulkTransferDevice.compare_exchange_strong(free, deviceKey);
}

void DeviceManager::endBulkTransfer(std::uint64_t deviceKey, std::uint64_t windowKey) {
    std::uint64_t expected = deviceKey;
    bulkTransferDevice.compare_exchange_strong(expected, 0);
    bulkTransferWindow.closeIf(windowKey);
}

bool DeviceManager::bulkTransferWindowOpen() const { return bulkTransferWindow.isOpen(now()); }

bool DeviceManager::transferOrFirmwareUpdateRunning() const {
    if (bulkTransferWindowOpen()) return true;
    std::lock_guard lock(devicesMutex);
    // devicesMutex before a device's firmwareMutex, as the lock order has it.
    return std::any_of(devices.begin(), devices.end(),
                       [](const auto& entry) { return entry.second && entry.second->firmwareUpdateRunning(); });
}

} // namespace Quorvane
