// Units reached over their configuration session: the loopback manager (all its threads,
// loopback only, ports of the test's own) finds a network unit by multicast DNS, connects its
// configuration port, discovers the unit over that session and talks to the device it created.
// Each manager notices its lost peers until it shuts down itself, so the tests also pass run
// one after another in one process.

#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "foundation/SXMessages.h"
#include "foundation/SysExMessage.h"
#include "manager/DeviceManager.h"
#include "manager/Discovery.h"
#include "network/RtpMidiSession.h"
#include "support/DeviceManagerTesting.h"
#include "support/ManualClock.h"
#include "support/NetworkUnit.h"
#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/RtpMidiManagerTesting.h"
#include "support/RtpMidiSessionTesting.h"
#include "support/SimulatedSysEx1Unit.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"

namespace Quorvane {
namespace {

using namespace Testing;

const std::string created = "RTP-direct: created device ";
const std::string createdSysEx1 = "RTP-direct: created SysEx1 device ";
const std::string attached = "RTP-direct: attached RTP fallback transport to existing device ";
const std::string sessionGone = "RTP-direct: config session gone; device removed";

template <typename T>
std::optional<T> valueWithin(std::future<T> future) {
    if (future.wait_for(patience) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

// The manager on loopback with one network unit; `Unit` stands behind its configuration session.
template <typename Unit>
class NetworkRig {
public:
    template <typename... Args>
    explicit NetworkRig(Args&&... unitArguments) : unit(std::forward<Args>(unitArguments)...), network(unit) {
        RtpMidiNetworkSettings settings = freeLoopbackNetworkSettings(6);
        settings.mdnsGroup.port = network.mdnsPort();
        settings.configPort = network.configurationPort();
        manager = makeLoopbackNetworkDeviceManager(layer, folder.path(), settings);
    }
    ~NetworkRig() {
        if (manager) {
            manager->shutdown();
        }
    }

    std::shared_ptr<QuorvaneDevice> device(std::uint64_t key) {
        const auto list = manager->ListDevices();
        const auto found = list.find(key);
        return found == list.end() ? nullptr : found->second;
    }

    RecordedLog log;
    ProgramRtpMidiLibrary library;
    TemporaryFolder folder;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    Unit unit;
    NetworkUnit network;
    std::shared_ptr<DeviceManager> manager;
};

TEST(RtpDirect, NetworkUnitsOfBothGenerationsAreDiscoveredOverTheirSessionAndAnswer) {
    {
        NetworkRig<SimulatedSysEx2Unit> rig;
        rig.network.announce();
        const auto key = rig.unit.deviceKey();
        ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, created + std::to_string(key) + " (CoreMIDI bypass)"));
        const auto device = rig.device(key);
        ASSERT_TRUE(device);
        EXPECT_EQ(valueWithin(device->GetProductName()), std::optional<std::string>("Velmora X4"));
        EXPECT_TRUE(valueWithin(device->DevOpMode()).has_value());
    }
    {
        NetworkRig<SimulatedSysEx1Unit> rig(9, 0x1A);
        rig.network.announce();
        const auto key = rig.unit.deviceKey();
        ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, createdSysEx1 + std::to_string(key) + " (CoreMIDI bypass)"));
        const auto device = rig.device(key);
        ASSERT_TRUE(device);
        EXPECT_EQ(valueWithin(device->GetProductName()), std::optional<std::string>("Studio Router"));
    }
}

