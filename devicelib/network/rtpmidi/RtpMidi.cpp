// The library's calls: argument checks, the counted process-wide set-up, and the call scopes
// around every session call. No exception leaves a call.

#include "network/rtpmidi/RtpMidi.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "foundation/Ipv4Address.h"
#include "network/rtpmidi/LibraryHooks.h"
#include "network/rtpmidi/PeerLink.h"
#include "network/rtpmidi/Session.h"

namespace Quorvane {

namespace {

using RtpMidi::LibraryHooks;

// Process-wide: how many hosts initialised the library and with what. Several device managers
// may live at once, each with its own recursive lock, so this has a small lock of its own.
struct Library {
    std::mutex mutex;
    int users = 0;
    LibraryHooks hooks;
};

Library& library() {
    static Library instance;
    return instance;
}

bool knownLogLevel(int level) {
    return level == rtpMidiLogNone || level == rtpMidiLogError || level == rtpMidiLogWarning ||
           level == rtpMidiLogInfo || level == rtpMidiLogDebug;
}

bool knownOptions(const RtpMidiSessionOptions* options) {
    return options != nullptr && options->size == sizeof(RtpMidiSessionOptions) &&
           (options->flags & ~rtpMidiAcceptAnyHost) == 0 &&
           std::all_of(std::begin(options->reserved), std::end(options->reserved),
                       [](std::uint8_t byte) { return byte == 0; });
}

// Runs one session call inside its call scope. A failure inside it (out of memory, in practice)
// ends that call and is logged while the session is certainly still there.
template <typename Result, typename Work>
Result withinCall(RTP_MIDI_SESSION& session, const char* call, Result failed, Work work) noexcept {
    RtpMidi::Session::CallScope scope(session);
    try {
        return work();
    } catch (const std::exception& error) {
        session.noteFailure(call, error.what());
    } catch (...) {
        session.noteFailure(call, "unknown failure");
    }
    return failed;
}

} // namespace

int rtpMidiInitialize(RtpMidiClock clock, RtpMidiLogCallback log, int logLevel, void* user) noexcept {
    if (clock == nullptr || !knownLogLevel(logLevel)) {
        return 0;
    }
    const LibraryHooks hooks{clock, log, logLevel, user};
    Library& state = library();
    std::lock_guard lock(state.mutex);
    if (state.users > 0 && !(state.hooks == hooks)) {
        return 0;
    }
    state.hooks = hooks;
    ++state.users;
    return rtpMidiReady;
}

void rtpMidiFinalize() noexcept {
    Library& state = library();
    std::lock_guard lock(state.mutex);
    if (state.users > 0 && --state.users == 0) {
        state.hooks = LibraryHooks{};
    }
}

RTP_MIDI_SESSION* rtpMidiSessionCreate(const char* name, int interfaceVersion, RtpMidiUdpSend udpSend,
                                       RtpMidiMidiIn midiIn, RtpMidiPeerUpdate peerUpdate, void* reserved, int delivery,
                                       const RtpMidiSessionOptions* options, void* context) noexcept {
    if (name == nullptr || interfaceVersion != rtpMidiInterfaceVersion || udpSend == nullptr || reserved != nullptr ||
        delivery != rtpMidiDeliverWholeMessages || !knownOptions(options)) {
        return nullptr;
    }
    RtpMidi::SessionSetup setup;
    {
        Library& state = library();
        std::lock_guard lock(state.mutex);
        if (state.users == 0) {
            return nullptr;
        }
        setup.hooks = state.hooks;
    }
    try {
        setup.name = name;
        setup.udpSend = udpSend;
        setup.midiIn = midiIn;
        setup.peerUpdate = peerUpdate;
        setup.context = context;
        setup.acceptAnyHost = (options->flags & rtpMidiAcceptAnyHost) != 0;
        auto* session = new RTP_MIDI_SESSION(std::move(setup));
        session->logLine(rtpMidiLogInfo, nullptr, "session \"" + RtpMidi::printable(name) + "\" created");
        return session;
    } catch (...) {
        return nullptr;
    }
}

void rtpMidiSessionFree(RTP_MIDI_SESSION* session) noexcept {
    if (session == nullptr) {
        return;
    }
    withinCall(*session, "rtpMidiSessionFree", 0, [&] {
        session->close();
        return 0;
    });
}

int rtpMidiSessionSendMidiData(RTP_MIDI_SESSION* session, int flags, const std::uint8_t* bytes,
                               std::size_t length) noexcept {
    if (session == nullptr || flags != 0 || (bytes == nullptr && length != 0)) {
        return 0;
    }
    return withinCall(*session, "rtpMidiSessionSendMidiData", 0,
                      [&] { return session->sendMidi(RtpMidi::ByteView(bytes, length)) ? 1 : 0; });
}

void rtpMidiSessionReceivedUdpPacket(RTP_MIDI_SESSION* session, const char* address, std::size_t addressLength,
                                     std::uint16_t port, int portFlag, const std::uint8_t* bytes,
                                     std::size_t length) noexcept {
    if (session == nullptr || address == nullptr || (bytes == nullptr && length != 0)) {
        return;
    }
    withinCall(*session, "rtpMidiSessionReceivedUdpPacket", 0, [&] {
        session->receive(std::string_view(address, addressLength), port, portFlag, RtpMidi::ByteView(bytes, length));
        return 0;
    });
}

void rtpMidiSessionTick(RTP_MIDI_SESSION* session, std::int64_t now) noexcept {
    if (session == nullptr) {
        return;
    }
    withinCall(*session, "rtpMidiSessionTick", 0, [&] {
        session->tick(now);
        return 0;
    });
}

RTP_MIDI_PEER* rtpMidiSessionPeerAdd(RTP_MIDI_SESSION* session, const char* address, std::size_t addressLength,
                                     std::uint16_t port, int flags, void* context) noexcept {
    if (session == nullptr || address == nullptr || flags != 0) {
        return nullptr;
    }
    const auto parsed = Ipv4Address::parse(std::string_view(address, addressLength));
    // The data port is port + 1, so the control port cannot be the last one.
    if (!parsed || port == 0 || port == 0xFFFF) {
        return nullptr;
    }
    return withinCall(*session, "rtpMidiSessionPeerAdd", static_cast<RTP_MIDI_PEER*>(nullptr),
                      [&] { return session->addPeer(*parsed, port, context); });
}

void rtpMidiSessionPeerRemove(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer) noexcept {
    if (session == nullptr || peer == nullptr) {
        return;
    }
    withinCall(*session, "rtpMidiSessionPeerRemove", 0, [&] {
        session->removePeer(peer);
        return 0;
    });
}

int rtpMidiPeerState(const RTP_MIDI_PEER* peer) noexcept {
    return static_cast<int>(peer != nullptr ? peer->status() : RtpMidiPeerStatus::Invalid);
}

const char* rtpMidiPeerName(const RTP_MIDI_PEER* peer) noexcept { return peer != nullptr ? peer->name().c_str() : ""; }

} // namespace Quorvane
