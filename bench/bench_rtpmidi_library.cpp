// The RTP-MIDI session library against baselines measured in the same run:
//   1. a 16 KiB SysEx segmented by one session and joined by another in memory, against a
//      memcpy of 16 KiB (target: at most 20 times as long), the two in alternating batches;
//   2. the same SysEx from one session to another over loopback UDP, against a bare sender and
//      receiver moving the same bytes in packets of the same sizes with the same system calls
//      as the test's host (target: at least half the bare throughput, so at most twice the time);
//   3. a handshake over loopback, from adding the peer to the report of Active, against two bare
//      UDP echo round trips (target: at most 3 times as long).
// Each benchmark alternates its baseline and the library, so that the machine's load meets both
// alike. Five repetitions each; the ratios of the medians are printed at the end.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Median.h"
#include "network/rtpmidi/RtpMidi.h"
#include "support/LoopbackRtpHost.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::LoopbackRtpHost;
using Quorvane::Testing::RtpBytes;
using Quorvane::Testing::RtpMidiLibraryUse;
using Quorvane::Testing::steadyRtpTicks;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t sysExBytes = 16 * 1024;

RtpBytes deviceSysEx() {
    RtpBytes message(sysExBytes);
    message.front() = 0xF0;
    for (std::size_t i = 1; i + 1 < message.size(); ++i) {
        message[i] = static_cast<std::uint8_t>(i & 0x7F);
    }
    message.back() = 0xF7;
    return message;
}

// ---- 1. In memory -----------------------------------------------------------------------

// Two sessions whose UDP-send callbacks hand each datagram straight to the other session.
struct DirectPair {
    RTP_MIDI_SESSION* program = nullptr;
    RTP_MIDI_SESSION* unit = nullptr;
    std::size_t received = 0;

    static int send(RTP_MIDI_SESSION* from, const char*, std::size_t, std::uint16_t, int flags,
                    const std::uint8_t* bytes, std::size_t size, void* context) {
        auto* pair = static_cast<DirectPair*>(context);
        const bool fromProgram = from == pair->program;
        const char* address = fromProgram ? "10.0.0.2" : "10.0.0.3";
        const bool data = (flags & rtpMidiSendFromDataPort) != 0;
        const auto port = static_cast<std::uint16_t>((fromProgram ? 15004 : 5004) + (data ? 1 : 0));
        rtpMidiSessionReceivedUdpPacket(fromProgram ? pair->unit : pair->program, address, 8, port,
                                        data ? rtpMidiDataPort : rtpMidiControlPort, bytes, size);
        return 1;
    }
    static void midiIn(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, const std::uint8_t*, std::size_t length, std::int64_t,
                       void* context) {
        static_cast<DirectPair*>(context)->received += length;
    }
};

void BM_SegmentAndJoin16KiB(benchmark::State& state) {
    RtpMidiLibraryUse library(&steadyRtpTicks, rtpMidiLogNone);
    DirectPair pair;
    RtpMidiSessionOptions closed;
    RtpMidiSessionOptions open;
    open.flags = rtpMidiAcceptAnyHost;
    pair.program = rtpMidiSessionCreate("Velmora", rtpMidiInterfaceVersion, &DirectPair::send, &DirectPair::midiIn,
                                        nullptr, nullptr, rtpMidiDeliverWholeMessages, &closed, &pair);
    pair.unit = rtpMidiSessionCreate("Unit", rtpMidiInterfaceVersion, &DirectPair::send, &DirectPair::midiIn, nullptr,
                                     nullptr, rtpMidiDeliverWholeMessages, &open, &pair);
    RTP_MIDI_PEER* peer = rtpMidiSessionPeerAdd(pair.program, "10.0.0.3", 8, 5004, 0, nullptr);
    if (rtpMidiPeerState(peer) != 3) {
        state.SkipWithError("the pair did not come up");
    }
    const RtpBytes message = deviceSysEx();
    RtpBytes copy(message.size());
    // A copy takes well under a microsecond: each side is timed over a batch, and each iteration
    // gives one ratio of the per-message times; counter "ratio" is the median of those ratios.
    constexpr int messagesPerBatch = 4;
    constexpr int copiesPerBatch = 64;
    std::vector<double> libraryTimes;
    std::vector<double> copyTimes;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto libraryStart = Clock::now();
        for (int i = 0; i < messagesPerBatch; ++i) {
            rtpMidiSessionSendMidiData(pair.program, 0, message.data(), message.size());
        }
        const auto copyStart = Clock::now();
        for (int i = 0; i < copiesPerBatch; ++i) {
            std::memcpy(copy.data(), message.data(), message.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        const auto copyEnd = Clock::now();
        const double libraryNs = std::chrono::duration<double, std::nano>(copyStart - libraryStart).count() / messagesPerBatch;
        const double copyNs = std::chrono::duration<double, std::nano>(copyEnd - copyStart).count() / copiesPerBatch;
        libraryTimes.push_back(libraryNs);
        copyTimes.push_back(copyNs);
        ratios.push_back(libraryNs / copyNs);
        state.SetIterationTime(libraryNs * 1e-9);
    }
    if (pair.received != static_cast<std::size_t>(state.iterations()) * messagesPerBatch * sysExBytes) {
        state.SkipWithError("a message did not arrive whole");
    }
    state.counters["library_ns"] = Median(libraryTimes);
    state.counters["copy_ns"] = Median(copyTimes);
    state.counters["ratio"] = Median(ratios);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * messagesPerBatch * sysExBytes));
    rtpMidiSessionFree(pair.program);
    rtpMidiSessionFree(pair.unit);
}

