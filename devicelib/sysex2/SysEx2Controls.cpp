// The control family of a second-generation unit: control-input flags and state (HardwareInfo
// of type 6), control events per scene, the current scene, panel buttons and keyboard groups
// (DeviceFeature), MIDI gobs (MIDIFeature) and the USB HID switch (HardwareInfo of type 3).

#include "sysex2/SysEx2Device.h"

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/StandardStreams.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2ControlValues.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

using Event = QuorvaneDevice::SystemEventBlock;

// The model code within compositeWait; nothing when it is late or failed.
std::optional<std::string> modelCodeWithin(SysEx2Device& device, std::string_view operation) {
    // The model code is asked through the QuorvaneDevice reference to the same device object.
    QuorvaneDevice& self = device;
    auto model = self.DevModelCode();
    // Waits at most compositeWait on the device's own wait clock, so a unit that never answers
    // blocks the caller for a bounded time only.
    return resultWithin(model, compositeWait, operation, device.compositeWaitClock());
}

// Only an exact match counts as reduced; a model that did not come reads as the full entry set
// here, so each caller decides for itself whether a missing model is acceptable.
bool isReducedModel(const std::optional<std::string>& model) { return model && *model == reducedEventModel; }

// The active and inactive parameters of a control: 32 and 33 for the external controls, 41 and
// 40 for the panel buttons.
std::uint8_t activeEventId(int control) {
    // Every control number of 4 or less, including 0 and negatives, maps to the external
    // parameters; only numbers above 4 pick the panel-button pair.
    return control <= 4 ? DeviceFeatureParm::controlEventActive : DeviceFeatureParm::buttonEventActive;
}
std::uint8_t inactiveEventId(int control) {
    return control <= 4 ? DeviceFeatureParm::controlEventInactive : DeviceFeatureParm::buttonEventInactive;
}

// Reads the control-input flag word (HardwareInfo of type 6) for this control; nothing when the
// read is late or failed.
std::optional<int> controlFlagsWithin(SysEx2Device& device, int control, std::string_view operation) {
    auto flags = getHardwareInfoParam<int>(device, SXHardwareInfo::Control, HardwareInfoParm::controlFlags, control, 0);
    return resultWithin(flags, compositeWait, operation, device.compositeWaitClock());
}

// A flag reads false both when its bit is clear and when the flag word never arrived, so callers
// cannot tell the two apart.
std::future<bool> controlFlag(SysEx2Device& device, int control, int mask, std::string_view operation) {
    return refusingBadSelectors<bool>(operation, [&] {
        const std::optional<int> flags = controlFlagsWithin(device, control, operation);
        // The flag word has already been waited for, so the returned future is ready at once.
        return readyFuture(flags.has_value() && (*flags & mask) != 0);
    });
}

// One scene's control-event write, built and checked but not sent.
struct PreparedEventWrite {
    std::shared_ptr<SysEx2Message> request;
    std::string refusal;
    const char* sceneModeLine = "";
    int presetMode = 0;
    int presetNumber = 0;
};

// Builds the request first and then checks the values; on a refusal the request is returned with
// no values and the caller drops it without sending.
PreparedEventWrite prepareEventWrite(int control, int scene, const Event& event, bool reduced) {
    PreparedEventWrite prepared;
    // A reduced unit gets -1, so its message carries no scene argument.
    prepared.request = controlEventMessage(control, reduced ? -1 : scene, true);
    const std::optional<ControlEventWrite> write = controlEventWrite(control, scene, event);
    if (!write) {
        prepared.refusal = "scene change mode " + std::to_string(event.sceneChangeMode) + " is none of 0 to 3";
        return prepared;
    }
    const PortValue active = encodeControlEvent(write->active, write->activeScene, reduced);
    const PortValue inactive = encodeControlEvent(write->inactive, write->inactiveScene, reduced);
    if (!active.bytes || !inactive.bytes) {
        // When both records fail, only the active record's reason is reported; the suffix appears
        // only when the active record encoded and the inactive one did not.
        prepared.refusal = active.bytes ? inactive.refusal + " (inactive record)" : active.refusal;
        return prepared;
    }
    auto& values = addParameterValues(*prepared.request).values;
    values[activeEventId(control)] = *active.bytes;
    values[inactiveEventId(control)] = *inactive.bytes;
    prepared.sceneModeLine = write->sceneModeLine;
    // The preset fields are copied from the active record only so the answer's log line can show
    // what was asked.
    prepared.presetMode = write->active.presetLoadMode;
    prepared.presetNumber = write->active.presetLoadNumber;
    return prepared;
}

