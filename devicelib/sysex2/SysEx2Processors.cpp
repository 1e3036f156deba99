// The MIDI processor family of a second-generation unit: the AMP's operation records and lookup
// tables (MIDIFeature under {7: index}), each port's AMP algorithms and CC processors
// (MIDIPortInfo) and the processor maxima (MIDIInfo).

#include "sysex2/SysEx2Device.h"

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/Log.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2ProcessorRecords.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2ValueCodec.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

// The value bytes of the id in whatever answer came; none when it lacks them.
ByteVector valueBytesOf(const std::shared_ptr<SysExMessage>& received, std::uint8_t id) {
    // The bytes are copied out of the reply, so nothing here refers to the message after return.
    const auto reply = sysEx2Reply(received);
    // A reply that carries no parameter values takes the same empty path as one that lacks this
    // id.
    if (const DataBlockParmVal* values = parameterValuesOf(*reply)) {
        if (const auto value = values->values.find(id); value != values->values.end()) {
            return value->second;
        }
    }
    return {};
}

// A read of one MIDIFeature parameter of an operation or table. The answer's type is not looked
// at: without the value the decoder sees no bytes and gives its empty result.
template <typename T, typename Decode>
std::future<T> featureRead(SysEx2Device& device, int index, std::uint8_t id, Decode decode) {
    // `index` becomes the message's selector, and only the one id is asked for.
    auto request = midiFeatureMessage(index, false);
    addParameterList(*request, {id});
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    // The promise, id and decoder are captured by value because the callback runs after this
    // function returns.
    device.send(std::move(request), [promise, id, decode](std::shared_ptr<SysExMessage> received) {
        const ByteVector bytes = valueBytesOf(received, id);
        // A value is always set. For a missing parameter the record decoders return an all-zero
        // record, and decodeAMPLookupTable returns an empty vector.
        promise->set_value(decode(ByteSpan(bytes)));
    });
    return future;
}

// A write of one MIDIFeature parameter; the index is checked before the value.
std::future<bool> featureWrite(SysEx2Device& device, int index, std::uint8_t id, const PortValue& value,
                               std::string_view operation) {
    auto request = midiFeatureMessage(index, true);
    // A refused value reports its reason through refusedValue, and the request is dropped unsent.
    if (!value.bytes) {
        return refusedValue(operation, value.refusal);
    }
    // Only the one id is written into the request's value block.
    addParameterValues(*request).values[id] = *value.bytes;
    return sendWrite(device, std::move(request));
}

std::future<QuorvaneDevice::CCProcessorConfig> ccProcessorRead(SysEx2Device& device, int port, int processor,
                                                               std::uint8_t id) {
    // ccProcessorGet builds the request from port, processor and id and calls this lambda with it
    // and the promise to fill.
    return ccProcessorGet(port, processor, id, [&device, id](std::shared_ptr<SysEx2Message> request, auto promise) {
        device.send(std::move(request), [promise, id](std::shared_ptr<SysExMessage> received) {
            const ByteVector bytes = valueBytesOf(received, id);
            // A reply without the id decodes from an empty span, just as featureRead does.
            promise->set_value(decodeCCProcessorConfig(ByteSpan(bytes)));
        });
    });
}

// The port's feature byte becomes 0x0F (features 0 to 3), then the record is written when that
// answered true within compositeWait.
std::future<bool> ccProcessorWrite(SysEx2Device& device, int port, int processor,
                                   const QuorvaneDevice::CCProcessorConfig& config, bool input) {
    // The same name labels both a refused config and a late feature-flag answer.
    const std::string_view operation = input ? "SetCCProcessorIn" : "SetCCProcessorOut";
    auto request = ccProcessorMessage(port, processor, true);
    // Encoding comes before the feature-flag write, so a config that would be refused changes
    // nothing on the port.
    const PortValue value = encodeCCProcessor(config);
    if (!value.bytes) {
        return refusedValue(operation, value.refusal);
    }
    using Feature = QuorvaneDevice::PortFeatures;
    const std::vector<Feature> processing{Feature{0}, Feature{1}, Feature{2}, Feature{3}};
    QuorvaneDevice& self = device;
    auto features = input ? self.SetPortFeatureFlagsIn(port, processing) : self.SetPortFeatureFlagsOut(port, processing);
    // This blocks the caller for up to compositeWait on the device's wait clock and gives nullopt
    // if the flags write has not answered by then.
    const std::optional<bool> enabled = resultWithin(features, compositeWait, operation, device.compositeWaitClock());
    // A late or false answer stops here, so the record is not sent, even though the flag write may
    // already have reached the unit.
    if (!enabled || !*enabled) {
        return readyFuture(false);
    }
    // The direction picks the parameter id, and the port and processor were already set in the
    // request above.
    addParameterValues(*request).values[input ? MIDIPortInfoParm::ccProcessorIn : MIDIPortInfoParm::ccProcessorOut] =
        *value.bytes;
    return sendWrite(device, std::move(request));
}

