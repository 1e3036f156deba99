#pragma once

// The family benchmarks' rig: a simulated second-generation unit on a virtual MIDI port pair and
// a device talking to it, as the transceiver benchmark sets them up. The unit is prepared before
// the device opens its ports, so the first request already meets the prepared values.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/SysEx2Message.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/VirtualMidiPorts.h"
#include "sysex2/SysEx2Device.h"

namespace Quorvane::Testing {

struct SimulatedSysEx2Rig {
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    SimulatedSysEx2Unit unit;
    std::mutex deviceMutex;
    std::shared_ptr<SysEx2Device> device;
    std::shared_ptr<MidiInputPort> input;

    explicit SimulatedSysEx2Rig(const std::function<void(SimulatedSysEx2Unit&)>& prepare = {}) {
        unit.attach(layer->addPortPair({"Unit", "unit-1"}));
        if (prepare) {
            prepare(unit);
        }
        input = layer->openInput("unit-1", [this](MidiInputPort&, const MidiBytes& message) {
            std::shared_ptr<SysEx2Device> target;
            {
                std::lock_guard lock(deviceMutex);
                target = device;
            }
            if (target) {
                target->handleSysExMessage(SysExMessage(ByteSpan(message)));
            }
        });
        std::lock_guard lock(deviceMutex);
        device = std::make_shared<SysEx2Device>(input, layer->openOutput("unit-1"), "Unit", 1, 1);
        input->start();
    }

    ~SimulatedSysEx2Rig() {
        input->stop();
        unit.stop();
        std::lock_guard lock(deviceMutex);
        device.reset();
    }

    SimulatedSysEx2Rig(const SimulatedSysEx2Rig&) = delete;
    SimulatedSysEx2Rig& operator=(const SimulatedSysEx2Rig&) = delete;

    std::size_t writesSeen() const { return unit.requestsOfType(SysEx2MsgType::SetParmVal).size(); }
};

} // namespace Quorvane::Testing
