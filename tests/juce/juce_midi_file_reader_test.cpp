// JUCE's MIDI file reader as the firmware check sees it: every event of each track, meta
// events included, SysEx byte for byte; only a regular file within the reader's bound, in
// little memory; nothing held open for a started process.

#include "juce/JuceMidiFileReader.h"

#include "foundation/CloseOnExec.h"
#include "manager/FirmwareFileCheck.h"
#include "support/BlockedOpenWatchdog.h"
#include "support/InheritedDescriptors.h"
#include "support/MemoryCappedRun.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

const MidiBytes firstMessage{0xF0, 0x00, 0x3A, 0x51, 0x7F, 0x01, 0x10, 0xF7};
const MidiBytes secondMessage{0xF0, 0x00, 0x3A, 0x51, 0x7F, 0x02, 0x20, 0xF7};

void writeSmf(const std::filesystem::path& path, int tracks) {
    juce::MidiFile file;
    for (int t = 0; t < tracks; ++t) {
        juce::MidiMessageSequence track;
        track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
        track.addEvent(juce::MidiMessage(firstMessage.data(), static_cast<int>(firstMessage.size())), 10);
        track.addEvent(juce::MidiMessage(secondMessage.data(), static_cast<int>(secondMessage.size())), 20);
        track.updateMatchedPairs();
        file.addTrack(track);
    }
    file.setTicksPerQuarterNote(96);
    juce::File out(juce::String(path.string()));
    out.deleteFile();
    juce::FileOutputStream stream(out);
    ASSERT_TRUE(file.writeTo(stream));
}

MidiBytes bytesOf(MidiMessageList::Message event) { return {event.begin(), event.end()}; }

// A one-track file of exactly `size` bytes: the 22 bytes of the headers, then `first` and
// `repeated` until the size is reached (`size` - 22 - first's size must be a multiple of it).
void writeOneTrackFile(const std::filesystem::path& path, std::size_t size, const std::string& first,
                       const std::string& repeated) {
    const std::size_t track = size - 22;
    std::string head("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk", 18);
    for (int shift = 24; shift >= 0; shift -= 8) {
        head.push_back(static_cast<char>((track >> shift) & 0xFF));
    }
    std::ofstream out(path, std::ios::binary);
    out << head << first;
    // In blocks, so that writing a large file takes no memory to speak of.
    std::string block;
    for (std::size_t i = 0; i < 4096; ++i) {
        block += repeated;
    }
    std::size_t left = track - first.size();
    for (; left >= block.size(); left -= block.size()) {
        out << block;
    }
    for (; left > 0; left -= repeated.size()) {
        out << repeated;
    }
}

TEST(JuceMidiFileReader, ReadsAOneTrackFirmwareFileThatPassesTheCheck) {
    TemporaryFolder folder;
    const auto path = folder.path() / "fw.mid";
    writeSmf(path, 1);
    const MidiFileRead read = readMidiFileWithJuce(path, 1000);
    ASSERT_EQ(read.status, MidiFileRead::Status::Read);
    ASSERT_EQ(read.tracks.size(), 1u);
    const FirmwareCheck check = checkFirmwareFile(read);
    EXPECT_TRUE(check.passed()) << check.problem;
    EXPECT_EQ(check.messages.toVectors(), (std::vector<MidiBytes>{firstMessage, secondMessage}));
    // The end of the track is read as a meta event, which the check leaves out of the upload.
    EXPECT_EQ(bytesOf(read.tracks[0].back()), (MidiBytes{0xFF, 0x2F, 0x00}));
}

// A firmware file is read while the browser starts its processes: none may hold it. The reader
// opens it through the regular-file mode of CloseOnExecFile; a file held open that way is closed
// on exec and no process started meanwhile holds it. The reader keeps nothing open.
TEST(JuceMidiFileReader, NoProcessStartedMeanwhileHoldsTheFile) {
    TemporaryFolder folder;
    writeSmf(folder.path() / "fw.mid", 1);
    const DescriptorsSince descriptors;
    {
        CloseOnExecFile held(folder.path() / "fw.mid", CloseOnExecFile::Mode::ReadRegular);
        ASSERT_TRUE(held.isOpen());
        ASSERT_EQ(descriptors.opened().size(), 1u);
        EXPECT_NE(descriptors.opened()[0].find("fw.mid"), std::string::npos) << descriptors.opened()[0];
        EXPECT_EQ(descriptors.inheritable(), std::vector<std::string>{});
        EXPECT_EQ(descriptors.heldByAStartedProcess(), std::vector<std::string>{});
    }
    const MidiFileRead read = readMidiFileWithJuce(folder.path() / "fw.mid", 1000);
    ASSERT_EQ(read.status, MidiFileRead::Status::Read);
    EXPECT_EQ(checkFirmwareFile(read).messages.toVectors(), (std::vector<MidiBytes>{firstMessage, secondMessage}));
    EXPECT_EQ(descriptors.opened(), std::vector<std::string>{});
}

