// One received datagram, on the control and the data port, in every state a session's peer can
// be in: nothing may read out of bounds or throw, MIDI-in gets only complete messages, states
// stay known and answers go only to the sender.
//
// The input is a datagram from the peer at 10.0.0.20 (control port 5004, data port 5005, SSRC
// 5A 3C 11 F0, which the seeds carry), from the matching port and from the other one. OK, NO and BY whose token is 00 00 00 00 get the token
// of our invitation, so that the fuzzer reaches the steps behind the token check.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "network/rtpmidi/MidiList.h"
#include "network/rtpmidi/RtpMidi.h"

namespace {

using namespace Quorvane;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* peerAddress = "10.0.0.20";
constexpr std::uint16_t peerControl = 5004;
constexpr std::int64_t second = 10000;

std::int64_t ticks = 1'000'000;
std::int64_t clockNow() { return ticks; }

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "rtpmidi fuzz: %s\n", what);
        std::abort();
    }
}

struct Sent {
    std::string address;
    std::uint16_t port;
    int flags;
    Bytes bytes;
};

// The host side of one session: what it sent, and checks on what it is told.
struct Host {
    RTP_MIDI_SESSION* session = nullptr;
    RTP_MIDI_PEER* peer = nullptr;
    std::vector<Sent> sent;
    std::uint32_t token = 0;

    static int udpSend(RTP_MIDI_SESSION*, const char* address, std::size_t length, std::uint16_t port, int flags,
                       const std::uint8_t* bytes, std::size_t size, void* context) {
        auto* host = static_cast<Host*>(context);
        require((flags & rtpMidiSendIpv6) == 0, "IPv6 flag");
        require(size <= 1500, "datagram over 1500 bytes");
        host->sent.push_back({std::string(address, length), port, flags, Bytes(bytes, bytes + size)});
        return 1;
    }

    static void midiIn(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, const std::uint8_t* bytes, std::size_t length, std::int64_t,
                       void*) {
        require(RtpMidi::isOneCompleteMessage(RtpMidi::ByteView(bytes, length)), "incomplete MIDI message");
    }

    static void peerUpdate(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, int kind, int value, void*) {
        require(session != nullptr && peer != nullptr && kind == rtpMidiPeerStateChanged, "peer update");
        require(value >= 0 && value <= 10, "peer state");
        (void)rtpMidiPeerName(peer);
    }

    explicit Host(bool acceptAnyHost) {
        RtpMidiSessionOptions options;
        options.flags = acceptAnyHost ? rtpMidiAcceptAnyHost : 0;
        session = rtpMidiSessionCreate("Fuzz", rtpMidiInterfaceVersion, &udpSend, &midiIn, &peerUpdate, nullptr,
                                       rtpMidiDeliverWholeMessages, &options, this);
        require(session != nullptr, "session");
    }
    ~Host() { rtpMidiSessionFree(session); }

    // From the peer's port matching ours, or with `crossed` from its other one.
    void receive(int portFlag, const Bytes& bytes, bool crossed = false) {
        const std::uint16_t port = (portFlag == rtpMidiDataPort) != crossed ? peerControl + 1 : peerControl;
        rtpMidiSessionReceivedUdpPacket(session, peerAddress, 9, port, portFlag, bytes.data(), bytes.size());
    }
    void advance(std::int64_t by) {
        for (std::int64_t step = 0; step < by; step += second) {
            ticks += second;
            rtpMidiSessionTick(session, ticks);
        }
    }
    void add() {
        peer = rtpMidiSessionPeerAdd(session, peerAddress, 9, peerControl, 0, this);
        require(peer != nullptr, "peer add");
        require(!sent.empty() && sent.back().bytes.size() >= 12, "invitation");
        const Bytes& in = sent.back().bytes;
        token = std::uint32_t{in[8]} << 24 | std::uint32_t{in[9]} << 16 | std::uint32_t{in[10]} << 8 | in[11];
    }
    // An IN, OK, NO or BY from the peer with `token`.
    Bytes session4(char a, char b, std::uint32_t packetToken) const {
        Bytes p{0xFF, 0xFF, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 0, 0, 0, 2};
        for (int shift = 24; shift >= 0; shift -= 8) {
            p.push_back(static_cast<std::uint8_t>(packetToken >> shift));
        }
        p.insert(p.end(), {0x5A, 0x3C, 0x11, 0xF0, 'P', 0});
        return p;
    }
};

