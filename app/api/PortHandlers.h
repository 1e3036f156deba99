#pragma once

// Handlers of the port table: MIDI ports and their names, how the device is reached, routes,
// channel and system filters, channel remaps of both generations' forms; and the clear-all
// action, which the audio table holds.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> PortHandlerRows();
std::vector<ApiTableRow> ClearAllHandlerRows();
