// The preset restore's file reader and its message check over arbitrary file bytes: every run
// is a complete F0 ... F7, and a message the check accepts is a second-generation frame of the
// product with serial number, session and transaction 0 that is no command.

#include <cstddef>
#include <cstdint>

#include "SysExRoundTrip.h"
#include "foundation/SysEx2Message.h"
#include "foundation/SysExMessage.h"
#include "sysex2/SysEx2BulkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace Quorvane;
    const std::vector<MidiBytes> runs = sysExRuns(ByteSpan(bytes, size));
    // The product the file is checked against: that of the first run, so accepted runs are reached.
    std::uint16_t product = 0;
    if (!runs.empty()) {
        product = SysExMessage{ByteSpan(runs.front())}.productId;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const MidiBytes& run = runs[i];
        VxFuzz::require(run.size() >= 2 && run.front() == 0xF0 && run.back() == 0xF7, "a run is F0 ... F7");
        (void)bulkHeaderKind(run);
        if (bulkMessageRefusal(run, i, product)) {
            continue;
        }
        const SysEx2Message accepted{SysExMessage{ByteSpan(run)}};
        VxFuzz::require(accepted.valid && accepted.productId == product, "an accepted run parses");
        VxFuzz::require(accepted.serialNo == 0 && accepted.transactionId == 0, "an accepted run is anonymous");
        VxFuzz::require(accepted.msgType != SysEx2MsgType::SetCmdVal, "an accepted run is no command");
        VxFuzz::require(accepted.toAnonymousMidiMessage() == run, "an accepted run renders as itself");
    }
    return 0;
}
