#pragma once

// Handlers of the control inputs, their events, scenes, MIDI gobs, keyboard groups and USB HID
// (audio table), and of the panel buttons (information table).

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> ControlHandlerRows();
std::vector<ApiTableRow> PanelButtonHandlerRows();
