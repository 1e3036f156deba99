/*
 * Builds the processor-table rows: limits, CC processors, AMP algorithms, lookup tables, and AMP
 * operation connections, headers and stages, each calling one QuorvaneDevice member. Records
 * travel to and from the page as dictionaries: each record kind has a Keys table pairing a page
 * name with a pointer to an int field, RecordValue walks it to build a reply, and RecordFrom walks
 * it to fill a zeroed record. Getters give WaitAndReply a converter made by RecordConverter.
 * Setters read their index arguments first and tell WaitAndReplyDictionary which argument holds
 * the dictionary, whose lambda turns it into a record before the device call.
 */
#include "api/ProcessorHandlers.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "api/ApiCollections.h"
#include "api/ApiHandler.h"

namespace {

using CCProcessor = QuorvaneDevice::CCProcessorConfig;
using Connection = QuorvaneDevice::AMPOpConnection;
using MatchHeader = QuorvaneDevice::AMPOpMatchHeader;
using ModifyHeader = QuorvaneDevice::AMPOpModifyHeader;
using Stage = QuorvaneDevice::AMPOp2x8;

// One record field as the page names it.
template <typename Record>
struct Key {
    // The key as it appears in the page's dictionary.
    const char* name;
    // Pointer to an int member, so one loop can read or write any listed field; every field a
    // table maps must be an int.
    int Record::*member;
};

// Copying a Keys copies only a view of its array; the tables below are at namespace scope, so
// views of them stay valid for the whole program.
template <typename Record>
using Keys = std::initializer_list<Key<Record>>;

// Get and set share this table, so a CC processor read from the unit can be sent back unchanged
// under the same four keys.
const Keys<CCProcessor> ccProcessorKeys{{"mode", &CCProcessor::mode},
                                        {"channelMask", &CCProcessor::channelMask},
                                        {"ccid1", &CCProcessor::ccid1},
                                        {"ccid2", &CCProcessor::ccid2}};

// Nine fields; the same table serves AMPOpConnectionGet replies and the records AMPOpConnectionSet
// receives.
const Keys<Connection> connectionKeys{
    {"algorithmId", &Connection::algorithmId}, {"flags", &Connection::flags},
    {"inputPin", &Connection::inputPin},       {"outputPin", &Connection::outputPin},
    {"channel", &Connection::channel},         {"outputOrder", &Connection::outputOrder},
    {"yExit", &Connection::yExit},             {"nExit", &Connection::nExit},
    {"mExit", &Connection::mExit}};

// Match and modify headers each have a table of their own because their field sets differ.
const Keys<MatchHeader> matchHeaderKeys{{"flags", &MatchHeader::flags},
                                        {"eventTypeMask", &MatchHeader::eventTypeMask},
                                        {"channelMask", &MatchHeader::channelMask}};

const Keys<ModifyHeader> modifyHeaderKeys{{"flags", &ModifyHeader::flags},
                                          {"inEventTypeMask", &ModifyHeader::inEventTypeMask},
                                          {"inChannelMask", &ModifyHeader::inChannelMask},
                                          {"outEventType", &ModifyHeader::outEventType},
                                          {"outChannelMask", &ModifyHeader::outChannelMask}};

// A match stage carries the first five fields.
const Keys<Stage> matchStageKeys{{"flags", &Stage::flags},
                                 {"lutId", &Stage::lutId},
                                 {"lutMatchVal", &Stage::lutMatchVal},
                                 {"minIn", &Stage::minIn},
                                 {"maxIn", &Stage::maxIn}};

// A modify stage carries every field but "lutMatchVal".
const Keys<Stage> modifyStageKeys{{"flags", &Stage::flags},
                                  {"lutId", &Stage::lutId},
                                  {"minIn", &Stage::minIn},
                                  {"maxIn", &Stage::maxIn},
                                  {"minOut", &Stage::minOut},
                                  {"maxOut", &Stage::maxOut},
                                  {"minDefaultMode", &Stage::minDefaultMode},
                                  {"minDefaultVal", &Stage::minDefaultVal},
                                  {"maxDefaultMode", &Stage::maxDefaultMode},
                                  {"maxDefaultVal", &Stage::maxDefaultVal},
                                  {"modifyDefaultVal", &Stage::modifyDefaultVal}};

// The record from the page's dictionary: a key that is missing or holds no integer reads 0, and
// fields without a key stay 0.
template <typename Record>
Record RecordFrom(const Bridge::DictionaryValue& dictionary, Keys<Record> keys) {
    // Value-initialising with {} is what leaves unlisted fields at 0; without it they would be
    // indeterminate.
    Record record{};
    for (const Key<Record>& key : keys) {
        // Example with ccProcessorKeys: {"mode": 2, "ccid1": "7"} gives mode 2 and channelMask,
        // ccid1 and ccid2 all 0, because "7" is a string, not Int.
        record.*key.member =
            dictionary.GetType(key.name) == Bridge::ValueType::Int ? dictionary.GetInt(key.name) : 0;
    }
    return record;
}

// The record as a dictionary of its keys, in field order.
template <typename Record>
Bridge::ValuePtr RecordValue(const Record& record, Keys<Record> keys) {
    // A field that is 0 still gets its key, so each reply carries every key of the table, once.
    auto dictionary = Bridge::DictionaryValue::Create();
    for (const Key<Record>& key : keys) {
        dictionary->SetInt(key.name, record.*key.member);
    }
    return MakeDictionaryValue(std::move(dictionary));
}

// Captures the Keys view by value; it stays valid only because each table passed in is one of the
// namespace-scope arrays, while a braced list written at the call site would leave the lambda
// viewing an array that no longer exists.
template <typename Record>
auto RecordConverter(Keys<Record> keys) {
    return [keys](const Record& record) { return RecordValue(record, keys); };
}

} // namespace

