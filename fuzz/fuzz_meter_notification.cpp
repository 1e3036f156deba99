// A meter notification's body from outside bytes: the in-place read gives what the full parse
// into blocks followed by the reading over those blocks gives, and reads no byte past the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "SysExRoundTrip.h"
#include "sysex2/SysEx2Meters.h"
#include "sysex2/SysEx2Replies.h"

namespace {

bool sameBytes(const std::optional<Quorvane::ByteSpan>& first, const std::optional<Quorvane::ByteSpan>& second) {
    if (!first || !second) {
        return !first && !second;
    }
    return first->size() == second->size() && std::equal(first->begin(), first->end(), second->begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace Quorvane;
    SysExMessage received;
    received.valid = true;
    received.version = SysExMessage::VersionSysEx2;
    received.data.assign(bytes, bytes + size);
    const std::optional<MeterNotification> inPlace = readMeterNotification(received);
    const auto parsed = sysEx2Reply(std::make_shared<SysExMessage>(received));
    const std::optional<MeterNotification> throughBlocks =
        parsed->valid && parsed->msgType == SysEx2MsgType::NotParmVal ? meterNotificationOf(*parsed) : std::nullopt;
    VxFuzz::require(inPlace.has_value() == throughBlocks.has_value(), "meter notification read or not");
    if (inPlace) {
        VxFuzz::require(inPlace->port == throughBlocks->port, "meter port");
        VxFuzz::require(inPlace->channel == throughBlocks->channel, "meter channel");
        VxFuzz::require(sameBytes(inPlace->destination, throughBlocks->destination), "destination meters");
        VxFuzz::require(sameBytes(inPlace->source, throughBlocks->source), "source meters");
    }
    return 0;
}
