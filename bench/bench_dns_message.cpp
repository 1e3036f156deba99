// The DNS reader on a typical multicast DNS response, against a plain copy of the same bytes
// measured alternately (target: at most 150 times as long, counter "ratio_to_copy"), and on the
// two worst messages its limits allow in the largest datagram the program reads, 9,000 bytes
// (target: at most 1 ms a message, counter "ms"): the most name steps per byte, the most
// distinct name text, and the most TXT attributes. Counters "allocations" and "page_faults" are
// a read's allocations (operator new) and minor page faults, on average.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Median.h"
#include "network/DnsMessage.h"
#include "support/DnsResponseWriter.h"

namespace {
std::atomic<std::uint64_t> allocationCount{0};
} // namespace

// Every allocation of the program counted, so that a read's can be told.
void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// The replaced operator new allocates with malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace Quorvane;
using Bytes = std::vector<std::uint8_t>;

// This thread's minor page faults so far.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Allocations and minor page faults per read over a benchmark's loop.
class ReadCosts {
public:
    ReadCosts() : allocations(allocationCount.load()), faults(minorFaults()) {}
    void report(benchmark::State& state, std::int64_t reads) const {
        const auto per = [&](double total) { return reads > 0 ? total / static_cast<double>(reads) : 0.0; };
        state.counters["allocations"] = per(static_cast<double>(allocationCount.load() - allocations));
        state.counters["page_faults"] = per(static_cast<double>(minorFaults() - faults));
    }

private:
    std::uint64_t allocations;
    long faults;
};

// What an RTP-MIDI responder answers to our query: PTR, SRV, TXT and A with compressed names,
// about 200 bytes.
Bytes typicalResponse() {
    return Testing::DnsResponseWriter()
        .ptr("_apple-midi._udp.local.", "Velmora Studio Rack 12._apple-midi._udp.local.")
        .srv("Velmora Studio Rack 12._apple-midi._udp.local.", 5004, "velmora-studio-rack-12.local.")
        .txt("Velmora Studio Rack 12._apple-midi._udp.local.", {"txtvers=1", "f=1", "s=2", "model=rack-12"})
        .a("velmora-studio-rack-12.local.", {192, 168, 1, 20})
        .bytes();
}