// Sends a prepared write; its answer is logged with what was asked.
std::future<bool> sendEventWrite(SysEx2Device& device, int control, int scene, PreparedEventWrite prepared) {
    printStandardOutputLine(prepared.sceneModeLine);
    // The promise is shared with the send callback so it stays alive until the answer arrives; the
    // future resolves only then.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    device.send(std::move(prepared.request), [promise, control, scene, presetMode = prepared.presetMode,
                                              presetNumber = prepared.presetNumber](std::shared_ptr<SysExMessage> received) {
        const auto reply = sysEx2Reply(received);
        // The reply is dereferenced without a check, so sysEx2Reply is relied on to give an object
        // for every received message.
        const bool ok = isSetSuccess(*reply);
        defaultLogger()
            .with("port", control)
            .with("scene", scene)
            .with("presetMode", presetMode)
            .with("presetNum", presetNumber)
            .with("respType", reply->msgType)
            .with("ackErr", static_cast<int>(reply->errorCode))
            .with("ok", ok)
            .info("SetControlEventHelper response");
        promise->set_value(ok);
    });
    return future;
}

// The value bytes of one parameter of an answer, empty without it.
ByteVector valueBytes(const SysEx2Message& reply, std::uint8_t id) {
    // An answer without a parameter-value block, or without this id, gives empty bytes;
    // decodeControlEvent then returns its default block.
    if (const DataBlockParmVal* values = parameterValuesOf(reply)) {
        if (const auto it = values->values.find(id); it != values->values.end()) {
            return it->second;
        }
    }
    return {};
}

Event decodedEvent(const SysEx2Message& reply, std::uint8_t id) { return decodeControlEvent(valueBytes(reply, id)); }

} // namespace

// The flag word's bits: 1 enable, 2 input, 4 invert, 8 momentary; the setters below use the same
// masks.
std::future<bool> SysEx2Device::GetControlEnable(int control) { return controlFlag(*this, control, 1, "GetControlEnable"); }
std::future<bool> SysEx2Device::GetControlInput(int control) { return controlFlag(*this, control, 2, "GetControlInput"); }
std::future<bool> SysEx2Device::GetControlInvert(int control) { return controlFlag(*this, control, 4, "GetControlInvert"); }
std::future<bool> SysEx2Device::GetControlMomentary(int control) {
    return controlFlag(*this, control, 8, "GetControlMomentary");
}

// The live state is its own parameter (controlState), not a bit of the flag word.
std::future<bool> SysEx2Device::GetControlState(int control) {
    return refusingBadSelectors<bool>("GetControlState", [&] {
        return getHardwareInfoParam<bool>(*this, SXHardwareInfo::Control, HardwareInfoParm::controlState, control, 0);
    });
}

std::future<bool> SysEx2Device::SetControlEnable(int control, bool on) { return SetControlConfigFlags(control, 1, on); }
std::future<bool> SysEx2Device::SetControlInput(int control, bool on) { return SetControlConfigFlags(control, 2, on); }
std::future<bool> SysEx2Device::SetControlInvert(int control, bool on) { return SetControlConfigFlags(control, 4, on); }
std::future<bool> SysEx2Device::SetControlMomentary(int control, bool on) {
    return SetControlConfigFlags(control, 8, on);
}

