#include "api/FailoverHandlers.h"

#include "api/ApiCollections.h"

// Every value passes through unchanged; its meaning (and unit) is the device's.
std::vector<ApiTableRow> FailoverHandlerRows() {
    return {
        {"GetFailoverMode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.FailoverMode(); });
         }},
        {"SetFailoverMode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetFailoverMode(GetIntArgument(request, 0)); });
         }},
        {"GetAutoArm",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.GetAutoArm(); });
         }},
        {"SetAutoArm",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAutoArm(GetBoolArgument(request, 0)); });
         }},
        {"GetAutoSwitchScene",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.GetAutoSwitchScene(); });
         }},
        {"SetAutoSwitchScene",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAutoSwitchScene(GetBoolArgument(request, 0)); });
         }},
        {"GetFailoverClearAlarm",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.GetFailoverClearAlarm(); });
         }},
        {"SetFailoverClearAlarm",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetFailoverClearAlarm(GetBoolArgument(request, 0)); });
         }},
        {"GetFailoverMidiPanic",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.GetFailoverMidiPanic(); });
         }},
        {"SetFailoverMidiPanic",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetFailoverMidiPanic(GetBoolArgument(request, 0)); });
         }},
        {"GetTriggerMode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.TriggerMode(); });
         }},
        {"SetTriggerMode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetTriggerMode(GetIntArgument(request, 0)); });
         }},
        {"GetAudioTriggerLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.AudioTriggerLevel(); });
         }},
        {"SetAudioTriggerLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAudioTriggerLevel(GetIntArgument(request, 0)); });
         }},
        {"GetAudioTriggerChannel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.AudioTriggerChannel(); });
         }},
        {"SetAudioTriggerChannel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAudioTriggerChannel(GetIntArgument(request, 0)); });
         }},
        {"GetAudioTimeout",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.AudioTimeout(); });
         }},
        {"SetAudioTimeout",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetAudioTimeout(GetIntArgument(request, 0)); });
         }},
        {"GetMidiTriggerLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.MidiTriggerLevel(); });
         }},
        {"SetMidiTriggerLevel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetMidiTriggerLevel(GetIntArgument(request, 0)); });
         }},
        {"GetMidiTriggerChannel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.MidiTriggerChannel(); });
         }},
        {"SetMidiTriggerChannel",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetMidiTriggerChannel(GetIntArgument(request, 0)); });
         }},
        {"GetMidiTimeout",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.MidiTimeout(); });
         }},
        {"SetMidiTimeout",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetMidiTimeout(GetIntArgument(request, 0)); });
         }},
        {"GetMidiRecoveryMode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.GetMidiRecoveryMode(); });
         }},
        {"SetMidiRecoveryMode",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetMidiRecoveryMode(GetBoolArgument(request, 0)); });
         }},
        {"GetRecoveryFlags",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetRecoveryFlags(); });
         }},
        {"SetRecoveryFlags",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetRecoveryFlags(GetIntArgument(request, 0)); });
         }},
        {"GetRecoveryChannels",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetRecoveryChannels(); });
         }},
        {"SetRecoveryChannels",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetRecoveryChannels(GetIntArgument(request, 0)); });
         }},
        {"GetRecoveryPorts",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntListValue<int>, [](QuorvaneDevice& d) { return d.GetRecoveryPorts(); });
         }},
        {"SetRecoveryPorts",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetRecoveryPorts(GetVectorOfIntsArgument<int>(request, 0)); });
         }},
        {"AutoRoute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.AutoRoute(); });
         }},
        {"SaveCurrentScene",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [](QuorvaneDevice& d) { return d.SaveCurrentScene(); });
         }},
    };
}
