#include "network/RtpMidiDeviceManager.h"

#include <gtest/gtest.h>

namespace {

using Quorvane::NetworkMode;
using Quorvane::RtpMidiDeviceManager;

// Started as the most-derived constructor does it.
class CountingManager : public RtpMidiDeviceManager {
public:
    explicit CountingManager(NetworkMode mode) : RtpMidiDeviceManager(mode) { startNetwork(); }
};

TEST(RtpMidiDeviceManager, ShutdownActsOnceAndShutdownAllReachesEveryLiveManager) {
    CountingManager first(NetworkMode::Off);
    CountingManager second(NetworkMode::Off);
    EXPECT_FALSE(first.isStopped());
    EXPECT_EQ(first.networkMode(), NetworkMode::Off);
    EXPECT_EQ(second.networkMode(), NetworkMode::Off);

    first.shutdown();
    first.shutdown();
    EXPECT_TRUE(first.isStopped());
    EXPECT_FALSE(second.isStopped());
    // The flag is each manager's own: the other still notices its lost peers.
    EXPECT_TRUE(first.shuttingDown());
    EXPECT_FALSE(second.shuttingDown());

    {
        CountingManager gone(NetworkMode::Off);
    }
    // The destroyed manager has left the registry, so this reaches only live ones.
    RtpMidiDeviceManager::shutdownAll();
    EXPECT_TRUE(second.isStopped());
}

} // namespace
