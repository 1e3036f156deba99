#pragma once

#include "foundation/MidiPorts.h"

#include <memory>

namespace Quorvane {

class JuceMidiSession;

// The system's MIDI ports through JUCE. On Linux one JUCE thread delivers for every input.
// A machine without a MIDI system simply has no ports: the lists are empty and every open
// gives null, without output on stderr.
class JuceMidiPortLayer final : public MidiPortLayer {
public:
    JuceMidiPortLayer();
    ~JuceMidiPortLayer() override;

    std::vector<MidiPortInfo> availableInputs() override;
    std::vector<MidiPortInfo> availableOutputs() override;
    std::shared_ptr<MidiInputPort> openInput(const std::string& identifier, MidiInputCallback callback) override;
    std::shared_ptr<MidiOutputPort> openOutput(const std::string& identifier) override;

private:
    std::shared_ptr<JuceMidiSession> session;
};

} // namespace Quorvane
