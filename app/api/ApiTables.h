#pragma once

// The four tables that map every device-operation name the page may call to its handler.
// Built once during static initialisation and never changed, so lookups need no lock. A name
// stands in one table only; lookups search Info, Port, Audio, Ethernet in this order and take
// the first hit. Names are the page's spelling: ASCII, case-sensitive.
//
// Each table is assembled from the row groups of its handler files (ApiTables.cpp); a new group
// of handlers adds its rows there and changes nothing else.

#include "api/ApiHandler.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using ApiTable = std::unordered_map<std::string, ApiHandler>;
using ApiTableRow = std::pair<std::string, ApiHandler>;

extern const ApiTable InfoApiTable;
extern const ApiTable PortApiTable;
extern const ApiTable AudioApiTable;
extern const ApiTable EthernetApiTable;

struct NamedApiTable {
    std::string_view name;
    const ApiTable* table;
};

// The tables in lookup order: Info, Port, Audio, Ethernet.
const std::array<NamedApiTable, 4>& ApiTablesInOrder();

// The handler of the first table that holds the name, or null.
const ApiHandler* FindApiHandler(const std::string& name);

// A table from row groups, in order. Throws std::logic_error on a name given twice or a row
// without a handler, which fails the start: a table must never hide a handler.
ApiTable BuildApiTable(std::initializer_list<std::vector<ApiTableRow>> rowGroups);