TEST(RtpDirect, ALateDiscoveryAnswerCompletesNoRequestOfTheNewDevice) {
    using Fault = SimulatedSysEx2Unit::Fault;
    using Match = SimulatedSysEx2Unit::RequestMatch;
    NetworkRig<SimulatedSysEx2Unit> rig;
    rig.network.announce();
    const auto key = rig.unit.deviceKey();
    ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, created + std::to_string(key)));
    const auto device = rig.device(key);
    ASSERT_TRUE(device);

    rig.unit.injectFault(Fault::holdAnswer(Match::ofType(SysEx2MsgType::GetParmVal)));
    auto name = device->GetProductName();
    ASSERT_TRUE(rig.unit.waitForHeldAnswers(1, patience));
    // The unit answers a discovery again while the device's first read is open.
    const auto answers = rig.network.answers();
    ASSERT_FALSE(answers.empty());
    const SysExMessage discoveryAnswer{ByteSpan(answers.front())};
    ASSERT_EQ(discoveryAnswer.transactionId, DeviceManager::rtpDiscoveryTransactionId);
    ASSERT_TRUE(rig.network.sendAsUnit(answers.front()));
    rig.unit.releaseHeldAnswers();
    EXPECT_EQ(valueWithin(std::move(name)), std::optional<std::string>("Velmora X4"));
    EXPECT_TRUE(rig.log.textsAt(LogLevel::ERROR).empty());
}

TEST(RtpDirect, AUnitAlsoOnUsbGainsRtpLosesItAgainAndFallsBackToRtpWhenUsbGoes) {
    NetworkRig<SimulatedSysEx2Unit> rig;
    // The same unit on a USB port pair: a second simulated unit of the same key.
    SimulatedSysEx2Unit usbSide;
    const auto port = rig.layer->addPortPair({"Velmora X4", "x4"});
    usbSide.attach(port);
    const auto key = rig.unit.deviceKey();
    const auto keyText = std::to_string(key);
    rig.manager->ScanPorts();
    ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, "Creating an Quorvane Device with deviceId " + keyText));

    rig.network.announce();
    ASSERT_TRUE(rig.log.waitFor(LogLevel::INFO, attached + keyText));

    // The session ends: the device goes on over USB and stays listed.
    rig.network.configurationSession().sayGoodbye();
    ASSERT_TRUE(rig.log.waitFor(LogLevel::INFO, "RTP-direct: RTP link dropped; device " + keyText + " falling back to USB"));
    ASSERT_TRUE(rig.log.waitFor(LogLevel::INFO, sessionGone));
    ASSERT_TRUE(rig.device(key));

    // The configuration port is connected again, and then USB goes.
    ASSERT_TRUE(rig.log.waitFor(LogLevel::INFO, attached + keyText, 2));
    port->remove();
    rig.manager->ScanPorts();
    ASSERT_TRUE(rig.log.waitFor(LogLevel::INFO, "USB output gone; device " + keyText + " falling back to RTP"));
    const auto device = rig.device(key);
    ASSERT_TRUE(device);
    const auto answeredBefore = rig.network.answers().size();
    EXPECT_EQ(valueWithin(device->GetProductName()), std::optional<std::string>("Velmora X4"));
    EXPECT_GT(rig.network.answers().size(), answeredBefore);
}

TEST(RtpDirect, AnRtpOnlyDeviceIsRemovedWithItsSession) {
    NetworkRig<SimulatedSysEx2Unit> rig;
    rig.network.announce();
    const auto key = rig.unit.deviceKey();
    ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, created + std::to_string(key)));
    const auto device = rig.device(key);
    ASSERT_TRUE(device);
    rig.network.configurationSession().sayGoodbye();
    ASSERT_TRUE(rig.log.waitFor(LogLevel::INFO, sessionGone));
    // The unit is still announced, so the manager may already have connected again and listed
    // a new device under the same key: the one that was reached over the old session is gone.
    EXPECT_NE(rig.device(key), device);
}

TEST(RtpDirect, ConnectAndDisconnectTakeAnOrdinarySessionUpAndDown) {
    NetworkRig<SimulatedSysEx2Unit> rig;
    rig.network.announce();
    const auto port = rig.network.midiSessionPort();
    ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, "Discovered session on the network name=Unit address=127.0.0.2 port=" +
                                                        std::to_string(port)));
    const std::string where = "name=Unit address=127.0.0.2 port=" + std::to_string(port);
    // A request acts only on a row in the state it expects (DISCONNECTED to connect, CONNECTED
    // to disconnect), which the manager's tick pass (every 500 ms) and its session callbacks set
    // on their own threads: each request is asked again until it has acted.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool active = false;
    while (!active && std::chrono::steady_clock::now() < deadline) {
        rig.manager->ConnectRtpSession("127.0.0.2", port);
        active = rig.network.ordinarySession().waitForActive(std::chrono::seconds(2));
    }
    ASSERT_TRUE(active);
    EXPECT_TRUE(rig.log.waitForPart(LogLevel::INFO, "trying to connect " + where));
    bool disconnecting = false;
    while (!disconnecting && std::chrono::steady_clock::now() < deadline) {
        rig.manager->DisconnectRtpSession("127.0.0.2", port);
        disconnecting = rig.log.waitForPart(LogLevel::INFO, "disconnecting " + where, std::chrono::seconds(2));
    }
    EXPECT_TRUE(disconnecting);
}

