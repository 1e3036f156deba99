#pragma once

// The one object through which the program reaches the maker's units: it keeps the open USB
// MIDI ports equal to what the system offers, finds units on them by SysEx, creates a device
// object for each, queues received SysEx and hands every reply to its device. It is also the
// RTP-MIDI device manager of the network side.
//
// Locks: scanMutex before devicesMutex; the inbound queue's lock and the traffic observer's
// lock are taken alone. Reply callbacks of USB devices run on the inbound worker with
// devicesMutex held, so they must not wait for anything that needs it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileReplacement.h"
#include "foundation/MidiPorts.h"
#include "foundation/SysExMessage.h"
#include "manager/BulkTransferWindow.h"
#include "manager/Device.h"
#include "manager/DeviceCreation.h"
#include "manager/FirmwareFileAccess.h"
#include "manager/InboundQueue.h"
#include "manager/QuorvaneDeviceManager.h"
#include "network/RtpMidiDeviceManager.h"

namespace Quorvane {

struct DeviceManagerOptions {
    // Where the USB MIDI ports come from; required.
    std::shared_ptr<MidiPortLayer> portLayer;
    // Makes the device object of a unit that answered discovery; required.
    DeviceFactory deviceFactory;
    NetworkMode network = NetworkMode::On;
    // Interfaces, mDNS group, configuration port, local ports and database caps of the network
    // side; the defaults are the program's.
    RtpMidiNetworkSettings networkSettings;
    // Time of the drop reports, the bulk-transfer window, a unit's last message and an upload's
    // last message sent (how long an upload has been silent); empty: the steady clock.
    SteadyClock clock;
    // The folder that holds firmware/; empty: applicationDataFolder().
    std::filesystem::path dataFolder;
    // Reads firmware files and downloads them; without it the firmware operations refuse.
    std::shared_ptr<FirmwareFileAccess> firmwareFiles;
    // The one scheme a firmware download may use, for its URL and every redirect.
    std::string firmwareDownloadScheme = "https";
    std::chrono::milliseconds firmwareConnectTimeout{15000};
    std::chrono::seconds firmwareStallTimeout{30};
    // The largest firmware file: a download stops past it and no larger file is read. And how
    // long the whole download may run.
    std::uint64_t firmwareMaxDownloadBytes = 16 * 1024 * 1024;
    std::chrono::seconds firmwareDownloadTimeout{300};
    // How long a device's upload waits for the unit to tell its mode.
    std::chrono::milliseconds firmwareModeWait = Device::defaultFirmwareModeWait;
};

class DeviceManager final : public QuorvaneDeviceManager, public RtpMidiDeviceManager {
public:
    // Names of ports that are not the maker's units.
    static constexpr const char* paletteDeviceName = "Palette Multi-function Device";
    static constexpr const char* gsSynthName = "Microsoft GS Wavetable Synth";

    using InstanceFactory = std::function<std::shared_ptr<QuorvaneDeviceManager>()>;

    // Starts the inbound worker. Throws std::invalid_argument without a port layer or a device
    // factory and std::system_error when the worker cannot be started.
    explicit DeviceManager(DeviceManagerOptions options);
    // Shuts the network side down, closes every port, releases every device and drains the
    // inbound queue through the dispatcher before the worker ends.
    ~DeviceManager() override;

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // The process-wide manager, created by the installed factory on the first call (callers
    // that come meanwhile wait for it). Throws std::logic_error when no factory is installed;
    // a factory that throws leaves nothing behind, so the next call tries again.
    static std::shared_ptr<QuorvaneDeviceManager> getInstance();
    // How getInstance creates the manager; the program installs the one on the system's MIDI
    // ports at start (see juce/JuceDeviceManager.h).
    static void setInstanceFactory(InstanceFactory factory);
    // Puts `instance` in place of the process-wide manager and returns the one it replaces;
    // for tests, which install a manager on virtual ports with the network off.
    static std::shared_ptr<QuorvaneDeviceManager> replaceInstance(std::shared_ptr<QuorvaneDeviceManager> instance);
    // Drops the process-wide pointer; the program calls it on its way out, after shutdownAll.
    static void releaseInstance();

