/*
 * Converts between the page's dictionaries and the device's records for control events, MIDI gobs
 * and panel buttons, and builds the handler rows that use them. Small tables pair each page key
 * with a pointer to an int member, and one loop over a table serves both directions, so the
 * reply's key order is the table order. ControlRead and ControlSwitch turn a QuorvaneDevice member
 * pointer into a handler for the many rows that differ only in the method. Each handler reads its
 * arguments, calls the device, and passes the result to WaitAndReply or WaitAndReplyDictionary
 * with a converter.
 */
#include "api/ControlHandlers.h"

#include <utility>

namespace {

using Event = QuorvaneDevice::SystemEventBlock;
using Gob = QuorvaneDevice::MidiGobBlock;

// The page's keys of an event record, with the field each names; the two booleans apart.
struct EventIntKey {
    // The key the page uses for this field.
    const char* key;
    // The Event member that the key reads and writes.
    int Event::*field;
};
// The integer keys are split into three runs around the two booleans so that one loop per run
// keeps the record's order; this run ends just before "failoverAlarmClear".
constexpr EventIntKey eventIntKeysBeforeAlarm[] = {
    {"port1", &Event::port1}, {"port2", &Event::port2}, {"port3", &Event::port3},
    {"port4", &Event::port4}, {"failoverArm", &Event::failoverArm},
};
// The keys between "failoverAlarmClear" and "midiPanic".
constexpr EventIntKey eventIntKeysBeforePanic[] = {
    {"presetLoadMode", &Event::presetLoadMode},
    {"presetLoadNumber", &Event::presetLoadNumber},
    {"sceneChangeMode", &Event::sceneChangeMode},
    {"sceneChangeNumber", &Event::sceneChangeNumber},
    {"keyboardReportNumber", &Event::keyboardReportNumber},
    {"mixerChangeMode", &Event::mixerChangeMode},
    {"mixerChangeNumber", &Event::mixerChangeNumber},
};
// The keys after "midiPanic": 5 + 7 + 9 integers plus the two booleans give the twenty-three keys.
constexpr EventIntKey eventIntKeysAfterPanic[] = {
    {"midiGobNumber", &Event::midiGobNumber},
    {"automation1Mode", &Event::automation1Mode},
    {"automation1Number", &Event::automation1Number},
    {"automation2Mode", &Event::automation2Mode},
    {"automation2Number", &Event::automation2Number},
    {"automation3Mode", &Event::automation3Mode},
    {"automation3Number", &Event::automation3Number},
    {"automation4Mode", &Event::automation4Mode},
    {"automation4Number", &Event::automation4Number},
};

// The same key-to-member pairing as EventIntKey, but over the gob record.
struct GobKey {
    const char* key;
    int Gob::*field;
};
// Four groups of route, type, value and channel, numbered 1 to 4, make sixteen keys, all integers,
// read and written in this order.
constexpr GobKey gobKeys[] = {
    {"route1", &Gob::route1}, {"type1", &Gob::type1}, {"value1", &Gob::value1}, {"channel1", &Gob::channel1},
    {"route2", &Gob::route2}, {"type2", &Gob::type2}, {"value2", &Gob::value2}, {"channel2", &Gob::channel2},
    {"route3", &Gob::route3}, {"type3", &Gob::type3}, {"value3", &Gob::value3}, {"channel3", &Gob::channel3},
    {"route4", &Gob::route4}, {"type4", &Gob::type4}, {"value4", &Gob::value4}, {"channel4", &Gob::channel4},
};

// A key of the other kind, or a missing one, reads as 0 or false.
int IntKey(const Bridge::DictionaryValue& dictionary, const char* key) {
    // The type is checked first, so GetInt is never called on a key that holds a string or bool.
    return dictionary.GetType(key) == Bridge::ValueType::Int ? dictionary.GetInt(key) : 0;
}
bool BoolKey(const Bridge::DictionaryValue& dictionary, const char* key) {
    // The && short-circuits, so GetBool runs only on a key already known to be a Bool.
    return dictionary.GetType(key) == Bridge::ValueType::Bool && dictionary.GetBool(key);
}

// The twenty-three keys in the record's order: "failoverAlarmClear" and "midiPanic" are booleans.
Bridge::ValuePtr EventValue(const Event& event) {
    // Built fresh on every reply; nothing is kept between calls.
    auto dictionary = Bridge::DictionaryValue::Create();
    // Writing the three runs with the booleans set between them reproduces the record's key order.
    for (const auto& [key, field] : eventIntKeysBeforeAlarm) {
        dictionary->SetInt(key, event.*field);
    }
    dictionary->SetBool("failoverAlarmClear", event.failoverAlarmClear);
    for (const auto& [key, field] : eventIntKeysBeforePanic) {
        dictionary->SetInt(key, event.*field);
    }
    dictionary->SetBool("midiPanic", event.midiPanic);
    for (const auto& [key, field] : eventIntKeysAfterPanic) {
        dictionary->SetInt(key, event.*field);
    }
    // The dictionary is wrapped as a bridge value for the reply converter.
    return MakeDictionaryValue(std::move(dictionary));
}

// Starts from zeros, not the record's defaults: what the page leaves out is 0.
Event EventFrom(const Bridge::DictionaryValue& dictionary) {
    // Every integer in the three tables and both booleans are assigned below, so each of them ends
    // up holding a value the page sent or 0/false.
    Event event;
    for (const auto& [key, field] : eventIntKeysBeforeAlarm) {
        event.*field = IntKey(dictionary, key);
    }
    // Read between the first and second runs, in the same place as in EventValue.
    event.failoverAlarmClear = BoolKey(dictionary, "failoverAlarmClear");
    for (const auto& [key, field] : eventIntKeysBeforePanic) {
        event.*field = IntKey(dictionary, key);
    }
    // Read between the second and third runs.
    event.midiPanic = BoolKey(dictionary, "midiPanic");
    for (const auto& [key, field] : eventIntKeysAfterPanic) {
        event.*field = IntKey(dictionary, key);
    }
    // Returned even when the dictionary was empty, holding zeros and falses.
    return event;
}

// Sixteen integer keys, written in gobKeys order.
Bridge::ValuePtr GobValue(const Gob& gob) {
    auto dictionary = Bridge::DictionaryValue::Create();
    for (const auto& [key, field] : gobKeys) {
        dictionary->SetInt(key, gob.*field);
    }
    return MakeDictionaryValue(std::move(dictionary));
}

// No key is required: an empty dictionary gives a gob whose sixteen fields are all 0.
Gob GobFrom(const Bridge::DictionaryValue& dictionary) {
    Gob gob;
    for (const auto& [key, field] : gobKeys) {
        gob.*field = IntKey(dictionary, key);
    }
    return gob;
}

// Three booleans, then the two colour integers; unlike the write path, "status" is sent to the
// page as the unit reports it.
Bridge::ValuePtr PanelButtonValue(const QuorvaneDevice::PanelButtonConfig& config) {
    auto dictionary = Bridge::DictionaryValue::Create();
    dictionary->SetBool("momentary", config.momentary);
    dictionary->SetBool("enabled", config.enabled);
    dictionary->SetBool("status", config.status);
    dictionary->SetInt("inactiveColor", config.inactiveColor);
    dictionary->SetInt("activeColor", config.activeColor);
    return MakeDictionaryValue(std::move(dictionary));
}

// "status" is the unit's to tell: never read from the page.
QuorvaneDevice::PanelButtonConfig PanelButtonFrom(const Bridge::DictionaryValue& dictionary) {
    QuorvaneDevice::PanelButtonConfig config;
    config.momentary = BoolKey(dictionary, "momentary");
    config.enabled = BoolKey(dictionary, "enabled");
    // Set explicitly, so the record written to the unit always carries false here, whatever the
    // page sent.
    config.status = false;
    config.inactiveColor = IntKey(dictionary, "inactiveColor");
    config.activeColor = IntKey(dictionary, "activeColor");
    return config;
}

// A control read: one int argument, a bool reply.
template <typename Operation>
ApiHandler ControlRead(Operation operation) {
    // The member pointer is copied into the returned handler, so each row keeps its own method;
    // argument 0 is the method's only int.
    return [operation](ApiRequest request, ApiDevice device, ApiReply reply) {
        WaitAndReply(request, device, reply, MakeBoolValue,
                     [&](QuorvaneDevice& d) { return (d.*operation)(GetIntArgument(request, 0)); });
    };
}

// A control switch: an int and a bool, a bool reply.
template <typename Operation>
ApiHandler ControlSwitch(Operation operation) {
    // One factory serves every int-and-bool setter, including SetUSBHID.
    return [operation](ApiRequest request, ApiDevice device, ApiReply reply) {
        WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
            // Argument 0 is read before argument 1.
            const int control = GetIntArgument(request, 0);
            const bool on = GetBoolArgument(request, 1);
            return (d.*operation)(control, on);
        });
    };
}

} // namespace

