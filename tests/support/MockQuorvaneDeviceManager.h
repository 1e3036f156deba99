#pragma once

// gmock double of the device-manager interface.

#include "manager/QuorvaneDeviceManager.h"

#include <gmock/gmock.h>

class MockQuorvaneDeviceManager : public QuorvaneDeviceManager {
public:
    MOCK_METHOD(void, SetMidiTrafficCallback, (MidiTrafficCallback callback), (override));
    MOCK_METHOD(DeviceList, ScanAndListDevices, (), (override));
    MOCK_METHOD(DeviceList, ListDevices, (), (override));
    MOCK_METHOD(void, ScanPorts, (), (override));
    MOCK_METHOD(void, Reset, (), (override));
    MOCK_METHOD(void, ConnectRtpSession, (std::string host, std::int32_t port), (override));
    MOCK_METHOD(void, DisconnectRtpSession, (std::string host, std::int32_t port), (override));
    MOCK_METHOD(std::future<bool>, DownloadFirmware,
                (std::shared_ptr<QuorvaneDevice> device, std::string url), (override));
    MOCK_METHOD(std::future<bool>, LoadLocalFirmware,
                (std::shared_ptr<QuorvaneDevice> device, std::string path), (override));
};
