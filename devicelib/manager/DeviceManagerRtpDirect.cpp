// The device manager's RTP-direct side: a unit's configuration session carries its SysEx. The
// session's hooks install a binding per session, the binding's worker reassembles what arrives
// and creates the device through the factory or gives an existing one its RTP sender, and the
// session's end moves the device back to USB or removes it.

#include "manager/DeviceManager.h"

#include "foundation/Log.h"
#include "foundation/RepeatedLogLine.h"
#include "manager/Discovery.h"
#include "manager/RtpDirect.h"
#include "network/RtpMidiSession.h"

#include <exception>

namespace Quorvane {

// One configuration session in use as a transport.
struct DeviceManager::RtpDirectBinding {
    std::shared_ptr<RtpSessionSender> sender;
    std::shared_ptr<RtpDirectPacketQueue> packets;
    std::shared_ptr<DirectRtpRouter> router;
    std::string sessionName;
    // The probe state the 1 ms tick reads without devicesMutex. The worker binds the key under
    // devicesMutex; an activation clears it.
    std::atomic<std::uint64_t> deviceKey{0};
    std::atomic<std::int32_t> tickCount{0};
    std::atomic<std::chrono::steady_clock::rep> activatedAt{0};
    SysExReassembly reassembly; // the worker's alone
    std::thread worker;         // last
};

namespace {

std::string keyText(std::uint64_t key) { return std::to_string(key); }

// A unit, or anyone who reached its session, can make these at any rate: one line per window,
// the rest counted. Shared by every binding; never destroyed.
RepeatedLogLine& droppedInboundSysEx() {
    static auto* line = new RepeatedLogLine("RTP-direct: dropped inbound SysEx",
                                            [](const std::string& text) { makeLogLine(LogLevel::ERROR) << text; });
    return *line;
}

void logDroppedInboundSysEx(const std::string& reason) {
    droppedInboundSysEx().occurred(
        [&] { makeLogLine(LogLevel::ERROR) << "RTP-direct: dropped inbound SysEx: " << escapeForLog(reason); });
}

} // namespace

std::shared_ptr<MidiMessageSender> DeviceManager::onConfigSessionUp(RtpMidiSession* session) {
    if (session == nullptr) {
        return nullptr;
    }
    std::shared_ptr<RtpDirectBinding> binding;
    {
        std::lock_guard hold(bindingsMutex);
        if (const auto found = rtpDirectBindings.find(session); found != rtpDirectBindings.end()) {
            binding = found->second;
        }
    }
    if (binding) {
        binding->deviceKey = 0;
        binding->tickCount = 0;
        binding->activatedAt = now().time_since_epoch().count();
        binding->sender->attach(session);
        makeLogLine(LogLevel::INFO) << "RTP-direct: config session re-activated; reusing binding";
        sendDiscoveryOverSession(*session, rtpDiscoveryTransactionId);
        return binding->router;
    }

    binding = std::make_shared<RtpDirectBinding>();
    binding->sender = std::make_shared<RtpSessionSender>(session->sharedExecutionLock(), session);
    binding->packets = std::make_shared<RtpDirectPacketQueue>();
    binding->router = std::make_shared<DirectRtpRouter>(binding->packets);
    binding->sessionName = session->name();
    binding->activatedAt = now().time_since_epoch().count();
    // The worker holds the binding: it outlives the map entry until onConfigSessionDown joins it.
    binding->worker = std::thread([this, binding = binding.get()] { runRtpDirectWorker(*binding); });
    {
        std::lock_guard hold(bindingsMutex);
        rtpDirectBindings[session] = binding;
    }
    makeLogLine(LogLevel::INFO) << "RTP-direct: config session active; sending discovery (CoreMIDI bypass)";
    sendDiscoveryOverSession(*session, rtpDiscoveryTransactionId);
    return binding->router;
}

void DeviceManager::onConfigSessionTick(RtpMidiSession* session) {
    std::shared_ptr<RtpDirectBinding> binding;
    {
        std::lock_guard hold(bindingsMutex);
        const auto found = rtpDirectBindings.find(session);
        if (found == rtpDirectBindings.end()) {
            return;
        }
        binding = found->second;
    }
    if (binding->deviceKey != 0) {
        return;
    }
    const std::int32_t tick = binding->tickCount++;
    const auto activatedAt = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(binding->activatedAt));
    if (rtpDiscoveryDue(tick, now() - activatedAt)) {
        sendDiscoveryOverSession(*session, rtpDiscoveryTransactionId);
    }
}

