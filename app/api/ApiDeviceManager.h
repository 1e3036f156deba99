#pragma once

// The device manager that the firmware handlers hand their work to: the process-wide instance.

#include "manager/QuorvaneDeviceManager.h"

#include <memory>

// Never null; throws when no manager can be had, which the handler's guard reports.
std::shared_ptr<QuorvaneDeviceManager> ApiDeviceManager();
