#pragma once

// The system's MIDI ports for the diagnostics report, straight from the ALSA sequencer: every
// port of every other client, with its subscription capabilities and its client's sound card.

#include "desktop/MidiPortEnumeration.h"

class AlsaSequencerPorts final : public SequencerPortSource {
public:
    // Nothing when the sequencer cannot be opened (no /dev/snd/seq).
    std::optional<std::vector<SequencerPort>> Ports() override;
};
