// An audio channel record and a multi-channel answer from outside bytes: the decoder reads no
// byte past the record, a written level reads back as written, and the answer's walk takes any
// order of blocks.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "SysExRoundTrip.h"
#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2AudioFrame.h"
#include "sysex2/SysEx2ValueCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace Quorvane;
    // Copied, so the sanitizer sees the record's exact end.
    const ByteVector record(bytes, bytes + size);
    (void)DecodeAudioChannelRecord(record);

    if (size >= sizeof(double)) {
        double level = 0.0;
        std::memcpy(&level, bytes, sizeof level);
        if (const auto entry = audioLevelEntry(level)) {
            const double back = DecodeAudioChannelRecord(*entry).level;
            VxFuzz::require(std::fabs(back - level) < 1.0 / 256.0 + 1e-9, "a written level reads back");
        } else {
            VxFuzz::require(std::isnan(level) || level < lowestAudioLevel || level >= audioLevelLimit,
                            "only levels the record cannot carry are refused");
        }
    }

    SysEx2Message answer;
    if (answer.parseBody(record)) {
        (void)audioChannelsOf(answer);
    }
    return 0;
}