constexpr std::uint32_t peerToken = 0x01020304;
const Bytes openSysEx{0x80, 0x61, 0x00, 0x01, 0, 0, 0, 0, 0x5A, 0x3C, 0x11, 0xF0, 0x03, 0xF0, 0x01, 0xF0};

// The peer through the handshake to Active.
void bringUp(Host& h) {
    h.add();
    h.receive(rtpMidiControlPort, h.session4('O', 'K', h.token));
    h.receive(rtpMidiDataPort, h.session4('O', 'K', h.token));
}

// How a session and its peer get into each state before the datagram arrives.
struct State {
    bool acceptAnyHost;
    void (*reach)(Host&);
};

const State states[] = {
    {false, [](Host&) {}},             // no peer: the datagram is a stranger's
    {false, [](Host& h) { h.add(); }}, // inviting on the control port
    {false, [](Host& h) { h.add(); h.receive(rtpMidiControlPort, h.session4('O', 'K', h.token)); }}, // ... data port
    {false, [](Host& h) { h.add(); h.advance(13 * second); }},                                       // not reached
    {false, [](Host& h) { h.add(); h.receive(rtpMidiControlPort, h.session4('N', 'O', h.token)); }}, // rejected
    {false, bringUp},                                                                                // active
    {false, [](Host& h) { bringUp(h); h.receive(rtpMidiDataPort, openSysEx); }}, // active, SysEx open
    {false, [](Host& h) { bringUp(h); h.advance(31 * second); }},                // vanished
    {false, [](Host& h) { bringUp(h); h.advance(61 * second); }},                // dead
    {false, [](Host& h) { bringUp(h); h.receive(rtpMidiControlPort, h.session4('B', 'Y', h.token)); }}, // ended
    {false, [](Host& h) { bringUp(h); rtpMidiSessionPeerRemove(h.session, h.peer); h.peer = nullptr; }}, // removed
    {true, [](Host&) {}}, // open to invitations from any host
    {true, [](Host& h) { h.receive(rtpMidiControlPort, h.session4('I', 'N', peerToken)); }}, // answered on control
    {true,
     [](Host& h) { // answered on both ports: active as the invited side
         h.receive(rtpMidiControlPort, h.session4('I', 'N', peerToken));
         h.receive(rtpMidiDataPort, h.session4('I', 'N', peerToken));
     }},
};

// OK, NO and BY with a zero token take our invitation's token (or the peer's own, when it
// invited us).
Bytes withToken(const std::uint8_t* data, std::size_t size, std::uint32_t token) {
    Bytes bytes(data, data + size);
    if (size >= 12 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[8] == 0 && bytes[9] == 0 && bytes[10] == 0 &&
        bytes[11] == 0) {
        const std::uint16_t command = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
        if (command == 0x4F4B || command == 0x4E4F || command == 0x4259) {
            for (int i = 0; i < 4; ++i) {
                bytes[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(token >> (24 - 8 * i));
            }
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    require(rtpMidiInitialize(&clockNow, nullptr, rtpMidiLogNone, nullptr) == rtpMidiReady, "initialise");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& state : states) {
        for (const auto [portFlag, crossed] : {std::pair{rtpMidiControlPort, false}, std::pair{rtpMidiDataPort, false},
                                               std::pair{rtpMidiControlPort, true}, std::pair{rtpMidiDataPort, true}}) {
            Host host(state.acceptAnyHost);
            state.reach(host);
            const Bytes datagram = withToken(data, size, host.token != 0 ? host.token : peerToken);
            host.sent.clear();
            host.receive(portFlag, datagram, crossed);
            host.receive(portFlag, datagram, crossed);
            host.advance(second);
            for (const auto& sent : host.sent) {
                require(sent.address == peerAddress, "answer to another host");
            }
            if (host.peer != nullptr) {
                const int state = rtpMidiPeerState(host.peer);
                require(state >= 1 && state <= 10, "state of an added peer");
            }
        }
    }
    return 0;
}
