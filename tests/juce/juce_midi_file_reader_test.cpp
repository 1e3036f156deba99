// JUCE's MIDI file reader as the firmware check sees it: every event of each track, meta
// events included, SysEx byte for byte.

#include "juce/JuceMidiFileReader.h"

#include "manager/FirmwareFileCheck.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

TEST(JuceMidiFileReader, ReadsAOneTrackFirmwareFileThatPassesTheCheck) {
    TemporaryFolder folder;
    const auto path = folder.path() / "fw.mid";
    writeSmf(path, 1);
    const MidiFileRead read = readMidiFileWithJuce(path);
    ASSERT_EQ(read.status, MidiFileRead::Status::Read);
    ASSERT_EQ(read.tracks.size(), 1u);
    const FirmwareCheck check = checkFirmwareFile(read);
    EXPECT_TRUE(check.passed()) << check.problem;
    EXPECT_EQ(check.messages, (std::vector<MidiBytes>{firstMessage, secondMessage}));
    // The end of the track is read as a meta event, which the check leaves out of the upload.
    EXPECT_EQ(read.tracks[0].back(), (MidiBytes{0xFF, 0x2F, 0x00}));
}

// A firmware file is read while the browser starts its processes: none may hold it. The file
// is a named pipe that holds the read there while it is looked at.
TEST(JuceMidiFileReader, NoProcessStartedMeanwhileHoldsTheFile) {
    TemporaryFolder folder;
    writeSmf(folder.path() / "fw.mid", 1);
    std::ifstream in(folder.path() / "fw.mid", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    MidiFileRead read;
    expectClosedInStartedProcesses(
        folder.path() / "held.mid", PipeSide::Read, [&] { read = readMidiFileWithJuce(folder.path() / "held.mid"); }, bytes);
    ASSERT_EQ(read.status, MidiFileRead::Status::Read);
    ASSERT_EQ(read.tracks.size(), 1u);
    EXPECT_EQ(checkFirmwareFile(read).messages, (std::vector<MidiBytes>{firstMessage, secondMessage}));
}

TEST(JuceMidiFileReader, TellsAMissingFileFromOneThatIsNotMidi) {
    TemporaryFolder folder;
    EXPECT_EQ(readMidiFileWithJuce(folder.path() / "missing.mid").status, MidiFileRead::Status::CannotOpen);
    std::ofstream(folder.path() / "text.mid") << "not a MIDI file at all";
    EXPECT_EQ(readMidiFileWithJuce(folder.path() / "text.mid").status, MidiFileRead::Status::NotMidi);
    writeSmf(folder.path() / "two.mid", 2);
    EXPECT_EQ(readMidiFileWithJuce(folder.path() / "two.mid").tracks.size(), 2u);
}

} // namespace
