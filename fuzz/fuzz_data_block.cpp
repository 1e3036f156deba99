// One data block: the first byte picks the block type, the rest is its payload. Parse, dump,
// and parse -> serialise -> parse.

#include <cstddef>
#include <cstdint>

#include "SysExRoundTrip.h"
#include "foundation/DataBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace Quorvane;
    if (size == 0) {
        return 0;
    }
    static constexpr int types[] = {1, 2, 3, 4, 5, 6, 0x70};
    const auto block = makeDataBlock(types[bytes[0] % 7]);
    const bool ok = block->parse(ByteSpan(bytes + 1, size - 1));
    (void)block->dump();
    if (!ok) {
        return 0;
    }
    const auto again = makeDataBlock(block->type);
    VxFuzz::require(again->parse(block->serialize()), "block reparsed");
    VxFuzz::require(VxFuzz::sameBlockFields(*block, *again), "block fields");
    return 0;
}
