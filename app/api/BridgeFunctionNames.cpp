/*
 * Lists each API table's function names, table after table in ApiTablesInOrder order, then appends
 * the fixed bridge control names.
 */
#include "api/BridgeFunctionNames.h"

#include "api/ApiTables.h"

std::vector<std::string> BridgeFunctionNames() {
    std::vector<std::string> names;
    for (const auto& named : ApiTablesInOrder()) {
        for (const auto& entry : *named.table) names.push_back(entry.first);
    }
    names.insert(names.end(), bridgeControlNames.begin(), bridgeControlNames.end());
    return names;
}
