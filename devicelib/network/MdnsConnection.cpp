#include "network/MdnsConnection.h"

#include "foundation/StandardStreams.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <asio.hpp>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/RepeatedLogLine.h"
#include "network/CloseOnExecUdpSocket.h"

namespace Quorvane {

using asio::ip::udp;

namespace {
// No multicast DNS message is larger (RFC 6762, section 17); a larger datagram is taken off the
// socket unread, so that a flood of them costs no parsing.
constexpr std::size_t largestMdnsDatagram = 9000;

// Anyone on the network can send these at any rate: one line per kind and window, the rest
// counted. Shared by every connection; never destroyed.
RepeatedLogLine& droppedForItsSource() {
    static auto* line = new RepeatedLogLine("mDNS datagrams from beyond our link or port dropped",
                                            [](const std::string& text) { makeLogLine(LogLevel::DEBUG) << text; });
    return *line;
}

RepeatedLogLine& droppedOversized() {
    static auto* line = new RepeatedLogLine("mDNS datagrams larger than any mDNS message dropped",
                                            [](const std::string& text) { makeLogLine(LogLevel::DEBUG) << text; });
    return *line;
}

RepeatedLogLine& droppedUnreadable() {
    static auto* line = new RepeatedLogLine("mDNS datagrams that are no DNS message dropped",
                                            [](const std::string& text) { makeLogLine(LogLevel::DEBUG) << text; });
    return *line;
}

} // namespace

struct MdnsConnection::State : std::enable_shared_from_this<State> {
    State(asio::io_context& io, std::string interfaceText, std::uint16_t port,
          std::shared_ptr<const OnLinkSubnets> onLink)
        : interfaceText(std::move(interfaceText)), port(port), onLink(std::move(onLink)), socket(io), pause(io) {}

    bool setup(const std::string& groupText);
    // The steps below that take the socket run with socketMutex held.
    void awaitDatagram();
    void pauseThenAwait();
    void onReadable(const std::error_code& error);
    void deliver(const std::vector<std::uint8_t>& datagram, const udp::endpoint& sender);
    void reportReceiveError(const std::error_code& error);

    std::atomic<bool> open{true};
    const std::string interfaceText;
    const std::uint16_t port;
    const std::shared_ptr<const OnLinkSubnets> onLink;

    // Guards the socket and the pause timer, used by the I/O thread, the sender and the
    // destructor. Never held while listeners run.
    std::mutex socketMutex;
    udp::socket socket;
    asio::steady_timer pause;
    udp::endpoint groupEndpoint;

    // Held while listeners are added, removed and called.
    std::mutex listenersMutex;
    std::unordered_set<MdnsListener*> listeners;

    // The receive error last written, cleared by a successful receive; I/O thread only.
    std::error_code reportedReceiveError;
    // Set once a send failure has been written, cleared by a successful send.
    std::atomic<bool> sendFailureReported{false};
};

bool MdnsConnection::State::setup(const std::string& groupText) {
    std::error_code error;
    auto failed = [&](const char* step) {
        if (!error) {
            return false;
        }
        printStandardErrorLine(std::string("MdnsConnection: ") + step + " failed: " + error.message());
        std::error_code ignored;
        socket.close(ignored);
        return true;
    };

    asio::ip::address_v4 interface; // 0.0.0.0: the system's choice
    if (!interfaceText.empty()) {
        interface = asio::ip::make_address_v4(interfaceText, error);
        if (failed("interface address")) return false;
    }
    const asio::ip::address_v4 group = asio::ip::make_address_v4(groupText, error);
    if (failed("multicast group address")) return false;
    openCloseOnExec(socket, error);
    // Readiness can be spurious (a datagram dropped for its checksum): the receive must not
    // block the I/O thread then.
    if (!error) socket.non_blocking(true, error);
    if (failed("open")) return false;
#if defined(IP_MULTICAST_ALL)
    // By default Linux hands a group datagram to every socket bound to the port as soon as any
    // socket joined the group on the interface it arrived on, so each connection would read what
    // came in on every other connection's interface too. Off, this socket takes the group's
    // datagrams only from the interface it joined on below. Nothing on the wire changes; where
    // the option is refused the socket reads as it did without it.
    const int everyInterface = 0;
    ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &everyInterface, sizeof everyInterface);
#endif
    socket.set_option(asio::socket_base::reuse_address(true), error);
    if (failed("reuse_address")) return false;
    if (!interfaceText.empty()) {
        socket.set_option(asio::ip::multicast::outbound_interface(interface), error);
        if (failed("outbound_interface")) return false;
    }
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), error);
    if (failed("bind")) return false;
    socket.set_option(asio::ip::multicast::join_group(group, interface), error);
    if (failed("join_group")) return false;
    groupEndpoint = udp::endpoint(group, port);
    return true;
}

void MdnsConnection::State::awaitDatagram() {
    socket.async_wait(udp::socket::wait_read,
                      [self = shared_from_this()](const std::error_code& error) { self->onReadable(error); });
}

// A timer, not a sleep: the I/O thread serves every other connection meanwhile.
void MdnsConnection::State::pauseThenAwait() {
    pause.expires_after(std::chrono::seconds(1));
    pause.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (error || !self->open) {
            return;
        }
        std::lock_guard lock(self->socketMutex);
        if (self->open) {
            self->awaitDatagram();
        }
    });
}

