#include "foundation/Log.h"
#include "juce/JuceDeviceManager.h"
#include "manager/DeviceManager.h"
#include "support/NetworkNamespace.h"
#include "support/RecordedLog.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace Quorvane {
namespace {

TEST(JuceDeviceManager, InstanceScanAndShutDownRunCleanlyWithoutPorts) {
    // The production settings start the network side: in a namespace of its own with loopback
    // down no interface is up, so nothing is sent. The manager's threads start after this.
    if (const auto reason = Testing::enterOwnNetworkNamespace(Testing::Loopback::Down); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    Testing::RecordedLog log;
    Testing::TemporaryFolder folder;
    // The application-data folder follows LOCALAPPDATA, so the test leaves the home alone.
    Testing::ScopedEnvironment localAppData("LOCALAPPDATA", folder.path().string());

    useJuceDeviceManager();
    auto manager = DeviceManager::getInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(DeviceManager::getInstance(), manager);
    const auto devices = manager->ScanAndListDevices();
    if (!std::filesystem::exists("/dev/snd/seq")) {
        EXPECT_TRUE(devices.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Velmora X" / "firmware"));

    RtpMidiDeviceManager::shutdownAll();
    manager.reset();
    DeviceManager::releaseInstance();
    DeviceManager::setInstanceFactory(nullptr);

    for (const auto level : {LogLevel::WARN, LogLevel::ERROR}) {
        EXPECT_TRUE(log.textsAt(level).empty()) << log.textsAt(level).front();
    }
}

} // namespace
} // namespace Quorvane
