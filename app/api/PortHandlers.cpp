/*
 * Builds the port table's rows and a separate clear-all row, each mapping a request name to a
 * lambda that reads positional arguments and calls one QuorvaneDevice member. Most rows hand
 * WaitAndReply a converter and a device lambda; the first-generation remap setters go through
 * SetRemapSysEx1 instead, which parses its dictionary argument, requires the device and replies
 * through SetReplyWhenReady itself. First-generation remaps travel as a pair of filter kinds and
 * one channel, which RemapSysEx1Value and RemapSysEx1From turn to and from the page's dictionary
 * form. Second-generation remaps and the filter lists use the generic map and vector helpers,
 * typed on ChannelFilters or SystemFilters.
 */
#include "api/PortHandlers.h"

#include <optional>
#include <string>
#include <utility>

#include "api/ApiCollections.h"
#include "api/ApiHandler.h"

namespace {

using ChannelFilters = QuorvaneDevice::ChannelFilters;
using SystemFilters = QuorvaneDevice::SystemFilters;

// {"filters": the remapped kinds, "channel": the channel they go to}.
Bridge::ValuePtr RemapSysEx1Value(const QuorvaneDevice::ChannelRemapSysEx1& remap) {
    // Example: kinds {A, B} sent to channel 3 go out as {"filters": [int(A), int(B)], "channel":
    // 3}.
    auto filters = Bridge::ListValue::Create();
    for (ChannelFilters kind : remap.first) {
        // Each kind is set at the list's current size, so the elements keep the order of
        // remap.first and go out as their integer values.
        filters->SetInt(filters->GetSize(), static_cast<int>(kind));
    }
    auto dictionary = Bridge::DictionaryValue::Create();
    dictionary->SetList("filters", std::move(filters));
    dictionary->SetInt("channel", remap.second);
    return MakeDictionaryValue(std::move(dictionary));
}

// The page's {"filters": [...], "channel": n}: every element of "filters" in the dictionary's
// key order, one that is no integer as 0; a "channel" that is missing or no integer is 0.
// Without "filters" there is no remap to pass.
std::optional<QuorvaneDevice::ChannelRemapSysEx1> RemapSysEx1From(const Bridge::DictionaryValue& dictionary) {
    // "filters" must arrive as a dictionary value, not a list type; any other type prints the
    // mismatch and gives nullopt, so no remap reaches the device.
    const Bridge::ValueType filtersType = dictionary.GetType("filters");
    if (filtersType != Bridge::ValueType::Dictionary) {
        ApiArgumentsDetail::PrintArgumentMismatch("RemapSysEx1: Looking for \"filters\" list, received ",
                                                  filtersType);
        return std::nullopt;
    }
    const auto filters = dictionary.GetDictionary("filters");
    QuorvaneDevice::ChannelRemapSysEx1 remap;
    // Every key adds exactly one element, so a non-integer entry still takes a slot as kind 0
    // rather than being skipped, and the key order sets the order of remap.first.
    for (const std::string& key : filters->GetKeys()) {
        const bool isInt = filters->GetType(key) == Bridge::ValueType::Int;
        remap.first.push_back(static_cast<ChannelFilters>(isInt ? filters->GetInt(key) : 0));
    }
    // Example: {"filters": {...}, "channel": "2"} gives channel 0, since a string is not Int.
    remap.second = dictionary.GetType("channel") == Bridge::ValueType::Int ? dictionary.GetInt("channel") : 0;
    return remap;
}

// Shared body of the two first-generation remap setters. It does its own parsing instead of using
// WaitAndReply because the remap argument must be converted and checked before the device call,
// and a failed check ends the request early.
template <typename Operation>
void SetRemapSysEx1(const ApiRequest& request, const ApiDevice& device, const ApiReply& reply, Operation operation) {
    // The whole body, argument reads included, runs inside catchAtEdge with the request's failure
    // line.
    Quorvane::catchAtEdge(CallFailureLine(request), [&] {
        const int port = GetIntArgument(request, 0);
        const int channel = GetIntArgument(request, 1);
        const auto dictionary = GetDictionaryArgument(request, 2);
        // Without a dictionary at argument 2, or without a usable "filters" entry below, the body
        // returns before the device is required and sets no reply here.
        if (!dictionary) {
            return;
        }
        auto remap = RemapSysEx1From(*dictionary);
        if (!remap) {
            return;
        }
        // The device is required only after both checks pass, so a request that fails either never
        // reaches it.
        QuorvaneDevice& target = ApiHandlerDetail::RequireDevice(device);
        // The setter's result goes to SetReplyWhenReady with MakeBoolValue; the remap is moved in
        // because it is not used afterwards.
        SetReplyWhenReady((target.*operation)(port, channel, std::move(*remap)), reply, MakeBoolValue);
    });
}

} // namespace

