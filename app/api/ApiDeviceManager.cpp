#include "api/ApiDeviceManager.h"

#include <stdexcept>

#include "manager/DeviceManager.h"

std::shared_ptr<QuorvaneDeviceManager> ApiDeviceManager() {
    auto manager = Quorvane::DeviceManager::getInstance();
    if (!manager) {
        throw std::runtime_error("no device manager");
    }
    return manager;
}
