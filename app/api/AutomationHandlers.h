#pragma once

// Handlers of the audio automation entries (audio table): read an entry, write one, and the
// assign command that makes the unit learn an entry's MIDI control.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> AutomationHandlerRows();
