#include "juce/JuceMidiFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "foundation/CloseOnExec.h"

#include <vector>

namespace Quorvane {
namespace {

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
    // JUCE's file streams open their descriptor without close-on-exec, and its reader takes the
    // whole file into memory anyway: the bytes are read here, to the end or the first failing
    // read, and handed over as a block.
    std::vector<char> bytes;
    char chunk[16384];
    for (long got = 0; (got = file.readSome(chunk, sizeof chunk)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return readMidiFileWithJuce(bytes.data(), bytes.size());
}

MidiFileRead readMidiFileWithJuce(const void* data, std::size_t size) {
    juce::MemoryInputStream stream(data, size, false);
    return readFrom(stream);
}

} // namespace Quorvane
