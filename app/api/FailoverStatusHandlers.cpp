#include "api/FailoverStatusHandlers.h"

std::vector<ApiTableRow> FailoverStatusHandlerRows() {
    return {
        {"GetFailoverArmed",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.FailoverArmed(); });
         }},
        {"SetFailoverArmed",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetFailoverArmed(GetBoolArgument(request, 0)); });
         }},
        {"ClearFailoverAlarm",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [](QuorvaneDevice& d) { return d.ClearFailoverAlarm(); });
         }},
        {"GetFailoverAlarm",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.FailoverAlarm(); });
         }},
        {"SetFailoverNotifications",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             RunNotificationSwitch(request, device, reply,
                                   [](QuorvaneDevice& d, bool on) { d.SetFailoverNotifications(on); });
         }},
        {"SetProgramNotifications",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             RunNotificationSwitch(request, device, reply,
                                   [](QuorvaneDevice& d, bool on) { d.SetProgramNotifications(on); });
         }},
    };
}