std::vector<ApiTableRow> PortHandlerRows() {
    return {
        // ---- ports
        {"GetPortCount",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Argument-free rows capture nothing; rows that read arguments capture the request by
             // reference in their device lambdas.
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.PortCount(); });
         }},
        {"GetPortNameOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.GetPortNameOut(GetIntArgument(request, 0)); });
         }},
        {"GetPortNameIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeStringValue,
                          [&](QuorvaneDevice& d) { return d.GetPortNameIn(GetIntArgument(request, 0)); });
         }},
        {"SetPortName",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 // Reading the port into a local first fixes the order of the two argument reads,
                 // which C++ leaves unspecified between function arguments; the same pattern
                 // recurs in the rows below.
                 return d.SetPortName(port, GetStringArgument(request, 1));
             });
         }},
        {"GetPortType",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.GetPortType(GetIntArgument(request, 0)); });
         }},
        {"GetPortHasInput",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.GetPortHasInput(GetIntArgument(request, 0)); });
         }},
        {"GetPortHasOutput",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.GetPortHasOutput(GetIntArgument(request, 0)); });
         }},
        {"GetPortConnectFlags",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.GetPortConnectFlags(GetIntArgument(request, 0)); });
         }},
        {"GetDevMIDIPortInfo",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.DevMIDIPortInfo(); });
         }},
        // ---- routes and filters
        {"GetPortRoute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The route goes out as a list of ints, and SetPortRoute takes it back as an int
             // vector read at argument 1.
             WaitAndReply(request, device, reply, MakeIntListValue<int>,
                          [&](QuorvaneDevice& d) { return d.GetPortRoute(GetIntArgument(request, 0)); });
         }},
        {"SetPortRoute",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.SetPortRoute(port, GetVectorOfIntsArgument(request, 1));
             });
         }},
        {"GetFilterChannelIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The list helper is typed on ChannelFilters so the kinds go out as integers; the
             // system-filter rows below do the same with SystemFilters.
             WaitAndReply(request, device, reply, MakeIntListValue<ChannelFilters>, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.FilterChannelIn(port, GetIntArgument(request, 1));
             });
         }},
        {"GetFilterChannelOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntListValue<ChannelFilters>, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.FilterChannelOut(port, GetIntArgument(request, 1));
             });
         }},
        {"SetFilterChannelIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 const int channel = GetIntArgument(request, 1);
                 // Channel filters are addressed by port and channel, with the kinds read as a
                 // vector at argument 2; system filters have no channel, so their vector sits at
                 // argument 1.
                 return d.SetFilterChannelIn(port, channel, GetVectorOfIntsArgument<ChannelFilters>(request, 2));
             });
         }},
        {"SetFilterChannelOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 const int channel = GetIntArgument(request, 1);
                 return d.SetFilterChannelOut(port, channel, GetVectorOfIntsArgument<ChannelFilters>(request, 2));
             });
         }},
        {"GetFilterSystemIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntListValue<SystemFilters>,
                          [&](QuorvaneDevice& d) { return d.FilterSystemIn(GetIntArgument(request, 0)); });
         }},
        {"GetFilterSystemOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntListValue<SystemFilters>,
                          [&](QuorvaneDevice& d) { return d.FilterSystemOut(GetIntArgument(request, 0)); });
         }},
        {"SetFilterSystemIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.SetFilterSystemIn(port, GetVectorOfIntsArgument<SystemFilters>(request, 1));
             });
         }},
        {"SetFilterSystemOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.SetFilterSystemOut(port, GetVectorOfIntsArgument<SystemFilters>(request, 1));
             });
         }},
        // ---- remaps: a map per channel (second generation)
        {"GetRemapChannelIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Second-generation remaps reply as an integer map typed on ChannelFilters, instead
             // of the first generation's kinds-and-channel pair.
             WaitAndReply(request, device, reply, MakeIntMapValue<ChannelFilters>, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.RemapChannelIn(port, GetIntArgument(request, 1));
             });
         }},
        {"GetRemapChannelOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntMapValue<ChannelFilters>, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.RemapChannelOut(port, GetIntArgument(request, 1));
             });
         }},
        {"SetRemapChannelIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 const int channel = GetIntArgument(request, 1);
                 // The map of kinds is read from argument 2 with GetMapOfIntsArgument, after port
                 // and channel.
                 return d.SetRemapChannelIn(port, channel, GetMapOfIntsArgument<ChannelFilters>(request, 2));
             });
         }},
        {"SetRemapChannelOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 const int channel = GetIntArgument(request, 1);
                 return d.SetRemapChannelOut(port, channel, GetMapOfIntsArgument<ChannelFilters>(request, 2));
             });
         }},
        // ---- remaps: kinds and one channel (first generation)
        {"GetRemapChannelInSysEx1",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // RemapSysEx1Value is the converter here, so the reply is the {"filters", "channel"}
             // dictionary it builds.
             WaitAndReply(request, device, reply, RemapSysEx1Value, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.GetRemapChannelInSysEx1(port, GetIntArgument(request, 1));
             });
         }},
        {"GetRemapChannelOutSysEx1",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, RemapSysEx1Value, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.GetRemapChannelOutSysEx1(port, GetIntArgument(request, 1));
             });
         }},
        {"SetRemapChannelInSysEx1",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Passes the input-side member pointer; the output row passes its own and gets the
             // same parsing and reply.
             SetRemapSysEx1(request, device, reply, &QuorvaneDevice::SetRemapChannelInSysEx1);
         }},
        {"SetRemapChannelOutSysEx1",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             SetRemapSysEx1(request, device, reply, &QuorvaneDevice::SetRemapChannelOutSysEx1);
         }},
    };
}

// Built on each call; its one row uses RunAction, so the device lambda returns nothing and the
// reply parameter is left unnamed.
std::vector<ApiTableRow> ClearAllHandlerRows() {
    return {
        // No value, however long the walk takes.
        {"ClearAll",
         [](ApiRequest request, ApiDevice device, ApiReply) {
             RunAction(request, device, [](QuorvaneDevice& d) { d.ClearAll(); });
         }},
    };
}
