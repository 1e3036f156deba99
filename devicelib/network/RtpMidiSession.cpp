// A local RTP-MIDI session on its own UDP port pair: sockets, receive loops, tick thread and
// the library's session callbacks.

#include "network/RtpMidiSession.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <random>
#include <stdexcept>

#include <asio.hpp>

#include "foundation/Ipv4Address.h"
#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "network/CloseOnExecUdpSocket.h"
#include "network/RtpMidiPeer.h"
#include "network/TickClock.h"
#include "network/UdpSendFailures.h"

namespace Quorvane {

using asio::ip::udp;

namespace {

constexpr int socketBufferBytes = 1 << 20;
constexpr std::size_t receiveBufferBytes = 8192;
constexpr auto tickPause = std::chrono::milliseconds(1);

std::string sessionName() {
    std::random_device source;
    const int number = std::uniform_int_distribution<int>(100, 999)(source);
    std::array<char, 1024> host{};
    if (::gethostname(host.data(), host.size() - 1) != 0) {
        throw std::system_error(errno, std::generic_category(), "gethostname");
    }
    return std::string(host.data()) + " [" + std::to_string(number) + "]";
}

// Closed in processes started from ours.
void openBound(udp::socket& socket, std::uint16_t port) {
    openCloseOnExec(socket);
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), port));
}

void enlargeBuffers(udp::socket& socket) {
    std::error_code ignored;
    socket.set_option(asio::socket_base::receive_buffer_size(socketBufferBytes), ignored);
    socket.set_option(asio::socket_base::send_buffer_size(socketBufferBytes), ignored);
}

} // namespace

// What the receive completions share with the session. Every member but `running` is used
// under the ExecutionLock only: the I/O thread re-arms a receive, the destructor closes the
// sockets, and library callbacks send from them, never at the same time.
struct RtpMidiSession::Sockets {
    Sockets(asio::io_context& io, std::shared_ptr<ExecutionLock> lock) : lock(std::move(lock)), control(io), data(io) {}

    const std::shared_ptr<ExecutionLock> lock;
    udp::socket control;
    udp::socket data;
    // The library's session while completions may feed it; null once it is freed.
    RTP_MIDI_SESSION* session = nullptr;
    // Cleared when the destructor closes the sockets: nothing re-arms after that.
    bool open = true;
    // Read without the lock by the tick thread and the completions.
    std::atomic<bool> running{false};
};

// One socket's receive loop. A pending receive holds the loop, and the loop holds the shared
// socket state, so a completion that comes after the session is gone still has both.
class RtpMidiSession::ReceiveLoop : public std::enable_shared_from_this<ReceiveLoop> {
public:
    ReceiveLoop(std::shared_ptr<Sockets> sockets, udp::socket& socket, int portFlag)
        : sockets(std::move(sockets)), socket(socket), portFlag(portFlag) {}

    // Under the ExecutionLock.
    void arm() {
        socket.async_receive_from(asio::buffer(buffer), sender,
                                  [self = shared_from_this()](const std::error_code& error, std::size_t length) {
                                      self->received(error, length);
                                  });
    }

private:
    void received(const std::error_code& error, std::size_t length) {
        if (error == asio::error::operation_aborted) {
            return; // the socket was closed
        }
        if (error) {
            defaultLogger().with("asio::error_code", error.message()).warn("RTP recv error");
        }
        std::lock_guard hold(*sockets->lock);
        if (!error && length > 0 && sockets->session != nullptr) {
            const std::string& address = senderText();
            rtpMidiSessionReceivedUdpPacket(sockets->session, address.data(), address.size(), sender.port(), portFlag,
                                            buffer.data(), length);
        }
        if (sockets->running && sockets->open) {
            arm();
        }
    }

    // Datagrams come in runs from one peer: its text is made once per run.
    const std::string& senderText() {
        const asio::ip::address address = sender.address();
        if (lastSenderText.empty() || address != lastSender) {
            lastSender = address;
            lastSenderText = address.to_string();
        }
        return lastSenderText;
    }

    const std::shared_ptr<Sockets> sockets;
    udp::socket& socket;
    const int portFlag;
    std::array<std::uint8_t, receiveBufferBytes> buffer{};
    udp::endpoint sender;
    asio::ip::address lastSender;
    std::string lastSenderText;
};

RtpMidiSession::RtpMidiSession(asio::io_context& io, std::shared_ptr<ExecutionLock> lockIn, std::uint16_t port,
                               DatagramSendStep sendStep)
    : lock(std::move(lockIn)), port_(port), sendStep(std::move(sendStep)),
      sockets(std::make_shared<Sockets>(io, lock)) {
    if (port == 0 || port == 0xFFFF) {
        throw std::invalid_argument("an RTP-MIDI session needs a port pair: port and port + 1");
    }
    // A failure throws; the sockets close with `sockets` as the constructor unwinds.
    openBound(sockets->control, port);
    openBound(sockets->data, static_cast<std::uint16_t>(port + 1));
    sockets->running = true;
    enlargeBuffers(sockets->control);
    enlargeBuffers(sockets->data);
    name_ = sessionName();

    RtpMidiSessionOptions options;
    {
        std::lock_guard hold(*lock);
        RTP_MIDI_SESSION* created =
            rtpMidiSessionCreate(name_.c_str(), rtpMidiInterfaceVersion, &udpSend, &midiIn, &RtpMidiPeer::peerUpdate,
                                 nullptr, rtpMidiDeliverWholeMessages, &options, this);
        if (created == nullptr) {
            throw std::runtime_error("rtpMidiSessionCreate returned nullptr");
        }
        // The last owner frees the library's session under the lock.
        sessionHandle = std::shared_ptr<RTP_MIDI_SESSION>(created, [lock = lock](RTP_MIDI_SESSION* session) {
            std::lock_guard hold(*lock);
            rtpMidiSessionFree(session);
        });
        sockets->session = created;
    }
    try {
        {
            std::lock_guard hold(*lock);
            std::make_shared<ReceiveLoop>(sockets, sockets->control, rtpMidiControlPort)->arm();
            std::make_shared<ReceiveLoop>(sockets, sockets->data, rtpMidiDataPort)->arm();
        }
        tickThread = std::thread([this] { tickLoop(); });
    } catch (...) {
        stop();
        throw;
    }
}