// Fixes the form so featureRead can take a one-argument decoder.
QuorvaneDevice::AMPOp2x8 decodeMatchStage(ByteSpan value) { return decodeAMPOp2x8(value, true); }
QuorvaneDevice::AMPOp2x8 decodeModifyStage(ByteSpan value) { return decodeAMPOp2x8(value, false); }

} // namespace

std::future<QuorvaneDevice::CCProcessorConfig> SysEx2Device::CCProcessorIn(int port, int processor) {
    return refusingBadSelectors<CCProcessorConfig>(
        "CCProcessorIn", [&] { return ccProcessorRead(*this, port, processor, MIDIPortInfoParm::ccProcessorIn); });
}

std::future<QuorvaneDevice::CCProcessorConfig> SysEx2Device::CCProcessorOut(int port, int processor) {
    return refusingBadSelectors<CCProcessorConfig>(
        "CCProcessorOut", [&] { return ccProcessorRead(*this, port, processor, MIDIPortInfoParm::ccProcessorOut); });
}

std::future<bool> SysEx2Device::SetCCProcessorIn(int port, int processor, CCProcessorConfig config) {
    return refusingBadSelectors<bool>("SetCCProcessorIn",
                                      [&] { return ccProcessorWrite(*this, port, processor, config, true); });
}

std::future<bool> SysEx2Device::SetCCProcessorOut(int port, int processor, CCProcessorConfig config) {
    return refusingBadSelectors<bool>("SetCCProcessorOut",
                                      [&] { return ccProcessorWrite(*this, port, processor, config, false); });
}

std::future<int> SysEx2Device::CCProcessorMax() { return midiInfoInt(*this, MIDIInfoParm::ccProcessorMax); }

// `op` is the MIDIFeature index that selects the operation.
std::future<QuorvaneDevice::AMPOpConnection> SysEx2Device::AMPOpConnectionGet(int op) {
    return refusingBadSelectors<AMPOpConnection>("AMPOpConnectionGet", [&] {
        return featureRead<AMPOpConnection>(*this, op, MIDIFeatureParm::ampConnection, decodeAMPOpConnection);
    });
}

std::future<bool> SysEx2Device::AMPOpConnectionSet(int op, AMPOpConnection connection) {
    return refusingBadSelectors<bool>("AMPOpConnectionSet", [&] {
        return featureWrite(*this, op, MIDIFeatureParm::ampConnection, encodeAMPOpConnection(connection),
                            "AMPOpConnectionSet");
    });
}

std::future<QuorvaneDevice::AMPOpMatchHeader> SysEx2Device::AMPOpMatchHeaderGet(int op) {
    return refusingBadSelectors<AMPOpMatchHeader>("AMPOpMatchHeaderGet", [&] {
        return featureRead<AMPOpMatchHeader>(*this, op, MIDIFeatureParm::ampMatchHeader, decodeAMPOpMatchHeader);
    });
}

std::future<bool> SysEx2Device::AMPOpMatchHeaderSet(int op, AMPOpMatchHeader header) {
    return refusingBadSelectors<bool>("AMPOpMatchHeaderSet", [&] {
        return featureWrite(*this, op, MIDIFeatureParm::ampMatchHeader, encodeAMPOpMatchHeader(header),
                            "AMPOpMatchHeaderSet");
    });
}

// `index` picks which match-stage parameter ampOp2x8ParmId returns, and decodeMatchStage then
// reads it in the match form.
std::future<QuorvaneDevice::AMPOp2x8> SysEx2Device::AMPOpMatch2x8Get(int op, int index) {
    return refusingBadSelectors<AMPOp2x8>("AMPOpMatch2x8Get", [&] {
        return featureRead<AMPOp2x8>(*this, op, ampOp2x8ParmId(true, index), decodeMatchStage);
    });
}

std::future<bool> SysEx2Device::AMPOpMatch2x8Set(int op, int index, AMPOp2x8 values) {
    return refusingBadSelectors<bool>("AMPOpMatch2x8Set", [&] {
        return featureWrite(*this, op, ampOp2x8ParmId(true, index), encodeAMPStage(values, true), "AMPOpMatch2x8Set");
    });
}

