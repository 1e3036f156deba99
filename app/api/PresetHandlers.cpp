/*
 * Builds the information-table rows for the device's identity and presets: three getters that
 * reply through WaitAndReply with a string or an integer, and three actions run through RunAction
 * that send no value back.
 */
#include "api/PresetHandlers.h"

#include "core/Breadcrumbs.h"

std::vector<ApiTableRow> PresetHandlerRows() {
    return {
        {"GetSerialNumber",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [](QuorvaneDevice& d) { return d.GetSerialNumber(); });
         }},
        {"GetPresetNumber",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.PresetNumber(); });
         }},
        {"GetCurrentPresetName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue, [](QuorvaneDevice& d) { return d.PresetName(); });
         }},
        {"RestoreGlobal",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             // Action rows leave the reply parameter unnamed because RunAction is never given it.
             RunAction(request, device, [](QuorvaneDevice& d) { d.RestoreGlobal(); });
         }},
        {"RebootBL",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             RunAction(request, device, [](QuorvaneDevice& d) {
                 // Before the reboot, so the trail shows it even when the unit does not come back.
                 AddBreadcrumb("firmware", "RebootBL");
                 d.RebootBL();
             });
         }},
        {"FactoryReset",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             // The FactoryReset row calls EraseRebootApp and, unlike RebootBL, leaves no
             // breadcrumb.
             RunAction(request, device, [](QuorvaneDevice& d) { d.EraseRebootApp(); });
         }},
    };
}
