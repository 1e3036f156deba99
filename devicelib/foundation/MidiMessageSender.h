#pragma once

#include "foundation/MidiBytes.h"

namespace Quorvane {

// What every network transport offers: send these raw MIDI bytes. Fire-and-forget: an
// implementation that cannot deliver drops the message (and may log); it never throws.
// Any thread may call send, also a device's send thread, so each implementation guards its
// own state. Callers keep the sender alive through a shared pointer while they may call it.
class MidiMessageSender {
public:
    virtual ~MidiMessageSender() = default;

    // One complete MIDI message; a SysEx from 0xF0 to 0xF7 inclusive.
    virtual void send(MidiBytes message) = 0;
};

} // namespace Quorvane