std::future<QuorvaneDevice::AMPOpModifyHeader> SysEx2Device::AMPOpModifyHeaderGet(int op) {
    return refusingBadSelectors<AMPOpModifyHeader>("AMPOpModifyHeaderGet", [&] {
        return featureRead<AMPOpModifyHeader>(*this, op, MIDIFeatureParm::ampModifyHeader, decodeAMPOpModifyHeader);
    });
}

std::future<bool> SysEx2Device::AMPOpModifyHeaderSet(int op, AMPOpModifyHeader header) {
    return refusingBadSelectors<bool>("AMPOpModifyHeaderSet", [&] {
        return featureWrite(*this, op, MIDIFeatureParm::ampModifyHeader, encodeAMPOpModifyHeader(header),
                            "AMPOpModifyHeaderSet");
    });
}

// The same stage type as the match accessors, read in the modify form, so lutMatchVal always comes
// back 0.
std::future<QuorvaneDevice::AMPOp2x8> SysEx2Device::AMPOpModify2x8Get(int op, int index) {
    return refusingBadSelectors<AMPOp2x8>("AMPOpModify2x8Get", [&] {
        return featureRead<AMPOp2x8>(*this, op, ampOp2x8ParmId(false, index), decodeModifyStage);
    });
}

std::future<bool> SysEx2Device::AMPOpModify2x8Set(int op, int index, AMPOp2x8 values) {
    return refusingBadSelectors<bool>("AMPOpModify2x8Set", [&] {
        return featureWrite(*this, op, ampOp2x8ParmId(false, index), encodeAMPStage(values, false),
                            "AMPOpModify2x8Set");
    });
}

// `table` is the MIDIFeature index, and `part` 1 reads the second half while any other value reads
// the first.
std::future<std::vector<int>> SysEx2Device::AMPLookupTableGet(int table, int part) {
    return refusingBadSelectors<std::vector<int>>("AMPLookupTableGet", [&] {
        return featureRead<std::vector<int>>(*this, table, ampLookupTableParmId(part), decodeAMPLookupTable);
    });
}

// Over 121 entries, or any entry outside 0..127, is refused before a request is sent.
std::future<bool> SysEx2Device::AMPLookupTableSet(int table, int part, std::vector<int> values) {
    return refusingBadSelectors<bool>("AMPLookupTableSet", [&] {
        return featureWrite(*this, table, ampLookupTableParmId(part), encodeAMPLookupTable(values),
                            "AMPLookupTableSet");
    });
}

std::future<int> SysEx2Device::GetAMPAlgorithmIn(int port) {
    return refusingBadSelectors<int>("GetAMPAlgorithmIn",
                                     [&] { return ampAlgorithmGet(*this, port, MIDIPortInfoParm::ampAlgorithmIn); });
}

std::future<int> SysEx2Device::GetAMPAlgorithmOut(int port) {
    return refusingBadSelectors<int>("GetAMPAlgorithmOut",
                                     [&] { return ampAlgorithmGet(*this, port, MIDIPortInfoParm::ampAlgorithmOut); });
}

// The final true marks the In direction; SetAMPAlgorithmOut passes false.
std::future<bool> SysEx2Device::SetAMPAlgorithmIn(int port, int algorithm) {
    return refusingBadSelectors<bool>("SetAMPAlgorithmIn", [&] {
        return ampAlgorithmSet(*this, port, MIDIPortInfoParm::ampAlgorithmIn, algorithm, true);
    });
}

std::future<bool> SysEx2Device::SetAMPAlgorithmOut(int port, int algorithm) {
    return refusingBadSelectors<bool>("SetAMPAlgorithmOut", [&] {
        return ampAlgorithmSet(*this, port, MIDIPortInfoParm::ampAlgorithmOut, algorithm, false);
    });
}

// midiInfoInt reads one integer from the unit's MIDIInfo parameters; the three methods below
// differ only in the parameter id.
std::future<int> SysEx2Device::GetAMPAlgMax() { return midiInfoInt(*this, MIDIInfoParm::ampAlgorithmMax); }

std::future<int> SysEx2Device::GetAMPOpMax() { return midiInfoInt(*this, MIDIInfoParm::ampOperationMax); }

std::future<int> SysEx2Device::GetAMPOPAMax() { return midiInfoInt(*this, MIDIInfoParm::ampOperationArgumentMax); }

std::future<int> SysEx2Device::GetAMPLUTMax() { return midiInfoInt(*this, MIDIInfoParm::ampLookupTableMax); }

} // namespace Quorvane
