#pragma once

// Handlers of the Ethernet table: a unit's IP addressing on its Ethernet interface (the page
// passes interface 1) and the RTP-MIDI session settings of each network MIDI port.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> EthernetHandlerRows();