TEST(RtpDirect, AUsbReplyCallbackHoldingTheDevicesLockDoesNotStopNetworkDiscovery) {
    NetworkRig<SimulatedSysEx2Unit> rig;
    SimulatedSysEx2Unit usbUnit(0x0124, 0x77);
    usbUnit.attach(rig.layer->addPortPair({"Other unit", "o1"}));
    rig.manager->ScanPorts();
    ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, "Creating an Quorvane Device with deviceId " +
                                                        std::to_string(usbUnit.deviceKey())));
    const auto usbDevice = std::dynamic_pointer_cast<Device>(rig.device(usbUnit.deviceKey()));
    ASSERT_TRUE(usbDevice);

    // The callback runs on the inbound worker with devicesMutex held, and waits there.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    usbDevice->send(std::make_shared<SXSessionInfo>(SysEx2MsgType::HstSesnVal),
                    [&entered, released](const std::shared_ptr<SysExMessage>&) {
                        entered.set_value();
                        released.wait();
                    });
    ASSERT_EQ(entered.get_future().wait_for(patience), std::future_status::ready);
    // Released however the test ends, so the inbound worker can stop.
    struct Releaser {
        std::promise<void>& release;
        bool done = false;
        void now() {
            if (!done) {
                done = true;
                release.set_value();
            }
        }
        ~Releaser() { now(); }
    } releaser{release};

    const auto requestsBefore = rig.unit.requests().size();
    rig.network.announce();
    // Discovery keeps going out on the session's ticks while the lock is held.
    EXPECT_TRUE(rig.unit.waitForRequests(requestsBefore + 20, patience));
    releaser.now();
    EXPECT_TRUE(rig.log.waitForPart(LogLevel::INFO, created + std::to_string(rig.unit.deviceKey())));
}

TEST(RtpDirect, SendsRaceTheSessionsTeardown) {
    NetworkRig<SimulatedSysEx2Unit> rig;
    rig.network.announce();
    const auto key = rig.unit.deviceKey();
    ASSERT_TRUE(rig.log.waitForPart(LogLevel::INFO, created + std::to_string(key)));
    const auto device = rig.device(key);
    ASSERT_TRUE(device);

    std::atomic<bool> sending{true};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        while (sending) {
            // Paced by the answers while they come; what is pending when the session goes is
            // never answered.
            device->SetDevName("Racing").wait_for(std::chrono::milliseconds(5));
            ++sent;
        }
    });
    while (sent < 20) {
        std::this_thread::yield();
    }
    // The lost peer is retired by the manager's tick; its session goes under the sends.
    rig.network.configurationSession().sayGoodbye();
    const bool gone = rig.log.waitFor(LogLevel::INFO, sessionGone);
    sending = false;
    sender.join();
    ASSERT_TRUE(gone);
    // A reconnection to the still announced unit lists a new device; the old one is gone.
    EXPECT_NE(rig.device(key), device);
}

// A local session that keeps what is sent through it instead of handing it to the library.
class RecordingSession final : public RtpMidiSession {
public:
    using RtpMidiSession::RtpMidiSession;
    void send(MidiBytes message) override {
        std::lock_guard hold(mutex);
        sent.push_back(std::move(message));
    }
    std::size_t discoveries() {
        std::lock_guard hold(mutex);
        return sent.size() / 2; // each discovery is a probe of either generation
    }
    std::vector<MidiBytes> messages() {
        std::lock_guard hold(mutex);
        return sent;
    }

private:
    std::mutex mutex;
    std::vector<MidiBytes> sent;
};

