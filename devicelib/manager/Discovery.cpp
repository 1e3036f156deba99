#include "manager/Discovery.h"

#include "foundation/SXMessages.h"
#include "foundation/SysEx1Message.h"

namespace Quorvane {

namespace {
constexpr std::uint16_t discoveryCommand = 0x4001;
constexpr std::uint64_t probeSessionValue = 512;
} // namespace

MidiBytes sysEx1DiscoveryProbe(std::uint32_t transactionId) {
    SysEx1Message probe;
    probe.command = discoveryCommand;
    probe.transactionId = transactionId;
    return probe.toMidiMessage();
}

MidiBytes sysEx2DiscoveryProbe(std::uint32_t sessionId, std::uint32_t transactionId) {
    SXSessionInfo probe(SysEx2MsgType::HstSesnVal);
    probe.sessionId = sessionId;
    probe.transactionId = transactionId;
    probe.setSessionValue(probeSessionValue);
    return probe.toMidiMessage();
}

} // namespace Quorvane
