#include "api/ConnectionHandlers.h"

std::vector<ApiTableRow> SerialNumberHandlerRows() {
    return {
        {"GetSerialNumber",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue, [](QuorvaneDevice& d) { return d.GetSerialNumber(); });
         }},
    };
}

std::vector<ApiTableRow> ConnectionPortHandlerRows() {
    return {
        // Arguments the page adds anyway are ignored.
        {"GetDevMIDIPortInfo",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.DevMIDIPortInfo(); });
         }},
    };
}