// Rows that differ only by method use the two factories; the rest take records or no argument and
// are written out.
std::vector<ApiTableRow> ControlHandlerRows() {
    return {
        {"GetControlEnable", ControlRead(&QuorvaneDevice::GetControlEnable)},
        {"GetControlInput", ControlRead(&QuorvaneDevice::GetControlInput)},
        {"GetControlInvert", ControlRead(&QuorvaneDevice::GetControlInvert)},
        {"GetControlMomentary", ControlRead(&QuorvaneDevice::GetControlMomentary)},
        {"GetControlState", ControlRead(&QuorvaneDevice::GetControlState)},
        {"SetControlEnable", ControlSwitch(&QuorvaneDevice::SetControlEnable)},
        {"SetControlInput", ControlSwitch(&QuorvaneDevice::SetControlInput)},
        {"SetControlInvert", ControlSwitch(&QuorvaneDevice::SetControlInvert)},
        {"SetControlMomentary", ControlSwitch(&QuorvaneDevice::SetControlMomentary)},
        {"GetControlEvent",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The record returned by ControlEvent is sent back as EventValue's twenty-three-key
             // dictionary.
             WaitAndReply(request, device, reply, EventValue,
                          [&](QuorvaneDevice& d) { return d.ControlEvent(GetIntArgument(request, 0)); });
         }},
        {"SetControlEvent",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The 1 names the argument that must hold the record; argument 0 picks the control,
             // and EventFrom turns missing keys into 0 or false.
             WaitAndReplyDictionary(request, device, reply, 1, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& event) {
                                        return d.SetControlEvent(GetIntArgument(request, 0), EventFrom(event));
                                    });
         }},
        {"GetMidiGob",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The gob's sixteen fields are sent back through GobValue.
             WaitAndReply(request, device, reply, GobValue,
                          [&](QuorvaneDevice& d) { return d.MidiGob(GetIntArgument(request, 0)); });
         }},
        {"SetMidiGob",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Argument 1 holds the gob dictionary and argument 0 its number; GobFrom gives 0 for
             // any key left out.
             WaitAndReplyDictionary(request, device, reply, 1, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& gob) {
                                        return d.SetMidiGob(GetIntArgument(request, 0), GobFrom(gob));
                                    });
         }},
        {"SetupKeyboardGroups",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // One int argument; the device's bool result is the reply.
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetupKeyboardGroups(GetIntArgument(request, 0)); });
         }},
        {"SetUSBHID", ControlSwitch(&QuorvaneDevice::SetUSBHID)},
        {"GetScene",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // GetScene takes no argument, so this lambda captures nothing and reads no request
             // value.
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetScene(); });
         }},
        {"SetScene",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The scene number comes from argument 0, and the device's bool result is the reply.
             WaitAndReply(request, device, reply, MakeBoolValue,
                          [&](QuorvaneDevice& d) { return d.SetScene(GetIntArgument(request, 0)); });
         }},
    };
}

