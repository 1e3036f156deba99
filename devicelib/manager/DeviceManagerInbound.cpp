// The device manager's inbound side: received SysEx is queued on the port layer's input thread,
// and one worker hands each message to its device or binds a discovery answer to its ports and
// creates the device through the factory.

#include "manager/DeviceManager.h"

#include "foundation/Log.h"
#include "manager/Discovery.h"

#include <algorithm>
#include <exception>

namespace Quorvane {
namespace {

bool isSysEx(const MidiBytes& message) { return !message.empty() && message.front() == 0xF0; }

// Zero-serial data belongs to the bulk device only when it comes of the same product.
bool isBulkDataFor(std::uint64_t bulkKey, const SysExMessage& message) {
    return (bulkKey >> 50) == message.productId;
}

} // namespace

void DeviceManager::handleIncomingMidiMessage(std::uint64_t inputId, MidiInputPort& source,
                                              const MidiBytes& message) {
    try {
        reportTraffic(MidiTrafficEvent::received, source.info().name, message);
        if (!isSysEx(message)) {
            return;
        }
        const bool transferRunning = bulkTransferWindow.isOpen(now());
        inboundQueue.push(InboundEntry{message, inputId, source.info().name},
                          transferRunning ? InboundQueue::transferCap : InboundQueue::normalCap, transferRunning);
    } catch (const std::exception& e) {
        makeLogLine(LogLevel::ERROR) << "Dropped incoming MIDI message: " << escapeForLog(e.what());
    } catch (...) {
        makeLogLine(LogLevel::ERROR) << "Dropped incoming MIDI message: unknown exception";
    }
}

void DeviceManager::runInboundWorker() {
    while (auto entry = inboundQueue.pop()) {
        try {
            dispatchInbound(*entry);
        } catch (const std::exception& e) {
            makeLogLine(LogLevel::ERROR) << "Dropped inbound SysEx from " << escapeForLog(entry->portName) << ": "
                                         << escapeForLog(e.what());
        } catch (...) {
            makeLogLine(LogLevel::ERROR) << "Dropped inbound SysEx from " << escapeForLog(entry->portName)
                                         << ": unknown exception";
        }
    }
}

DeviceManager::OutputMap::iterator DeviceManager::findAskingOutput(std::uint32_t transactionId) {
    const auto unbound = std::find_if(outputs.begin(), outputs.end(), [transactionId](const auto& entry) {
        return entry.second.pendingTransactionId == transactionId && entry.second.deviceKey == 0;
    });
    if (unbound != outputs.end()) {
        return unbound;
    }
    return std::find_if(outputs.begin(), outputs.end(), [transactionId](const auto& entry) {
        return entry.second.pendingTransactionId == transactionId;
    });
}

void DeviceManager::dispatchInbound(const InboundEntry& entry) {
    const SysExMessage message{ByteSpan(entry.bytes)};
    const std::uint64_t key = message.deviceKey();
    if (!message.valid || key == 0) {
        return;
    }
    // While a device sends, its transfer window stays open.
    if (key == bulkTransferWindow.key()) {
        bulkTransferWindow.open(key, now());
    }

    std::lock_guard lock(devicesMutex);
    bool delivered = false;
    if (const auto device = devices.find(key); device != devices.end()) {
        // Stamped before the device sees it: an acknowledgement sends the next upload message.
        device->second->noteMessageFromUnit(now());
        device->second->handleSysExMessage(message);
        delivered = true;
    } else if (const auto bulkKey = bulkTransferDevice.load(); message.serialNo == 0 && bulkKey != 0 &&
                                                                 isBulkDataFor(bulkKey, message) &&
                                                                 bulkTransferWindow.key() == bulkKey &&
                                                                 bulkTransferWindow.isOpen(now())) {
        // Second-generation bulk data carries serial number 0.
        if (const auto bulkDevice = devices.find(bulkKey); bulkDevice != devices.end()) {
            // Extended before the device sees it: the message that ends a transfer closes the window.
            openBulkTransferWindow(bulkKey);
            bulkDevice->second->handleSysExMessage(message);
            delivered = true;
        }
    }

    const auto input = inputs.find(entry.inputId);
    if (input == inputs.end()) {
        makeLogLine(LogLevel::ERROR) << "Received SysEx but could not find matching MidiInput";
        return;
    }
    if (input->second.deviceKey != 0) {
        return;
    }
    const auto output = findAskingOutput(message.transactionId);
    if (output == outputs.end()) {
        makeLogLine(LogLevel::ERROR) << "Received SysEx but could not find matching MidiOutput for transaction "
                                     << message.transactionId;
        return;
    }

    if (delivered) {
        // A device reached over RTP only gains its USB path and prefers it from now on.
        if (const auto device = devices.find(key); device != devices.end() && !device->second->hasUsbOutput()) {
            device->second->setUsbOutput(output->second.port);
            makeLogLine(LogLevel::INFO) << "USB transport attached to existing device " << key
                                        << " (now USB-preferred)";
        }
    } else {
        makeLogLine(LogLevel::INFO) << "Creating an Quorvane Device with deviceId " << key;
        if (!createDevice(message, input->second, output->second, entry.portName)) {
            return;
        }
        startPendingFirmwareUpdate(key, *devices.at(key));
    }
    makeLogLine(LogLevel::INFO) << "New input, but matched to existing device!";
    output->second.deviceKey = key;
    input->second.deviceKey = key;
}

bool DeviceManager::createDevice(const SysExMessage& message, const OpenInput& input, const OpenOutput& output,
                                 const std::string& portName) {
    // Both discovery probes carry the same id and a unit may answer both. The device's own ids
    // start after it, so the late answer to the other probe finds no request of the new device
    // to complete.
    const auto firstTransactionId = static_cast<std::int32_t>(nextDiscoveryTransactionId(message.transactionId));
    auto device = deviceFactory(DeviceCreation{message, UsbTransport{input.port, output.port, portName},
                                               static_cast<std::int32_t>(sessionId_), firstTransactionId,
                                               deviceWaitClock});
    if (!device) {
        makeLogLine(LogLevel::WARN) << "No device was made for the answer of " << message.deviceKey() << " on "
                                    << escapeForLog(portName);
        return false;
    }
    device->setFirmwareFileAccess(firmwareFiles, firmwareMaxDownloadBytes);
    device->setFirmwareModeWait(firmwareModeWait);
    device->setUploadClock(clock);
    devices[message.deviceKey()] = std::move(device);
    return true;
}

} // namespace Quorvane
