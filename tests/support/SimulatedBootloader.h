#pragma once

// The bootloader half of a simulated unit, shared by both generations. A restart unplugs the
// unit's port pair and plugs in the pair of the other mode (the bootloader's has its own
// name and identifier, as a restarted unit comes back as another USB device). In the
// bootloader every firmware message is recorded and acknowledged, unless a fault says
// otherwise. A restart into the mode the unit runs already (a reboot of a running unit) leaves
// it where it is, unless the test holds such restarts: then the unit's pair goes and the same
// pair comes back only when the test lets it (returnFromRestart). A test that holds every
// restart (holdRestarts) lets the unit back in the other mode the same way.
//
//   unit.failFirmwareMessage(2, SimulatedBootloader::FirmwareFault::nak(5));
//   unit.failFirmwareMessage(0, SimulatedBootloader::FirmwareFault::silence());
//   unit.failFirmwareMessage(1, SimulatedBootloader::FirmwareFault::hold());
//   unit.bootloader().holdRestartsInPlace();  ...  waitForRestartsInPlace(1, patience);  ...
//   unit.bootloader().returnFromRestart();
//   unit.bootloader().holdRestarts();  ...  away()  ...  returnFromRestart();

#include "foundation/MidiBytes.h"
#include "foundation/MidiPorts.h"
#include "support/VirtualMidiPorts.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Quorvane::Testing {

class SimulatedBootloader {
public:
    struct FirmwareFault {
        bool silent = false;
        std::uint8_t errorCode = 0;
        bool held = false; // acknowledged (0) only by releaseHeldAcknowledgement()

        static FirmwareFault nak(std::uint8_t code) { return {false, code}; }
        static FirmwareFault silence() { return {true, 0}; }
        static FirmwareFault hold() { return {false, 0, true}; }
    };

    // The bootloader's port pair for a unit on `application`.
    static MidiPortInfo bootloaderPort(const MidiPortInfo& application) {
        MidiPortInfo port = application;
        port.name.append(" Bootloader");
        port.identifier.append("-bootloader");
        return port;
    }

    // Without a layer the unit cannot restart (it stays where it is).
    SimulatedBootloader(VirtualMidiPortLayer* layer, MidiPortInfo applicationPort);

    bool inBootloader() const;
    // Unplugs `current` and plugs in the pair of the new mode, which `install` makes the unit's
    // own before it gets `receiver` and before waiters learn of the restart. Does nothing when
    // the unit cannot restart.
    void restart(bool intoBootloader, const std::shared_ptr<VirtualMidiFarEnd>& current,
                 const std::function<void(std::shared_ptr<VirtualMidiFarEnd>)>& install,
                 VirtualMidiFarEnd::Receiver receiver);
    std::size_t restartCount(bool intoBootloader) const;
    bool waitForRestarts(bool intoBootloader, std::size_t count, std::chrono::milliseconds timeout) const;

    // A restart into the mode the unit runs now. Held (holdRestartsInPlace, holdRestarts):
    // unplugs `current` and keeps `install` and `receiver` for returnFromRestart; otherwise
    // nothing happens.
    // `install` is called without the caller's locks, so it takes what it needs itself.
    void restartInPlace(const std::shared_ptr<VirtualMidiFarEnd>& current,
                        std::function<void(std::shared_ptr<VirtualMidiFarEnd>)> install,
                        VirtualMidiFarEnd::Receiver receiver);
    void holdRestartsInPlace();
    // Every restart, into the other mode as well, leaves the unit away until returnFromRestart.
    void holdRestarts();
    // A restart into the other mode, held (holdRestarts): unplugs `current`, counts the restart,
    // and keeps `install` and `receiver` for returnFromRestart, which plugs in the new mode's
    // pair. False, and nothing done, when such restarts are not held. `install` is called
    // without the caller's locks, so it takes what it needs itself.
    bool restartAway(bool intoBootloader, const std::shared_ptr<VirtualMidiFarEnd>& current,
                     std::function<void(std::shared_ptr<VirtualMidiFarEnd>)> install,
                     VirtualMidiFarEnd::Receiver receiver);
    // How often the unit left in place so far; whether it is away now.
    bool waitForRestartsInPlace(std::size_t count, std::chrono::milliseconds timeout) const;
    bool away() const;
    // Plugs the unit's pair of its present mode in again; false when the unit is not away.
    bool returnFromRestart();

    // The fault for the firmware message of that index (from 0).
    void failFirmwareMessage(std::size_t index, FirmwareFault fault);
    // Records the message; the error code of its acknowledgement, or nothing for silence.
    std::optional<std::uint8_t> takeFirmwareMessage(const MidiBytes& message);
    // The error code of the held acknowledgement, now let go; empty when none is held.
    std::optional<std::uint8_t> releaseHeldAcknowledgement();
    std::vector<MidiBytes> firmwareMessages() const;
    bool waitForFirmwareMessages(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    VirtualMidiPortLayer* const layer;
    const MidiPortInfo applicationPort;
    mutable std::mutex mutex;
    // Apart, so that a waiter for a restart is not woken by every firmware message.
    mutable std::condition_variable restarted;
    mutable std::condition_variable messageArrived;
    bool bootloader = false;
    std::size_t restartsIntoBootloader = 0;
    std::size_t restartsIntoApplication = 0;
    bool holdsRestartsInPlace = false;
    bool holdsRestarts = false;
    std::size_t restartsInPlace = 0;
    // While away: how the unit takes its pair back.
    std::function<void(std::shared_ptr<VirtualMidiFarEnd>)> comeBackInstall;
    VirtualMidiFarEnd::Receiver comeBackReceiver;
    bool isAway = false;
    std::map<std::size_t, FirmwareFault> faults;
    std::vector<MidiBytes> received;
    std::optional<std::uint8_t> heldAcknowledgement;
};

} // namespace Quorvane::Testing