    void SetMidiTrafficCallback(MidiTrafficCallback callback) override;
    DeviceList ScanAndListDevices() override;
    DeviceList ListDevices() override;
    void ScanPorts() override;
    void Reset() override;
    void ConnectRtpSession(std::string host, std::int32_t port) override;
    void DisconnectRtpSession(std::string host, std::int32_t port) override;
    std::future<bool> DownloadFirmware(std::shared_ptr<QuorvaneDevice> device, std::string url) override;
    std::future<bool> LoadLocalFirmware(std::shared_ptr<QuorvaneDevice> device, std::string path) override;

    // The device that runs a second-generation bulk transfer; its zero-serial data is
    // handed to it.
    void setBulkTransferDevice(std::uint64_t deviceKey);
    // Raises the inbound cap for 30 s; key 0 does nothing.
    void openBulkTransferWindow(std::uint64_t deviceKey);
    bool bulkTransferWindowOpen() const;
    // One bulk transfer at a time: takes the bulk-device slot for the key when no device holds
    // it. False when another transfer runs (or for key 0).
    bool claimBulkTransfer(std::uint64_t deviceKey);
    // At a transfer's end, whatever its outcome: clears the bulk device and closes the window
    // where they still name these keys.
    void endBulkTransfer(std::uint64_t deviceKey, std::uint64_t windowKey);
    // True while closing the ports would cut a transfer short: the bulk-transfer window is
    // open (a bulk transfer, or a unit restarting into its bootloader for an update) or a
    // device uploads firmware.
    bool transferOrFirmwareUpdateRunning() const;

    // The MIDI port layer the manager scans.
    const std::shared_ptr<MidiPortLayer>& midiPortLayer() const { return portLayer; }

    // The session id of this run, in every discovery probe and every device.
    std::uint32_t sessionId() const { return sessionId_; }
    // Ends with a separator.
    const std::string& firmwareFolder() const { return firmwareFolder_; }

    // RTP-direct: the configuration session of a unit as its transport. Up installs a binding
    // (its router is the session's receiver) and sends discovery; the tick repeats discovery
    // until a unit answers; down stops the binding and moves its device back to USB or removes
    // it. Up and the tick run under the ExecutionLock and never take devicesMutex; down runs
    // without it and may wait for the binding's worker.
    std::shared_ptr<MidiMessageSender> onConfigSessionUp(RtpMidiSession* session) override;
    void onConfigSessionDown(RtpMidiSession* session) override;
    void onConfigSessionTick(RtpMidiSession* session) override;
    // Both discovery probes with `transactionId`, the first generation's first, through the
    // session; the traffic observer does not see them.
    void sendDiscoveryOverSession(RtpMidiSession& session, std::uint32_t transactionId);
    // Every RTP discovery carries this id; devices created over RTP draw theirs after it.
    static constexpr std::uint32_t rtpDiscoveryTransactionId = 1;

private:
    struct OpenInput {
        std::shared_ptr<MidiInputPort> port;
        std::uint64_t deviceKey = 0; // 0 until a reply on it is bound to a device
    };
    struct OpenOutput {
        std::shared_ptr<MidiOutputPort> port;
        std::uint32_t pendingTransactionId = 0; // of the last discovery sent on it
        std::uint64_t deviceKey = 0;
        // Scans since the last discovery that found no device yet; none once bound.
        std::optional<std::int32_t> unansweredScans;
    };
    struct Probe {
        std::shared_ptr<MidiOutputPort> port;
        std::uint32_t transactionId;
    };
    // Ports are known by the order in which the scan opened them.
    using InputMap = std::map<std::uint64_t, OpenInput>;
    using OutputMap = std::map<std::uint64_t, OpenOutput>;
    using DeviceMap = std::map<std::uint64_t, std::shared_ptr<Device>>;

    std::chrono::steady_clock::time_point now() const { return clock(); }

    // On the port layer's input thread: report, then queue; never waits for device work.
    void handleIncomingMidiMessage(std::uint64_t inputId, MidiInputPort& source, const MidiBytes& message);
    void runInboundWorker();
    // The port and device tables, taken out under devicesMutex (which also restarts the
    // discovery ids) and closed outside it.
    struct TakenPortsAndDevices {
        InputMap inputs;
        OutputMap outputs;
        DeviceMap devices;
    };
    TakenPortsAndDevices takeAllPortsAndDevices();
    // Stops the inputs, so an input that a device still holds no longer calls into this
    // manager, then releases what was taken.
    static void closeTaken(TakenPortsAndDevices taken);
    void dispatchInbound(const InboundEntry& entry);
    // False when the factory made no device for the answer.
    bool createDevice(const SysExMessage& message, const OpenInput& input, const OpenOutput& output,
                      const std::string& portName);
    OutputMap::iterator findAskingOutput(std::uint32_t transactionId);

