#include "network/RtpMidiDeviceManager.h"

#include <mutex>
#include <set>

namespace Quorvane {
namespace {

// Created on first use and never destroyed, so managers released during exit still find it.
struct LiveManagers {
    std::mutex mutex;
    std::set<RtpMidiDeviceManager*> managers;
};

LiveManagers& liveManagers() {
    static auto* live = new LiveManagers;
    return *live;
}

std::atomic<bool> processShuttingDown{false};

} // namespace

RtpMidiDeviceManager::RtpMidiDeviceManager(NetworkMode mode) : mode(mode) {
    auto& live = liveManagers();
    std::lock_guard lock(live.mutex);
    live.managers.insert(this);
}

RtpMidiDeviceManager::~RtpMidiDeviceManager() {
    {
        auto& live = liveManagers();
        std::lock_guard lock(live.mutex);
        live.managers.erase(this);
    }
    shutdown();
}

void RtpMidiDeviceManager::shutdown() {
    if (stopped.exchange(true)) {
        return;
    }
    processShuttingDown.store(true);
}

void RtpMidiDeviceManager::shutdownAll() {
    auto& live = liveManagers();
    // Held across every shutdown, so no manager can go away half-way; no thread of a
    // manager may take this lock.
    std::lock_guard lock(live.mutex);
    for (RtpMidiDeviceManager* manager : live.managers) {
        manager->shutdown();
    }
}

bool RtpMidiDeviceManager::shuttingDown() { return processShuttingDown.load(); }

std::shared_ptr<MidiMessageSender> RtpMidiDeviceManager::onConfigSessionUp(RtpMidiSession*) { return nullptr; }

void RtpMidiDeviceManager::onConfigSessionDown(RtpMidiSession*) {}

void RtpMidiDeviceManager::onConfigSessionTick(RtpMidiSession*) {}

} // namespace Quorvane
