#pragma once

// The network half of the device manager. For now it holds what the device manager needs of
// it: construction with the network switched on or off, an idempotent shutdown, the
// process-wide shutdownAll and the three configuration-session hooks. The peer database,
// multicast DNS, sessions and their threads are added on top of this and start only when the
// network is switched on.

#include <atomic>
#include <memory>

#include "foundation/MidiMessageSender.h"

namespace Quorvane {

class RtpMidiSession;

// Off keeps the whole network side quiet: no database, no sockets, no threads. Tests of the
// USB side construct their managers this way.
enum class NetworkMode { On, Off };

class RtpMidiDeviceManager {
public:
    explicit RtpMidiDeviceManager(NetworkMode mode);
    // Unregisters, then shuts down (nothing happens when that has run already).
    virtual ~RtpMidiDeviceManager();

    RtpMidiDeviceManager(const RtpMidiDeviceManager&) = delete;
    RtpMidiDeviceManager& operator=(const RtpMidiDeviceManager&) = delete;

    // Stops this manager's network side; the first call acts, later ones do nothing.
    void shutdown();

    // Shuts down every live manager of the process. The program calls it once on its way out,
    // before the process-wide device manager is released.
    static void shutdownAll();

    // Set by the first shutdown of any manager and never cleared.
    static bool shuttingDown();

    NetworkMode networkMode() const { return mode; }
    bool isStopped() const { return stopped.load(); }

    // A configuration session became active: the sender to install as its receiver, or null.
    virtual std::shared_ptr<MidiMessageSender> onConfigSessionUp(RtpMidiSession* session);
    // The configuration session's peer is going away; its sender has been cleared.
    virtual void onConfigSessionDown(RtpMidiSession* session);
    // Every tick of the configuration session's thread.
    virtual void onConfigSessionTick(RtpMidiSession* session);

private:
    const NetworkMode mode;
    std::atomic<bool> stopped{false};
};

} // namespace Quorvane
