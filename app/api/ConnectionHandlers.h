#pragma once

// Handlers that tell the page which unit it talks to: its serial number (information table).
// How it is reached, "GetDevMIDIPortInfo", is a row of the port handlers.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> SerialNumberHandlerRows();
