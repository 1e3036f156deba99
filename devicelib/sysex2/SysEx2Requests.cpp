#include "sysex2/SysEx2Requests.h"

#include <utility>

namespace Quorvane {

namespace {

std::shared_ptr<SysEx2Message> selectedMessage(int dataType, bool isSet,
                                               std::initializer_list<std::pair<std::uint8_t, int>> selectors) {
    auto request = parameterMessage(dataType, isSet);
    auto args = std::make_shared<DataBlockArgVal>();
    for (const auto& [id, value] : selectors) {
        args->args[id] = static_cast<std::uint8_t>(value);
    }
    request->blocks[SysEx2BlockKey::arguments] = std::move(args);
    return request;
}

} // namespace

std::shared_ptr<SysEx2Message> parameterMessage(int dataType, bool isSet) {
    auto request = std::make_shared<SysEx2Message>();
    request->msgType = isSet ? SysEx2MsgType::SetParmVal : SysEx2MsgType::GetParmVal;
    request->dataType = dataType;
    return request;
}

std::shared_ptr<SysEx2Message> portInfoMessage(int port, bool isSet, int secondSelector) {
    auto request = selectedMessage(SysEx2DataType::MIDIPortInfo, isSet, {{SysEx2Arg::midiPort, port}});
    if (secondSelector >= 0) {
        auto& args = static_cast<DataBlockArgVal&>(*request->blocks[SysEx2BlockKey::arguments]);
        args.args[SysEx2Arg::portChannel] = static_cast<std::uint8_t>(secondSelector);
    }
    return request;
}

std::shared_ptr<SysEx2Message> ccProcessorMessage(int port, int processor, bool isSet) {
    return selectedMessage(SysEx2DataType::MIDIPortInfo, isSet,
                           {{SysEx2Arg::midiPort, port}, {SysEx2Arg::ccProcessor, processor}});
}

std::shared_ptr<SysEx2Message> midiFeatureMessage(int index, bool isSet) {
    return selectedMessage(SysEx2DataType::MIDIFeature, isSet, {{SysEx2Arg::ampIndex, index}});
}

std::shared_ptr<SysEx2Message> deviceFeatureMessage(std::uint8_t selector, int value, bool isSet) {
    return selectedMessage(SysEx2DataType::DeviceFeature, isSet, {{selector, value}});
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

void addParameterList(SysEx2Message& request, std::vector<std::uint8_t> ids) {
    auto list = std::make_shared<DataBlockParmList>();
    list->ids = std::move(ids);
    request.blocks[SysEx2BlockKey::parameterList] = std::move(list);
}

DataBlockParmVal& addParameterValues(SysEx2Message& request) {
    auto values = std::make_shared<DataBlockParmVal>();
    DataBlockParmVal& filled = *values;
    request.blocks[SysEx2BlockKey::parameterValues] = std::move(values);
    return filled;
}

} // namespace Quorvane
