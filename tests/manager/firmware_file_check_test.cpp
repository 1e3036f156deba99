// The check every firmware file passes, its lines, and the file name a download's URL may give.

#include "manager/FirmwareDownloadName.h"
#include "manager/FirmwareFileCheck.h"

#include "support/FirmwareFilesDouble.h"
#include "support/RecordedLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

using namespace Quorvane;
using Quorvane::Testing::FirmwareFilesDouble;

namespace {

using Track = FirmwareFilesDouble::Track;

// Wraps the tracks as a successful read so that the cases reach the track checks without a file.
MidiFileRead readOf(const std::vector<Track>& tracks) {
    MidiFileRead read{MidiFileRead::Status::Read, {}};
    for (const Track& track : tracks) {
        read.tracks.emplace_back(track);
    }
    return read;
}

TEST(FirmwareFileCheck, TakesOnlyOneTrackOfOurSysEx) {
    const Track valid = FirmwareFilesDouble::uploadTrack(3);
    const MidiBytes endOfTrack{0xFF, 0x2F, 0x00};
    struct Case {
        const char* name;
        MidiFileRead file;
        std::string problem; // empty: passes
        std::vector<MidiBytes> upload = {};
    };
    // A failing case names the first problem found, and event numbers count from 1 within the
    // track; in the channel-event case, event 1 is a valid message and event 2 is the one refused.
    const std::vector<Case> cases{
        {"valid", readOf({valid}), "", FirmwareFilesDouble::sysExOf(valid)},
        {"the smallest SysEx of ours", readOf({Track{{0xF0, 0x00, 0x3A, 0x51, 0xF7}}}), "", {{0xF0, 0x00, 0x3A, 0x51, 0xF7}}},
        {"two tracks", readOf({valid, valid}), "expected exactly 1 track, found 2"},
        {"no track", readOf({}), "expected exactly 1 track, found 0"},
        {"empty track", readOf({Track{}}), "the track holds no SysEx message"},
        {"meta events only", readOf({Track{endOfTrack}}), "the track holds no SysEx message"},
        {"a channel event", readOf({Track{FirmwareFilesDouble::firmwareMessage(1), {0x90, 0x40, 0x7F}}}),
         "event 2 is not a SysEx message of ours with only 7-bit data bytes"},
        {"another maker's SysEx", readOf({Track{{0xF0, 0x00, 0x20, 0x33, 0x01, 0xF7}}}),
         "event 1 is not a SysEx message of ours with only 7-bit data bytes"},
        {"a byte over 0x7F inside", readOf({Track{{0xF0, 0x00, 0x3A, 0x51, 0x7F, 0x80, 0xF7}}}),
         "event 1 is not a SysEx message of ours with only 7-bit data bytes"},
        {"no start byte", readOf({Track{{0xF1, 0x00, 0x3A, 0x51, 0x7F, 0x01, 0xF7}}}),
         "event 1 is not a SysEx message of ours with only 7-bit data bytes"},
        {"no end byte", readOf({Track{{0xF0, 0x00, 0x3A, 0x51, 0x7F, 0x01}}}),
         "event 1 is not a SysEx message of ours with only 7-bit data bytes"},
        {"only the prefix", readOf({Track{{0xF0, 0x00, 0x3A, 0xF7}}}),
         "event 1 is not a SysEx message of ours with only 7-bit data bytes"},
        {"not a MIDI file", {MidiFileRead::Status::NotMidi, {}}, "the file is not a standard MIDI file"},
        {"missing", {MidiFileRead::Status::CannotOpen, {}}, "the file cannot be opened"},
        {"past the reader's bound", {MidiFileRead::Status::TooLarge, {}}, "the file is larger than the limit"},
    };
    // A case whose problem is empty must pass and yield exactly its upload list, in order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A passing file lists its SysEx messages in upload order, and a failing one carries no
        // messages at all.
        const FirmwareCheck check = checkFirmwareFile(c.file);
        EXPECT_EQ(check.problem, c.problem);
        if (c.problem.empty()) {
            // Meta events, the end of the track among them, are not part of the upload.
            EXPECT_EQ(check.messages.toVectors(), c.upload);
        } else {
            EXPECT_TRUE(check.messages.empty());
        }
    }
}

// A file that cannot be opened is refused with a line that names it and gives the reason the
// reader had from the system.
TEST(FirmwareFileCheck, AFileThatCannotBeOpenedIsLoggedWithTheSystemsReason) {
    // An access double whose read always fails with the errno it was given; its download is not
    // used by this test.
    class Unopenable final : public FirmwareFileAccess {
    public:
        explicit Unopenable(int error) : error(error) {}
        MidiFileRead readMidiFile(const std::filesystem::path&, std::uint64_t) override {
            // The third field carries the system error; 0 means no reason, which the logged line
            // then states in words.
            return {MidiFileRead::Status::CannotOpen, {}, error};
        }
        DownloadOutcome download(const DownloadRequest&) override { return {}; }

    private:
        const int error;
    };
    const std::vector<std::pair<int, std::string>> cases{
        {ENOENT, "Cannot open firmware file /fw/a.mid: No such file or directory"},
        {0, "Cannot open firmware file /fw/a.mid: the reader gave no reason"},
    };
    for (const auto& [error, line] : cases) {
        SCOPED_TRACE(error);
        Quorvane::Testing::RecordedLog log;
        Unopenable access(error);
        // The problem text is the same for both errors and only the logged line differs, ENOENT
        // becoming the system's message for it; the 1000 limit plays no part because the read
        // fails.
        EXPECT_EQ(readFirmwareFile(access, "/fw/a.mid", 1000).problem, "the file cannot be opened");
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{line});
    }
}

TEST(FirmwareDownloadName, KeepsTheLastPathSegmentMadeSafe) {
    // The last path segment is kept once query and fragment are dropped; an empty, dot or dot-dot
    // segment, or no path at all, falls back to firmware.mid. Each percent sign, backslash, space
    // and each byte of a multi-byte UTF-8 character becomes an underscore, while dots and hyphens
    // stay.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://fw.example.invalid/units/qv4/fw-2.1.0.mid", "fw-2.1.0.mid"},
        {"https://fw.example.invalid/fw.mid?token=a/b#part", "fw.mid"},
        {"https://fw.example.invalid/a/..", "firmware.mid"},
        {"https://fw.example.invalid/a/.", "firmware.mid"},
        {"https://fw.example.invalid/", "firmware.mid"},
        {"https://fw.example.invalid", "firmware.mid"},
        {"https://fw.example.invalid/..%2F..%2Fetc%2Fpasswd", ".._2F.._2Fetc_2Fpasswd"},
        {"https://fw.example.invalid/a\\..\\b c.mid", "a_.._b_c.mid"},
        {"https://fw.example.invalid/\xC3\xA9t\xC3\xA9.mid", "__t__.mid"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(firmwareFileNameForUrl(url), name) << url;
    }
}

TEST(FirmwareDownloadName, ReadsTheSchemeInLowerCase) {
    // The scheme is the text before the colon, lowered; a path with no scheme, or a scheme that
    // starts with a digit, yields an empty string.
    EXPECT_EQ(urlScheme("HTTPS://x/y"), "https");
    EXPECT_EQ(urlScheme("http://x/y"), "http");
    EXPECT_EQ(urlScheme("file:///etc/passwd"), "file");
    EXPECT_EQ(urlScheme("/no/scheme"), "");
    EXPECT_EQ(urlScheme("1http://x"), "");
}

} // namespace
