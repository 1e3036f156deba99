#pragma once

// How the device manager gets a device object for a unit that answered discovery. The device
// classes sit above the manager in the build, so whoever builds a manager hands it a factory
// (see devices/BothGenerations.h) and the manager never names a device class.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "foundation/MidiMessageSender.h"
#include "foundation/MidiPorts.h"
#include "foundation/SysExMessage.h"
#include "manager/Device.h"

namespace Quorvane {

// A unit reached over a bound pair of USB MIDI ports.
struct UsbTransport {
    std::shared_ptr<MidiInputPort> input;
    std::shared_ptr<MidiOutputPort> output;
    std::string portName;
};

// A unit reached through a network sender, named by its session.
struct NetworkTransport {
    std::shared_ptr<MidiMessageSender> sender;
    std::string sessionName;
};

using DeviceTransport = std::variant<UsbTransport, NetworkTransport>;

// Everything a device of either generation is built from.
struct DeviceCreation {
    const SysExMessage& discoveryAnswer;
    DeviceTransport transport;
    std::int32_t sessionId;
    // After the discovery id, so a late answer to discovery completes no request of the device.
    std::int32_t firstTransactionId;
    // The clock the device's inner waits run on: the manager's when one was given to it;
    // empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> waitClock = {};
};

// Returns the device of the answer's generation with its identity recorded, or null when the
// factory makes no device for that answer.
using DeviceFactory = std::function<std::shared_ptr<Device>(const DeviceCreation&)>;

// Calls the constructor form that fits the transport: (input, output, port name, ...) or
// (sender, session name, ...).
template <typename D>
std::shared_ptr<D> constructOnTransport(const DeviceCreation& creation) {
    if (const auto* usb = std::get_if<UsbTransport>(&creation.transport)) {
        return std::make_shared<D>(usb->input, usb->output, usb->portName, creation.sessionId,
                                   creation.firstTransactionId);
    }
    const auto& network = std::get<NetworkTransport>(creation.transport);
    return std::make_shared<D>(network.sender, network.sessionName, creation.sessionId, creation.firstTransactionId);
}

} // namespace Quorvane