// A read-modify-write of the whole flag word: the current word is read, one bit is changed and the
// full word is written back.
std::future<bool> SysEx2Device::SetControlConfigFlags(int control, int mask, bool on) {
    constexpr std::string_view operation = "SetControlConfigFlags";
    return refusingBadSelectors<bool>(operation, [&] {
        auto request = hardwareInfoWrite(SXHardwareInfo::Control, control);
        // Held from the read until the write is queued: two changes of one word never both start
        // from the same value.
        std::lock_guard serialised(controls.flagWriteMutex);
        const std::optional<int> flags = controlFlagsWithin(*this, control, operation);
        // A flag word that did not come is not guessed at; nothing is written.
        if (!flags) {
            return readyFuture(false);
        }
        int value = *flags;
        // The mask is added or subtracted only when the bit differs, so the other bits stay as
        // read; for example word 5 with mask 2 on gives 7, and word 5 with mask 4 off gives 1.
        if (on && (value & mask) == 0) {
            value += mask;
        } else if (!on && (value & mask) != 0) {
            value -= mask;
        }
        // A word read from the unit that is already above 0x7F, such as 0x81, still exceeds one
        // byte after the change, so it is refused rather than masked.
        if (value < 0 || value > 0x7F) {
            return refusedValue(operation, "flag word " + std::to_string(value) + " does not fit in one 7-bit byte");
        }
        addParameterValues(*request).values[HardwareInfoParm::controlFlags] = {static_cast<std::uint8_t>(value)};
        // The lock is released only after sendWrite returns, that is, once the write is queued.
        return sendWrite(*this, std::move(request));
    });
}

std::future<QuorvaneDevice::SystemEventBlock> SysEx2Device::ControlEvent(int control) {
    return refusingBadSelectors<Event>("ControlEvent", [&] {
        // The control is checked as a selector byte before any message is built.
        selectorByte("control", control);
        // Here a missing model code is read as the full set, while the setters refuse without it.
        const bool reduced = isReducedModel(modelCodeWithin(*this, "ControlEvent"));
        const std::uint8_t active = activeEventId(control);
        const std::uint8_t inactive = inactiveEventId(control);
        // For a reduced unit both requests carry no scene argument and so ask for the same
        // records.
        auto sceneA = controlEventMessage(control, reduced ? -1 : 1, false);
        std::shared_ptr<SysEx2Message> sceneB = controlEventMessage(control, reduced ? -1 : 2, false);
        addParameterList(*sceneA, {active, inactive});
        addParameterList(*sceneB, {active, inactive});
        printStandardOutputLine("Getting control event for port " + std::to_string(control) +
                                (control > 4 ? " (button)" : " (external)"));
        auto promise = std::make_shared<std::promise<Event>>();
        std::future<Event> future = promise->get_future();
        // Scene B is sent only from inside scene A's answer, so the two reads never overlap;
        // `this` is captured, so the device must outlive both answers.
        send(std::move(sceneA), [this, promise, sceneB, active, inactive](std::shared_ptr<SysExMessage> received) {
            const auto replyA = sysEx2Reply(received);
            if (!isParameterReply(*replyA)) {
                logWrongResponseType("SysEx2Device::ControlEvent received response with wrong type for Scene A", *replyA);
                // A wrong answer for scene A resolves to the default event, and scene B is never
                // asked.
                promise->set_value(Event{});
                return;
            }
            const Event activeA = decodedEvent(*replyA, active);
            const Event inactiveA = decodedEvent(*replyA, inactive);
            // From scene B only its active record is used; foldControlEvent reads the second
            // scene's value of the scene-change pair from it.
            send(sceneB, [promise, activeA, inactiveA, active](std::shared_ptr<SysExMessage> receivedB) {
                const auto replyB = sysEx2Reply(receivedB);
                if (!isParameterReply(*replyB)) {
                    defaultLogger()
                        .with("response type", replyB->msgType)
                        .info("SysEx2Device::ControlEvent: Scene B unavailable, using Scene A only");
                    // Scene B failing is not an error: the event is folded from scene A alone,
                    // which makes the scene-change mode 0.
                    promise->set_value(foldControlEvent(activeA, inactiveA, std::nullopt));
                    return;
                }
                promise->set_value(foldControlEvent(activeA, inactiveA, decodedEvent(*replyB, active)));
            });
        });
        return future;
    });
}