RtpMidiSession::~RtpMidiSession() { stop(); }

void RtpMidiSession::stop() {
    // The receiver goes under the lock, so no delivery reaches it afterwards; it is released
    // outside the lock, in case its end waits for a thread that sends through this session.
    std::shared_ptr<MidiMessageSender> receiver;
    {
        std::lock_guard hold(*lock);
        receiver = std::move(sender);
    }
    receiver.reset();
    {
        std::lock_guard pause(pauseMutex);
        sockets->running = false;
    }
    pauseEnds.notify_all();
    if (tickThread.joinable()) {
        tickThread.join();
    }
    {
        std::lock_guard hold(*lock);
        sockets->session = nullptr;
        sessionHandle.reset();
        // A completion that runs from here on finds the sockets closed and ends its loop.
        sockets->open = false;
        std::error_code ignored;
        sockets->data.close(ignored);
        sockets->control.close(ignored);
    }
    std::function<void()> hook;
    {
        std::lock_guard hold(*lock);
        hook = std::move(tickHook);
    }
}

void RtpMidiSession::send(MidiBytes message) {
    bool refused = false;
    {
        std::lock_guard hold(*lock);
        if (sessionHandle) {
            refused = rtpMidiSessionSendMidiData(sessionHandle.get(), 0, message.data(), message.size()) == 0;
        }
    }
    if (refused) {
        defaultLogger().error("could not send midi data to rtp session");
    }
}

void RtpMidiSession::setSender(std::shared_ptr<MidiMessageSender> receiver) {
    {
        std::lock_guard hold(*lock);
        std::swap(sender, receiver);
    }
    // The previous receiver, if this was its last owner, ends here, outside the lock.
}

bool RtpMidiSession::hasSender() const {
    std::lock_guard hold(*lock);
    return sender != nullptr;
}

void RtpMidiSession::setTickHook(std::function<void()> hook) {
    std::lock_guard hold(*lock);
    std::swap(tickHook, hook);
}

RTP_MIDI_SESSION* RtpMidiSession::handle() const {
    std::lock_guard hold(*lock);
    return sessionHandle.get();
}

void RtpMidiSession::tickLoop() {
    while (sockets->running) {
        {
            std::lock_guard hold(*lock);
            rtpMidiSessionTick(sessionHandle.get(), tickNow());
            if (tickHook) {
                // The thread's edge: a failing hook costs this tick only.
                try {
                    tickHook();
                } catch (const std::exception& failure) {
                    defaultLogger().with("error", escapeForLog(failure.what())).warn("RTP session tick hook failed");
                } catch (...) {
                    defaultLogger().warn("RTP session tick hook failed; unknown exception");
                }
            }
        }
        std::unique_lock pause(pauseMutex);
        pauseEnds.wait_for(pause, tickPause, [this] { return !sockets->running; });
    }
}

int RtpMidiSession::udpSend(RTP_MIDI_SESSION*, const char* address, std::size_t addressLength, std::uint16_t port,
                            int flags, const std::uint8_t* bytes, std::size_t length, void* context) {
    return static_cast<RtpMidiSession*>(context)->sendDatagram(address, addressLength, port, flags, bytes, length);
}

int RtpMidiSession::sendDatagram(const char* address, std::size_t addressLength, std::uint16_t port, int flags,
                                 const std::uint8_t* bytes, std::size_t length) {
    const std::string host(address, addressLength);
    // The library speaks IPv4 only; anything else is refused here, and no exception may cross
    // the library's call.
    if ((flags & rtpMidiSendIpv6) != 0) {
        defaultLogger().with("address", escapeForLog(host)).error("libRtpMidi requested ipv6, we don't support that right now");
        return 0;
    }
    const auto parsed = Ipv4Address::parseCanonical(host);
    if (!parsed) {
        defaultLogger().with("address", escapeForLog(host)).error("RTP-MIDI datagram not sent: the destination is no IPv4 address");
        return 0;
    }
    const asio::ip::address_v4 destination(parsed->bits());
    std::error_code error;
    const bool fromDataPort = (flags & rtpMidiSendFromDataPort) != 0;
    auto sendOnSocket = [&] {
        std::error_code failure;
        udp::socket& from = fromDataPort ? sockets->data : sockets->control;
        from.send_to(asio::buffer(bytes, length), udp::endpoint(destination, port), 0, failure);
        return failure;
    };
    error = sendStep ? sendStep(OutgoingDatagram{host, port, fromDataPort, bytes, length}, sendOnSocket)
                     : sendOnSocket();
    UdpSendFailures& failures = UdpSendFailures::processWide();
    if (error) {
        failures.failed(host, error.message());
        return 0;
    }
    failures.succeeded(host);
    return 1;
}

void RtpMidiSession::midiIn(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, const std::uint8_t* bytes, std::size_t length,
                            std::int64_t, void* context) {
    auto* session = static_cast<RtpMidiSession*>(context);
    if (session->sender) {
        session->sender->send(MidiBytes(bytes, bytes + length));
    }
}

} // namespace Quorvane