// Two rows: a read that replies with a five-key dictionary, and a write.
std::vector<ApiTableRow> PanelButtonHandlerRows() {
    return {
        {"GetPanelButtonConfiguration",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The device's config goes back as PanelButtonValue's five keys.
             WaitAndReply(request, device, reply, PanelButtonValue, [&](QuorvaneDevice& d) {
                 return d.PanelButtonConfiguration(GetIntArgument(request, 0));
             });
         }},
        // The button is read before the dictionary, so a request without either prints the
        // int reader's line first.
        {"SetPanelButtonConfiguration",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Written out rather than using the dictionary helper, so that the button number is
             // read before the dictionary; anything thrown inside goes to catchAtEdge with this
             // request's failure line.
             Quorvane::catchAtEdge(CallFailureLine(request), [&] {
                 const int button = GetIntArgument(request, 0);
                 const auto config = GetDictionaryArgument(request, 1);
                 // With no dictionary, the handler returns without calling the device or setting a
                 // reply.
                 if (!config) {
                     return;
                 }
                 // The device is looked up only after both arguments have been read.
                 auto& d = ApiHandlerDetail::RequireDevice(device);
                 // PanelButtonFrom forces status to false; the device's bool result is set on the
                 // reply by SetReplyWhenReady.
                 SetReplyWhenReady(d.SetPanelButtonConfiguration(button, PanelButtonFrom(*config)), reply,
                                   MakeBoolValue);
             });
         }},
    };
}
