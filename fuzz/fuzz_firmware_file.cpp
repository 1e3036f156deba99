// A firmware file is outside input: arbitrary bytes through the program's MIDI file reader and
// our check of the events read. Nothing may crash, whatever passes must be an upload of our
// SysEx only, and the reader must come to what JUCE's own whole-file reader comes to: as many
// tracks of as many events, and the same outcome of the check (JUCE's reader moves a note-off
// ahead of a note-on of the same tick, which the check refuses at the same place).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "JuceMidiFileReference.h"
#include "juce/JuceMidiFileReader.h"
#include "manager/FirmwareFileCheck.h"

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
        if (read.tracks[t].size() != reference.tracks[t].size()) {
            std::abort();
        }
    }
    const Quorvane::FirmwareCheck referenceCheck = Quorvane::checkFirmwareFile(reference);
    if (check.problem != referenceCheck.problem || !(check.messages == referenceCheck.messages)) {
        std::abort();
    }
    return 0;
}
