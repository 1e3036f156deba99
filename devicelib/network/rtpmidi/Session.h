#pragma once

// One local session: its peers, the routing of received datagrams to them, and the outbox of
// what the host is told (datagrams to send, MIDI in, peer updates).
//
// Every call into the session opens a call scope. What a call produces waits in the outbox and
// is handed to the host's callbacks, in order, when the outermost scope closes; a callback that
// calls the session again only adds to the outbox, which the running hand-over then empties.
// So no callback ever sees the session half way through a step, and a peer removed or a session
// freed from inside a callback stays in memory until the hand-over is done.
//
// Only datagrams from a peer's address and the matching one of its two ports reach that peer;
// a stranger's invitation gets NO (or, with rtpMidiAcceptAnyHost, a new peer), everything else
// from strangers is dropped and counted.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "network/rtpmidi/LibraryHooks.h"
#include "network/rtpmidi/PeerLink.h"
#include "network/rtpmidi/RtpMidi.h"

namespace Quorvane::RtpMidi {

struct SessionSetup {
    std::string name;
    RtpMidiUdpSend udpSend = nullptr;
    RtpMidiMidiIn midiIn = nullptr;
    RtpMidiPeerUpdate peerUpdate = nullptr;
    void* context = nullptr;
    bool acceptAnyHost = false;
    LibraryHooks hooks;
};

// Bounds of what a session holds.
struct SessionLimits {
    static constexpr std::size_t queuedDatagrams = 256;
    static constexpr std::size_t queuedMessages = 4096;
    static constexpr std::size_t peers = 16;
    static constexpr std::size_t spareBuffers = 32;
    static constexpr std::size_t sentMessageBytes = 64 * 1024;
    static constexpr std::int64_t dropSummaryInterval = 10 * PeerTimings::second;
};

class Session : private PeerHost {
public:
    explicit Session(SessionSetup setup);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens a call scope for the lifetime of the object; closing the outermost one hands the
    // outbox over and, after rtpMidiSessionFree, deletes the session.
    class CallScope {
    public:
        explicit CallScope(RTP_MIDI_SESSION& session);
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        RTP_MIDI_SESSION& session;
    };

    RTP_MIDI_PEER* addPeer(Ipv4Address address, std::uint16_t controlPort, void* context);
    void removePeer(RTP_MIDI_PEER* peer);
    void receive(std::string_view address, std::uint16_t port, int portFlag, ByteView bytes);
    void tick(std::int64_t now);
    bool sendMidi(ByteView message);
    // rtpMidiSessionFree: peers leave, the session goes when the outermost scope closes.
    void close();

    void logLine(int level, PeerLink* peer, const std::string& text) { log(level, peer, text, "session"); }
    // An error line that cannot itself end the call.
    void noteFailure(const char* what, const char* detail) noexcept;
    const LibraryHooks& hooks() const { return setup.hooks; }

private:
    struct Datagram {
        std::string address;
        std::uint16_t port;
        Port from;
        Bytes bytes;
    };
    struct MidiArrival {
        RTP_MIDI_PEER* peer;
        Bytes bytes;
        std::int64_t arrival;
    };
    struct PeerReport {
        RTP_MIDI_PEER* peer;
        int status;
    };
    using Notice = std::variant<Datagram, MidiArrival, PeerReport>;

    // PeerHost
    std::int64_t now() const override { return setup.hooks.now(); }
    std::uint32_t localSsrc() const override { return ssrc; }
    const std::string& localName() const override { return setup.name; }
    std::uint32_t randomNumber() override;
    Bytes spareBuffer() override;
    void send(const std::string& address, std::uint16_t port, Port from, Bytes bytes) override;
    void report(PeerLink& peer, RtpMidiPeerStatus status) override;
    void deliver(PeerLink& peer, Bytes message, std::int64_t arrival) override;
    bool logs(int level) const override { return setup.hooks.logs(level); }
    void log(int level, PeerLink* peer, const std::string& text, const char* part) override;

    // A log line whose text is only built when its level is written.
    template <typename Text>
    void note(int level, PeerLink* peer, Text&& text, const char* part = "session") {
        if (logs(level)) {
            log(level, peer, text(), part);
        }
    }

    static void leave(RTP_MIDI_SESSION& session);
    void handOver(Notice& notice);

    RTP_MIDI_PEER* findPeer(Ipv4Address address, std::uint16_t port, Port on) const;
    // Whether a peer whose session is up has `port` as its other port: its data port when the
    // packet came to our control port, its control port when it came to our data port.
    bool isOtherPortOfAnUpPeer(Ipv4Address address, std::uint16_t port, Port on) const;
    void receiveSessionPacket(Ipv4Address address, std::uint16_t port, Port on, ByteView bytes);
    void answerStranger(Ipv4Address address, std::uint16_t port, Port on, const Invitation& invitation);
    void dropped(const char* why, Ipv4Address address, std::uint16_t port);
    void dropped(const char* why, const std::function<std::string()>& sender);
    void summariseDrops(std::int64_t now);

    SessionSetup setup;
    // The system's nondeterministic source, opened once per session (opening it costs more than
    // a handshake on loopback): tokens, SSRCs and first sequence numbers.
    std::random_device random;
    const std::uint32_t ssrc;
    std::vector<std::unique_ptr<RTP_MIDI_PEER>> peers;
    // Removed peers wait here until the hand-over that may still name them is done.
    std::vector<std::unique_ptr<RTP_MIDI_PEER>> retired;

    std::deque<Notice> outbox;
    // Datagram buffers handed over already, kept for reuse: a long SysEx needs one per segment.
    std::vector<Bytes> spareBuffers;
    // The last sender address parsed: datagrams come in runs from the same peer.
    std::string lastSenderText;
    Ipv4Address lastSender;
    std::size_t queuedDatagrams = 0;
    std::size_t queuedMessages = 0;
    int depth = 0;
    bool handingOver = false;
    bool closing = false;

    // Dropped datagrams: the first after a quiet spell is logged, the rest counted.
    std::size_t dropsUnreported = 0;
    std::int64_t lastDropReportAt = 0;
    bool dropReported = false;
};

} // namespace Quorvane::RtpMidi

// The handle the host holds for a session.
struct Quorvane::RTP_MIDI_SESSION final : Quorvane::RtpMidi::Session {
    using Session::Session;
};
