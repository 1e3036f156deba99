#pragma once

// Handlers of the port table for the MIDI processor: the counts, each port's CC processors and
// AMP algorithms, the AMP lookup tables and the records of the AMP operations. Records cross to
// and from the page as dictionaries whose keys are the records' field names.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> ProcessorHandlerRows();