std::vector<ApiTableRow> ProcessorHandlerRows() {
    return {
        // ---- counts
        {"GetCCProcessorMax",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The limit rows take no arguments and reply with the unit's integer maximum.
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.CCProcessorMax(); });
         }},
        {"GetAMPAlgMax",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetAMPAlgMax(); });
         }},
        {"GetAMPOpMax",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetAMPOpMax(); });
         }},
        {"GetAMPOPAMax",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetAMPOPAMax(); });
         }},
        {"GetAMPLUTMax",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue, [](QuorvaneDevice& d) { return d.GetAMPLUTMax(); });
         }},
        // ---- CC processors of a port's input and output
        {"GetCCProcessorIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Port at argument 0 and processor index at argument 1; the record comes back as a
             // four-key dictionary built from ccProcessorKeys.
             WaitAndReply(request, device, reply, RecordConverter(ccProcessorKeys), [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.CCProcessorIn(port, GetIntArgument(request, 1));
             });
         }},
        {"GetCCProcessorOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, RecordConverter(ccProcessorKeys), [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.CCProcessorOut(port, GetIntArgument(request, 1));
             });
         }},
        {"SetCCProcessorIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Port and processor are read before WaitAndReplyDictionary and outside the device
             // lambda, which captures them by reference; index 2 names the argument handed in as
             // values.
             const int port = GetIntArgument(request, 0);
             const int processor = GetIntArgument(request, 1);
             WaitAndReplyDictionary(request, device, reply, 2, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        return d.SetCCProcessorIn(port, processor, RecordFrom(values, ccProcessorKeys));
                                    });
         }},
        {"SetCCProcessorOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             const int port = GetIntArgument(request, 0);
             const int processor = GetIntArgument(request, 1);
             WaitAndReplyDictionary(request, device, reply, 2, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        return d.SetCCProcessorOut(port, processor, RecordFrom(values, ccProcessorKeys));
                                    });
         }},
        // ---- AMP algorithm of a port's input and output
        {"GetAMPAlgorithmIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Algorithm rows pass plain integers: the port at argument 0, and on set the
             // algorithm at argument 1.
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.GetAMPAlgorithmIn(GetIntArgument(request, 0)); });
         }},
        {"GetAMPAlgorithmOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeIntValue,
                          [&](QuorvaneDevice& d) { return d.GetAMPAlgorithmOut(GetIntArgument(request, 0)); });
         }},
        {"SetAMPAlgorithmIn",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.SetAMPAlgorithmIn(port, GetIntArgument(request, 1));
             });
         }},
        {"SetAMPAlgorithmOut",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int port = GetIntArgument(request, 0);
                 return d.SetAMPAlgorithmOut(port, GetIntArgument(request, 1));
             });
         }},
        // ---- AMP lookup tables, half a table per call
        {"GetAMPLookupTable",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Table index at argument 0 and half at argument 1; that half's values come back as a
             // list of ints.
             WaitAndReply(request, device, reply, MakeIntListValue<int>, [&](QuorvaneDevice& d) {
                 const int table = GetIntArgument(request, 0);
                 return d.AMPLookupTableGet(table, GetIntArgument(request, 1));
             });
         }},
        {"SetAMPLookupTable",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, MakeBoolValue, [&](QuorvaneDevice& d) {
                 const int table = GetIntArgument(request, 0);
                 const int half = GetIntArgument(request, 1);
                 // The values for that half are read as an int vector at argument 2.
                 return d.AMPLookupTableSet(table, half, GetVectorOfIntsArgument(request, 2));
             });
         }},
        // ---- AMP operations: connection, headers and stages
        {"GetAMPOpConnection",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Connections are addressed by operation index alone, read at argument 0.
             WaitAndReply(request, device, reply, RecordConverter(connectionKeys),
                          [&](QuorvaneDevice& d) { return d.AMPOpConnectionGet(GetIntArgument(request, 0)); });
         }},
        {"SetAMPOpConnection",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // The dictionary is argument 1 here, since connections and headers take only the
             // operation index.
             const int op = GetIntArgument(request, 0);
             WaitAndReplyDictionary(request, device, reply, 1, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        return d.AMPOpConnectionSet(op, RecordFrom(values, connectionKeys));
                                    });
         }},
        {"GetAMPOpMatchHeader",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, RecordConverter(matchHeaderKeys),
                          [&](QuorvaneDevice& d) { return d.AMPOpMatchHeaderGet(GetIntArgument(request, 0)); });
         }},
        {"SetAMPOpMatchHeader",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             const int op = GetIntArgument(request, 0);
             WaitAndReplyDictionary(request, device, reply, 1, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        return d.AMPOpMatchHeaderSet(op, RecordFrom(values, matchHeaderKeys));
                                    });
         }},
        {"GetAMPOpMatch2x8",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             // Stages are addressed by operation at argument 0 and stage at argument 1, and the
             // setters below read their dictionary from argument 2.
             WaitAndReply(request, device, reply, RecordConverter(matchStageKeys), [&](QuorvaneDevice& d) {
                 const int op = GetIntArgument(request, 0);
                 return d.AMPOpMatch2x8Get(op, GetIntArgument(request, 1));
             });
         }},
        {"SetAMPOpMatch2x8",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             const int op = GetIntArgument(request, 0);
             const int stage = GetIntArgument(request, 1);
             WaitAndReplyDictionary(request, device, reply, 2, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        return d.AMPOpMatch2x8Set(op, stage, RecordFrom(values, matchStageKeys));
                                    });
         }},
        {"GetAMPOpModifyHeader",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, RecordConverter(modifyHeaderKeys),
                          [&](QuorvaneDevice& d) { return d.AMPOpModifyHeaderGet(GetIntArgument(request, 0)); });
         }},
        {"SetAMPOpModifyHeader",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             const int op = GetIntArgument(request, 0);
             WaitAndReplyDictionary(request, device, reply, 1, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        return d.AMPOpModifyHeaderSet(op, RecordFrom(values, modifyHeaderKeys));
                                    });
         }},
        {"GetAMPOpModify2x8",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             WaitAndReply(request, device, reply, RecordConverter(modifyStageKeys), [&](QuorvaneDevice& d) {
                 const int op = GetIntArgument(request, 0);
                 return d.AMPOpModify2x8Get(op, GetIntArgument(request, 1));
             });
         }},
        // "lutMatchVal" is never read: the stage goes to the unit with 0 there.
        {"SetAMPOpModify2x8",
         [](ApiRequest request, ApiDevice device, ApiReply reply) {
             const int op = GetIntArgument(request, 0);
             const int stage = GetIntArgument(request, 1);
             WaitAndReplyDictionary(request, device, reply, 2, MakeBoolValue,
                                    [&](QuorvaneDevice& d, const Bridge::DictionaryValue& values) {
                                        // The record is built with modifyStageKeys, so any of its
                                        // fields missing from the page go to the unit as 0.
                                        return d.AMPOpModify2x8Set(op, stage, RecordFrom(values, modifyStageKeys));
                                    });
         }},
    };
}