void appendWord(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendPointer(Bytes& out, std::size_t offset) { appendWord(out, 0xC000 | offset); }

// The most work per byte the limits allow. The questions build a chain of 127 nodes, each a
// one-byte label and a pointer to the node before it, so a name that starts at the last node
// takes all 128 steps and is as long as a name may be (255 bytes written out). Then, up to the
// 9000 bytes of the largest multicast DNS message, PTR answers of 14 bytes whose owner and
// target are both two-byte pointers to that last node.
Bytes worstMessage() {
    constexpr std::size_t nodes = 127;
    constexpr std::size_t labelSize = 1;
    constexpr std::size_t messageSize = 9000;
    Bytes out(12, 0);
    std::size_t previous = 0;
    for (std::size_t node = 0; node < nodes; ++node) {
        const std::size_t start = out.size();
        out.push_back(labelSize);
        out.insert(out.end(), labelSize, static_cast<std::uint8_t>('a' + node % 26));
        if (node == 0) {
            out.push_back(0);
        } else {
            appendPointer(out, previous);
        }
        appendWord(out, DnsType::PTR);
        appendWord(out, dnsClassIn);
        previous = start;
    }
    std::size_t answers = 0;
    while (out.size() + 14 <= messageSize) {
        appendPointer(out, previous);
        appendWord(out, DnsType::PTR);
        appendWord(out, dnsClassIn);
        appendWord(out, 0);
        appendWord(out, 120);
        appendWord(out, 2);
        appendPointer(out, previous);
        ++answers;
    }
    out[4] = 0;
    out[5] = static_cast<std::uint8_t>(nodes);
    out[6] = static_cast<std::uint8_t>(answers >> 8);
    out[7] = static_cast<std::uint8_t>(answers);
    return out;
}

// The most distinct name text: one record of a type the reader skips, whose body holds a name of
// 250 bytes of text and, up to offset 2048 (the furthest a name may start), names of a one-byte
// label of their own and a pointer to it (446 distinct texts of 252 bytes); then PTR answers of
// 14 bytes whose owner and target point to those names, up to 9000 bytes.
Bytes distinctNamesMessage() {
    constexpr std::size_t messageSize = 9000;
    constexpr std::size_t nameArea = 2048;
    Bytes out(12, 0);
    out.push_back(0);
    appendWord(out, 99);
    appendWord(out, dnsClassIn);
    appendWord(out, 0);
    appendWord(out, 120);
    const std::size_t lengthAt = out.size();
    appendWord(out, 0);
    const std::size_t longName = out.size();
    for (int label = 0; label < 3; ++label) {
        out.push_back(63);
        out.insert(out.end(), 63, 'q');
    }
    out.push_back(57);
    out.insert(out.end(), 57, 'r');
    out.push_back(0);
    std::vector<std::size_t> names;
    while (out.size() + 4 <= nameArea) {
        names.push_back(out.size());
        out.push_back(1);
        out.push_back(static_cast<std::uint8_t>(names.size()));
        appendPointer(out, longName);
    }
    const std::size_t body = out.size() - lengthAt - 2;
    out[lengthAt] = static_cast<std::uint8_t>(body >> 8);
    out[lengthAt + 1] = static_cast<std::uint8_t>(body);
    std::size_t answers = 1;
    for (std::size_t i = 0; out.size() + 14 <= messageSize; ++i) {
        appendPointer(out, names[i % names.size()]);
        appendWord(out, DnsType::PTR);
        appendWord(out, dnsClassIn);
        appendWord(out, 0);
        appendWord(out, 120);
        appendWord(out, 2);
        appendPointer(out, names[(i + names.size() / 2) % names.size()]);
        ++answers;
    }
    out[6] = static_cast<std::uint8_t>(answers >> 8);
    out[7] = static_cast<std::uint8_t>(answers);
    return out;
}

// The most TXT attributes: one TXT answer whose body is 3-byte strings, each a distinct 2-byte
// key without a value, up to 9000 bytes.
Bytes manyTxtStringsMessage() {
    constexpr std::size_t messageSize = 9000;
    Bytes out(12, 0);
    out[7] = 1;
    out.push_back(1);
    out.push_back('t');
    out.push_back(0);
    appendWord(out, DnsType::TXT);
    appendWord(out, dnsClassIn);
    appendWord(out, 0);
    appendWord(out, 120);
    const std::size_t lengthAt = out.size();
    appendWord(out, 0);
    for (std::size_t key = 0; out.size() + 3 <= messageSize; ++key) {
        out.push_back(2);
        out.push_back(static_cast<std::uint8_t>('A' + key / 60));
        out.push_back(static_cast<std::uint8_t>('A' + key % 60));
    }
    const std::size_t body = out.size() - lengthAt - 2;
    out[lengthAt] = static_cast<std::uint8_t>(body >> 8);
    out[lengthAt + 1] = static_cast<std::uint8_t>(body);
    return out;
}

void parseLoop(benchmark::State& state, const Bytes& bytes, std::size_t expectedRecords) {
    const ReadCosts costs;
    for (auto _ : state) {
        DnsMessage message = parseDnsMessage(bytes);
        if (!message.valid || message.records.size() != expectedRecords) {
            state.SkipWithError("the message did not read as built");
            break;
        }
        benchmark::DoNotOptimize(message.records.data());
    }
    costs.report(state, state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["message_bytes"] = static_cast<double>(bytes.size());
}

// The typical response read, and copied, in alternating batches: a copy takes a few
// nanoseconds, so each side is timed over a batch, and each iteration gives one ratio of the
// per-message times; counter "ratio_to_copy" is the median of those ratios.
void BM_ParseTypicalAgainstCopy(benchmark::State& state) {
    constexpr int parsesPerBatch = 64;
    constexpr int copiesPerBatch = 4096;
    using Clock = std::chrono::steady_clock;
    const Bytes source = typicalResponse();
    Bytes target(source.size());
    std::vector<double> ratios;
    std::vector<double> parseTimes;
    std::vector<double> copyTimes;
    ratios.reserve(state.max_iterations);
    parseTimes.reserve(state.max_iterations);
    copyTimes.reserve(state.max_iterations);
    const ReadCosts costs;
    for (auto _ : state) {
        const auto parseStart = Clock::now();
        for (int i = 0; i < parsesPerBatch; ++i) {
            DnsMessage message = parseDnsMessage(source);
            if (!message.valid || message.records.size() != 4) {
                state.SkipWithError("the message did not read as built");
                return;
            }
            benchmark::DoNotOptimize(message.records.data());
        }
        const auto copyStart = Clock::now();
        for (int i = 0; i < copiesPerBatch; ++i) {
            std::memcpy(target.data(), source.data(), source.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        const auto copyEnd = Clock::now();
        const double parseNs = std::chrono::duration<double, std::nano>(copyStart - parseStart).count() / parsesPerBatch;
        const double copyNs = std::chrono::duration<double, std::nano>(copyEnd - copyStart).count() / copiesPerBatch;
        parseTimes.push_back(parseNs);
        copyTimes.push_back(copyNs);
        ratios.push_back(parseNs / copyNs);
        state.SetIterationTime(parseNs * 1e-9);
    }
    costs.report(state, state.iterations() * parsesPerBatch);
    state.counters["parse_ns"] = Median(parseTimes);
    state.counters["copy_ns"] = Median(copyTimes);
    state.counters["ratio_to_copy"] = Median(ratios);
    state.counters["message_bytes"] = static_cast<double>(source.size());
}
BENCHMARK(BM_ParseTypicalAgainstCopy)->UseManualTime()->Iterations(2000);

// A message whose answer count names every record it holds, read again and again; counter "ms".
void parseTimed(benchmark::State& state, const Bytes& bytes) {
    const std::size_t answers = (std::size_t{bytes[6]} << 8) | bytes[7];
    const auto start = std::chrono::steady_clock::now();
    parseLoop(state, bytes, answers);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    state.counters["ms"] = spent.count() / static_cast<double>(state.iterations());
}

void BM_ParseWorstMessage(benchmark::State& state) { parseTimed(state, worstMessage()); }
BENCHMARK(BM_ParseWorstMessage);

void BM_ParseDistinctNamesMessage(benchmark::State& state) { parseTimed(state, distinctNamesMessage()); }
BENCHMARK(BM_ParseDistinctNamesMessage);

void BM_ParseManyTxtStringsMessage(benchmark::State& state) { parseTimed(state, manyTxtStringsMessage()); }
BENCHMARK(BM_ParseManyTxtStringsMessage);

} // namespace

BENCHMARK_MAIN();
