// A firmware file is outside input: arbitrary bytes through the program's MIDI file reader and
// our check of the events read. Nothing may crash, whatever passes must be an upload of our
// SysEx only, and the reader must come to what JUCE's own whole-file reader comes to: the same
// tracks, each of the same events byte for byte, every event but note-ons and note-offs in the
// same order, and the same outcome of the check. JUCE's reader sorts each track to put a
// note-off ahead of a note-on of the same tick, with a comparator that is no strict weak order:
// where its sort leaves note events is no one rule (the check refuses them at the same place).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "JuceMidiFileReference.h"
#include "juce/JuceMidiFileReader.h"
#include "manager/FirmwareFileCheck.h"

namespace {

using Quorvane::MidiBytes;
using Quorvane::MidiMessageList;

// 8n, and 9n whatever its velocity (a note-on of velocity 0 is a note-off).
bool isNoteOnOrOff(const MidiBytes& event) {
    return !event.empty() && ((event[0] & 0xF0) == 0x80 || (event[0] & 0xF0) == 0x90);
}

std::vector<MidiBytes> sorted(std::vector<MidiBytes> events) {
    std::sort(events.begin(), events.end());
    return events;
}

std::vector<MidiBytes> withoutNotes(std::vector<MidiBytes> events) {
    std::erase_if(events, isNoteOnOrOff);
    return events;
}

// Each event as often, byte for byte, and the events that are no note in one order.
bool sameEvents(const MidiMessageList& track, const MidiMessageList& reference) {
    const std::vector<MidiBytes> events = track.toVectors();
    const std::vector<MidiBytes> referenceEvents = reference.toVectors();
    return sorted(events) == sorted(referenceEvents) && withoutNotes(events) == withoutNotes(referenceEvents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const Quorvane::MidiFileRead read = Quorvane::readMidiFileWithJuce(bytes);
    const Quorvane::FirmwareCheck check = Quorvane::checkFirmwareFile(read);
    if (check.passed()) {
        if (check.messages.empty()) {
            std::abort();
        }
        for (const auto message : check.messages) {
            if (message.size() < 5 || message.front() != 0xF0 || message.back() != 0xF7) {
                std::abort();
            }
            for (std::size_t i = 1; i + 1 < message.size(); ++i) {
                if (message[i] > 0x7F) {
                    std::abort();
                }
            }
        }
    }

    const Quorvane::MidiFileRead reference = Quorvane::readMidiFileWithJuceMidiFile(bytes);
    if (read.status != reference.status || read.tracks.size() != reference.tracks.size()) {
        std::abort();
    }
    for (std::size_t t = 0; t < read.tracks.size(); ++t) {
        if (read.tracks[t].size() != reference.tracks[t].size() || !sameEvents(read.tracks[t], reference.tracks[t])) {
            std::abort();
        }
    }
    const Quorvane::FirmwareCheck referenceCheck = Quorvane::checkFirmwareFile(reference);
    if (check.problem != referenceCheck.problem || !(check.messages == referenceCheck.messages)) {
        std::abort();
    }
    return 0;
}
