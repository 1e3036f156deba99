#include "support/SimulatedBootloader.h"

#include <utility>

namespace Quorvane::Testing {

SimulatedBootloader::SimulatedBootloader(VirtualMidiPortLayer* layer, MidiPortInfo applicationPort)
    : layer(layer), applicationPort(std::move(applicationPort)) {}

bool SimulatedBootloader::inBootloader() const {
    std::lock_guard lock(mutex);
    return bootloader;
}

void SimulatedBootloader::restart(bool intoBootloader, const std::shared_ptr<VirtualMidiFarEnd>& current,
                                  const std::function<void(std::shared_ptr<VirtualMidiFarEnd>)>& install,
                                  VirtualMidiFarEnd::Receiver receiver) {
    if (!layer) {
        return;
    }
    if (current) {
        current->setReceiver(nullptr);
        current->remove();
    }
    auto next = layer->addPortPair(intoBootloader ? bootloaderPort(applicationPort) : applicationPort);
    install(next);
    next->setReceiver(std::move(receiver));
    {
        std::lock_guard lock(mutex);
        bootloader = intoBootloader;
        ++(intoBootloader ? restartsIntoBootloader : restartsIntoApplication);
    }
    restarted.notify_all();
}

std::size_t SimulatedBootloader::restartCount(bool intoBootloader) const {
    std::lock_guard lock(mutex);
    return intoBootloader ? restartsIntoBootloader : restartsIntoApplication;
}

void SimulatedBootloader::restartInPlace(const std::shared_ptr<VirtualMidiFarEnd>& current,
                                         std::function<void(std::shared_ptr<VirtualMidiFarEnd>)> install,
                                         VirtualMidiFarEnd::Receiver receiver) {
    {
        std::lock_guard lock(mutex);
        if (!layer || !(holdsRestartsInPlace || holdsRestarts) || isAway) {
            return;
        }
        isAway = true;
        ++restartsInPlace;
        comeBackInstall = std::move(install);
        comeBackReceiver = std::move(receiver);
    }
    if (current) {
        current->setReceiver(nullptr);
        current->remove();
    }
    restarted.notify_all();
}

void SimulatedBootloader::holdRestartsInPlace() {
    std::lock_guard lock(mutex);
    holdsRestartsInPlace = true;
}

bool SimulatedBootloader::waitForRestartsInPlace(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    return restarted.wait_for(lock, timeout, [&] { return restartsInPlace >= count; });
}

void SimulatedBootloader::holdRestarts() {
    std::lock_guard lock(mutex);
    holdsRestarts = true;
}

bool SimulatedBootloader::restartAway(bool intoBootloader, const std::shared_ptr<VirtualMidiFarEnd>& current,
                                      std::function<void(std::shared_ptr<VirtualMidiFarEnd>)> install,
                                      VirtualMidiFarEnd::Receiver receiver) {
    {
        std::lock_guard lock(mutex);
        if (!layer || !holdsRestarts || isAway) {
            return false;
        }
        isAway = true;
        bootloader = intoBootloader;
        ++(intoBootloader ? restartsIntoBootloader : restartsIntoApplication);
        comeBackInstall = std::move(install);
        comeBackReceiver = std::move(receiver);
    }
    if (current) {
        current->setReceiver(nullptr);
        current->remove();
    }
    restarted.notify_all();
    return true;
}

bool SimulatedBootloader::away() const {
    std::lock_guard lock(mutex);
    return isAway;
}

bool SimulatedBootloader::returnFromRestart() {
    std::function<void(std::shared_ptr<VirtualMidiFarEnd>)> install;
    VirtualMidiFarEnd::Receiver receiver;
    MidiPortInfo port;
    {
        std::lock_guard lock(mutex);
        if (!isAway) {
            return false;
        }
        isAway = false;
        install = std::move(comeBackInstall);
        receiver = std::move(comeBackReceiver);
        port = bootloader ? bootloaderPort(applicationPort) : applicationPort;
    }
    auto next = layer->addPortPair(port);
    install(next);
    next->setReceiver(std::move(receiver));
    return true;
}

bool SimulatedBootloader::waitForRestarts(bool intoBootloader, std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    return restarted.wait_for(lock, timeout, [&] {
        return (intoBootloader ? restartsIntoBootloader : restartsIntoApplication) >= count;
    });
}

void SimulatedBootloader::failFirmwareMessage(std::size_t index, FirmwareFault fault) {
    std::lock_guard lock(mutex);
    faults[index] = fault;
}

std::optional<std::uint8_t> SimulatedBootloader::takeFirmwareMessage(const MidiBytes& message) {
    FirmwareFault fault;
    {
        std::lock_guard lock(mutex);
        if (const auto found = faults.find(received.size()); found != faults.end()) {
            fault = found->second;
        }
        received.push_back(message);
        if (fault.held) {
            heldAcknowledgement = fault.errorCode;
        }
    }
    messageArrived.notify_all();
    if (fault.silent || fault.held) {
        return std::nullopt;
    }
    return fault.errorCode;
}

std::optional<std::uint8_t> SimulatedBootloader::releaseHeldAcknowledgement() {
    std::lock_guard lock(mutex);
    return std::exchange(heldAcknowledgement, std::nullopt);
}

std::vector<MidiBytes> SimulatedBootloader::firmwareMessages() const {
    std::lock_guard lock(mutex);
    return received;
}

bool SimulatedBootloader::waitForFirmwareMessages(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    return messageArrived.wait_for(lock, timeout, [&] { return received.size() >= count; });
}

} // namespace Quorvane::Testing
