#pragma once

// Handlers that tell the page which unit it talks to and how it is reached: its serial number
// (information table) and the type of the MIDI port the computer reaches it through (port
// table; the page names 1 "DIN", 2 "USB (Device)", 3 "USB (Host)", 4 "RTP").

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> SerialNumberHandlerRows();
std::vector<ApiTableRow> ConnectionPortHandlerRows();
