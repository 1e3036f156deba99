#pragma once

#include "foundation/MidiBytes.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvane {

MidiBytes toMidiBytes(const juce::MidiMessage& message);

// The bytes must be one complete message (isCompleteMidiMessage).
juce::MidiMessage toJuceMidiMessage(const MidiBytes& message);

} // namespace Quorvane
