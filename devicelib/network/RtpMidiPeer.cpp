// A link to one remote RTP-MIDI session: port-pair search, the library's peer and its reports.

#include "network/RtpMidiPeer.h"

#include <exception>
#include <stdexcept>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/ThreadEdge.h"
#include "network/CallbackFailureWarning.h"

namespace Quorvane {

namespace {

// The library reports states as int; with the header's numbering, 3 is active and 4 to 10 are the
// states past it that end the link.
constexpr int activeState = static_cast<int>(RtpMidiPeerStatus::Active);

// The destructor's callbacks run at a thread's edge of sorts: whatever they throw is logged,
// and destruction goes on.
auto peerCallbackFailed(const char* callback) {
    // Gives catchAtEdge a handler named after the callback, so a throw is logged with that name.
    return callbackFailureWarning(callback, "RTP peer callback failed");
}

} // namespace

// message is built from address_ and port_, not from the moved-from arguments; this works because
// those two members are declared before message and so are set first.
RtpMidiPeerConnectionFailed::RtpMidiPeerConnectionFailed(std::string address, std::uint16_t port)
    : address_(std::move(address)), port_(port),
      message("Could not add peer " + address_ + ":" + std::to_string(port_) + " to session") {}

RtpMidiPeer::RtpMidiPeer(asio::io_context& io, std::shared_ptr<ExecutionLock> lockIn, std::string name,
                         std::string address, std::uint16_t port, Callback onActive, Callback onInactive,
                         SenderFactory senderFactory, SessionCallback onSessionDown, SessionCallback tickHook,
                         RtpMidiPeerSettings settings)
    : onActive(std::move(onActive)), onInactive(std::move(onInactive)), senderFactory(std::move(senderFactory)),
      onSessionDown(std::move(onSessionDown)), tickHook(std::move(tickHook)), name_(std::move(name)),
      lock(std::move(lockIn)), queries(settings.queries) {
    // candidate is unsigned, not uint16_t, so the step cannot wrap. With lastPort 65535, candidate
    // 65535 becomes 65537 and the loop ends. The defaults, 15004 to 16004, try 501 pairs.
    for (unsigned candidate = settings.firstPort; candidate <= settings.lastPort; candidate += 2) {
        try {
            session = std::make_unique<RtpMidiSession>(io, lock, static_cast<std::uint16_t>(candidate),
                                                       settings.sendStep);
        } catch (...) {
            // Any exception while opening a pair moves on to the next pair.
            continue; // taken, or not usable: the next pair
        }
        defaultLogger()
            .with("name", escapeForLog(session->name()))
            .with("port", candidate)
            .info("opened local rtp midi session");
        break;
    }
    if (!session) {
        throw std::runtime_error("could allocate local rtp midi session");
    }
    if (this->tickHook) {
        // The hook checks closing, so once destruction or a failed add has set it, ticks no longer
        // reach the owner's hook.
        session->setTickHook([this] {
            if (!closing) {
                this->tickHook(session.get());
            }
        });
    }
    std::lock_guard hold(*lock);
    RTP_MIDI_SESSION* sessionHandle = session->handle();
    // Passing this as the context lets peerUpdate find this object in the library's reports.
    RTP_MIDI_PEER* added = rtpMidiSessionPeerAdd(sessionHandle, address.data(), address.size(), port, 0, this);
    if (added == nullptr) {
        // The throw means the destructor never runs; unwinding destroys session, and until then
        // its ticks must do nothing.
        closing = true; // the session still ticks until it is destroyed on the way out
        throw RtpMidiPeerConnectionFailed(std::move(address), port);
    }
    // The deleter holds its own copy of the lock and the session handle, so whichever owner goes
    // last removes the peer under the lock.
    peerHandle = std::shared_ptr<RTP_MIDI_PEER>(added, [lock = lock, sessionHandle](RTP_MIDI_PEER* peer) {
        std::lock_guard hold(*lock);
        rtpMidiSessionPeerRemove(sessionHandle, peer);
    });
}

RtpMidiPeer::~RtpMidiPeer() {
    {
        // Taking the lock also waits for a report or tick hook that is running now.
        std::lock_guard hold(*lock);
        // Once this block ends, no report or tick hook is running, and any that starts later
        // returns at once.
        closing = true;
    }
    session->setSender(nullptr);
    if (onSessionDown) {
        // catchAtEdge logs whatever the callback throws, so the rest of the teardown still runs.
        catchAtEdge(peerCallbackFailed("onSessionDown"), [&] { onSessionDown(session.get()); });
    }
    if (onInactive) {
        catchAtEdge(peerCallbackFailed("onInactive"), [&] { onInactive(); });
    }
    // The peer is removed before the session is destroyed, because the deleter uses the session's
    // handle.
    peerHandle.reset();
    session.reset();
}

void RtpMidiPeer::peerUpdate(RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, int kind, int, void* context) {
    if (session == nullptr || peer == nullptr || context == nullptr) {
        return;
    }
    // The context is the this that the constructor gave to rtpMidiSessionPeerAdd.
    static_cast<RtpMidiPeer*>(context)->report(peer, kind);
}

void RtpMidiPeer::report(RTP_MIDI_PEER* peer, int kind) {
    if (closing) {
        return;
    }
    const std::string peerName = escapeForLog(queries.name(peer));
    if (kind != rtpMidiPeerStateChanged) {
        return;
    }
    const int state = queries.state(peer);
    defaultLogger().with("peer", peerName).with("state", rtpMidiPeerStatusText(static_cast<RtpMidiPeerStatus>(state))).info("Peer update");
    if (state > activeState) {
        if (onInactive) {
            onInactive();
        }
    } else if (state == activeState) {
        if (senderFactory) {
            // A null result leaves the session's current receiver in place.
            if (std::shared_ptr<MidiMessageSender> receiver = senderFactory(session.get())) {
                session->setSender(std::move(receiver));
            }
        }
        if (onActive) {
            onActive();
        }
    }
}

} // namespace Quorvane
