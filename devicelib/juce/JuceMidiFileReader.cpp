#include "juce/JuceMidiFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "foundation/CloseOnExec.h"

namespace Quorvane {
namespace {

// JUCE's file streams open their descriptor without close-on-exec: the file is read through
// one of ours, the way JUCE reads its own (from the start to the end or the first failing
// read, as much as the MIDI reader asks for).
class CloseOnExecInputStream : public juce::InputStream {
public:
    explicit CloseOnExecInputStream(CloseOnExecFile& file) : file(file) {}

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return ended; }
    int read(void* destination, int size) override {
        const long read = size > 0 ? file.readSome(destination, static_cast<std::size_t>(size)) : 0;
        if (read <= 0) {
            ended = true;
            return 0;
        }
        position += read;
        return static_cast<int>(read);
    }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 wanted) override { return wanted == position; }

private:
    CloseOnExecFile& file;
    juce::int64 position = 0;
    bool ended = false;
};

MidiFileRead readFrom(juce::InputStream& stream) {
    juce::MidiFile file;
    // No note-offs are made up: the events are taken as the file holds them.
    if (!file.readFrom(stream, false)) {
        return {MidiFileRead::Status::NotMidi, {}};
    }
    MidiFileRead read{MidiFileRead::Status::Read, {}};
    for (int t = 0; t < file.getNumTracks(); ++t) {
        const juce::MidiMessageSequence* track = file.getTrack(t);
        auto& events = read.tracks.emplace_back();
        for (int e = 0; track != nullptr && e < track->getNumEvents(); ++e) {
            const juce::MidiMessage& message = track->getEventPointer(e)->message;
            const auto* bytes = message.getRawData();
            events.emplace_back(bytes, bytes + message.getRawDataSize());
        }
    }
    return read;
}

} // namespace

MidiFileRead readMidiFileWithJuce(const std::filesystem::path& path) {
    CloseOnExecFile file(path, CloseOnExecFile::Mode::Read);
    if (!file.isOpen()) {
        return {MidiFileRead::Status::CannotOpen, {}};
    }
    CloseOnExecInputStream stream(file);
    return readFrom(stream);
}

MidiFileRead readMidiFileWithJuce(const void* data, std::size_t size) {
    juce::MemoryInputStream stream(data, size, false);
    return readFrom(stream);
}

} // namespace Quorvane
