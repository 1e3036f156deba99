/*
 * Reads the bytes with juce::MidiFile and lists each track's raw event bytes in order. When JUCE
 * rejects the data, the result is NotMidi with no tracks.
 */
#include "JuceMidiFileReference.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace Quorvane {

MidiFileRead readMidiFileWithJuceMidiFile(std::span<const std::uint8_t> bytes) {
    // false keeps the stream reading the span in place, so the bytes must stay valid for the whole
    // call.
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    // false asks JUCE not to add matching note-offs, so only the stored events are listed.
    if (!file.readFrom(stream, false)) {
        return {MidiFileRead::Status::NotMidi, {}};
    }
    MidiFileRead read{MidiFileRead::Status::Read, {}};
    for (int t = 0; t < file.getNumTracks(); ++t) {
        const juce::MidiMessageSequence* track = file.getTrack(t);
        auto& events = read.tracks.emplace_back();
        // A null track still adds an empty entry, so the track count matches getNumTracks.
        for (int e = 0; track != nullptr && e < track->getNumEvents(); ++e) {
            const juce::MidiMessage& message = track->getEventPointer(e)->message;
            events.push_back({message.getRawData(), static_cast<std::size_t>(message.getRawDataSize())});
        }
    }
    return read;
}

} // namespace Quorvane