// Writes the event into both scenes; both writes are checked before anything is sent.
std::future<bool> SysEx2Device::SetControlEvent(int control, QuorvaneDevice::SystemEventBlock event) {
    constexpr std::string_view operation = "SetControlEvent";
    return refusingBadSelectors<bool>(operation, [&] {
        selectorByte("control", control);
        const std::optional<std::string> model = modelCodeWithin(*this, operation);
        // Without the model the entry set cannot be chosen, so nothing is sent.
        if (!model) {
            // Without the model the entry set is unknown: a full set could reach a reduced unit.
            return refusedValue(operation, "the unit's model code did not come");
        }
        const bool reduced = isReducedModel(model);
        // Both scenes are built before either is sent: a value that cannot travel sends nothing.
        PreparedEventWrite sceneA = prepareEventWrite(control, 1, event, reduced);
        PreparedEventWrite sceneB = prepareEventWrite(control, 2, event, reduced);
        if (!sceneA.refusal.empty() || !sceneB.refusal.empty()) {
            // When both scenes are refused, scene A's reason is the one reported.
            return refusedValue(operation, sceneA.refusal.empty() ? sceneB.refusal : sceneA.refusal);
        }
        // Both writes are queued back to back, and only then are the answers awaited, A first.
        auto first = sendEventWrite(*this, control, 1, std::move(sceneA));
        auto second = sendEventWrite(*this, control, 2, std::move(sceneB));
        const std::optional<bool> firstWritten = resultWithin(first, compositeWait, operation, compositeWaitClock());
        // When scene A's answer is late or failed, scene B's answer is not awaited, though its
        // write has already been sent.
        if (!firstWritten) {
            return readyFuture(false);
        }
        const std::optional<bool> secondWritten = resultWithin(second, compositeWait, operation, compositeWaitClock());
        // True only when both scenes were confirmed; a late scene B counts as false.
        return readyFuture(*firstWritten && secondWritten.value_or(false));
    });
}

// Writes one given scene only; unlike SetControlEvent it returns the send's future without waiting
// on it.
std::future<bool> SysEx2Device::SetControlEventHelper(int control, int scene, QuorvaneDevice::SystemEventBlock event) {
    constexpr std::string_view operation = "SetControlEventHelper";
    return refusingBadSelectors<bool>(operation, [&] {
        selectorByte("control", control);
        const std::optional<std::string> model = modelCodeWithin(*this, operation);
        if (!model) {
            return refusedValue(operation, "the unit's model code did not come");
        }
        // The scene is passed through unchecked here; controlEventWrite returns nothing for a
        // scene-change mode outside 0..3, and then the write is refused.
        PreparedEventWrite prepared = prepareEventWrite(control, scene, event, isReducedModel(model));
        if (!prepared.refusal.empty()) {
            return refusedValue(operation, prepared.refusal);
        }
        return sendEventWrite(*this, control, scene, std::move(prepared));
    });
}

std::future<int> SysEx2Device::GetScene() {
    // The current scene is one DeviceFeature parameter, read through deviceFeatureInt.
    return deviceFeatureInt(*this, DeviceFeatureParm::scene, "SysEx2Device::GetScene get a response with wrong response type");
}

std::future<bool> SysEx2Device::SetScene(int scene) {
    // Checked before the request is built: 128 or -1 would put a byte at or above 0x80 on the
    // wire.
    if (scene < 0 || scene > 0x7F) {
        return refusedValue("SetScene", "scene " + std::to_string(scene) + " does not fit in a 7-bit SysEx byte");
    }
    auto request = parameterMessage(SysEx2DataType::DeviceFeature, true);
    addParameterValues(*request).values[DeviceFeatureParm::scene] = {static_cast<std::uint8_t>(scene)};
    return sendWrite(*this, std::move(request));
}

