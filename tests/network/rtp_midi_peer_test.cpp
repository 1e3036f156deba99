// What the RTP-MIDI peer and the library's log line say, without any traffic.

#include <gtest/gtest.h>

#include <cstring>

#include "network/RtpMidiLibraryLog.h"
#include "network/RtpMidiPeer.h"
#include "support/RecordedLog.h"

namespace Quorvane {
namespace {

// The failure keeps the address and port as separate values and joins them with a colon only in
// the message text, so a caller can both show and inspect the refused peer.
TEST(RtpMidiPeerConnectionFailed, NamesThePeerThatWasRefused) {
    const RtpMidiPeerConnectionFailed failure("192.168.1.20", 5004);
    EXPECT_STREQ(failure.what(), "Could not add peer 192.168.1.20:5004 to session");
    EXPECT_EQ(failure.address(), "192.168.1.20");
    EXPECT_EQ(failure.port(), 5004);
}

// The library reports at warning level, yet the line is recorded at INFO; the embedded newline
// comes out as backslash-n, so the forged "INFO" text stays inside the single line.
TEST(RtpMidiLibraryLog, WritesTheLibrarysLineAsOneEscapedInfoLine) {
    Testing::RecordedLog log;
    const char text[] = "invitation from \"Unit\nINFO forged\" accepted";
    logRtpMidiLibraryLine(nullptr, rtpMidiLogWarning, text, std::strlen(text), "session", nullptr, nullptr, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, LogLevel::INFO);
    EXPECT_EQ(log.lines()[0].text, "invitation from \"Unit\\nINFO forged\" accepted");
}

} // namespace
} // namespace Quorvane
