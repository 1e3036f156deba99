// SysEx message and 7-bit codec throughput, next to a plain copy of the same number of bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "foundation/SysExCodec.h"
#include "foundation/SysExMessage.h"

namespace {

using namespace Quorvane;

// Measures how fast a SysEx2 parameter write with a 1 KiB body is serialised and parsed, how fast
// 28-bit numbers are packed into and read back from four 7-bit groups, and how fast memcpy copies
// the same byte counts. kibibyteRequest builds the one message that both SysEx2 benchmarks use.
// numbersFor gives both codec benchmarks the same pseudo-random numbers. Every benchmark reports
// bytes processed, so their rates can be compared directly.
constexpr std::size_t kibibyte = 1024;
constexpr std::size_t mebibyte = 1024 * 1024;
// F0, prefix, header fields and length (21 bytes), the body, checksum, F7.
constexpr std::size_t kibibyteFrame = kibibyte + 24;

// A parameter write whose body is exactly 1 KiB: eight full value blocks and a short list.
SysEx2Message kibibyteRequest() {
    SysEx2Message message;
    message.msgType = SysEx2MsgType::SetParmVal;
    message.dataType = SysEx2DataType::DeviceInfo;
    message.productId = 0x21;
    message.serialNo = 0x12345678;
    message.sessionId = 0x0ABCDEF;
    message.transactionId = 0x1234;
    for (std::uint8_t i = 0; i < 8; ++i) {
        auto values = std::make_shared<DataBlockParmVal>();
        // Block i holds one value, under key i, of 122 bytes that all equal 0x10 + i; block 3, for
        // example, holds 122 bytes of 0x13.
        values->values[i] = ByteVector(122, static_cast<std::uint8_t>(0x10 + i));
        message.blockList.push_back(values);
    }
    auto list = std::make_shared<DataBlockParmList>();
    list->ids = {1, 2};
    message.blockList.push_back(list);
    return message;
}

void BM_SysEx2Serialise(benchmark::State& state) {
    const SysEx2Message message = kibibyteRequest();
    std::size_t size = 0;
    for (auto _ : state) {
        MidiBytes midi = message.toMidiMessage();
        // The frame length is kept so that the byte count after the loop can be worked out from
        // it.
        size = midi.size();
        benchmark::DoNotOptimize(midi.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SysEx2Serialise);

void BM_SysEx2Parse(benchmark::State& state) {
    const MidiBytes midi = kibibyteRequest().toMidiMessage();
    // The check runs before timing starts, so the rate is only reported for the expected 1024 + 24
    // = 1048-byte frame.
    if (midi.size() != kibibyteFrame) {
        state.SkipWithError("body is not 1 KiB");
        return;
    }
    for (auto _ : state) {
        SysEx2Message parsed{SysExMessage(midi)};
        // Nine blocks are expected: the eight value blocks plus the list.
        if (!parsed.valid || parsed.blockList.size() != 9) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(parsed.blocks.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * midi.size()));
}
BENCHMARK(BM_SysEx2Parse);

// Four groups per 28-bit number, so 1 MiB of groups holds 256 Ki numbers.
std::vector<std::uint32_t> numbersFor(std::size_t bytes) {
    // For 1 MiB this gives 1048576 / 4 = 262144 numbers.
    std::vector<std::uint32_t> numbers(bytes / 4);
    std::uint32_t x = 12345;
    for (auto& n : numbers) {
        // The linear congruential step wraps modulo 2^32, and the fixed seed gives the same
        // sequence on every run.
        x = x * 1103515245u + 12345u;
        // The mask keeps the low 28 bits, so each number fits in four 7-bit groups.
        n = x & 0x0FFFFFFF;
    }
    return numbers;
}

void BM_SevenBitEncode(benchmark::State& state) {
    const auto numbers = numbersFor(mebibyte);
    ByteVector out;
    // Reserving here, and clearing (which keeps the capacity), keeps reallocation out of the timed
    // loop.
    out.reserve(mebibyte);
    for (auto _ : state) {
        out.clear();
        for (std::uint32_t n : numbers) {
            appendSevenBit(out, n, 4);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mebibyte));
}
BENCHMARK(BM_SevenBitEncode);

void BM_SevenBitDecode(benchmark::State& state) {
    ByteVector encoded;
    for (std::uint32_t n : numbersFor(mebibyte)) {
        appendSevenBit(encoded, n, 4);
    }
    for (auto _ : state) {
        ByteCursor cursor(encoded);
        std::uint64_t sum = 0;
        // The loop stops once fewer than four bytes remain. A 64-bit sum of up to 262144 values
        // below 2^28 cannot overflow.
        while (hasBytes(cursor, 4)) {
            sum += readSevenBit(cursor, 4);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_SevenBitDecode);

void BM_Memcpy(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const ByteVector source(size, 0x55);
    ByteVector target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
// The two sizes match the 1048-byte frame and the 1 MiB codec buffer.
BENCHMARK(BM_Memcpy)->Arg(kibibyteFrame)->Arg(mebibyte);

} // namespace

BENCHMARK_MAIN();
