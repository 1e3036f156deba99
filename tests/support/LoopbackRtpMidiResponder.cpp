// A remote RTP-MIDI session on a loopback address, with its own I/O thread.

#include "support/LoopbackRtpMidiResponder.h"

#include <stdexcept>

#include "network/TickClock.h"

namespace Quorvane::Testing {

using asio::ip::udp;

namespace {

// An AppleMIDI clock synchronisation packet: FF FF 'C' 'K' ...
bool isClockSync(const std::uint8_t* bytes, std::size_t length) {
    return length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 'C' && bytes[3] == 'K';
}

RTP_MIDI_SESSION* createSession(const std::string& name, bool acceptAnyHost, RtpMidiUdpSend udpSend,
                                RtpMidiMidiIn midiIn, RtpMidiPeerUpdate peerUpdate, void* context) {
    RtpMidiSessionOptions options;
    options.flags = acceptAnyHost ? rtpMidiAcceptAnyHost : 0;
    RTP_MIDI_SESSION* session = rtpMidiSessionCreate(name.c_str(), rtpMidiInterfaceVersion, udpSend, midiIn,
                                                     peerUpdate, nullptr, rtpMidiDeliverWholeMessages, &options,
                                                     context);
    if (session == nullptr) {
        throw std::runtime_error("the responder's session was refused: is the library initialised?");
    }
    return session;
}

} // namespace

LoopbackRtpMidiResponder::LoopbackRtpMidiResponder(std::string addressIn, std::string name,
                                                   std::uint16_t fixedPort)
    : address_(std::move(addressIn)) {
    const auto bindAddress = asio::ip::make_address_v4(address_);
    if (fixedPort != 0) {
        control.open(udp::v4());
        control.bind(udp::endpoint(bindAddress, fixedPort));
        data.open(udp::v4());
        data.bind(udp::endpoint(bindAddress, static_cast<std::uint16_t>(fixedPort + 1)));
        port = fixedPort;
    }
    // The system picks the control port; the data port must be the next one.
    for (int attempt = 0; attempt < 100 && port == 0; ++attempt) {
        control.open(udp::v4());
        control.bind(udp::endpoint(bindAddress, 0));
        const std::uint16_t candidate = control.local_endpoint().port();
        std::error_code error;
        if (candidate != 0xFFFF) {
            data.open(udp::v4());
            data.bind(udp::endpoint(bindAddress, static_cast<std::uint16_t>(candidate + 1)), error);
            if (!error) {
                port = candidate;
                break;
            }
            data.close();
        }
        control.close();
    }
    if (port == 0) {
        throw std::runtime_error("no free consecutive port pair on " + address_);
    }
    accepting = createSession(name, true, &udpSend, &midiIn, &peerUpdate, this);
    refusing = createSession(name, false, &udpSend, &midiIn, &peerUpdate, this);
    receiveOn(control, controlBuffer, controlFrom, rtpMidiControlPort);
    receiveOn(data, dataBuffer, dataFrom, rtpMidiDataPort);
    scheduleTick();
    runner = std::thread([this] { io.run(); });
}

LoopbackRtpMidiResponder::~LoopbackRtpMidiResponder() {
    {
        std::lock_guard hold(mutex);
        // An orderly end says BY to a peer still up, unless the responder went away already.
        rtpMidiSessionFree(accepting);
        rtpMidiSessionFree(refusing);
        accepting = refusing = nullptr;
        gone = true;
        std::error_code ignored;
        control.close(ignored);
        data.close(ignored);
        ticks.cancel();
    }
    io.stop();
    runner.join();
}

void LoopbackRtpMidiResponder::answer(Answer answer) {
    std::lock_guard hold(mutex);
    how = answer;
}

void LoopbackRtpMidiResponder::answerClockSync(bool on) {
    std::lock_guard hold(mutex);
    clockSync = on;
}

void LoopbackRtpMidiResponder::onMidi(std::function<void(const Bytes&)> callback) {
    std::lock_guard hold(mutex);
    receiver = std::move(callback);
}

bool LoopbackRtpMidiResponder::send(const Bytes& message) {
    std::lock_guard hold(mutex);
    return accepting != nullptr && rtpMidiSessionSendMidiData(accepting, 0, message.data(), message.size()) != 0;
}

void LoopbackRtpMidiResponder::sayGoodbye() {
    std::lock_guard hold(mutex);
    if (invitedBy != nullptr) {
        rtpMidiSessionPeerRemove(accepting, invitedBy);
        invitedBy = nullptr;
    }
}

void LoopbackRtpMidiResponder::vanish() {
    std::lock_guard hold(mutex);
    gone = true;
    std::error_code ignored;
    control.close(ignored);
    data.close(ignored);
}

bool LoopbackRtpMidiResponder::waitForActive(std::chrono::milliseconds timeout) {
    std::unique_lock hold(mutex);
    return changed.wait_for(hold, timeout, [&] { return invitedBy != nullptr; });
}

void LoopbackRtpMidiResponder::receiveOn(udp::socket& socket, std::vector<std::uint8_t>& buffer, udp::endpoint& from,
                                         int portFlag) {
    socket.async_receive_from(asio::buffer(buffer), from, [this, &socket, &buffer, &from, portFlag](
                                                              const std::error_code& error, std::size_t length) {
        std::lock_guard hold(mutex);
        if (gone || error == asio::error::operation_aborted) {
            return;
        }
        if (!error && how != Answer::Silent && (clockSync || !isClockSync(buffer.data(), length))) {
            const std::string sender = from.address().to_string();
            rtpMidiSessionReceivedUdpPacket(how == Answer::Refuse ? refusing : accepting, sender.data(),
                                            sender.size(), from.port(), portFlag, buffer.data(), length);
        }
        receiveOn(socket, buffer, from, portFlag);
    });
}

void LoopbackRtpMidiResponder::scheduleTick() {
    ticks.expires_after(std::chrono::milliseconds(1));
    ticks.async_wait([this](const std::error_code& error) {
        std::lock_guard hold(mutex);
        if (error || accepting == nullptr) {
            return;
        }
        const std::int64_t now = tickNow();
        rtpMidiSessionTick(accepting, now);
        rtpMidiSessionTick(refusing, now);
        scheduleTick();
    });
}

int LoopbackRtpMidiResponder::udpSend(RTP_MIDI_SESSION*, const char* address, std::size_t addressLength,
                                      std::uint16_t toPort, int flags, const std::uint8_t* bytes, std::size_t length,
                                      void* context) {
    auto* self = static_cast<LoopbackRtpMidiResponder*>(context);
    if (self->gone || (!self->clockSync && isClockSync(bytes, length))) {
        return 0;
    }
    std::error_code error;
    const auto to = asio::ip::make_address_v4(std::string(address, addressLength), error);
    // Loopback only, whatever the session under test asked for.
    if (error || (to.to_uint() >> 24) != 127) {
        return 0;
    }
    udp::socket& from = (flags & rtpMidiSendFromDataPort) != 0 ? self->data : self->control;
    from.send_to(asio::buffer(bytes, length), udp::endpoint(to, toPort), 0, error);
    return error ? 0 : 1;
}

void LoopbackRtpMidiResponder::midiIn(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, const std::uint8_t* bytes,
                                      std::size_t length, std::int64_t, void* context) {
    auto* self = static_cast<LoopbackRtpMidiResponder*>(context);
    if (self->receiver) {
        self->receiver(Bytes(bytes, bytes + length));
    }
}

void LoopbackRtpMidiResponder::peerUpdate(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, int kind, int value,
                                          void* context) {
    auto* self = static_cast<LoopbackRtpMidiResponder*>(context);
    if (session != self->accepting || kind != rtpMidiPeerStateChanged) {
        return;
    }
    const auto state = static_cast<RtpMidiPeerStatus>(value);
    if (state == RtpMidiPeerStatus::Active) {
        self->invitedBy = peer;
    } else if (peer == self->invitedBy && state != RtpMidiPeerStatus::Vanished &&
               state > RtpMidiPeerStatus::Active) {
        self->invitedBy = nullptr; // the session with it ended
    }
    self->changed.notify_all();
}

} // namespace Quorvane::Testing