    // Scan steps, under devicesMutex except where they open ports.
    void dropVanishedInputs(std::vector<MidiPortInfo>& available, std::vector<std::shared_ptr<MidiInputPort>>& closed);
    void openNewInputs(std::unique_lock<std::mutex>& lock, const std::vector<MidiPortInfo>& available);
    void dropVanishedOutputs(std::vector<MidiPortInfo>& available);
    // The ports still bound to a device erased because one direction of its pair vanished go
    // back to unbound; the next discovery probes them afresh.
    void unbindPortsOf(std::uint64_t deviceKey);
    void openNewOutputs(std::unique_lock<std::mutex>& lock, const std::vector<MidiPortInfo>& available);
    void dropSilentDevices(std::vector<std::shared_ptr<MidiInputPort>>& closed);
    std::vector<Probe> planDiscovery();
    std::uint32_t drawDiscoveryTransactionId();

    // Firmware: the device's key in `devices`, or 0 (under devicesMutex).
    std::uint64_t keyOfDevice(const QuorvaneDevice* device) const;
    // True, with an ERROR line, while the device's upload is starting, or running with a message
    // of its unit or an upload message sent within the last 30 s: a new update would restart the
    // unit under it. Under devicesMutex (then the device's firmwareMutex).
    bool uploadWouldBeCut(std::uint64_t key, Device& device) const;
    // After a bootloader's device was created: starts the upload of its pending file.
    void startPendingFirmwareUpdate(std::uint64_t key, Device& device);
    // Downloads into a new file beside `place.file` and moves it into place when complete;
    // removes that file, and only that, otherwise.
    DownloadOutcome downloadIntoPlace(const std::string& url, const ReplacementTarget& place);

    void sendDiscovery(const std::shared_ptr<MidiOutputPort>& output, std::uint32_t transactionId);

    // RTP-direct (DeviceManagerRtpDirect.cpp).
    struct RtpDirectBinding;
    void runRtpDirectWorker(RtpDirectBinding& binding);
    void handleRtpDirectMessage(RtpDirectBinding& binding, const MidiBytes& bytes);
    void stopRtpDirectBindings();
    void reportTraffic(std::int32_t direction, const std::string& port, const MidiBytes& bytes);

    const std::shared_ptr<MidiPortLayer> portLayer;
    const DeviceFactory deviceFactory;
    const SteadyClock clock;
    // The clock as given (empty: none), handed to the devices for their inner waits.
    const SteadyClock deviceWaitClock;
    const std::uint32_t sessionId_;
    const std::string firmwareFolder_;
    const std::shared_ptr<FirmwareFileAccess> firmwareFiles;
    const std::string firmwareDownloadScheme;
    const std::chrono::milliseconds firmwareConnectTimeout;
    const std::chrono::seconds firmwareStallTimeout;
    const std::uint64_t firmwareMaxDownloadBytes;
    const std::chrono::seconds firmwareDownloadTimeout;
    const std::chrono::milliseconds firmwareModeWait;

    std::mutex scanMutex;
    mutable std::mutex devicesMutex;
    InputMap inputs;
    OutputMap outputs;
    DeviceMap devices;
    // Files waiting for their device to come back in its bootloader, with the messages their
    // check took: those are uploaded, the file is not read again.
    struct PendingFirmware {
        std::string path;
        MidiMessageList messages;
    };
    std::map<std::uint64_t, PendingFirmware> pendingFirmwareFiles;
    std::uint32_t discoveryTransactionCounter = 0;
    std::uint64_t lastPortId = 0; // under scanMutex

    std::mutex observerMutex;
    std::shared_ptr<const MidiTrafficCallback> trafficObserver;

    std::atomic<std::uint64_t> bulkTransferDevice{0};
    BulkTransferWindow bulkTransferWindow;

    // One binding per active configuration session. Its own lock, taken alone or right after
    // the ExecutionLock, never together with devicesMutex, so the 1 ms tick never waits for
    // device work.
    std::mutex bindingsMutex;
    std::map<RtpMidiSession*, std::shared_ptr<RtpDirectBinding>> rtpDirectBindings;

    InboundQueue inboundQueue;
    std::thread inboundWorker; // last: started once everything above exists
};

} // namespace Quorvane
