#pragma once

// One local RTP-MIDI session: a session of the RTP-MIDI session library on a UDP port pair of
// its own (control `port`, data `port` + 1, both on 0.0.0.0), with a receive loop per socket
// on the I/O context it is given and a tick thread of its own (one library tick every 1 ms).
//
// As a MidiMessageSender it hands what is sent through it to the library for the session's
// peer. MIDI the library receives goes to the session's receiver (`setSender`), which the
// owning peer installs while the link is up. Datagrams the library wants sent leave through
// the matching socket; a host that cannot be reached is logged once until it recovers
// (UdpSendFailures).
//
// Threads: the tick thread (owned, joined by the destructor); the I/O context's thread (receive
// completions); any thread that sends. Every library call, and so every callback and whatever
// the receiver and the tick hook do, runs under the shared ExecutionLock.
//
// Threads that send through the session must have stopped before it is destroyed (a peer's
// owner stops them in onSessionDown). The I/O context must outlive the session; it may be
// stopped already when the session goes. Destruction stops the tick, frees the library's
// session and closes the sockets, all before it returns; a receive completion that is still
// queued keeps only the loop's own state alive and touches nothing of the session.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/MidiMessageSender.h"
#include "network/ExecutionLock.h"
#include "network/rtpmidi/RtpMidi.h"

namespace asio {
class io_context;
}

namespace Quorvane {

// One datagram the library wants sent: destination (dotted IPv4) and port, and which of the
// session's two sockets it leaves from.
struct OutgoingDatagram {
    const std::string& address;
    std::uint16_t port;
    bool fromDataPort;
    const std::uint8_t* bytes;
    std::size_t length;
};

// Sends the datagram from the session's own socket and says how that went.
using DatagramSocketSend = std::function<std::error_code()>;

// A step between the library and the socket: given the datagram and the socket send, it says
// how the send went. Empty: the socket send alone. Tests put a step here that fails on demand
// (nothing leaves the machine) or watches what goes out.
using DatagramSendStep = std::function<std::error_code(const OutgoingDatagram&, const DatagramSocketSend&)>;

class RtpMidiSession : public MidiMessageSender {
public:
    // Binds the pair, names the session "<host name> [<100..999>]" and creates the library's
    // session. Throws when a socket cannot be opened or bound (std::system_error naming "open"
    // or "bind"), when the host name cannot be read, or std::runtime_error
    // "rtpMidiSessionCreate returned nullptr"; nothing is left bound then.
    RtpMidiSession(asio::io_context& io, std::shared_ptr<ExecutionLock> lock, std::uint16_t port,
                   DatagramSendStep sendStep = {});
    ~RtpMidiSession() override;

    RtpMidiSession(const RtpMidiSession&) = delete;
    RtpMidiSession& operator=(const RtpMidiSession&) = delete;

    // One complete MIDI message for the peer. A refusal by the library is logged ("could not
    // send midi data to rtp session"), never thrown; without a library session nothing happens.
    void send(MidiBytes message) override;

    // The receiver of the peer's MIDI; null clears it. Taken under the ExecutionLock, so a
    // delivery runs either before the change or after it, never against a receiver that was
    // just released.
    void setSender(std::shared_ptr<MidiMessageSender> receiver);
    bool hasSender() const;
    // Runs after every tick, on the tick thread under the ExecutionLock.
    void setTickHook(std::function<void()> hook);

    const std::string& name() const { return name_; }
    std::uint16_t port() const { return port_; }
    ExecutionLock& executionLock() const { return *lock; }
    // The same lock, for what sends through the session and may outlive its owner.
    std::shared_ptr<ExecutionLock> sharedExecutionLock() const { return lock; }
    // The library's session; valid until the destructor. Call the library with it only under
    // the ExecutionLock.
    RTP_MIDI_SESSION* handle() const;

private:
    struct Sockets;
    class ReceiveLoop;

    static int udpSend(RTP_MIDI_SESSION*, const char* address, std::size_t addressLength, std::uint16_t port, int flags,
                       const std::uint8_t* bytes, std::size_t length, void* context);
    static void midiIn(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, const std::uint8_t* bytes, std::size_t length,
                       std::int64_t arrival, void* context);

    // The destructor's steps; also undoes a construction that failed half-way.
    void stop();
    void tickLoop();
    int sendDatagram(const char* address, std::size_t addressLength, std::uint16_t port, int flags,
                     const std::uint8_t* bytes, std::size_t length);

    // Guarded by the ExecutionLock.
    std::shared_ptr<MidiMessageSender> sender;
    std::function<void()> tickHook;
    std::shared_ptr<RTP_MIDI_SESSION> sessionHandle;

    const std::shared_ptr<ExecutionLock> lock;
    const std::uint16_t port_;
    const DatagramSendStep sendStep;
    // The sockets, `running` and what receive completions need: shared with the completions,
    // so one that runs late finds them and nothing of the session.
    std::shared_ptr<Sockets> sockets;
    std::string name_;

    // The tick thread's pause, cut short by the destructor.
    std::mutex pauseMutex;
    std::condition_variable pauseEnds;

    std::thread tickThread;
};

} // namespace Quorvane
