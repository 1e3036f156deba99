#pragma once

// The RTP-MIDI session library's clock: signed 64-bit counts of 100-microsecond ticks on the
// monotonic clock since an origin taken once per process, when the program's statics are set
// up. Handed to rtpMidiInitialize, and every session ticks the library with it.

#include <cstdint>

namespace Quorvane {

std::int64_t tickNow();

} // namespace Quorvane
