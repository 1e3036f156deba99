#pragma once

// Information-table handlers of the device's identity and presets: serial number, current
// preset number and name, and the global-settings restore, bootloader reboot and factory reset
// actions.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> PresetHandlerRows();