TEST(RtpDirect, ReactivationSendsDiscoveryAtOnceAndRestartsTheFastSchedule) {
    RecordedLog log;
    ProgramRtpMidiLibrary library;
    TemporaryFolder folder;
    ManualClock clock;
    const auto manager = makeTestDeviceManager(std::make_shared<VirtualMidiPortLayer>(), folder.path(), clock.source());
    asio::io_context io;
    // The hooks are driven by hand here: the session's own tick calls none of them.
    RecordingSession session(io, std::make_shared<ExecutionLock>(), freePortRange(1));
    const auto tick = [&](int times) {
        std::lock_guard hold(session.executionLock());
        for (int i = 0; i < times; ++i) {
            manager->onConfigSessionTick(&session);
        }
    };
    const auto up = [&] {
        std::lock_guard hold(session.executionLock());
        return manager->onConfigSessionUp(&session);
    };

    const auto router = up();
    ASSERT_TRUE(router);
    ASSERT_EQ(session.discoveries(), 1u);
    EXPECT_EQ(session.messages(), (std::vector<MidiBytes>{sysEx1DiscoveryProbe(1), sysEx2DiscoveryProbe(manager->sessionId(), 1)}));
    tick(4); // ticks 0 to 3: the first one sends
    EXPECT_EQ(session.discoveries(), 2u);
    clock.advance(std::chrono::seconds(3));
    tick(36); // ticks 4 to 39: slow now, none due
    EXPECT_EQ(session.discoveries(), 2u);
    tick(1); // tick 40
    EXPECT_EQ(session.discoveries(), 3u);

    EXPECT_EQ(up(), router);
    EXPECT_EQ(log.matching(LogLevel::INFO, "RTP-direct: config session re-activated; reusing binding").size(), 1u);
    EXPECT_EQ(session.discoveries(), 4u);
    tick(5); // ticks 0 and 4 of the restarted fast schedule
    EXPECT_EQ(session.discoveries(), 6u);

    manager->onConfigSessionDown(&session);
    EXPECT_EQ(log.matching(LogLevel::INFO, sessionGone).size(), 1u);
    tick(8); // no binding any more
    EXPECT_EQ(session.discoveries(), 6u);
}


// A local session whose sends reach whichever simulated unit stands behind it now; the units'
// answers go into the router the manager's up hook returned. The hooks are driven by hand.
class UnitBehindSession final : public RtpMidiSession {
public:
    using RtpMidiSession::RtpMidiSession;
    void send(MidiBytes message) override {
        std::shared_ptr<MidiMessageSender> unit;
        {
            std::lock_guard hold(mutex);
            unit = current;
            ++sent;
        }
        if (unit) {
            unit->send(std::move(message));
        }
    }
    void reach(SimulatedSysEx2Unit& unit) {
        std::lock_guard hold(mutex);
        current = unit.sender();
    }
    std::size_t sentCount() {
        std::lock_guard hold(mutex);
        return sent;
    }

private:
    std::mutex mutex;
    std::shared_ptr<MidiMessageSender> current;
    std::size_t sent = 0;
};

class SessionByHand : public ::testing::Test {
protected:
    ~SessionByHand() override {
        first.stop();
        second.stop();
        manager->shutdown();
    }

    std::shared_ptr<MidiMessageSender> up() {
        std::lock_guard hold(session.executionLock());
        return manager->onConfigSessionUp(&session);
    }
    void tick() {
        std::lock_guard hold(session.executionLock());
        manager->onConfigSessionTick(&session);
    }
    // Both units answer into the router of the session's first activation.
    void answerInto(const std::shared_ptr<MidiMessageSender>& router) {
        for (SimulatedSysEx2Unit* unit : {&first, &second}) {
            unit->answerTo([router](const MidiBytes& bytes) { router->send(bytes); });
        }
    }
    std::shared_ptr<QuorvaneDevice> device(std::uint64_t key) {
        const auto list = manager->ListDevices();
        const auto found = list.find(key);
        return found == list.end() ? nullptr : found->second;
    }
    // Up, the first unit reached, and its device made from the answer to the first discovery.
    void bindFirst() {
        const auto router = up();
        ASSERT_TRUE(router);
        answerInto(router);
        session.reach(first);
        tick();
        ASSERT_TRUE(log.waitForPart(LogLevel::INFO, created + std::to_string(first.deviceKey())));
    }