std::future<QuorvaneDevice::PanelButtonConfig> SysEx2Device::PanelButtonConfiguration(int button) {
    return refusingBadSelectors<PanelButtonConfig>("PanelButtonConfiguration", [&] {
        auto request = deviceFeatureMessage(SysEx2Arg::panelButton, button, false);
        // Flags, colours and status are read in one request, addressed by the button's argument.
        addParameterList(*request, {DeviceFeatureParm::panelButtonFlags, DeviceFeatureParm::panelButtonColours,
                                    DeviceFeatureParm::panelButtonState});
        auto promise = std::make_shared<std::promise<PanelButtonConfig>>();
        std::future<PanelButtonConfig> future = promise->get_future();
        send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
            const auto reply = sysEx2Reply(received);
            const DataBlockParmVal* values = isParameterReply(*reply) ? parameterValuesOf(*reply) : nullptr;
            // A wrong answer type or an answer without values gives the default configuration,
            // with nothing logged.
            promise->set_value(values ? decodePanelButton(values->values) : defaultPanelButton());
        });
        return future;
    });
}

std::future<bool> SysEx2Device::SetPanelButtonConfiguration(int button, const QuorvaneDevice::PanelButtonConfig& config) {
    constexpr std::string_view operation = "SetPanelButtonConfiguration";
    return refusingBadSelectors<bool>(operation, [&] {
        auto request = deviceFeatureMessage(SysEx2Arg::panelButton, button, true);
        PanelButtonValues encoded = encodePanelButton(config);
        // A colour outside 0..2 is refused with the encoder's reason before anything is sent.
        if (!encoded.values) {
            return refusedValue(operation, encoded.refusal);
        }
        addParameterValues(*request).values = std::move(*encoded.values);
        return sendWrite(*this, std::move(request));
    });
}

std::future<int> SysEx2Device::MidiGobSize(int gob) {
    return refusingBadSelectors<int>("MidiGobSize", [&] {
        auto request = midiGobMessage(gob, false);
        addParameterList(*request, {MIDIFeatureParm::midiGobSize});
        auto promise = std::make_shared<std::promise<int>>();
        std::future<int> future = promise->get_future();
        send(std::move(request), [promise](std::shared_ptr<SysExMessage> received) {
            const auto reply = sysEx2Reply(received);
            if (!isParameterReply(*reply)) {
                logWrongResponseType("SysEx2Device::MidiGobSize get a response with wrong response type", *reply);
                // For a wrong answer type the promise is never set; MidiGob's bounded wait then
                // yields nothing and it returns the default gob.
                return;
            }
            promise->set_value(standardParameterValue<int>(*reply, MIDIFeatureParm::midiGobSize));
        });
        return future;
    });
}

std::future<bool> SysEx2Device::SetMidiGobSize(int gob, int size) {
    constexpr std::string_view operation = "SetMidiGobSize";
    return refusingBadSelectors<bool>(operation, [&] {
        auto request = midiGobMessage(gob, true);
        // The size is checked after the request is built, but a refused size sends nothing.
        if (size < 0 || size > 0x7F) {
            return refusedValue(operation, "size " + std::to_string(size) + " does not fit in a 7-bit SysEx byte");
        }
        addParameterValues(*request).values[MIDIFeatureParm::midiGobSize] = {static_cast<std::uint8_t>(size)};
        // The size is written and then saved, unlike the control-event writes, which only send.
        return sendWriteThenSave(*this, std::move(request));
    });
}

