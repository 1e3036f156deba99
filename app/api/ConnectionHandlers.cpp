/*
 * Builds one row that answers "GetSerialNumber" with the unit's serial number as a string value,
 * taking no arguments.
 */
#include "api/ConnectionHandlers.h"

std::vector<ApiTableRow> SerialNumberHandlerRows() {
    return {
        {"GetSerialNumber",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue, [](QuorvaneDevice& d) { return d.GetSerialNumber(); });
         }},
    };
}