    RecordedLog log;
    ProgramRtpMidiLibrary library;
    TemporaryFolder folder;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    std::shared_ptr<DeviceManager> manager = makeTestDeviceManager(layer, folder.path());
    asio::io_context io;
    UnitBehindSession session{io, std::make_shared<ExecutionLock>(), freePortRange(1)};
    SimulatedSysEx2Unit first{0x0123, 0x0000A1A1A};
    SimulatedSysEx2Unit second{0x0123, 0x0000B2B2B};
};

TEST_F(SessionByHand, ABoundSessionDeliversToItsDeviceWhateverKeyAMessageCarries) {
    bindFirst();
    // Another unit answers the bound device's request: its answer carries that unit's key.
    session.reach(second);
    const auto bound = device(first.deviceKey());
    ASSERT_TRUE(bound);
    EXPECT_EQ(valueWithin(bound->GetProductName()), std::optional<std::string>("Velmora X4"));
    EXPECT_FALSE(device(second.deviceKey()));
}

TEST_F(SessionByHand, AnAnswerWithoutADeviceKeyMakesNoDeviceAndBindsNothing) {
    SimulatedSysEx2Unit keyless{0x0000, 0x000000000};
    const auto router = up();
    ASSERT_TRUE(router);
    answerInto(router);
    keyless.answerTo([router](const MidiBytes& bytes) { router->send(bytes); });
    session.reach(keyless);
    tick(); // tick 0 sends a discovery
    ASSERT_TRUE(keyless.waitForAnswers(1, patience));
    // Its answer is queued before the next unit's: the worker takes them in order.
    session.reach(first);
    for (int i = 0; i < 4; ++i) {
        tick(); // tick 4 sends the next discovery
    }
    EXPECT_TRUE(log.waitForPart(LogLevel::INFO, created + std::to_string(first.deviceKey())));
    EXPECT_EQ(manager->ListDevices().size(), 1u);
    keyless.stop();
}

TEST_F(SessionByHand, AReactivatedSessionIsBoundAgainByTheNextDiscoveryAnswer) {
    bindFirst();
    const auto sentBefore = session.sentCount();
    tick(); // bound: no discovery
    EXPECT_EQ(session.sentCount(), sentBefore);

    // The session comes up again with another unit behind it.
    session.reach(second);
    EXPECT_TRUE(up());
    EXPECT_TRUE(log.waitForPart(LogLevel::INFO, created + std::to_string(second.deviceKey())));
    EXPECT_TRUE(device(second.deviceKey()));
    EXPECT_TRUE(device(first.deviceKey()));
}

TEST_F(SessionByHand, AUnitOnUsbAndRtpThatLosesItsSessionAndThenItsUsbIsRemoved) {
    // The first unit on a USB port pair too: a second simulated unit of the same key.
    SimulatedSysEx2Unit usbSide{0x0123, 0x0000A1A1A};
    const auto port = layer->addPortPair({"Velmora X4", "x4"});
    usbSide.attach(port);
    manager->ScanPorts();
    const auto keyText = std::to_string(first.deviceKey());
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "Creating an Quorvane Device with deviceId " + keyText));

    const auto router = up();
    ASSERT_TRUE(router);
    answerInto(router);
    session.reach(first);
    tick();
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, attached + keyText));

    manager->onConfigSessionDown(&session);
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "RTP-direct: RTP link dropped; device " + keyText + " falling back to USB"));

    port->remove();
    manager->ScanPorts();
    EXPECT_TRUE(log.waitFor(LogLevel::INFO, "Erasing (input) device with id " + keyText));
    EXPECT_FALSE(log.contains(LogLevel::INFO, "USB output gone; device " + keyText + " falling back to RTP"));
    EXPECT_FALSE(device(first.deviceKey()));
    usbSide.stop();
}

} // namespace
} // namespace Quorvane
