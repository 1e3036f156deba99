// The RTP-MIDI device manager end to end on loopback, with all its threads: a multicast DNS
// responder on 127.0.0.2 announces a session (PTR, SRV, TXT, A), the manager takes it up and
// connects it on request to an RTP-MIDI responder, and connects the host's configuration port
// (a second responder) on its own. While all of that runs, no process started from ours holds
// any of its descriptors.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network/PeerDatabase.h"
#include "support/DnsResponseWriter.h"
#include "support/InheritedDescriptors.h"
#include "support/LoopbackMdnsResponder.h"
#include "support/LoopbackRtpMidiResponder.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"

namespace Quorvane {
namespace {

using namespace Testing;

// A host on 127.0.0.2 that announces the session "Studio" when asked and answers on its
// configuration port; the session library is ready for the test's whole life.
struct AnnouncingHost {
    AnnouncingHost() {
        mdns.answerWith(DnsResponseWriter()
                            .ptr("_apple-midi._udp.local.", instance)
                            .srv(instance, session.controlPort(), "studio.local.")
                            .txt(instance, {"f=1", "s=2"})
                            .a("studio.local.", {127, 0, 0, 2})
                            .bytes());
    }

    // Loopback, with the host's mDNS and configuration ports.
    RtpMidiNetworkSettings managerSettings() const {
        RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(6);
        settings.mdnsGroup.port = mdns.port();
        settings.configPort = configuration.controlPort();
        return settings;
    }

    ProgramRtpMidiLibrary library;
    LoopbackRtpMidiResponder session{"127.0.0.2", "Studio"};
    LoopbackRtpMidiResponder configuration{"127.0.0.2", "Studio configuration"};
    LoopbackMdnsResponder mdns{LoopbackMdnsOptions{.source = "127.0.0.2"}};
    const std::string instance = "Studio._apple-midi._udp.local.";
};

TEST(RtpMidiManagerLoopback, AnnouncedSessionConnectsAndTheConfigurationPortReachesTheHooks) {
    RecordedLog log;
    AnnouncingHost host;
    LoopbackRtpMidiResponder& session = host.session;
    LoopbackRtpMidiResponder& configuration = host.configuration;
    const std::string& instance = host.instance;

    RecordingRtpMidiManager manager(host.managerSettings());
    manager.startNetwork();
    PeerDatabase& database = *manager.peerDatabase();
    const auto status = [&] { return cell(database, "select status from RemoteRtpMidiSession where name = ?;", instance); };
    const std::string port = std::to_string(session.controlPort());

    ASSERT_TRUE(log.waitForPart(LogLevel::INFO,
                                "Discovered session on the network name=Studio address=127.0.0.2 port=" + port));
    // The line comes just before the row is marked.
    ASSERT_TRUE(manager.waitUntil([&] { return status() == "DISCONNECTED"; })) << status();
    // The configuration port is connected on its own and ticks the hooks.
    ASSERT_TRUE(configuration.waitForActive());
    ASSERT_TRUE(manager.waitUntil([&] { return manager.ups() == 1 && manager.ticks() > 0; }));

    manager.connectSession("127.0.0.2", session.controlPort());
    ASSERT_TRUE(session.waitForActive());
    ASSERT_TRUE(manager.waitUntil([&] { return status() == "CONNECTED"; })) << status();
    session.sayGoodbye();
    ASSERT_TRUE(manager.waitUntil([&] { return status() == "DISCONNECTED"; })) << status();

    // The configuration peer's goodbye: a tick drops its session (the down hook), either by
    // retiring the lost peer or by replacing the attempt, and connects again.
    configuration.sayGoodbye();
    ASSERT_TRUE(manager.waitUntil([&] { return manager.downs() == 1 && manager.ups() == 2; }));

    manager.shutdown();
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty()) << log.textsAt(LogLevel::ERROR).front();
}

// The browser starts its web and network processes while the network side runs: none of them
// may hold the mDNS socket (bound to the group's port), a session's port pair or anything else
// the manager opened (its I/O contexts' event descriptors among them). Every descriptor opened
// since the manager started is closed on exec, and a process started now holds none of them.
TEST(RtpMidiManagerLoopback, AProcessStartedWhileSessionsRunHoldsNoneOfTheirDescriptors) {
    RecordedLog log;
    AnnouncingHost host;
    const DescriptorsSince descriptors;

    RecordingRtpMidiManager manager(host.managerSettings());
    manager.startNetwork();
    ASSERT_TRUE(host.configuration.waitForActive());
    // A session is connected on request once its row has been taken up.
    ASSERT_TRUE(manager.waitUntil([&] {
        return cell(*manager.peerDatabase(), "select status from RemoteRtpMidiSession where name = ?;", host.instance) ==
               "DISCONNECTED";
    }));
    manager.connectSession("127.0.0.2", host.session.controlPort());
    ASSERT_TRUE(host.session.waitForActive());

    // The mDNS connection and both sessions' port pairs at least.
    const std::vector<std::string> opened = descriptors.opened();
    const auto sockets = std::count_if(opened.begin(), opened.end(),
                                       [](const std::string& entry) { return entry.find("socket:[") != std::string::npos; });
    EXPECT_GE(sockets, 5) << ::testing::PrintToString(opened);
    EXPECT_EQ(descriptors.inheritable(), std::vector<std::string>{});
    EXPECT_EQ(descriptors.heldByAStartedProcess(), std::vector<std::string>{});

    manager.shutdown();
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty()) << log.textsAt(LogLevel::ERROR).front();
}

} // namespace
} // namespace Quorvane
