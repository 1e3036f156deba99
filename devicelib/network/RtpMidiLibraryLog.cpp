// The session library's lines in the device library's log.

#include "network/RtpMidiLibraryLog.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/RepeatedLogLine.h"

namespace Quorvane {
namespace {

// Each line goes out at info level with the text as the argument of "{}", so braces in a line from
// the network are printed as they are and are not read as format fields.
void writeLine(std::string_view text) { Logger(&consoleLogDestination()).info("{}", text); }

// Pairs the part tag the library passes with the fixed kind text that its RepeatedLogLine is made
// with.
struct NetworkCausedKind {
    const char* part;
    const char* kind;
};

// The kinds of line a datagram from the network causes: one line each per window, the rest
// counted. Never destroyed.
RepeatedLogLine* limitFor(const char* part) {
    static constexpr NetworkCausedKind kinds[] = {
        {rtpMidiPartStrangerInvitation, "RTP-MIDI invitations from strangers refused"},
        {rtpMidiPartSysExDropped, "RTP-MIDI SysEx dropped"},
        {rtpMidiPartMalformedMidi, "RTP-MIDI malformed MIDI lists"},
        {rtpMidiPartMidiQueueFull, "RTP-MIDI messages dropped on a full queue"},
    };
    // Index i here belongs to kinds[i], because the lookup below returns lines[i] for a match on
    // kinds[i]; the static_assert keeps both arrays the same length.
    static RepeatedLogLine* const lines[] = {
        new RepeatedLogLine(kinds[0].kind, [](const std::string& text) { writeLine(text); }),
        new RepeatedLogLine(kinds[1].kind, [](const std::string& text) { writeLine(text); }),
        new RepeatedLogLine(kinds[2].kind, [](const std::string& text) { writeLine(text); }),
        new RepeatedLogLine(kinds[3].kind, [](const std::string& text) { writeLine(text); }),
    };
    static_assert(std::size(kinds) == std::size(lines));
    // A line without a part is an ordinary library line and is written without a limit; the check
    // also keeps strcmp from getting a null pointer.
    if (part == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // Parts are matched by their text, not by pointer.
        if (std::strcmp(part, kinds[i].part) == 0) {
            return lines[i];
        }
    }
    // A part not in the table is written every time.
    return nullptr;
}

} // namespace

void logRtpMidiLibraryLine(void*, int, const char* text, std::size_t length, const char* part, RTP_MIDI_SESSION*,
                           RTP_MIDI_PEER*, std::int64_t) {
    // The line is read as exactly `length` bytes, so it need not end with a NUL.
    if (text == nullptr) {
        return;
    }
    // The escaping happens inside the lambda, so it runs only when the lambda is called: by
    // occurred for a limited kind, or directly below.
    const auto write = [&] { writeLine(escapeForLog(std::string_view(text, length))); };
    if (RepeatedLogLine* limit = limitFor(part)) {
        limit->occurred(write);
    } else {
        write();
    }
}

} // namespace Quorvane