void DeviceManager::onConfigSessionDown(RtpMidiSession* session) {
    std::shared_ptr<RtpDirectBinding> binding;
    {
        // Under the ExecutionLock: no device's send thread is inside the session while the sender
        // lets go of it, and no delivery is inside the router while its queue stops.
        std::lock_guard execution(session->executionLock());
        {
            std::lock_guard hold(bindingsMutex);
            const auto found = rtpDirectBindings.find(session);
            if (found == rtpDirectBindings.end()) {
                return;
            }
            binding = std::move(found->second);
            rtpDirectBindings.erase(found);
        }
        binding->sender->detach();
        binding->packets->stop();
    }
    // The worker finishes what was queued first, so no device is created after the one it
    // leaves behind is dealt with below.
    if (binding->worker.joinable()) {
        binding->worker.join();
    }

    std::shared_ptr<Device> removed;
    {
        std::lock_guard hold(devicesMutex);
        const std::uint64_t key = binding->deviceKey;
        if (const auto device = devices.find(key); key != 0 && device != devices.end()) {
            device->second->clearRtpSender();
            if (device->second->hasUsbOutput()) {
                makeLogLine(LogLevel::INFO) << "RTP-direct: RTP link dropped; device " << key
                                            << " falling back to USB";
            } else {
                removed = std::move(device->second);
                devices.erase(device);
            }
        }
    }
    // A device reached only over this session ends here (its send thread is joined), outside
    // every lock.
    removed.reset();
    binding.reset();
    makeLogLine(LogLevel::INFO) << "RTP-direct: config session gone; device removed";
}

void DeviceManager::stopRtpDirectBindings() {
    std::map<RtpMidiSession*, std::shared_ptr<RtpDirectBinding>> taken;
    {
        std::lock_guard hold(bindingsMutex);
        taken.swap(rtpDirectBindings);
    }
    for (auto& [session, binding] : taken) {
        binding->sender->detach();
        binding->packets->stop();
        if (binding->worker.joinable()) {
            binding->worker.join();
        }
    }
}

void DeviceManager::sendDiscoveryOverSession(RtpMidiSession& session, std::uint32_t transactionId) {
    session.send(sysEx1DiscoveryProbe(transactionId));
    session.send(sysEx2DiscoveryProbe(sessionId_, transactionId));
}

void DeviceManager::runRtpDirectWorker(RtpDirectBinding& binding) {
    while (auto packet = binding.packets->pop()) {
        try {
            reportTraffic(MidiTrafficEvent::received, "rtp-direct", *packet);
            for (const auto& message : binding.reassembly.feed(*packet)) {
                try {
                    handleRtpDirectMessage(binding, message);
                } catch (const std::exception& e) {
                    logDroppedInboundSysEx(e.what());
                } catch (...) {
                    logDroppedInboundSysEx("unknown exception");
                }
            }
        } catch (const std::exception& e) {
            logDroppedInboundSysEx(e.what());
        } catch (...) {
            logDroppedInboundSysEx("unknown exception");
        }
    }
}

void DeviceManager::handleRtpDirectMessage(RtpDirectBinding& binding, const MidiBytes& bytes) {
    const SysExMessage message{ByteSpan(bytes)};
    const std::uint64_t key = message.deviceKey();
    if (!message.valid || key == 0) {
        return;
    }
    std::lock_guard hold(devicesMutex);
    if (const std::uint64_t bound = binding.deviceKey; bound != 0) {
        // Whatever key it carries: the session reaches one unit.
        if (const auto device = devices.find(bound); device != devices.end()) {
            device->second->handleSysExMessage(message);
        }
        return;
    }
    if (message.version != SysExMessage::VersionSysEx1 && message.version != SysExMessage::VersionSysEx2) {
        return;
    }
    if (const auto existing = devices.find(key); existing != devices.end()) {
        existing->second->setRtpSender(binding.sender);
        existing->second->handleSysExMessage(message);
        binding.deviceKey = key;
        makeLogLine(LogLevel::INFO) << "RTP-direct: attached RTP fallback transport to existing device " << key;
        return;
    }
    // Every RTP discovery carries the same id, and a unit may answer several: the device's own
    // ids start after it, so a late answer completes none of its requests.
    const auto firstTransactionId = static_cast<std::int32_t>(nextDiscoveryTransactionId(rtpDiscoveryTransactionId));
    auto device = deviceFactory(DeviceCreation{message, NetworkTransport{binding.sender, binding.sessionName},
                                               static_cast<std::int32_t>(sessionId_), firstTransactionId,
                                               deviceWaitClock});
    if (!device) {
        makeLogLine(LogLevel::WARN) << "No device was made for the answer of " << key << " on RTP session "
                                    << escapeForLog(binding.sessionName);
        return;
    }
    device->setFirmwareFileAccess(firmwareFiles, firmwareMaxDownloadBytes);
    device->setFirmwareModeWait(firmwareModeWait);
    device->setUploadClock(clock);
    devices[key] = std::move(device);
    binding.deviceKey = key;
    if (message.version == SysExMessage::VersionSysEx1) {
        makeLogLine(LogLevel::INFO) << "RTP-direct: created SysEx1 device " << keyText(key) << " (CoreMIDI bypass)";
    } else {
        makeLogLine(LogLevel::INFO) << "RTP-direct: created device " << keyText(key) << " (CoreMIDI bypass)";
    }
}

} // namespace Quorvane
