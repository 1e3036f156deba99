#pragma once

// Audio-table handlers of the failover status: armed and alarm state, arming, clearing the
// alarm, and the failover and program notification switches.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> FailoverStatusHandlerRows();