// ---- Bare UDP on loopback ---------------------------------------------------------------

struct BareSocket {
    int fd = -1;
    sockaddr_in address{};

    BareSocket() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int buffer = 1 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("bare socket");
        }
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    }
    ~BareSocket() { ::close(fd); }
    BareSocket(const BareSocket&) = delete;
    BareSocket& operator=(const BareSocket&) = delete;

    void sendTo(const BareSocket& to, const std::uint8_t* bytes, std::size_t size) const {
        ::sendto(fd, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to.address), sizeof to.address);
    }
    // Waits for one datagram and reads it, as a host's receive loop does.
    ssize_t receive(std::uint8_t* buffer, std::size_t size) const {
        pollfd one{fd, POLLIN, 0};
        ::poll(&one, 1, 1000);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        return ::recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &length);
    }
};

// The datagram sizes the library uses for a 16 KiB SysEx: 12-byte RTP header, 2-byte section
// header, lists of at most 1,198 bytes.
std::vector<std::size_t> segmentDatagramSizes() {
    std::vector<std::size_t> sizes;
    std::size_t data = sysExBytes - 2;
    while (data > 0) {
        const std::size_t part = std::min<std::size_t>(data, 1196);
        sizes.push_back(14 + part + 2);
        data -= part;
    }
    return sizes;
}

// Times one operation of each pair in turn, so that a change in the machine's load meets both
// alike; the benchmark's own time is the library's, the counters give both and their ratio.
class Alternation {
public:
    template <typename Work>
    static double seconds(Work&& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    void add(double bareSeconds, double librarySeconds) {
        bare += bareSeconds;
        library += librarySeconds;
        ++count;
    }

    void report(benchmark::State& state) const {
        if (count == 0 || bare <= 0) {
            return;
        }
        state.counters["bare_us"] = bare / count * 1e6;
        state.counters["library_us"] = library / count * 1e6;
        state.counters["ratio"] = library / bare;
    }

private:
    double bare = 0;
    double library = 0;
    std::size_t count = 0;
};

// ---- 2. 16 KiB over loopback ------------------------------------------------------------

// A bare sender and receiver moving the library's datagram sizes with the calls the test host
// makes: one batch send, then poll and batch receives until all are in.
class BareTransfer {
public:
    BareTransfer() : sizes(segmentDatagramSizes()), payload(2048, 0x11), buffers(sizes.size() * 8192) {
        out.resize(sizes.size());
        outPieces.resize(sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            outPieces[i] = {payload.data(), sizes[i]};
            out[i].msg_hdr.msg_name = &receiver.address;
            out[i].msg_hdr.msg_namelen = sizeof receiver.address;
            out[i].msg_hdr.msg_iov = &outPieces[i];
            out[i].msg_hdr.msg_iovlen = 1;
        }
        in.resize(sizes.size());
        inPieces.resize(sizes.size());
        senders.resize(sizes.size());
    }

