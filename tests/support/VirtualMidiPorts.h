#pragma once

// In-process MIDI ports for tests. A test adds named port pairs (an input and an output
// with the same name and identifier) and plays the device through each pair's far end:
// what the host sends on the output arrives at the far end, what the far end writes is
// delivered to the host's open inputs on the layer's single input thread, as the real
// layer does.

#include "foundation/MidiPorts.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane::Testing {

class VirtualMidiHub;

// The device side of one port pair.
class VirtualMidiFarEnd {
public:
    using Receiver = std::function<void(const MidiBytes& message)>;

    VirtualMidiFarEnd(MidiPortInfo info, std::weak_ptr<VirtualMidiHub> hub);

    const MidiPortInfo& info() const { return portInfo; }

    // Device to host: queued for every open input of this pair; lost when the pair has
    // been removed or the layer is gone, and dropped at delivery by an input that is stopped.
    void write(MidiBytes message);

    // Host to device: the next message sent on the output, or nothing by the deadline.
    // Not used once a receiver is set.
    std::optional<MidiBytes> read(std::chrono::milliseconds timeout);

    // Takes every later message at once, on the sending thread, instead of queueing it
    // for read(). The receiver may write() back.
    void setReceiver(Receiver receiver);

    // Unplugs the pair: later listings no longer show it, sends on its outputs fail and
    // nothing more reaches either side. Opened ports stay valid objects.
    void remove();
    bool isPresent() const;

    // Called by the layer's ports.
    void attachInput(const std::shared_ptr<MidiInputGate>& gate);
    bool takeSent(const MidiBytes& message);

private:
    const MidiPortInfo portInfo;
    const std::weak_ptr<VirtualMidiHub> hub;
    mutable std::mutex mutex;
    std::condition_variable sentArrived;
    bool present = true;
    std::vector<std::weak_ptr<MidiInputGate>> inputs;
    std::deque<MidiBytes> sent;
    Receiver receiver;
};

class VirtualMidiPortLayer final : public MidiPortLayer {
public:
    VirtualMidiPortLayer();
    // Stops and joins the input thread; messages not yet delivered are dropped.
    ~VirtualMidiPortLayer() override;

    VirtualMidiPortLayer(const VirtualMidiPortLayer&) = delete;
    VirtualMidiPortLayer& operator=(const VirtualMidiPortLayer&) = delete;

    // Throws std::invalid_argument when a present pair already has the identifier.
    std::shared_ptr<VirtualMidiFarEnd> addPortPair(const MidiPortInfo& info);

    std::vector<MidiPortInfo> availableInputs() override;
    std::vector<MidiPortInfo> availableOutputs() override;
    std::shared_ptr<MidiInputPort> openInput(const std::string& identifier, MidiInputCallback callback) override;
    std::shared_ptr<MidiOutputPort> openOutput(const std::string& identifier) override;

private:
    std::shared_ptr<VirtualMidiFarEnd> findPresent(const std::string& identifier);
    std::vector<MidiPortInfo> presentPorts();

    std::shared_ptr<VirtualMidiHub> hub;
    std::thread inputThread;
    std::mutex pairsMutex;
    std::vector<std::shared_ptr<VirtualMidiFarEnd>> pairs;
};

} // namespace Quorvane::Testing
