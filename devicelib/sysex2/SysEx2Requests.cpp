/*
 * Builds every second-generation request: parameter reads and writes addressed by selector bytes
 * in an argument block, prefilled reads, and commands. Each selector passes through selectorByte,
 * which throws SelectorOutOfRange for a value outside 0..127 before the message is returned. A
 * caller therefore gets either a complete request or an exception naming the selector. For the
 * bare builders, the caller adds the parameter list or value block afterwards with
 * addParameterList or addParameterValues.
 */
#include "sysex2/SysEx2Requests.h"

#include <map>
#include <utility>

namespace Quorvane {

namespace {

std::shared_ptr<SysEx2Message> selectedMessage(int dataType, bool isSet,
                                               std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> selectors) {
    auto request = parameterMessage(dataType, isSet);
    auto args = std::make_shared<DataBlockArgVal>();
    // A repeated selector id keeps the last value given, since each entry assigns into the map.
    for (const auto& [id, value] : selectors) {
        args->args[id] = value;
    }
    request->blocks[SysEx2BlockKey::arguments] = std::move(args);
    return request;
}

// How a refused selector is named in the refusal.
std::string_view deviceFeatureSelectorName(std::uint8_t selector) {
    // The name only changes the refusal text: presetNumber with 200 gives "preset 200 does not fit
    // in a 7-bit SysEx byte", and an unlisted selector is called "selector".
    switch (selector) {
    case SysEx2Arg::presetSelector:
        return "preset selector";
    case SysEx2Arg::eventScene:
        return "scene";
    case SysEx2Arg::hardwareIndex:
        return "control";
    case SysEx2Arg::presetNumber:
        return "preset";
    case SysEx2Arg::keyboardGroup:
        return "keyboard group";
    case SysEx2Arg::panelButton:
        return "button";
    default:
        return "selector";
    }
}

// Used only for the refusal text: both jack types name their index "jack", controls "control",
// every other type "port".
std::string_view hardwareIndexName(SXHardwareInfo::HWPortType type) {
    switch (type) {
    case SXHardwareInfo::HWPortType1:
    case SXHardwareInfo::HWPortType2:
        return "jack";
    case SXHardwareInfo::Control:
        return "control";
    default:
        return "port";
    }
}

} // namespace

SelectorOutOfRange::SelectorOutOfRange(std::string_view what, int value)
    : std::out_of_range(std::string(what) + " " + std::to_string(value) + " does not fit in a 7-bit SysEx byte") {}

std::uint8_t selectorByte(std::string_view what, int value) {
    // Example: 127 gives 0x7F, while 128 and -1 both throw.
    if (value < 0 || value > 0x7F) {
        throw SelectorOutOfRange(what, value);
    }
    return static_cast<std::uint8_t>(value);
}

std::shared_ptr<SysEx2Message> parameterMessage(int dataType, bool isSet) {
    auto request = std::make_shared<SysEx2Message>();
    request->msgType = isSet ? SysEx2MsgType::SetParmVal : SysEx2MsgType::GetParmVal;
    request->dataType = dataType;
    return request;
}

std::shared_ptr<SysEx2Message> portInfoMessage(int port, bool isSet, int channel) {
    // The port is checked before the channel is looked at, so with both out of range the refusal
    // names the port.
    const std::uint8_t portByte = selectorByte("port", port);
    if (channel < 0) {
        return selectedMessage(SysEx2DataType::MIDIPortInfo, isSet, {{SysEx2Arg::midiPort, portByte}});
    }
    return selectedMessage(SysEx2DataType::MIDIPortInfo, isSet,
                           {{SysEx2Arg::midiPort, portByte}, {SysEx2Arg::portChannel, selectorByte("channel", channel)}});
}

std::shared_ptr<SysEx2Message> ccProcessorMessage(int port, int processor, bool isSet) {
    // Elements of a braced list are evaluated left to right, so a bad port is reported before a
    // bad processor.
    return selectedMessage(SysEx2DataType::MIDIPortInfo, isSet,
                           {{SysEx2Arg::midiPort, selectorByte("port", port)},
                            {SysEx2Arg::ccProcessor, selectorByte("processor", processor)}});
}

std::shared_ptr<SysEx2Message> midiFeatureMessage(int index, bool isSet) {
    return selectedMessage(SysEx2DataType::MIDIFeature, isSet, {{SysEx2Arg::ampIndex, selectorByte("index", index)}});
}

std::shared_ptr<SysEx2Message> deviceFeatureMessage(std::uint8_t selector, int value, bool isSet) {
    return selectedMessage(SysEx2DataType::DeviceFeature, isSet,
                           {{selector, selectorByte(deviceFeatureSelectorName(selector), value)}});
}

std::shared_ptr<SysEx2Message> deviceInfoRead(std::vector<std::uint8_t> ids) {
    return std::make_shared<SXDeviceInfo>(std::move(ids));
}

std::shared_ptr<SysEx2Message> deviceFeatureRead(std::vector<std::uint8_t> ids) {
    return std::make_shared<SXDeviceFeature>(std::move(ids));
}

std::shared_ptr<SysEx2Message> hardwareInfoRead(SXHardwareInfo::HWPortType type, int index, int second,
                                                std::vector<std::uint8_t> ids) {
    // The type goes in as given; only the index and the second index go through selectorByte.
    std::map<std::uint8_t, std::uint8_t> selectors{{SysEx2Arg::hardwareType, type},
                                                   {SysEx2Arg::hardwareIndex, selectorByte(hardwareIndexName(type), index)}};
    // A second index of 0 is never sent, so it cannot be told apart from no second index.
    if (second != 0) {
        selectors[SysEx2Arg::hardwareSecond] = selectorByte("second index", second);
    }
    return std::make_shared<SXHardwareInfo>(selectors, std::move(ids));
}

std::shared_ptr<SysEx2Message> commandMessage(SysEx2CommandCode code, ByteVector values) {
    auto request = std::make_shared<SysEx2Message>();
    request->msgType = SysEx2MsgType::SetCmdVal;
    request->dataType = SysEx2DataType::DataTypeNull;
    auto commands = std::make_shared<DataBlockCmdVal>();
    commands->commands[0] = CmdValEntry{code.command, code.action, std::move(values)};
    request->blocks[SysEx2BlockKey::commands] = std::move(commands);
    return request;
}

std::shared_ptr<SysEx2Message> presetCommand(SysEx2CommandCode code, int preset) {
    // Example: preset 5 gives values {0x00, 0x05}; a preset above 127 throws before commandMessage
    // is called.
    return commandMessage(code, {0x00, selectorByte("preset", preset)});
}

void addParameterList(SysEx2Message& request, std::vector<std::uint8_t> ids) {
    auto list = std::make_shared<DataBlockParmList>();
    list->ids = std::move(ids);
    // Replaces any parameter list already under that key.
    request.blocks[SysEx2BlockKey::parameterList] = std::move(list);
}

DataBlockParmVal& addParameterValues(SysEx2Message& request) {
    auto values = std::make_shared<DataBlockParmVal>();
    // The reference points into the block the request now owns; it stays valid while the request
    // lives and that block is not replaced.
    DataBlockParmVal& filled = *values;
    request.blocks[SysEx2BlockKey::parameterValues] = std::move(values);
    return filled;
}

std::shared_ptr<SysEx2Message> controlEventMessage(int control, int scene, bool isSet) {
    const std::uint8_t whole = selectorByte("control", control);
    // Example: control 3 gives {4: 3}, control 4 gives {4: 4}, control 9 gives {14: 5}; control
    // 130 throws.
    const bool external = whole <= 4;
    auto request = selectedMessage(SysEx2DataType::DeviceFeature, isSet,
                                   {{external ? SysEx2Arg::hardwareIndex : SysEx2Arg::panelButton,
                                     static_cast<std::uint8_t>(external ? whole : whole - 4)}});
    if (scene >= 0) {
        // The cast succeeds because selectedMessage has just stored a DataBlockArgVal under this
        // key.
        auto& args = std::dynamic_pointer_cast<DataBlockArgVal>(request->blocks[SysEx2BlockKey::arguments])->args;
        args[SysEx2Arg::eventScene] = selectorByte("scene", scene);
    }
    return request;
}

std::shared_ptr<SysEx2Message> hardwareInfoWrite(SXHardwareInfo::HWPortType type, int index) {
    // Always a SetParmVal; no parameter values are added here.
    return selectedMessage(SysEx2DataType::HardwareInfo, true,
                           {{SysEx2Arg::hardwareType, type},
                            {SysEx2Arg::hardwareIndex, selectorByte(hardwareIndexName(type), index)}});
}

std::shared_ptr<SysEx2Message> midiGobMessage(int gob, bool isSet) {
    return selectedMessage(SysEx2DataType::MIDIFeature, isSet, {{SysEx2Arg::midiGob, selectorByte("gob", gob)}});
}

} // namespace Quorvane
