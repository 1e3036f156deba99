#pragma once

// Benchmarks' baseline for RTP-MIDI: a bare library session on plain loopback sockets with one
// thread and a plain mutex, the least a host of the session library can do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/MidiBytes.h"
#include "network/TickClock.h"
#include "network/rtpmidi/RtpMidi.h"
#include "support/LoopbackRtpHost.h"

namespace Quorvane::Benchmarks {

inline constexpr auto bareRtpMidiPatience = std::chrono::seconds(10);

// A library session on plain sockets bound to 127.0.0.1 with one thread that waits on both
// and ticks every millisecond: the least a host can do.
class BareRtpMidiInstance {
public:
    using OnMidi = std::function<void(BareRtpMidiInstance&, const MidiBytes&)>;

    BareRtpMidiInstance(bool acceptAnyHost, OnMidi onMidi) : onMidi(std::move(onMidi)) {
        RtpMidiSessionOptions options;
        options.flags = acceptAnyHost ? rtpMidiAcceptAnyHost : 0;
        session = rtpMidiSessionCreate("Bare", rtpMidiInterfaceVersion, &udpSend, &midiIn, &peerUpdate, nullptr,
                                       rtpMidiDeliverWholeMessages, &options, this);
        if (session == nullptr) {
            throw std::runtime_error("bare session refused");
        }
        thread = std::thread([this] { run(); });
    }
    ~BareRtpMidiInstance() {
        running = false;
        thread.join();
        std::lock_guard hold(mutex);
        rtpMidiSessionFree(session);
    }

    std::uint16_t port() const { return sockets.port; }
    void invite(std::uint16_t remotePort) {
        std::lock_guard hold(mutex);
        rtpMidiSessionPeerAdd(session, "127.0.0.1", 9, remotePort, 0, this);
    }
    void waitUntilActive() {
        if (!waitForActive()) {
            throw std::runtime_error("bare sessions did not connect");
        }
    }
    // False when the session did not come up within the patience.
    bool waitForActive() {
        std::unique_lock hold(mutex);
        return changed.wait_for(hold, bareRtpMidiPatience, [&] { return active; });
    }
    void send(const MidiBytes& message) {
        std::lock_guard hold(mutex);
        rtpMidiSessionSendMidiData(session, 0, message.data(), message.size());
    }

private:
    void run() {
        std::vector<std::uint8_t> buffer(8192);
        std::int64_t lastTick = 0;
        while (running) {
            pollfd fds[2] = {{sockets.control, POLLIN, 0}, {sockets.data, POLLIN, 0}};
            ::poll(fds, 2, 1);
            for (const auto& ready : fds) {
                if ((ready.revents & POLLIN) == 0) {
                    continue;
                }
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got = ::recvfrom(ready.fd, buffer.data(), buffer.size(), 0,
                                               reinterpret_cast<sockaddr*>(&from), &length);
                if (got <= 0) {
                    continue;
                }
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                std::lock_guard hold(mutex);
                rtpMidiSessionReceivedUdpPacket(session, text, std::strlen(text), ntohs(from.sin_port),
                                                ready.fd == sockets.data ? rtpMidiDataPort : rtpMidiControlPort,
                                                buffer.data(), static_cast<std::size_t>(got));
            }
            const std::int64_t now = tickNow();
            if (now - lastTick >= 10) {
                std::lock_guard hold(mutex);
                rtpMidiSessionTick(session, now);
                lastTick = now;
            }
        }
    }

    static int udpSend(RTP_MIDI_SESSION*, const char*, std::size_t, std::uint16_t port, int flags,
                       const std::uint8_t* bytes, std::size_t length, void* context) {
        auto* self = static_cast<BareRtpMidiInstance*>(context);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = (flags & rtpMidiSendFromDataPort) != 0 ? self->sockets.data : self->sockets.control;
        return ::sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                       static_cast<ssize_t>(length)
                   ? 1
                   : 0;
    }
    static void midiIn(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, const std::uint8_t* bytes, std::size_t length,
                       std::int64_t, void* context) {
        auto* self = static_cast<BareRtpMidiInstance*>(context);
        self->onMidi(*self, MidiBytes(bytes, bytes + length));
    }
    static void peerUpdate(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, int kind, int value, void* context) {
        auto* self = static_cast<BareRtpMidiInstance*>(context);
        if (kind == rtpMidiPeerStateChanged && value == static_cast<int>(RtpMidiPeerStatus::Active)) {
            self->active = true;
            self->changed.notify_all();
        }
    }

    Testing::LoopbackRtpHost::SocketPair sockets;
    OnMidi onMidi;
    std::recursive_mutex mutex;
    std::condition_variable_any changed;
    bool active = false;
    RTP_MIDI_SESSION* session = nullptr;
    std::atomic<bool> running{true};
    std::thread thread;
};

} // namespace Quorvane::Benchmarks
