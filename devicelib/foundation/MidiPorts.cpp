#include "foundation/MidiPorts.h"

#include "foundation/Log.h"

#include <algorithm>
#include <exception>

namespace Quorvane {
namespace {

constexpr bool isStatusByte(std::uint8_t byte) {
    return byte >= 0x80;
}

// Length of a message that is not SysEx, from its status byte.
constexpr std::size_t lengthFromStatus(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 2;
    case 0xF0: break;
    default: return 3; // note off/on, poly pressure, control change, pitch bend
    }
    switch (status) {
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1; // tune request, real-time and the undefined system bytes
    }
}

} // namespace

bool isCompleteMidiMessage(const MidiBytes& message) {
    if (message.empty() || !isStatusByte(message.front())) {
        return false;
    }
    const std::uint8_t status = message.front();
    if (status == 0xF7) {
        return false; // an end of SysEx with no start
    }
    if (status == 0xF0) {
        return message.size() >= 2 && message.back() == 0xF7
               && std::none_of(message.begin() + 1, message.end() - 1, isStatusByte);
    }
    return message.size() == lengthFromStatus(status)
           && std::none_of(message.begin() + 1, message.end(), isStatusByte);
}

MidiInputGate::MidiInputGate(MidiInputPort& source, MidiInputCallback callback)
    : source(source), callback(std::move(callback)) {}

void MidiInputGate::open() {
    if (deliveringThread.load() == std::this_thread::get_id()) {
        isOpen = true; // called from the callback: this thread already holds the mutex
        return;
    }
    std::lock_guard lock(deliveryMutex);
    isOpen = true;
}

void MidiInputGate::close() {
    if (deliveringThread.load() == std::this_thread::get_id()) {
        isOpen = false;
        return;
    }
    std::lock_guard lock(deliveryMutex); // waits for a delivery in progress
    isOpen = false;
}

void MidiInputGate::deliver(const MidiBytes& message) {
    std::lock_guard lock(deliveryMutex);
    if (!isOpen || !callback) {
        return;
    }
    deliveringThread.store(std::this_thread::get_id());
    try {
        callback(source, message);
    } catch (const std::exception& e) {
        // Letting it escape would end the input thread, which serves every input.
        makeLogLine(LogLevel::ERROR) << "MIDI input callback failed on " << escapeForLog(source.info().name)
                                     << ": " << escapeForLog(e.what());
    } catch (...) {
        makeLogLine(LogLevel::ERROR) << "MIDI input callback failed on " << escapeForLog(source.info().name)
                                     << ": unknown exception";
    }
    deliveringThread.store(std::thread::id{});
}

} // namespace Quorvane
