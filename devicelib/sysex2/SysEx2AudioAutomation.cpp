// Audio automation entries of a second-generation audio unit: an entry ties one audio control
// to a MIDI control change. Entries are read and written as AudioAutomation parameters 1 to 12
// under {21: entry}; the assign command (6/2) makes the unit learn the MIDI side of an entry.

#include "sysex2/SysEx2Device.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "foundation/Log.h"
#include "foundation/StandardStreams.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Vocabulary.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

using Entry = QuorvaneDevice::AudioAutomationControlEntry;

// The command's second value byte.
constexpr std::uint8_t assignTrailer = 3;

// GetParmVal of AudioAutomation with the list 1 to 12, or SetParmVal without it, under
// {21: entry}. Throws SelectorOutOfRange for an entry outside 0..127.
std::shared_ptr<SysEx2Message> audioAutomationMessage(int entry, bool isSet) {
    const std::uint8_t entryByte = selectorByte("entry", entry);
    auto request = parameterMessage(SysEx2DataType::AudioAutomation, isSet);
    auto args = std::make_shared<DataBlockArgVal>();
    args->args[SysEx2Arg::audioAutomationEntry] = entryByte;
    request->blocks[SysEx2BlockKey::arguments] = std::move(args);
    if (!isSet) {
        std::vector<std::uint8_t> ids;
        for (std::uint8_t id = AudioAutomationParm::first; id <= AudioAutomationParm::last; ++id) {
            ids.push_back(id);
        }
        addParameterList(*request, std::move(ids));
    }
    return request;
}

} // namespace

std::future<Entry> SysEx2Device::GetAudioAutomationControlEntry(int entry) {
    return refusingBadSelectors<Entry>("GetAudioAutomationControlEntry", [&] {
        auto request = audioAutomationMessage(entry, false);
        auto promise = std::make_shared<std::promise<Entry>>();
        std::future<Entry> future = promise->get_future();
        send(std::move(request), [promise, entry](std::shared_ptr<SysExMessage> received) {
            auto reply = sysEx2Reply(received);
            const DataBlockParmVal* values = parameterValuesOf(*reply);
            if (values == nullptr) {
                // Zeros here would read as a free entry, and the page would write over it.
                const std::string text = "GetAudioAutomationControlEntry: the answer for entry " +
                                         std::to_string(entry) + " (" +
                                         sysEx2TypeName(reply->msgType, reply->dataType) +
                                         ") holds no parameter values; the entry is unknown";
                makeLogLine(LogLevel::ERROR) << text;
                promise->set_exception(std::make_exception_ptr(std::runtime_error(text)));
                return;
            }
            promise->set_value(decodeAutomationEntry(entry, *values));
        });
        return future;
    });
}

std::future<bool> SysEx2Device::SetAudioAutomationControlEntry(int entry, Entry value) {
    return refusingBadSelectors<bool>("SetAudioAutomationControlEntry", [&] {
        auto request = audioAutomationMessage(entry, true);
        auto encoded = encodeAutomationEntry(value);
        if (const auto* refusal = std::get_if<std::string>(&encoded)) {
            makeLogLine(LogLevel::ERROR) << "SetAudioAutomationControlEntry: entry " << entry << ": " << *refusal
                                         << "; nothing sent";
            return readyFuture(false);
        }
        auto& fields = std::get<AutomationEntryValues>(encoded);
        addParameterValues(*request).values = std::move(fields.values);
        printStandardOutputLine("Trying to set midiChannelValue to " + std::to_string(fields.midiChannelMask));
        return sendWrite(*this, std::move(request));
    });
}

std::future<bool> SysEx2Device::AudioAutomationControlAssignCommand(int entry) {
    return refusingBadSelectors<bool>("AudioAutomationControlAssignCommand", [&] {
        return sendWrite(*this,
                         commandMessage(SysEx2Command::audioAutomationAssign, {selectorByte("entry", entry), assignTrailer}));
    });
}

} // namespace Quorvane