void MdnsConnection::State::reportReceiveError(const std::error_code& error) {
    if (error == reportedReceiveError) {
        return;
    }
    reportedReceiveError = error;
    printStandardErrorLine("MdnsConnection::receive asio error: " + error.message());
}

void MdnsConnection::State::onReadable(const std::error_code& error) {
    if (!open) {
        return;
    }
    if (error) {
        // The wait itself failed: this connection receives nothing more.
        reportReceiveError(error);
        return;
    }
    try {
        std::vector<std::uint8_t> datagram;
        udp::endpoint sender;
        std::size_t waiting = 0;
        {
            std::lock_guard lock(socketMutex);
            if (!open) {
                return;
            }
            std::error_code failure;
            waiting = socket.available(failure);
            if (!failure) {
                // A receive into a smaller buffer still takes the whole datagram off the socket.
                datagram.assign(waiting > largestMdnsDatagram ? 1 : waiting, 0);
                socket.receive_from(asio::buffer(datagram), sender, 0, failure);
                if (waiting > largestMdnsDatagram && failure == asio::error::message_size) {
                    failure.clear();
                }
            }
            if (failure == asio::error::would_block) {
                awaitDatagram();
                return;
            }
            if (failure) {
                reportReceiveError(failure);
                pauseThenAwait();
                return;
            }
        }
        reportedReceiveError.clear();
        if (waiting > largestMdnsDatagram) {
            droppedOversized().occurred([&] {
                makeLogLine(LogLevel::DEBUG) << "mDNS datagram from " << sender.address().to_string() << ':'
                                             << sender.port() << " dropped: larger than " << largestMdnsDatagram
                                             << " bytes (" << waiting << " bytes)";
            });
        } else {
            deliver(datagram, sender);
        }
    } catch (const std::exception& failure) {
        defaultLogger().with("interface", interfaceText).with("error", escapeForLog(failure.what())).warn("mDNS receive failed");
    }
    std::lock_guard lock(socketMutex);
    if (open) {
        awaitDatagram();
    }
}

void MdnsConnection::State::deliver(const std::vector<std::uint8_t>& datagram, const udp::endpoint& sender) {
    const asio::ip::address source = sender.address();
    if (sender.port() != port || !source.is_v4() || !onLink->contains(Ipv4Address(source.to_v4().to_uint()))) {
        droppedForItsSource().occurred([&] {
            makeLogLine(LogLevel::DEBUG) << "mDNS datagram from " << source.to_string() << ':' << sender.port()
                                         << " dropped: not from the mDNS port on our link";
        });
        return;
    }
    const DnsMessage message = parseDnsMessage(datagram);
    if (!message.valid) {
        droppedUnreadable().occurred([&] {
            makeLogLine(LogLevel::DEBUG) << "mDNS datagram from " << source.to_string() << ':' << sender.port()
                                         << " dropped: not a DNS message (" << datagram.size() << " bytes)";
        });
        return;
    }
    const std::uint32_t sourceAddress = source.to_v4().to_uint();
    std::lock_guard lock(listenersMutex);
    for (MdnsListener* listener : listeners) {
        // A listener that throws (the peer database raises its SQL errors) costs this message
        // for that listener only; the loop and the other listeners go on.
        try {
            listener->onMdnsMessage(message, sourceAddress);
        } catch (const std::exception& failure) {
            defaultLogger()
                .with("interface", interfaceText)
                .with("error", escapeForLog(failure.what()))
                .warn("mDNS listener failed");
        } catch (...) {
            defaultLogger().with("interface", interfaceText).warn("mDNS listener failed; unknown exception");
        }
    }
}

MdnsConnection::MdnsConnection(asio::io_context& io, const std::string& interfaceAddress, MdnsGroup group,
                               std::shared_ptr<const OnLinkSubnets> onLink) {
    if (!onLink) {
        onLink = std::make_shared<const OnLinkSubnets>(listUpInterfaces());
    }
    state = std::make_shared<State>(io, interfaceAddress, group.port, std::move(onLink));
    ready_ = state->setup(group.address);
    if (ready_) {
        std::lock_guard lock(state->socketMutex);
        state->awaitDatagram();
    }
}

MdnsConnection::~MdnsConnection() {
    state->open = false;
    {
        std::lock_guard lock(state->socketMutex);
        std::error_code ignored;
        state->pause.cancel();
        state->socket.close(ignored);
    }
    std::lock_guard lock(state->listenersMutex);
    state->listeners.clear();
}

void MdnsConnection::send(const DnsMessage& message) {
    if (!ready_) {
        return;
    }
    const std::vector<std::uint8_t> bytes = serializeDnsMessage(message);
    if (bytes.empty()) {
        defaultLogger().with("interface", state->interfaceText).warn("mDNS query not sent: a name does not fit DNS labels");
        return;
    }
    std::error_code failure;
    {
        std::lock_guard lock(state->socketMutex);
        state->socket.send_to(asio::buffer(bytes), state->groupEndpoint, 0, failure);
    }
    if (!failure) {
        state->sendFailureReported = false;
        return;
    }
    if (!state->sendFailureReported.exchange(true)) {
        printStandardOutputLine("Lost/changed network interface send_to: " + failure.message());
    }
}

void MdnsConnection::addListener(MdnsListener* listener) {
    std::lock_guard lock(state->listenersMutex);
    state->listeners.insert(listener);
}

void MdnsConnection::removeListener(MdnsListener* listener) {
    std::lock_guard lock(state->listenersMutex);
    state->listeners.erase(listener);
}

} // namespace Quorvane
