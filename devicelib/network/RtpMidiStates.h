#pragma once

// The states the RTP-MIDI device manager keeps in its peer database, each with the one text it
// is stored and logged as. Statements that write a fixed state carry its text in their SQL;
// a statement that takes the state as a value is given statusText or stateText.
//
// A peer link's own state is the session library's RtpMidiPeerStatus, named by
// rtpMidiPeerStatusText (network/rtpmidi/RtpMidi.h), which the library's lines use too.

#include "network/rtpmidi/RtpMidi.h"

namespace Quorvane {

// RemoteRtpMidiSession.status: an announced session, from announcement to deletion.
enum class SessionStatus {
    Found,        // announced, not taken up
    Disconnected, // session object made, no active peer
    Connect,      // connection asked for
    Connecting,   // peer made, waiting for the remote side
    Connected,    // remote peer active
    Disconnect,   // disconnection asked for
    Gone,         // to be deleted
};

constexpr const char* statusText(SessionStatus status) {
    switch (status) {
    case SessionStatus::Found:
        return "FOUND";
    case SessionStatus::Disconnected:
        return "DISCONNECTED";
    case SessionStatus::Connect:
        return "CONNECT";
    case SessionStatus::Connecting:
        return "CONNECTING";
    case SessionStatus::Connected:
        return "CONNECTED";
    case SessionStatus::Disconnect:
        return "DISCONNECT";
    case SessionStatus::Gone:
        return "GONE";
    }
    return "";
}

// DnsRecordsA.config_port_connected: the automatic connection to a host's configuration port.
enum class ConfigPortState { Disconnected, Connecting, Connected };

constexpr const char* stateText(ConfigPortState state) {
    switch (state) {
    case ConfigPortState::Disconnected:
        return "DISCONNECTED";
    case ConfigPortState::Connecting:
        return "CONNECTING";
    case ConfigPortState::Connected:
        return "CONNECTED";
    }
    return "";
}

} // namespace Quorvane
