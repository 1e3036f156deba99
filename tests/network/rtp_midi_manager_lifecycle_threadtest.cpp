// The RTP-MIDI device manager's lifecycle: the two-phase start, shutdown from every side and
// from two threads at once, the library's initialisation count, the threads going on after a
// failed pass, and two managers in one process.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "network/PeerDatabase.h"
#include "network/TickClock.h"
#include "support/LoopbackRtpMidiResponder.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"

namespace Quorvane {
namespace {

using namespace Testing;

const std::string statusOf = "select status from RemoteRtpMidiSession where name = ?;";

std::int64_t otherClock() { return 0; }

// True while the library's count is above zero: a clock other than the program's is refused
// then. (When the count is zero it is accepted, and handed back at once.)
bool libraryStillInitialised() {
    if (rtpMidiInitialize(&otherClock, &logRtpMidiLibraryLine, rtpMidiLogInfo, nullptr) == rtpMidiReady) {
        rtpMidiFinalize();
        return false;
    }
    return true;
}

// Feeds an A record for the responder and notes the configuration state in its own constructor,
// then starts: whatever a hook sees was made before any thread ran.
class LateStartManager : public RecordingRtpMidiManager {
public:
    LateStartManager(RtpMidiNetworkSettings settings, const std::string& address)
        : RecordingRtpMidiManager(std::move(settings)) {
        onMdnsMessage(messageOf({ptrRecord("Unit._apple-midi._udp.local."), aRecord("unit.local.", address)}));
        stateBeforeStart = cell(*peerDatabase(), configPortStateQuery, "unit.local.");
        built = true;
        startNetwork();
    }

    std::shared_ptr<MidiMessageSender> onConfigSessionUp(RtpMidiSession* session) override {
        if (!built) {
            ++callsBeforeBuilt;
        }
        return RecordingRtpMidiManager::onConfigSessionUp(session);
    }
    void onConfigSessionTick(RtpMidiSession* session) override {
        if (!built) {
            ++callsBeforeBuilt;
        }
        RecordingRtpMidiManager::onConfigSessionTick(session);
    }

    std::string stateBeforeStart;
    std::atomic<bool> built{false};
    std::atomic<int> callsBeforeBuilt{0};
};

TEST(RtpMidiManagerLifecycle, ThreadsStartOnlyOnceTheMostDerivedObjectIsBuilt) {
    RecordedLog log;
    ProgramRtpMidiLibrary library;
    LoopbackRtpMidiResponder responder("127.0.0.2");
    RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(2);
    settings.configPort = responder.controlPort();
    LateStartManager manager(settings, responder.address());

    EXPECT_EQ(manager.stateBeforeStart, "DISCONNECTED");
    ASSERT_TRUE(manager.waitUntil([&] { return manager.ups() == 1 && manager.ticks() > 0; }));
    EXPECT_EQ(manager.callsBeforeBuilt, 0);

    // Shutdown is prompt: the pauses end when it clears the running flag.
    const auto begun = std::chrono::steady_clock::now();
    manager.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
    EXPECT_EQ(manager.downs(), 1);
    EXPECT_TRUE(libraryStillInitialised());
    // Once shut down, a request is refused as when the network is off.
    manager.connectSession("127.0.0.9", 5004);
    EXPECT_EQ(log.matching(LogLevel::WARN, "RTP network is off; not connecting address=127.0.0.9 port=5004").size(), 1u);
}

// Whether shutdown clears its note that the library is initialised makes no difference: the
// note is read only past the once-only stopped check.
TEST(RtpMidiManagerLifecycle, EveryWayOfShuttingDownFinalisesTheLibraryOnce) {
    RecordedLog log;
    ProgramRtpMidiLibrary library; // the count stays above zero unless a manager finalises twice
    const std::vector<std::pair<const char*, void (*)(std::unique_ptr<RecordingRtpMidiManager>&)>> ways{
        {"shutdown twice, then the destructor",
         [](auto& manager) {
             manager->shutdown();
             manager->shutdown();
             manager.reset();
         }},
        {"shutdownAll, then the destructor",
         [](auto& manager) {
             RtpMidiDeviceManager::shutdownAll();
             manager.reset();
         }},
        {"the destructor alone", [](auto& manager) { manager.reset(); }},
        {"shutdownAll racing the destructor",
         [](auto& manager) {
             std::thread other([] { RtpMidiDeviceManager::shutdownAll(); });
             manager.reset();
             other.join();
         }},
    };
    for (const auto& [what, way] : ways) {
        SCOPED_TRACE(what);
        auto manager = std::make_unique<RecordingRtpMidiManager>(freeLoopbackNetworkSettings(2));
        manager->startNetwork();
        way(manager);
        EXPECT_TRUE(libraryStillInitialised());
    }
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
}

// The pauses between ticks (500 ms) and between runs of a failed I/O runner (100 ms) are real
// waits on the program's clock; no test asserts on their length.
TEST(RtpMidiManagerLifecycle, ATickThatThrowsIsLoggedAndTheNextTickRuns) {
    RecordedLog log;
    RecordingRtpMidiManager manager(freeLoopbackNetworkSettings(2));
    runSql(*manager.peerDatabase(), "drop table RemoteRtpMidiSession;");
    manager.startNetwork();
    EXPECT_TRUE(log.waitForPart(LogLevel::WARN, "RTP tick failed error=no such table: RemoteRtpMidiSession"));
    const auto first = log.matching(LogLevel::WARN, "RTP tick failed").size();
    // The statement's text is part of the line.
    EXPECT_NE(log.matching(LogLevel::WARN, "RTP tick failed").front().find(" in: select id, "), std::string::npos);
    ASSERT_TRUE(log.waitFor(LogLevel::WARN, log.matching(LogLevel::WARN, "RTP tick failed").front(), first + 1));
}

TEST(RtpMidiManagerLifecycle, AManagerGoesOnAfterAnotherIsDestroyedAndStillHearsItsPeersGo) {
    RecordedLog log;
    const std::string studio = "Studio._apple-midi._udp.local.";
    auto first = std::make_unique<RecordingRtpMidiManager>(freeLoopbackNetworkSettings(2));
    RecordingRtpMidiManager second(freeLoopbackNetworkSettings(2));
    // Both have used their statements on this thread.
    first->onMdnsMessage(announcement(studio, "studio.local.", "127.0.0.2", 5004));
    first->doTick();
    second.onMdnsMessage(announcement(studio, "studio.local.", "127.0.0.2", 5004));
    second.doTick();
    second.connectSession("127.0.0.2", 5004);
    second.doTick();
    ASSERT_EQ(cell(*second.peerDatabase(), statusOf, studio), "CONNECTING")
        << ::testing::PrintToString(log.textsAt(LogLevel::ERROR));

    first.reset();

    const std::string other = "Other._apple-midi._udp.local.";
    second.onMdnsMessage(announcement(other, "other.local.", "127.0.0.3", 5004));
    second.doTick();
    EXPECT_EQ(cell(*second.peerDatabase(), statusOf, other), "DISCONNECTED");
    // Disconnecting destroys the peer; the other manager's shut-down leaves this one's inactive
    // callback writing, as in a process with one manager.
    runSql(*second.peerDatabase(), "update RemoteRtpMidiSession set status = 'CONNECTED' where name like 'Studio%';");
    second.disconnectSession("127.0.0.2", 5004);
    second.doTick();
    EXPECT_EQ(cell(*second.peerDatabase(), statusOf, studio), "DISCONNECTED");
    EXPECT_TRUE(log.contains(LogLevel::INFO, "peer is no more"));
}

} // namespace
} // namespace Quorvane
