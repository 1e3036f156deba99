#pragma once

// What the application sees of the device manager.

#include "manager/QuorvaneDevice.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

// One message seen by the traffic observer.
struct MidiTrafficEvent {
    static constexpr std::int32_t sent = 0;
    static constexpr std::int32_t received = 1;

    std::int32_t direction = sent;
    std::string port;                  // the MIDI port's name, or "rtp-direct"
    const std::uint8_t* data = nullptr; // the complete message; valid only during the call
    std::int32_t size = 0;
};

class QuorvaneDeviceManager {
public:
    using MidiTrafficCallback = std::function<void(const MidiTrafficEvent&)>;
    // Device key to device; the pointers share ownership with the manager, so a listed device
    // stays usable after the manager has dropped it.
    using DeviceList = std::map<std::uint64_t, std::shared_ptr<QuorvaneDevice>>;

    // Replaces the one observer of raw device traffic; an empty observer removes it. Only for
    // use while no traffic flows: the swap is not synchronised with a call in progress.
    virtual void SetMidiTrafficCallback(MidiTrafficCallback callback) = 0;
    // ScanPorts, then ListDevices.
    virtual DeviceList ScanAndListDevices() = 0;
    // A snapshot of the known devices.
    virtual DeviceList ListDevices() = 0;
    // One pass of the USB MIDI port scan and discovery.
    virtual void ScanPorts() = 0;
    // Closes every port and forgets every device.
    virtual void Reset() = 0;
    // Marks for connection every disconnected RTP session of that host address and port.
    virtual void ConnectRtpSession(std::string host, std::int32_t port) = 0;
    // Marks for disconnection every connected RTP session of that host address and port.
    virtual void DisconnectRtpSession(std::string host, std::int32_t port) = 0;
    // Fetches a firmware file into the firmware folder, then goes on as LoadLocalFirmware.
    virtual std::future<bool> DownloadFirmware(std::shared_ptr<QuorvaneDevice> device, std::string url) = 0;
    // Starts a firmware update of the device from a local file.
    virtual std::future<bool> LoadLocalFirmware(std::shared_ptr<QuorvaneDevice> device, std::string path) = 0;

    virtual ~QuorvaneDeviceManager() = default;
};
