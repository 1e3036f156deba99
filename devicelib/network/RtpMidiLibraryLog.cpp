// The session library's lines in the device library's log.

#include "network/RtpMidiLibraryLog.h"

#include <string_view>

#include "foundation/Log.h"
#include "foundation/Logger.h"

namespace Quorvane {

void logRtpMidiLibraryLine(void*, int, const char* text, std::size_t length, const char*, RTP_MIDI_SESSION*,
                           RTP_MIDI_PEER*, std::int64_t) {
    if (text == nullptr) {
        return;
    }
    Logger(&consoleLogDestination()).info("{}", escapeForLog(std::string_view(text, length)));
}

} // namespace Quorvane
