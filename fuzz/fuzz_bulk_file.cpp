// The preset restore's file scanner and its message check over arbitrary file bytes: the runs
// are the complete F0 ... F7 of the bytes, in order, each ending at its first F7, and none is
// missed; every run is counted; the check stops at the first refused run, and only a file whose
// every run passes yields messages. A message the check accepts is a second-generation frame of
// the product with serial number, session and transaction 0 that is no command.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "SysExRoundTrip.h"
#include "foundation/SysEx2Message.h"
#include "foundation/SysExMessage.h"
#include "sysex2/SysEx2BulkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace Quorvane;
    const ByteSpan file(bytes, size);
    std::vector<ByteSpan> runs;
    const std::uint8_t* after = bytes; // just past the last run
    SysExRunScanner scanner(file);
    while (const auto run = scanner.next()) {
        VxFuzz::require(run->size() >= 2 && run->front() == 0xF0 && run->back() == 0xF7, "a run is F0 ... F7");
        VxFuzz::require(run->data() >= after && run->data() + run->size() <= bytes + size,
                        "runs lie inside the bytes, in order and apart");
        VxFuzz::require(std::find(after, run->data(), 0xF0) == run->data(), "a run starts at the next F0");
        VxFuzz::require(std::find(run->begin(), run->end(), 0xF7) == run->end() - 1, "a run ends at its first F7");
        after = run->data() + run->size();
        runs.push_back(*run);
    }
    const std::uint8_t* const end = bytes + size;
    VxFuzz::require(std::find(std::find(after, end, 0xF0), end, 0xF7) == end, "no complete run is left over");
    VxFuzz::require(!scanner.next(), "a scanner at its end stays there");

    const std::vector<MidiBytes> copied = sysExRuns(file);
    VxFuzz::require(copied.size() == runs.size(), "the copies are the runs");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        VxFuzz::require(std::equal(copied[i].begin(), copied[i].end(), runs[i].begin(), runs[i].end()),
                        "each copy is its run");
        (void)bulkHeaderKind(runs[i]);
    }

    // The product the file is checked against: that of the first run, so accepted runs are reached.
    std::uint16_t product = 0;
    if (!runs.empty()) {
        product = SysExMessage{runs.front()}.productId;
    }
    const BackupFileMessages checked = checkedBackupMessages(file, product);
    VxFuzz::require(checked.count == runs.size(), "every run is counted");
    if (checked.refusedAt != 0) {
        VxFuzz::require(checked.refusedAt <= runs.size() && checked.messages.empty(), "a refused file yields nothing");
        const std::size_t refused = checked.refusedAt - 1;
        for (std::size_t i = 0; i < refused; ++i) {
            VxFuzz::require(!bulkMessageRefusal(runs[i], i, product), "the runs before the refused one pass");
        }
        VxFuzz::require(bulkMessageRefusal(runs[refused], refused, product) == checked.refusal,
                        "the refusal is the refused run's");
        return 0;
    }
    VxFuzz::require(checked.messages == copied, "a file whose runs all pass yields every run");
    for (std::size_t i = 0; i < copied.size(); ++i) {
        const MidiBytes& run = copied[i];
        VxFuzz::require(!bulkMessageRefusal(run, i, product), "every message yielded passes");
        const SysEx2Message accepted{SysExMessage{ByteSpan(run)}};
        VxFuzz::require(accepted.valid && accepted.productId == product, "an accepted run parses");
        VxFuzz::require(accepted.serialNo == 0 && accepted.transactionId == 0, "an accepted run is anonymous");
        VxFuzz::require(accepted.msgType != SysEx2MsgType::SetCmdVal, "an accepted run is no command");
        VxFuzz::require(accepted.toAnonymousMidiMessage() == run, "an accepted run renders as itself");
    }
    return 0;
}
