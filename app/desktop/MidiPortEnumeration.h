#pragma once

// Sections one and two of the diagnostics report. Section one lists the system's own MIDI
// ports (the ALSA sequencer's ports, with the USB identity of their sound card); section two
// lists what the program's MIDI port layer sees and compares the two by name. Library lines
// only; nothing is opened or changed.

#include "foundation/MidiPorts.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct NativeMidiPort {
    std::string name;
    std::string uniqueId; // the port's index among the listed inputs (or outputs), in decimal
};

struct NativeMidiPorts {
    std::vector<NativeMidiPort> inputs;
    std::vector<NativeMidiPort> outputs;
};

// One sequencer port as the system reports it.
struct SequencerPort {
    std::string name;
    bool readable = false; // others can subscribe to read from it: a MIDI input for us
    bool writable = false; // others can subscribe to write to it: a MIDI output for us
    int card = -1;         // the sound card of its client, or -1
};

// The system's MIDI sequencer, without the report's own client.
class SequencerPortSource {
public:
    virtual ~SequencerPortSource() = default;
    // Nothing when there is no sequencer.
    virtual std::optional<std::vector<SequencerPort>> Ports() = 0;
};

// The two port names the device manager leaves alone when it scans.
const std::set<std::string>& FilteredMidiPortNames();

// Section one. Card identities are read below `systemRoot` ("/" on a real system).
NativeMidiPorts EnumerateNativeMidi(SequencerPortSource& source, const std::filesystem::path& systemRoot);

// Section two: the port layer's lists against section one's.
void CompareJuceMidi(const NativeMidiPorts& native, const std::vector<Quorvane::MidiPortInfo>& inputs,
                     const std::vector<Quorvane::MidiPortInfo>& outputs);
