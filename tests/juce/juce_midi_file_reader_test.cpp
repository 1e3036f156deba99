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

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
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

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "MThd", a length of 6, the type and the track count, 96 ticks a quarter note.
Bytes header(std::uint8_t type, std::uint16_t tracks) {
    return {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00, type, std::uint8_t(tracks >> 8), std::uint8_t(tracks & 0xFF), 0x00, 0x60};
}

// A chunk of the type, with the body's length, or `length` when given.
Bytes chunk(const char (&type)[5], const Bytes& body, std::optional<std::uint32_t> length = std::nullopt) {
    const std::uint32_t n = length.value_or(static_cast<std::uint32_t>(body.size()));
    return Bytes{std::uint8_t(type[0]), std::uint8_t(type[1]), std::uint8_t(type[2]), std::uint8_t(type[3]),
                 std::uint8_t(n >> 24),  std::uint8_t(n >> 16),  std::uint8_t(n >> 8),   std::uint8_t(n)} +
           body;
}

// The bytes at the very end of readable memory, with a page no read may touch after them: a
// read past their end stops the test at once.
class BytesBeforeAGuardPage {
public:
    explicit BytesBeforeAGuardPage(const Bytes& bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        readable = (bytes.size() + page - 1) / page * page;
        mapped = readable + page;
        memory = static_cast<std::uint8_t*>(mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (memory == MAP_FAILED || mprotect(memory + readable, page, PROT_NONE) != 0) {
            throw std::runtime_error("cannot map a guard page");
        }
        start = memory + readable - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        size = bytes.size();
    }
    ~BytesBeforeAGuardPage() { munmap(memory, mapped); }
    BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
    BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;

    std::span<const std::uint8_t> span() const { return {start, size}; }

private:
    std::uint8_t* memory = nullptr;
    std::size_t readable = 0;
    std::size_t mapped = 0;
    std::uint8_t* start = nullptr;
    std::size_t size = 0;
};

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
    std::ifstream maps("/proc/self/smaps", std::ios::binary);
    ASSERT_GT(std::string(std::istreambuf_iterator<char>(maps), {}).size(), 20001u);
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
        // The same past the first growth of the buffer (16 KiB), which doubles it.
        {"a file far longer than its size says", "/proc/self/smaps", 20000, MidiFileRead::Status::TooLarge},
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

// The chunks and events of files in memory, as JUCE's own reader takes them but in the file's
// order (that reader may move a note-off ahead of a note-on of the same tick; the fuzz target
// holds the two to the same events on any bytes): the header, a RIFF wrapper, chunks that are no
// track, the file's exact end, and the events of a track with running status. Each file ends where
// readable memory ends, so a field read past its end does not go unseen.
TEST(JuceMidiFileReader, ReadsChunksAndEventsAsJuceDoes) {
    using Tracks = std::vector<std::vector<MidiBytes>>;
    // 90 40 7F, then 41 00 in its running status; the end of the track.
    const Bytes notes{0x00, 0x90, 0x40, 0x7F, 0x10, 0x41, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    const std::vector<MidiBytes> noteEvents{{0x90, 0x40, 0x7F}, {0x90, 0x41, 0x00}, {0xFF, 0x2F, 0x00}};
    const Bytes oneTrack = header(0, 1) + chunk("MTrk", notes);
    const Bytes riffWord{'R', 'I', 'F', 'F'};
    const Bytes otherWord{'W', 'A', 'V', 'E'};
    struct Case {
        const char* name;
        Bytes file;
        MidiFileRead::Status status;
        Tracks tracks = {};
    };
    const std::vector<Case> cases{
        {"one track", oneTrack, MidiFileRead::Status::Read, {noteEvents}},
        {"another first word", Bytes{'M', 'T', 'h', 'e'} + Bytes(oneTrack.begin() + 4, oneTrack.end()), MidiFileRead::Status::NotMidi},
        {"in RIFF, its header at the first word after it", riffWord + oneTrack, MidiFileRead::Status::Read, {noteEvents}},
        {"in RIFF, its header at the eighth word after it",
         riffWord + otherWord + otherWord + otherWord + otherWord + otherWord + otherWord + otherWord + oneTrack,
         MidiFileRead::Status::Read, {noteEvents}},
        {"in RIFF, its header at the ninth word after it",
         riffWord + otherWord + otherWord + otherWord + otherWord + otherWord + otherWord + otherWord + otherWord + oneTrack,
         MidiFileRead::Status::NotMidi},
        {"RIFF cut short", riffWord + Bytes{'M', 'T'}, MidiFileRead::Status::NotMidi},
        {"a header's first word cut short", Bytes{'M', 'T', 'h'}, MidiFileRead::Status::NotMidi},
        // The length is only checked against the file's end: the fields follow it whatever it says.
        {"a header length that reaches the file's end",
         Bytes{'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x01, 0x00, 0x60} + chunk("MTrk", {0x00, 0xC0, 0x05}),
         MidiFileRead::Status::Read, {{{0xC0, 0x05}}}},
        {"a header length one past the file's end",
         Bytes{'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x60} + chunk("MTrk", {0x00, 0xC0, 0x05}),
         MidiFileRead::Status::NotMidi},
        {"type 1 of two tracks", header(1, 2) + chunk("MTrk", notes) + chunk("MTrk", {0x00, 0xC0, 0x05}),
         MidiFileRead::Status::Read, {noteEvents, {{0xC0, 0x05}}}},
        {"type 2", header(2, 1) + chunk("MTrk", notes), MidiFileRead::Status::Read, {noteEvents}},
        {"type 3", header(3, 1) + chunk("MTrk", notes), MidiFileRead::Status::NotMidi},
        {"type 0 of two tracks", header(0, 2) + chunk("MTrk", notes) + chunk("MTrk", notes), MidiFileRead::Status::NotMidi},
        {"a header alone, of no track", header(1, 0), MidiFileRead::Status::Read},
        // The count is a signed 16-bit number: 8000 counts no track.
        {"a track count of 8000 hex", header(1, 0x8000), MidiFileRead::Status::Read},
        {"a track count of 257", header(1, 0x0101) + chunk("MTrk", notes), MidiFileRead::Status::NotMidi},
        // Each with a length that passes, so that the fields are read up to the file's end.
        {"a header without its time format", Bytes{'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00},
         MidiFileRead::Status::NotMidi},
        {"a header cut in its track count", Bytes{'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00},
         MidiFileRead::Status::NotMidi},
        {"a chunk that is no track is passed over", header(1, 2) + chunk("XTRA", {0x01, 0x02, 0x03}) + chunk("MTrk", notes),
         MidiFileRead::Status::Read, {noteEvents}},
        {"an empty track at the file's end", header(1, 2) + chunk("MTrk", notes) + chunk("MTrk", {}),
         MidiFileRead::Status::Read, {noteEvents, {}}},
        {"a chunk one byte past the file's end", header(0, 1) + chunk("MTrk", notes, 12), MidiFileRead::Status::NotMidi},
        {"a byte after the last chunk", oneTrack + Bytes{0x00}, MidiFileRead::Status::NotMidi},
        {"a chunk fewer than counted", header(1, 2) + chunk("MTrk", notes), MidiFileRead::Status::NotMidi},
        {"a chunk type without its length", header(1, 2) + chunk("MTrk", notes) + Bytes{'M', 'T', 'r', 'k'},
         MidiFileRead::Status::NotMidi},
        // A SysEx and a meta event leave the running status of the channel message before them.
        {"running status across a SysEx and a meta event",
         header(0, 1) + chunk("MTrk", {0x00, 0x90, 0x40, 0x7F, 0x00, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0x42, 0x00}),
         MidiFileRead::Status::Read, {{{0x90, 0x40, 0x7F}, {0xF0, 0x01, 0xF7}, {0xFF, 0x01, 0x01, 0x41}, {0x90, 0x42, 0x00}}}},
        {"a program change in running status, one byte", header(0, 1) + chunk("MTrk", {0x00, 0xC0, 0x05, 0x00, 0x06}),
         MidiFileRead::Status::Read, {{{0xC0, 0x05}, {0xC0, 0x06}}}},
        {"a delay at the track's end", header(0, 1) + chunk("MTrk", {0x00, 0xC0, 0x05, 0x10}), MidiFileRead::Status::Read,
         {{{0xC0, 0x05}}}},
        {"a delay cut at the track's end", header(0, 1) + chunk("MTrk", {0x00, 0xC0, 0x05, 0x81}), MidiFileRead::Status::Read,
         {{{0xC0, 0x05}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BytesBeforeAGuardPage file(c.file);
        const MidiFileRead read = readMidiFileWithJuce(file.span());
        EXPECT_EQ(read.status, c.status);
        Tracks tracks;
        for (const auto& track : read.tracks) {
            tracks.push_back(track.toVectors());
        }
        EXPECT_EQ(tracks, c.tracks);
    }
}

// JUCE's reader takes at most the first 200 MiB of a file: a file of 200 MiB is read whole, what
// lies past them is not looked at, and a chunk that runs past them is cut. The bulk of each file
// is a chunk that is no track, in memory never touched.
TEST(JuceMidiFileReader, ReadsAtMostTheFirst200MiB) {
    const std::size_t mapped = 200 * 1024 * 1024 + 4096;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* bytes = static_cast<std::uint8_t*>(memory);
    const Bytes track = chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00});
    struct Case {
        const char* name;
        std::uint32_t bulk; // the length of the chunk after the track
        std::size_t size;
        MidiFileRead::Status status;
    };
    // 14 bytes of header, 12 of the track, 8 of the bulk chunk's type and length.
    const std::vector<Case> cases{
        {"exactly 200 MiB", 209715166, 209715200, MidiFileRead::Status::Read},
        {"200 MiB and bytes past them", 209715166, 209715205, MidiFileRead::Status::Read},
        {"a chunk one byte past 200 MiB", 209715167, 209715201, MidiFileRead::Status::NotMidi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes head = header(1, 2) + track + chunk("BULK", {}, c.bulk);
        std::memcpy(bytes, head.data(), head.size());
        const MidiFileRead read = readMidiFileWithJuce(std::span<const std::uint8_t>(bytes, c.size));
        EXPECT_EQ(read.status, c.status);
        if (c.status == MidiFileRead::Status::Read) {
            ASSERT_EQ(read.tracks.size(), 1u);
            EXPECT_EQ(read.tracks[0].toVectors(), (std::vector<MidiBytes>{{0xFF, 0x2F, 0x00}}));
        }
    }
    munmap(memory, mapped);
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
