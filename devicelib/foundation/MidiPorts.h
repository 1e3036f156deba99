#pragma once

#include "foundation/MidiBytes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quorvane {

// A port as the system offers it. Two ports are the same when both fields are equal.
struct MidiPortInfo {
    std::string name;
    std::string identifier;

    friend bool operator==(const MidiPortInfo&, const MidiPortInfo&) = default;
};

class MidiInputPort;

// Receives one complete message (a SysEx from 0xF0 to 0xF7 inclusive) on the layer's
// MIDI input thread. One thread may serve every input of a layer, so a slow callback
// holds up all inputs.
using MidiInputCallback = std::function<void(MidiInputPort& source, const MidiBytes& message)>;

// An open input. It starts stopped; messages that arrive while it is stopped are lost.
//
// Guarantee: once stop() or the destructor has returned, the callback is not running and
// is not called again (until start()). stop() may be called from inside the callback.
// The port must not be destroyed from inside its own callback, and neither stop() nor the
// destructor may run under a lock that the callback takes: both wait for a delivery in
// progress.
class MidiInputPort {
public:
    virtual ~MidiInputPort() = default;

    virtual const MidiPortInfo& info() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// An open output. send() may be called from several threads at once.
class MidiOutputPort {
public:
    virtual ~MidiOutputPort() = default;

    virtual const MidiPortInfo& info() const = 0;

    // Sends one complete message at once, on the calling thread. Returns false when the
    // bytes are not exactly one complete message or the port refused them; true means the
    // message was handed to the system, not that the far end received it.
    virtual bool send(const MidiBytes& message) = 0;
};

// The system's MIDI ports. Opened ports are shared between their users (the device manager
// and the devices) and stay valid objects after the layer that opened them is gone.
class MidiPortLayer {
public:
    virtual ~MidiPortLayer() = default;

    virtual std::vector<MidiPortInfo> availableInputs() = 0;
    virtual std::vector<MidiPortInfo> availableOutputs() = 0;

    // Null when there is no such port or it cannot be opened.
    virtual std::shared_ptr<MidiInputPort> openInput(const std::string& identifier,
                                                     MidiInputCallback callback) = 0;
    virtual std::shared_ptr<MidiOutputPort> openOutput(const std::string& identifier) = 0;
};

// True when the bytes are exactly one complete MIDI message: a status byte followed by the
// data bytes its kind needs, or a SysEx from 0xF0 to 0xF7 with only data bytes between.
bool isCompleteMidiMessage(const MidiBytes& message);

// Hands messages to an input's callback while open and keeps the guarantee stated at
// MidiInputPort for the layer implementations: close() waits out a delivery in progress.
class MidiInputGate {
public:
    MidiInputGate(MidiInputPort& source, MidiInputCallback callback);

    MidiInputGate(const MidiInputGate&) = delete;
    MidiInputGate& operator=(const MidiInputGate&) = delete;

    void open();
    void close();
    void deliver(const MidiBytes& message);

private:
    MidiInputPort& source;
    MidiInputCallback callback;
    std::mutex deliveryMutex; // held for the whole of a delivery
    bool isOpen = false;
    // Lets close() from inside the callback go through instead of waiting for itself.
    std::atomic<std::thread::id> deliveringThread{};
};

} // namespace Quorvane
