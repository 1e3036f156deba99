#pragma once

// A remote RTP-MIDI session on loopback for tests of the program's sessions and peers: a
// session of the session library that accepts any invitation, on its own UDP port pair bound
// to one 127.0.0.x address (the library takes datagrams only from the address it invited, so
// the responder must answer from the address it is known by), with its own I/O thread and a
// 1 ms tick on it.
//
// It hands the MIDI it receives to a callback (on its I/O thread, under its own lock; the
// callback may send back through the responder) and sends MIDI to the peer that invited it.
// It can refuse invitations (NO), stay silent, end the session (BY), stop answering clock
// synchronisation, and go away abruptly (its sockets close, nothing more is sent).
//
// The session library must be initialised for the responder's whole life.

#include <asio.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/rtpmidi/RtpMidi.h"
#include "support/Patience.h"

namespace Quorvane::Testing {

class LoopbackRtpMidiResponder {
public:
    enum class Answer {
        Accept, // OK to any invitation
        Refuse, // NO to every invitation
        Silent, // drops every datagram it receives
    };
    using Bytes = std::vector<std::uint8_t>;

    // `controlPort` 0: the system picks a free consecutive pair; otherwise that port and the next,
    // or it throws.
    explicit LoopbackRtpMidiResponder(std::string address = "127.0.0.2", std::string name = "Loopback responder",
                                      std::uint16_t controlPort = 0);
    ~LoopbackRtpMidiResponder();

    LoopbackRtpMidiResponder(const LoopbackRtpMidiResponder&) = delete;
    LoopbackRtpMidiResponder& operator=(const LoopbackRtpMidiResponder&) = delete;

    const std::string& address() const { return address_; }
    std::uint16_t controlPort() const { return port; }

    void answer(Answer how);
    // False: clock synchronisation packets are dropped both ways.
    void answerClockSync(bool on);
    // Every whole MIDI message received; runs on the responder's I/O thread.
    void onMidi(std::function<void(const Bytes&)> receiver);

    // One MIDI message to the peer that invited the responder; false when the library refused
    // it (no active peer, or not one complete message).
    bool send(const Bytes& message);
    // Ends the session with the peer that invited it: BY.
    void sayGoodbye();
    // Closes the sockets at once: no BY, nothing sent or received any more.
    void vanish();

    // True once the session with the inviting peer is up; false at the timeout.
    bool waitForActive(std::chrono::milliseconds timeout = patience);

private:
    void receiveOn(asio::ip::udp::socket& socket, std::vector<std::uint8_t>& buffer, asio::ip::udp::endpoint& from,
                   int portFlag);
    void scheduleTick();
    static int udpSend(RTP_MIDI_SESSION*, const char* address, std::size_t addressLength, std::uint16_t port,
                       int flags, const std::uint8_t* bytes, std::size_t length, void* context);
    static void midiIn(RTP_MIDI_SESSION*, RTP_MIDI_PEER*, const std::uint8_t* bytes, std::size_t length,
                       std::int64_t arrival, void* context);
    static void peerUpdate(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, int kind, int value, void* context);

    const std::string address_;
    std::uint16_t port = 0;

    // Around every library call and the responder's state; recursive because the MIDI callback
    // may send back.
    std::recursive_mutex mutex;
    std::condition_variable_any changed;
    Answer how = Answer::Accept;
    bool clockSync = true;
    bool gone = false;
    std::function<void(const Bytes&)> receiver;
    RTP_MIDI_SESSION* accepting = nullptr;
    RTP_MIDI_SESSION* refusing = nullptr;
    // The peer whose session with the responder is up, if any.
    RTP_MIDI_PEER* invitedBy = nullptr;

    asio::io_context io;
    asio::ip::udp::socket control{io};
    asio::ip::udp::socket data{io};
    asio::steady_timer ticks{io};
    std::vector<std::uint8_t> controlBuffer = std::vector<std::uint8_t>(8192);
    std::vector<std::uint8_t> dataBuffer = std::vector<std::uint8_t>(8192);
    asio::ip::udp::endpoint controlFrom;
    asio::ip::udp::endpoint dataFrom;
    std::thread runner;
};

} // namespace Quorvane::Testing