std::future<QuorvaneDevice::MidiGobBlock> SysEx2Device::MidiGob(int gob) {
    constexpr std::string_view operation = "MidiGob";
    return refusingBadSelectors<MidiGobBlock>(operation, [&] {
        auto request = midiGobMessage(gob, false);
        addParameterList(*request, {MIDIFeatureParm::midiGob});
        printStandardOutputLine("GETTING MIDIGOB #" + std::to_string(gob));
        // The size is read first because decodeMidiGob uses it to choose how the record is read.
        auto sizeRead = MidiGobSize(gob);
        const std::optional<int> size = resultWithin(sizeRead, compositeWait, operation, compositeWaitClock());
        if (!size) {
            return readyFuture(defaultMidiGob());
        }
        printStandardOutputLine("MIDIGOB size = " + std::to_string(*size));
        // A size of 0 or below means no gob is stored: the default gob is returned and the gob
        // request is dropped unsent.
        if (*size <= 0) {
            return readyFuture(defaultMidiGob());
        }
        // The route bitmap width is taken when the read starts and passed into the decoder.
        const int routeBytes = routeBitmapBytes();
        auto promise = std::make_shared<std::promise<MidiGobBlock>>();
        std::future<MidiGobBlock> future = promise->get_future();
        send(std::move(request), [promise, routeBytes, size = *size](std::shared_ptr<SysExMessage> received) {
            const auto reply = sysEx2Reply(received);
            if (!isParameterReply(*reply)) {
                logWrongResponseType("SysEx2Device::MidiGob received response with wrong type", *reply);
                promise->set_value(defaultMidiGob());
                return;
            }
            // The answer travels nibble-split and is joined back into the plain record before
            // decoding; a missing parameter gives an empty record.
            const ByteVector record = joinMidiGobWire(valueBytes(*reply, MIDIFeatureParm::midiGob));
            std::optional<std::vector<int>> routes;
            MidiGobBlock block = decodeMidiGob(record, size, routeBytes, &routes);
            // Routes are filled in only when the record decoded as one message sent to several
            // routes.
            if (routes) {
                std::string line = "Parsed routes: ";
                for (int route : *routes) {
                    line += std::to_string(route) + " ";
                }
                printStandardOutputLine(line);
            }
            promise->set_value(block);
        });
        return future;
    });
}

std::future<bool> SysEx2Device::SetMidiGob(int gob, QuorvaneDevice::MidiGobBlock block) {
    constexpr std::string_view operation = "SetMidiGob";
    return refusingBadSelectors<bool>(operation, [&] {
        auto request = midiGobMessage(gob, true);
        // Encoded first, so a refused gob writes neither its size nor its record.
        const PortValue record = encodeMidiGob(block, routeBitmapBytes());
        if (!record.bytes) {
            return refusedValue(operation, record.refusal);
        }
        // The stored size is the plain record's length, not the 120-byte wire length; a 20-byte
        // record, for example, stores size 20 and travels as 120 bytes.
        auto sizeWrite = SetMidiGobSize(gob, static_cast<int>(record.bytes->size()));
        // The gob is sent only after its size write was confirmed within the wait; a late or
        // failed size write stops it.
        if (!resultWithin(sizeWrite, compositeWait, operation, compositeWaitClock()).value_or(false)) {
            return readyFuture(false);
        }
        addParameterValues(*request).values[MIDIFeatureParm::midiGob] = midiGobWire(*record.bytes);
        return sendWriteThenSave(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::SetupKeyboardGroups(int group) {
    return refusingBadSelectors<bool>("SetupKeyboardGroups", [&] {
        auto request = deviceFeatureMessage(SysEx2Arg::keyboardGroup, group, true);
        // Groups 1 to 3 are written as the mode byte; any other group number writes mode 0.
        const std::uint8_t mode = group >= 1 && group <= 3 ? static_cast<std::uint8_t>(group) : 0;
        // A fixed record in which only the mode byte varies, padded with zeros to 20 bytes.
        ByteVector record{0x11, mode, 0x12, 0x03, 0x13, 0x00, 0x00, 0x14, 0x0C, 0x02};
        record.resize(20, 0x00);
        auto& values = addParameterValues(*request).values;
        values[DeviceFeatureParm::keyboardGroup] = std::move(record);
        // The group-mode parameter is always written as 0, whatever group is asked.
        values[DeviceFeatureParm::keyboardGroupMode] = {0x00};
        return sendWrite(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::SetUSBHID(int port, bool on) {
    return refusingBadSelectors<bool>("SetUSBHID", [&] {
        auto request = hardwareInfoWrite(SXHardwareInfo::UsbDevice, port);
        // The switch travels as 1 or 0 and is saved after it is written.
        addParameterValues(*request).values[HardwareInfoParm::usbHid] = {static_cast<std::uint8_t>(on ? 1 : 0)};
        return sendWriteThenSave(*this, std::move(request));
    });
}

} // namespace Quorvane
