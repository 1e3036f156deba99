#include "api/AutomationHandlers.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "api/ApiCollections.h"

namespace {

using Entry = QuorvaneDevice::AudioAutomationControlEntry;

// The record's integer keys in the order of the reply, "midiChannels" apart.
struct EntryIntKey {
    const char* key;
    int Entry::*field;
};
constexpr EntryIntKey entryIntKeys[] = {
    {"acaid", &Entry::acaid},
    {"audioPortId", &Entry::audioPortId},
    {"destination", &Entry::destination},
    {"audioChannel", &Entry::audioChannel},
    {"audioSrcChannel", &Entry::audioSrcChannel},
    {"audioControlId", &Entry::audioControlId},
    {"audioControlMin", &Entry::audioControlMin},
    {"audioControlMax", &Entry::audioControlMax},
    {"midiCCID", &Entry::midiCCID},
};

constexpr const char* midiChannelsKey = "midiChannels";

// A key of another type, or a missing one, reads as 0.
int IntKey(const Bridge::DictionaryValue& dictionary, const char* key) {
    return dictionary.GetType(key) == Bridge::ValueType::Int ? dictionary.GetInt(key) : 0;
}

// The page's array arrives keyed "0", "1", ...; an element that is missing or not an integer
// is kept as 0, so the device sees (and refuses) it instead of a shorter list. Without the
// array the write would clear the entry's channels: it throws, and nothing is called.
std::vector<int> MidiChannelsFrom(const Bridge::DictionaryValue& dictionary) {
    const auto type = dictionary.GetType(midiChannelsKey);
    if (type != Bridge::ValueType::Dictionary) {
        throw std::invalid_argument(std::string("\"midiChannels\" is not a list (received ") +
                                    std::to_string(static_cast<int>(type)) + "); nothing written");
    }
    const auto channels = dictionary.GetValue(midiChannelsKey)->GetDictionary();
    std::vector<int> list;
    for (std::size_t i = 0; i < channels->GetSize(); ++i) {
        list.push_back(IntKey(*channels, std::to_string(i).c_str()));
    }
    return list;
}

Entry EntryFrom(const Bridge::DictionaryValue& dictionary) {
    Entry entry;
    for (const auto& [key, field] : entryIntKeys) {
        entry.*field = IntKey(dictionary, key);
    }
    entry.midiChannels = MidiChannelsFrom(dictionary);
    return entry;
}

// Ten keys: the nine integers, then "midiChannels".
Bridge::ValuePtr EntryValue(const Entry& entry) {
    auto dictionary = Bridge::DictionaryValue::Create();
    for (const auto& [key, field] : entryIntKeys) {
        dictionary->SetInt(key, entry.*field);
    }
    dictionary->SetValue(midiChannelsKey, MakeIntListValue(entry.midiChannels));
    return MakeDictionaryValue(std::move(dictionary));
}

} // namespace

std::vector<ApiTableRow> AutomationHandlerRows() {
    return {
        {"GetAudioAutomationControlEntry",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, EntryValue, [&](QuorvaneDevice& d) {
                 return d.GetAudioAutomationControlEntry(GetIntArgument(request, 0));
             });
         }},
        {"SetAudioAutomationControlEntry",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReplyDictionary(request, device, reply, 1, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        const int entry = GetIntArgument(request, 0);
                                        return d.SetAudioAutomationControlEntry(entry, EntryFrom(values));
                                    });
         }},
        {"AudioAutomationControlAssignCommand",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 return d.AudioAutomationControlAssignCommand(GetIntArgument(request, 0));
             });
         }},
    };
}