    std::size_t move() {
        ::sendmmsg(sender.fd, out.data(), static_cast<unsigned>(out.size()), 0);
        std::size_t moved = 0;
        std::size_t datagrams = 0;
        while (datagrams < sizes.size()) {
            pollfd one{receiver.fd, POLLIN, 0};
            ::poll(&one, 1, 1000);
            for (std::size_t i = 0; i < in.size(); ++i) {
                inPieces[i] = {buffers.data() + i * 8192, 8192};
                in[i] = mmsghdr{};
                in[i].msg_hdr.msg_iov = &inPieces[i];
                in[i].msg_hdr.msg_iovlen = 1;
                in[i].msg_hdr.msg_name = &senders[i];
                in[i].msg_hdr.msg_namelen = sizeof senders[i];
            }
            const int got = ::recvmmsg(receiver.fd, in.data(), static_cast<unsigned>(in.size()), MSG_DONTWAIT, nullptr);
            for (int i = 0; i < got; ++i) {
                moved += in[static_cast<std::size_t>(i)].msg_len;
            }
            datagrams += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        return moved;
    }

private:
    BareSocket sender;
    BareSocket receiver;
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> buffers;
    std::vector<mmsghdr> out;
    std::vector<iovec> outPieces;
    std::vector<mmsghdr> in;
    std::vector<iovec> inPieces;
    std::vector<sockaddr_in> senders;
};

void BM_Loopback16KiB(benchmark::State& state) {
    RtpMidiLibraryUse library(&steadyRtpTicks, rtpMidiLogNone);
    LoopbackRtpHost program("Velmora");
    LoopbackRtpHost unit("Unit", true);
    RTP_MIDI_PEER* peer = program.addPeer(unit.controlPort());
    for (int i = 0; i < 100 && rtpMidiPeerState(peer) != 3; ++i) {
        unit.pump(10ms);
        program.pump(10ms);
    }
    if (rtpMidiPeerState(peer) != 3) {
        state.SkipWithError("the pair did not come up");
    }
    BareTransfer bare;
    Alternation times;
    const RtpBytes message = deviceSysEx();
    std::size_t arrived = 0;
    for (auto _ : state) {
        const double bareSeconds = Alternation::seconds([&] { benchmark::DoNotOptimize(bare.move()); });
        const double librarySeconds = Alternation::seconds([&] {
            program.send(message);
            while (unit.host().midiIn().empty()) {
                unit.pump(1000ms);
            }
            program.pump(0ms); // the unit's receiver feedback and clock synchronisation
        });
        state.SetIterationTime(librarySeconds);
        times.add(bareSeconds, librarySeconds);
        arrived += unit.host().midiIn().size();
        unit.host().clearMidiIn();
    }
    if (arrived != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a message did not arrive whole");
    }
    times.report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sysExBytes));
}

// ---- 3. Handshake -----------------------------------------------------------------------

// Two bare UDP echo round trips of an invitation-sized datagram.
class BareEcho {
public:
    void twoRoundTrips() {
        for (int trip = 0; trip < 2; ++trip) {
            client.sendTo(echo, invitation.data(), invitation.size());
            const ssize_t got = echo.receive(buffer.data(), buffer.size());
            echo.sendTo(client, buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
            benchmark::DoNotOptimize(client.receive(buffer.data(), buffer.size()));
        }
    }

private:
    BareSocket client;
    BareSocket echo;
    std::vector<std::uint8_t> invitation = std::vector<std::uint8_t>(24, 0x11);
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(8192);
};

void BM_Handshake(benchmark::State& state) {
    RtpMidiLibraryUse library(&steadyRtpTicks, rtpMidiLogNone);
    LoopbackRtpHost program("Velmora");
    LoopbackRtpHost unit("Unit", true);
    BareEcho bare;
    Alternation times;
    // The handshake ends where the peer-update callback reports Active; the clock
    // synchronisation that starts right after it is not part of it.
    Clock::time_point activeAt;
    program.host().onPeerUpdate([&](const Quorvane::Testing::PeerUpdate& update) {
        if (update.state == 3) {
            activeAt = Clock::now();
        }
    });
    // Loopback delivers within the sending call, so two empty pumps in a row mean nothing is
    // in flight; no waiting, so the thread stays as warm as the baseline's.
    const auto settle = [&] {
        while (unit.pump(0ms) + program.pump(0ms) > 0) {
        }
    };
    for (auto _ : state) {
        const double bareSeconds = Alternation::seconds([&] { bare.twoRoundTrips(); });
        const auto start = Clock::now();
        RTP_MIDI_PEER* peer = program.addPeer(unit.controlPort());
        while (rtpMidiPeerState(peer) == 1) {
            unit.pump(1000ms);
            program.pump(1000ms);
        }
        if (rtpMidiPeerState(peer) != 3) {
            state.SkipWithError("the handshake failed");
            break;
        }
        const double librarySeconds = std::chrono::duration<double>(activeAt - start).count();
        state.SetIterationTime(librarySeconds);
        times.add(bareSeconds, librarySeconds);
        // Not timed: the clock synchronisation that follows, and the end of the session.
        settle();
        program.removePeer(peer);
        settle();
    }
    times.report(state);
}

BENCHMARK(BM_SegmentAndJoin16KiB)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Loopback16KiB)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Handshake)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median ratio counter of every benchmark so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
                    ratios[run.run_name.function_name] = ratio->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Measured with its baseline in turn, inside one benchmark.
    void printRatio(const char* what, const char* alternating, double target) const {
        if (const auto r = ratios.find(alternating); r != ratios.end()) {
            print(what, r->second, target);
        }
    }

private:
    static void print(const char* what, double ratio, double target) {
        std::printf("%-44s %7.2fx (target at most %.0fx) %s\n", what, ratio, target,
                    ratio <= target ? "met" : "MISSED");
    }

    std::map<std::string, double> ratios;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of medians:\n");
    reporter.printRatio("segment + join 16 KiB / memcpy 16 KiB", "BM_SegmentAndJoin16KiB", 20);
    reporter.printRatio("16 KiB over loopback: library / bare time", "BM_Loopback16KiB", 2);
    reporter.printRatio("handshake / two bare echo round trips", "BM_Handshake", 3);
    benchmark::Shutdown();
    return 0;
}
