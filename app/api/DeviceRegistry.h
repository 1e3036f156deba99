#pragma once

// Maps the page's device addresses (productId, serialNo) to the device manager's current device
// objects. Each new device's identity (model code and serial number) is read once per device
// key; arrivals and removals are logged ("APP") and recorded as breadcrumbs. One thread only
// (the UI thread); nothing here takes a lock.

#include "api/Value.h"
#include "manager/QuorvaneDevice.h"
#include "manager/QuorvaneDeviceManager.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class DeviceRegistry {
public:
    using DeviceAddress = std::pair<std::string, std::string>; // productId, serialNo

    // The longest wait for each of the two identity values of a new device.
    static constexpr std::chrono::milliseconds defaultIdentityReadTimeout{100};

    explicit DeviceRegistry(std::shared_ptr<QuorvaneDeviceManager> manager,
                            std::chrono::milliseconds identityReadTimeout = defaultIdentityReadTimeout);

    // Scans and brings both maps up to date with the manager's list.
    void Refresh();

    // The device registered under the address, or null.
    std::shared_ptr<QuorvaneDevice> Find(const DeviceAddress& address) const;

    // A list of dictionaries {"productId", "serialNo"}, in address order.
    Bridge::ValuePtr DeviceList() const;

    // True when the address is registered and the manager still lists that very device object.
    bool IsConnected(const DeviceAddress& address) const;

    std::size_t Size() const { return DevicesByAddress.size(); }

private:
    // Reads a new device's identity; registers it and logs the arrival when both answer in time.
    void Register(std::uint64_t key, const std::shared_ptr<QuorvaneDevice>& device);

    const std::shared_ptr<QuorvaneDeviceManager> manager;
    const std::chrono::milliseconds identityReadTimeout;
    std::map<DeviceAddress, std::shared_ptr<QuorvaneDevice>> DevicesByAddress;
    std::map<std::uint64_t, DeviceAddress> AddressesByKey;
};
