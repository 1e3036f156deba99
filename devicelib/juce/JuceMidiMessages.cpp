#include "juce/JuceMidiMessages.h"

namespace Quorvane {

MidiBytes toMidiBytes(const juce::MidiMessage& message) {
    const auto* data = message.getRawData();
    return MidiBytes(data, data + message.getRawDataSize());
}

juce::MidiMessage toJuceMidiMessage(const MidiBytes& message) {
    return juce::MidiMessage(message.data(), static_cast<int>(message.size()));
}

} // namespace Quorvane
