#pragma once

// Handlers of the information table: identity (product and device name, firmware and hardware
// version, bootloader mode), presets (limits, names, store, restore, backup to and restore from
// a file), USB-host reservations, reboot and the three ways to start a firmware update.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> DeviceInfoHandlerRows();
