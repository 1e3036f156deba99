#include "api/ApiTables.h"

#include <stdexcept>

#include "api/AudioHandlers.h"
#include "api/EthernetHandlers.h"
#include "api/ControlHandlers.h"
#include "api/FirmwareCapabilityHandlers.h"
#include "api/InfoHandlers.h"
#include "api/PortHandlers.h"
#include "api/ProcessorHandlers.h"
#include "api/PresetHandlers.h"
#include "api/FailoverStatusHandlers.h"
#include "api/FailoverHandlers.h"
#include "api/UsbHostHandlers.h"
#include "api/MixerHandlers.h"
#include "api/AutomationHandlers.h"

ApiTable BuildApiTable(std::initializer_list<std::vector<ApiTableRow>> rowGroups) {
    ApiTable table;
    for (const auto& rows : rowGroups) {
        for (const auto& [name, handler] : rows) {
            if (!handler) {
                throw std::logic_error("API table row without a handler: " + name);
            }
            if (!table.emplace(name, handler).second) {
                throw std::logic_error("API table row given twice: " + name);
            }
        }
    }
    return table;
}

// Row groups are functions, not objects, so building a table never depends on the order in
// which other files' static objects are constructed.
const ApiTable InfoApiTable = BuildApiTable(
    {DeviceInfoHandlerRows(), FirmwareCapabilityHandlerRows(), PresetHandlerRows(), PanelButtonHandlerRows(),
     UsbHostInfoHandlerRows()});
const ApiTable PortApiTable = BuildApiTable({PortHandlerRows(), ProcessorHandlerRows(), UsbHostPortHandlerRows()});
const ApiTable AudioApiTable = BuildApiTable(
    {AudioHandlerRows(), ClearAllHandlerRows(), ControlHandlerRows(), FailoverStatusHandlerRows(),
     FailoverHandlerRows(), MixerHandlerRows(), AutomationHandlerRows()});
const ApiTable EthernetApiTable = BuildApiTable({EthernetHandlerRows()});

const std::array<NamedApiTable, 4>& ApiTablesInOrder() {
    static const std::array<NamedApiTable, 4> tables{{
        {"Info", &InfoApiTable},
        {"Port", &PortApiTable},
        {"Audio", &AudioApiTable},
        {"Ethernet", &EthernetApiTable},
    }};
    return tables;
}

const ApiHandler* FindApiHandler(const std::string& name) {
    for (const auto& entry : ApiTablesInOrder()) {
        const auto found = entry.table->find(name);
        if (found != entry.table->end()) {
            return &found->second;
        }
    }
    return nullptr;
}
