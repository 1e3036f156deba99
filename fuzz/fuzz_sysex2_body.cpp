// The second-generation body parse with its blocks, the dump, and parse -> serialise -> parse.

#include <cstddef>
#include <cstdint>

#include "SysExRoundTrip.h"
#include "foundation/SysEx2Message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace Quorvane;
    SysEx2Message message;
    const bool ok = message.parseBody(ByteSpan(bytes, size));
    (void)message.toString();
    if (!ok) {
        return 0;
    }
    const ByteVector body = message.serializeBody();
    VxFuzz::require(body.size() >= 2, "body serialised");
    SysEx2Message again;
    VxFuzz::require(again.parseBody(body), "body reparsed");
    VxFuzz::requireSameBody(message, again);
    return 0;
}
