// A firmware file is outside input: arbitrary bytes through JUCE's MIDI file reader and our
// check of the events read. Nothing may crash, and whatever passes must be an upload of our
// SysEx only.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "juce/JuceMidiFileReader.h"
#include "manager/FirmwareFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Quorvane::MidiFileRead read = Quorvane::readMidiFileWithJuce(std::span<const std::uint8_t>(data, size));
    const Quorvane::FirmwareCheck check = Quorvane::checkFirmwareFile(read);
    if (check.passed()) {
        if (check.messages.empty()) {
            std::abort();
        }
        for (const auto& message : check.messages) {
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
    return 0;
}
