#pragma once

// The log callback the RTP-MIDI device manager gives rtpMidiInitialize: every line of the
// session library becomes one info line of the device library's log, its text escaped (it may
// carry names from the network). Lines the network causes (the rtpMidiPart... kinds) are
// limited to one per kind and ten seconds, the rest counted and summed up in one line.

#include <cstddef>
#include <cstdint>

#include "network/rtpmidi/RtpMidi.h"

namespace Quorvane {

void logRtpMidiLibraryLine(void* user, int level, const char* text, std::size_t length, const char* part,
                           RTP_MIDI_SESSION* session, RTP_MIDI_PEER* peer, std::int64_t now);

} // namespace Quorvane
