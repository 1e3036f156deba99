#pragma once

// Handlers of a unit's USB side: the USB device ports, the MIDI devices attached to the USB host
// jack, and the host details and reservation of each USB-host MIDI port. The USB-device and
// USB-host rows always address the first jack (1); the page's one argument, where there is one,
// is the attached device (from 1) or the MIDI port.

#include "api/ApiTables.h"

#include <vector>

// Rows of the port table.
std::vector<ApiTableRow> UsbHostPortHandlerRows();
// Rows of the information table.
std::vector<ApiTableRow> UsbHostInfoHandlerRows();
