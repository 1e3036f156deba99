#pragma once

// Audio-table handlers of the failover settings: mode and flags, triggers and time-outs, the
// recovery settings, automatic routing, and saving and auto-switching scenes.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> FailoverHandlerRows();