TEST(JuceMidiFileReader, TellsAMissingFileFromOneThatIsNotMidi) {
    TemporaryFolder folder;
    EXPECT_EQ(readMidiFileWithJuce(folder.path() / "missing.mid", 1000).status, MidiFileRead::Status::CannotOpen);
    std::ofstream(folder.path() / "text.mid") << "not a MIDI file at all";
    EXPECT_EQ(readMidiFileWithJuce(folder.path() / "text.mid", 1000).status, MidiFileRead::Status::NotMidi);
    writeSmf(folder.path() / "two.mid", 2);
    EXPECT_EQ(readMidiFileWithJuce(folder.path() / "two.mid", 1000).tracks.size(), 2u);
}

// Only a regular file within the bound is read; nothing else holds the reader.
TEST(JuceMidiFileReader, ReadsOnlyARegularFileWithinItsBound) {
    TemporaryFolder folder;
    const auto atBound = folder.path() / "at.mid";
    const auto pastBound = folder.path() / "past.mid";
    const auto pipe = folder.path() / "pipe.mid";
    // One SysEx of ours, then 242 empty text events (00 FF 01 00): 1000 and 1001 bytes.
    const std::string textEvent("\0\xFF\x01\0", 4);
    writeOneTrackFile(atBound, 1000, std::string("\0\xF0\x07\0\x3A\x51\x7F\x01\x02\xF7", 10), textEvent);
    writeOneTrackFile(pastBound, 1001, std::string("\0\xF0\x08\0\x3A\x51\x7F\x01\x02\x03\xF7", 11), textEvent);
    ASSERT_TRUE(makeNamedPipe(pipe));
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::uint64_t bound;
        MidiFileRead::Status status;
    };
    const std::vector<Case> cases{
        {"a file of the bound", atBound, 1000, MidiFileRead::Status::Read},
        {"a file one byte past the bound", pastBound, 1000, MidiFileRead::Status::TooLarge},
        {"the same with a larger bound", pastBound, 1001, MidiFileRead::Status::Read},
        // Its size says 0 at the open: it is found too large only as it is read.
        {"a file longer than its size says", "/proc/self/status", 100, MidiFileRead::Status::TooLarge},
        {"a folder", folder.path(), 1000, MidiFileRead::Status::NotMidi},
        {"a named pipe without a writer", pipe, 1000, MidiFileRead::Status::NotMidi},
        {"a missing file", folder.path() / "missing.mid", 1000, MidiFileRead::Status::CannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MidiFileRead read;
        EXPECT_TRUE(returnsWithoutBlocking([&] { read = readMidiFileWithJuce(c.path, c.bound); }, {pipe}));
        EXPECT_EQ(read.status, c.status);
        if (c.status != MidiFileRead::Status::Read) {
            EXPECT_TRUE(read.tracks.empty());
        }
    }
    const MidiFileRead read = readMidiFileWithJuce(atBound, 1000);
    ASSERT_EQ(read.tracks.size(), 1u);
    ASSERT_EQ(read.tracks[0].size(), 243u); // the SysEx and 242 text events
    EXPECT_EQ(bytesOf(read.tracks[0][0]), (MidiBytes{0xF0, 0x00, 0x3A, 0x51, 0x7F, 0x01, 0x02, 0xF7}));
    EXPECT_EQ(bytesOf(read.tracks[0][242]), (MidiBytes{0xFF, 0x01, 0x00}));
}

// A device that never ends is not read at all (it once was, until memory ran out): in a child
// with its memory capped.
TEST(JuceMidiFileReader, DoesNotReadADevice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitAfterCappedRun(
                    [] { return readMidiFileWithJuce("/dev/zero", 16 * 1024 * 1024).status == MidiFileRead::Status::NotMidi; },
                    256 * MiB),
                ::testing::ExitedWithCode(0), "");
}

// The worst file within the bound for the reader: 16 MiB of the smallest events, two bytes each
// (a delta time of 0 and a program change in running status), 8,388,596 of them.
TEST(JuceMidiFileReader, TheWorstFileWithinTheBoundTakesLittleMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitAfterCappedRun(
                    [] {
                        TemporaryFolder folder;
                        const auto path = folder.path() / "worst.mid";
                        // 81 00: a delta of 128 ticks; C0 00: program change 0.
                        writeOneTrackFile(path, 16 * 1024 * 1024, std::string("\x81\0\xC0\0", 4), std::string(2, '\0'));
                        const MidiFileRead read = readMidiFileWithJuce(path, 16 * 1024 * 1024);
                        return read.status == MidiFileRead::Status::Read && read.tracks.size() == 1 &&
                               read.tracks[0].size() == 8388596 &&
                               bytesOf(read.tracks[0][0]) == MidiBytes{0xC0, 0x00} &&
                               bytesOf(read.tracks[0][8388595]) == MidiBytes{0xC0, 0x00};
                    },
                    256 * MiB),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
