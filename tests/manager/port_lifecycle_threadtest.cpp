/*
 * Threaded tests of how DeviceManager follows ports and devices over time, using simulated SysEx1
 * units on a virtual port layer. Each test drives the manager with explicit ScanPorts calls and
 * waits on bindings, log lines, futures or a fake clock from the fixture. The scenarios are
 * unplugging, RTP fallback, half-lost port pairs, ports that cannot open, keep-alive drops, Reset,
 * the inbound queue cap, the bulk-transfer window and shutdown. A final group covers the
 * process-wide instance and its factory. WorkerStall and InputMarker let a test freeze the inbound
 * worker and know when input has been fully taken in.
 */
#include "ManagerTestFixture.h"

#include "devices/BothGenerations.h"
#include "support/RecordingMidiMessageSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace Quorvane::Testing {
namespace {

using LifecycleTest = ManagerTest;

// Renders the key in decimal, the form in which the manager's log lines name device ids.
std::string key(const SimulatedSysEx1Unit& unit) { return std::to_string(unit.deviceKey()); }

// Only the command is set. Tests send it with a null callback when no reply is needed.
std::shared_ptr<SysEx1Message> request(std::uint16_t command) {
    auto message = std::make_shared<SysEx1Message>();
    message->command = command;
    return message;
}

TEST_F(LifecycleTest, UnpluggedUnitIsErasedWhileAListedDeviceStaysUsable) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    const auto listed = manager->ListDevices();

    // Takes the unit's ports off the virtual layer, so the next scan finds them gone.
    unit.farEnd()->remove();
    manager->ScanPorts();
    EXPECT_TRUE(manager->ListDevices().empty());
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Erasing (input) device with id " + key(unit)));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Erasing input Unit 1 (u1)"));
    // The erased device still answers; its serial 0x1A comes back as eight hex digits.
    EXPECT_EQ(listed.at(unit.deviceKey())->GetSerialNumber().get(), "0000001A");
}

TEST_F(LifecycleTest, UnpluggedUnitWithAnRtpLinkGoesOnOverItAndTakesUsbBackWhenReplugged) {
    auto unit = std::make_unique<SimulatedSysEx1Unit>(*layer, MidiPortInfo{"Unit 1", "u1"}, 9, 0x1A);
    const std::string unitKey = key(*unit);
    manager->ScanPorts();
    waitForBindings(1);
    const auto unitDevice = device(unit->deviceKey());
    const auto rtp = std::make_shared<RecordingMidiMessageSender>();
    // Gives the device a second way out, which is why the unplug below does not erase it.
    unitDevice->setRtpSender(rtp);

    unit->farEnd()->remove();
    manager->ScanPorts();
    EXPECT_TRUE(log.contains(LogLevel::INFO, "USB output gone; device " + unitKey + " falling back to RTP"));
    EXPECT_FALSE(log.contains(LogLevel::INFO, "Erasing (input) device with id " + unitKey));
    EXPECT_EQ(device(unit->deviceKey()), unitDevice);
    // With USB gone, this request can only leave over the recording RTP sender.
    unitDevice->send(request(0x4050), nullptr);
    EXPECT_TRUE(rtp->waitForCount(1, patience));

    // Plugged in again: its answer to discovery reaches the existing device, which sends over
    // USB from then on.
    unit = std::make_unique<SimulatedSysEx1Unit>(*layer, MidiPortInfo{"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    // This is a second binding in all, made on the replugged ports.
    waitForBindings(2);
    EXPECT_TRUE(log.contains(LogLevel::INFO,
                             "USB transport attached to existing device " + unitKey + " (now USB-preferred)"));
    EXPECT_EQ(device(unit->deviceKey()), unitDevice);
    // Counting what the unit already took lets the wait check for exactly one more message.
    const auto before = unit->received().size();
    unitDevice->send(request(0x4050), nullptr);
    EXPECT_TRUE(unit->waitForReceived(before + 1, patience));
    // The RTP sender still holds just the earlier request, so the second one went over USB only.
    EXPECT_EQ(rtp->messages().size(), 1u);
}

// No unit sits behind this pair, so discovery is never answered. Having no key, the erase line
// names id 0.
TEST_F(LifecycleTest, NeverBoundInputThatVanishesIsLoggedWithKeyZero) {
    const auto lonely = layer->addPortPair({"Lonely", "l1"});
    manager->ScanPorts();
    lonely->remove();
    manager->ScanPorts();
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Erasing (input) device with id 0"));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Erasing input Lonely (l1)"));
}

// The virtual ports, with one direction left out of the listings while asked, as when the
// system loses half of a port pair for a moment.
class HalfHidingPortLayer final : public MidiPortLayer {
public:
    explicit HalfHidingPortLayer(std::shared_ptr<VirtualMidiPortLayer> ports) : ports(std::move(ports)) {}

    // Only listing is hidden; opening still goes straight to the wrapped layer.
    std::vector<MidiPortInfo> availableInputs() override {
        return hideInputs ? std::vector<MidiPortInfo>{} : ports->availableInputs();
    }
    std::vector<MidiPortInfo> availableOutputs() override {
        return hideOutputs ? std::vector<MidiPortInfo>{} : ports->availableOutputs();
    }
    std::shared_ptr<MidiInputPort> openInput(const std::string& identifier, MidiInputCallback callback) override {
        return ports->openInput(identifier, std::move(callback));
    }
    std::shared_ptr<MidiOutputPort> openOutput(const std::string& identifier) override {
        return ports->openOutput(identifier);
    }

    // Both flags are read on every listing call, and the test flips them between scans.
    bool hideInputs = false;
    bool hideOutputs = false;

private:
    std::shared_ptr<VirtualMidiPortLayer> ports;
};

enum class VanishingSide { input, output };

// Lets gtest print the parameter by name in failure messages.
void PrintTo(VanishingSide side, std::ostream* out) { *out << (side == VanishingSide::input ? "input" : "output"); }

class HalfVanishedPair : public ManagerTest, public ::testing::WithParamInterface<VanishingSide> {
protected:
    // Replaces the fixture's manager with one whose port layer is the hiding wrapper. Member
    // initialisers run before this body, so hiding already exists.
    HalfVanishedPair() {
        DeviceManagerOptions options;
        options.portLayer = hiding;
        options.deviceFactory = deviceFactoryForBothGenerations();
        options.network = NetworkMode::Off;
        options.dataFolder = dataFolder.path();
        options.clock = clock.source();
        manager = std::make_shared<DeviceManager>(std::move(options));
    }

    // Counts every recorded INFO line that matches "discovery".
    std::size_t probesSent() const { return log.matching(LogLevel::INFO, "discovery").size(); }

    std::shared_ptr<HalfHidingPortLayer> hiding = std::make_shared<HalfHidingPortLayer>(layer);
};

TEST_P(HalfVanishedPair, UnitIsFoundAgainUnderItsKeyOnceTheLostDirectionIsBack) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    const auto first = device(unit.deviceKey());

    // A reference to whichever flag the parameter picks, so the rest of the test is the same for
    // both sides.
    bool& hidden = GetParam() == VanishingSide::input ? hiding->hideInputs : hiding->hideOutputs;
    const std::string sending = "Sending discovery message to device";
    const auto sentBeforeHiding = log.matching(LogLevel::INFO, sending).size();
    // While a direction is gone the unit's answers cannot reach us. It stays silent until it has
    // taken what was sent meanwhile: on a slow machine an answer to that probe could otherwise
    // come once the input is back and bind the pair before a new probe is due.
    const std::size_t receivedBeforeHiding = unit.received().size();
    unit.setSilent(true);
    hidden = true;
    manager->ScanPorts();
    // With one direction missing the pair is unbound, so nothing is listed.
    EXPECT_TRUE(manager->ListDevices().empty());
    if (GetParam() == VanishingSide::input) {
        // The output stays listed and is unbound in that scan, so the same scan probes it afresh
        // instead of waiting three unanswered scans to send again.
        EXPECT_EQ(log.matching(LogLevel::INFO, sending).size(), sentBeforeHiding + 1);
        ASSERT_TRUE(unit.waitForReceived(receivedBeforeHiding + 1, patience));
    }
    unit.setSilent(false);
    hidden = false;

    // The pair is unbound again, so a discovery goes out on it within a few scans.
    const auto probesBefore = probesSent();
    // Scans at most ten times and stops at the first new probe.
    for (int scans = 0; scans < 10 && probesSent() == probesBefore; ++scans) {
        manager->ScanPorts();
    }
    EXPECT_GT(probesSent(), probesBefore);
    waitForBindings(2);
    const auto listed = manager->ListDevices();
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed.count(unit.deviceKey()), 1u);
    // Rebinding builds a new device object rather than restoring the first one.
    EXPECT_NE(device(unit.deviceKey()), first);
    EXPECT_EQ(listed.at(unit.deviceKey())->GetSerialNumber().get(), "0000001A");
}

INSTANTIATE_TEST_SUITE_P(InputOrOutput, HalfVanishedPair,
                         ::testing::Values(VanishingSide::input, VanishingSide::output),
                         [](const auto& info) { return info.param == VanishingSide::input ? "Input" : "Output"; });

// Lists one port that cannot be opened, as when another program holds it.
class BusyPortLayer final : public MidiPortLayer {
public:
    // The same name and id appear in both directions, so each scan tries to open both; the null
    // returns stand for failure.
    std::vector<MidiPortInfo> availableInputs() override { return {{"Busy", "b1"}}; }
    std::vector<MidiPortInfo> availableOutputs() override { return {{"Busy", "b1"}}; }
    std::shared_ptr<MidiInputPort> openInput(const std::string&, MidiInputCallback) override { return nullptr; }
    std::shared_ptr<MidiOutputPort> openOutput(const std::string&) override { return nullptr; }
};

TEST(PortOpening, PortThatCannotBeOpenedIsLoggedAndTriedAgainOnTheNextScan) {
    RecordedLog log;
    TemporaryFolder folder;
    DeviceManagerOptions options;
    options.portLayer = std::make_shared<BusyPortLayer>();
    options.deviceFactory = deviceFactoryForBothGenerations();
    options.network = NetworkMode::Off;
    options.dataFolder = folder.path();
    DeviceManager manager(std::move(options));
    manager.ScanPorts();
    manager.ScanPorts();
    const std::vector<std::string> once{
        "Failed to open MidiInput: Busy (b1) - port may be in use by another application",
        "Failed to open MidiOutput: Busy (b1) - port may be in use by another application",
    };
    // Two scans give the two errors twice over in order. That shows a failed port is not
    // remembered as failed but is tried again.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), twice);
    EXPECT_TRUE(manager.ListDevices().empty());
}

TEST_F(LifecycleTest, SilentUnitIsDroppedByKeepAliveAndFoundAgainWhenItAnswers) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    unit.setSilent(true);

    const std::string dropped = "Erasing device by no connection " + key(unit) + ", input Unit 1, output Unit 1";
    int scans = 0;
    // Bounded at 30 scans, so a unit that is never dropped cannot loop forever.
    while (!log.contains(LogLevel::INFO, dropped) && scans < 30) {
        manager->ScanPorts();
        ++scans;
    }
    // The first poll sees the discovery answer; eleven more without a reply end it.
    EXPECT_EQ(scans, 12);
    EXPECT_TRUE(manager->ListDevices().empty());

    // Its ports are new to the next scan, which probes the unit again.
    unit.setSilent(false);
    manager->ScanPorts();
    waitForBindings(2);
    EXPECT_NE(device(unit.deviceKey()), nullptr);
}

TEST_F(LifecycleTest, ResetForgetsEverythingAndTheNextScanStartsOver) {
    SimulatedSysEx1Unit first(*layer, {"Unit A", "a"}, 9, 1);
    SimulatedSysEx1Unit second(*layer, {"Unit B", "b"}, 9, 2);
    manager->ScanPorts();
    waitForBindings(2);
    const auto before = manager->ListDevices();
    ASSERT_EQ(before.size(), 2u);

    manager->Reset();
    EXPECT_TRUE(manager->ListDevices().empty());
    EXPECT_TRUE(log.contains(LogLevel::INFO, "DeviceManager reset: all ports closed, state cleared"));
    // Devices taken before Reset still answer; serial 1 reads back as "00000001".
    EXPECT_EQ(before.at(first.deviceKey())->GetSerialNumber().get(), "00000001");

    manager->ScanPorts();
    // Four bindings in all: two before Reset and two after.
    waitForBindings(4);
    // Each line appears twice, once per round, so the round after Reset uses the same transaction
    // IDs as the first.
    EXPECT_EQ(log.count(LogLevel::INFO, "Sending discovery message to device Unit A with transaction ID 1"), 2u);
    EXPECT_EQ(log.count(LogLevel::INFO, "Sending discovery message to device Unit B with transaction ID 2"), 2u);
    EXPECT_EQ(manager->ListDevices().size(), 2u);
    EXPECT_NE(device(first.deviceKey()), before.at(first.deviceKey()));
}

TEST_F(LifecycleTest, ResetLogsItsLineWhileTheTakenDevicesAreStillHeld) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    // A weak_ptr, so the test's own hold does not keep the device alive through Reset.
    const std::weak_ptr<Device> held = device(unit.deviceKey());
    ASSERT_FALSE(held.expired());

    // Replaces the recorded log's callback for the rest of the test: notes whether the device
    // was still alive when the line was written.
    std::atomic<int> aliveAtTheLine{-1};
    QuorvaneConfig::setLogCallback([&](std::int32_t, const char* text) {
        if (std::string(text) == "DeviceManager reset: all ports closed, state cleared") {
            // Records at the moment of writing whether the device was still owned somewhere.
            aliveAtTheLine = held.expired() ? 0 : 1;
        }
    });
    manager->Reset();
    QuorvaneConfig::setLogCallback(nullptr);
    EXPECT_EQ(aliveAtTheLine.load(), 1);
    // Once Reset returns, the last owner is gone.
    EXPECT_TRUE(held.expired());
}

// Holds the inbound worker inside a reply callback of the unit's device (and so with the
// manager's devices lock held) until released.
class WorkerStall {
public:
    // The unit answers command 0x4060, and the reply's callback runs on the inbound worker,
    // signals entry, then blocks until release.
    WorkerStall(SimulatedSysEx1Unit& unit, Device& device) {
        unit.addRow(0x4060, [](const SysExMessage&) { return SimulatedSysEx1Unit::Reply{0x0061, {}}; });
        // The callback captures copies of the shared promise and shared future, so it never
        // reaches into this object's members.
        device.send(request(0x4060), [entered = entered, released = releasedFuture](auto) {
            entered->set_value();
            released.wait();
        });
        // The constructor returns only once the worker is inside the callback, or fails after the
        // fixture's patience runs out.
        EXPECT_EQ(entered->get_future().wait_for(patience), std::future_status::ready);
    }
    // Releasing on destruction keeps a failed test from leaving the worker blocked.
    ~WorkerStall() { release(); }

    void release() {
        // Setting a promise twice throws std::future_error, so release works only the first time.
        if (!done) {
            done = true;
            released.set_value();
        }
    }

private:
    std::shared_ptr<std::promise<void>> entered = std::make_shared<std::promise<void>>();
    std::promise<void> released;
    std::shared_future<void> releasedFuture = released.get_future().share();
    bool done = false;
};

// Counts what the input thread has taken in: a non-SysEx message written last is seen after
// every message written before it has been queued.
class InputMarker {
public:
    explicit InputMarker(const std::shared_ptr<DeviceManager>& manager) : manager(manager) {
        manager->SetMidiTrafficCallback([this](const MidiTrafficEvent& event) {
            // Only a received three-byte message starting with 0x90, the shape of marker(),
            // fulfils the promise.
            if (event.direction == MidiTrafficEvent::received && event.size == 3 && event.data[0] == 0x90) {
                seen.set_value();
            }
        });
    }
    ~InputMarker() {
        // The weak reference fails to lock if the manager was already destroyed, as in the
        // shutdown test, and then nothing is detached.
        if (auto live = manager.lock()) live->SetMidiTrafficCallback(nullptr);
    }

    static MidiBytes marker() { return {0x90, 0x40, 0x7F}; }
    bool waitSeen() { return seen.get_future().wait_for(patience) == std::future_status::ready; }

private:
    // Weak so the marker never extends the manager's life.
    std::weak_ptr<DeviceManager> manager;
    std::promise<void> seen;
};

class QueueCapTest : public ManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QueueCapTest, FullQueueDropsTheOldestAndReportsTheDrop) {
    const bool transferRunning = GetParam();
    // The cap is 8192 while a bulk transfer window is open and 512 otherwise.
    const std::size_t cap = transferRunning ? 8192 : 512;
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    const auto unitDevice = device(unit.deviceKey());
    if (transferRunning) manager->openBulkTransferWindow(unit.deviceKey());

    constexpr std::uint32_t firstId = 0x1000;
    // Ids run from firstId to lastId inclusive, cap + 1 messages. With cap 512 that is 0x1000 to
    // 0x1200, 513 messages, one over the cap.
    const std::uint32_t lastId = firstId + static_cast<std::uint32_t>(cap);
    std::mutex handledMutex;
    std::vector<std::uint32_t> handled;
    std::promise<void> lastHandled;
    for (std::uint32_t id = firstId; id <= lastId; ++id) {
        unitDevice->setNotificationHandler(static_cast<std::int32_t>(id), [&, id](auto) {
            std::lock_guard lock(handledMutex);
            handled.push_back(id);
            if (id == lastId) lastHandled.set_value();
        });
    }

    InputMarker input(manager);
    // With the worker held, nothing is dispatched, so every message sent next piles up in the
    // inbound queue.
    WorkerStall stall(unit, *unitDevice);
    for (std::uint32_t id = firstId; id <= lastId; ++id) unit.send(0x0100, id);
    unit.sendRaw(InputMarker::marker());
    // Seeing the marker means every earlier message has been queued, so the drop report must
    // already be logged.
    ASSERT_TRUE(input.waitSeen());

    const std::string report =
        transferRunning ? "Inbound MIDI queue hit its HARD cap (8192) during a firmware/bulk transfer; dropped 1 "
                          "message(s) -- the transfer may stall"
                        : "Inbound MIDI queue full (512); dropped 1 message(s) since the last warning";
    EXPECT_EQ(log.count(transferRunning ? LogLevel::ERROR : LogLevel::WARN, report), 1u);

    stall.release();
    ASSERT_EQ(lastHandled.get_future().wait_for(patience), std::future_status::ready);
    std::lock_guard lock(handledMutex);
    ASSERT_EQ(handled.size(), cap);
    // The oldest, firstId, was the one dropped, so handling starts one id later.
    EXPECT_EQ(handled.front(), firstId + 1);
    EXPECT_EQ(handled.back(), lastId);
}

INSTANTIATE_TEST_SUITE_P(NormalAndTransfer, QueueCapTest, ::testing::Values(false, true));

TEST_F(LifecycleTest, MessagesOfTheTransferringDeviceKeepItsWindowOpen) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    manager->openBulkTransferWindow(unit.deviceKey());
    clock.advance(std::chrono::seconds(29));
    syncThrough(unit); // a message of the device 29 s after the opening
    clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(manager->bulkTransferWindowOpen());
    clock.advance(std::chrono::seconds(1));
    // The window stayed open 58 s after opening but closed at 59 s. So it runs from the device's
    // latest message and closes once 30 s have passed since it.
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

TEST_F(LifecycleTest, ZeroSerialDataGoesToTheBulkTransferDevice) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    manager->setBulkTransferDevice(unit.deviceKey());
    manager->openBulkTransferWindow(unit.deviceKey());
    std::promise<void> arrived;
    device(unit.deviceKey())->setNotificationHandler(0x2222, [&](auto) { arrived.set_value(); });
    // A frame with serial 0 carrying notification 0x2222 from product 9, the unit's own, while the
    // window is open.
    unit.sendRaw(sysEx1Frame(9, 0, 0x2222, 0x0100));
    ASSERT_EQ(arrived.get_future().wait_for(patience), std::future_status::ready);
    syncThrough(unit); // the dispatch that delivered it has finished
    // Taking that data did not close the window.
    EXPECT_TRUE(manager->bulkTransferWindowOpen());
}

// Zero-serial data of another product, or while no window is open, slips into no transfer.
TEST_F(LifecycleTest, ZeroSerialDataOfAnotherProductOrOutsideTheWindowIsNotTaken) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    waitForBindings(1);
    manager->setBulkTransferDevice(unit.deviceKey());
    std::atomic<int> arrived{0};
    device(unit.deviceKey())->setNotificationHandler(0x2222, [&](auto) { ++arrived; });
    unit.sendRaw(sysEx1Frame(9, 0, 0x2222, 0x0100)); // no window open
    syncThrough(unit);
    manager->openBulkTransferWindow(unit.deviceKey());
    unit.sendRaw(sysEx1Frame(8, 0, 0x2222, 0x0100)); // another product
    syncThrough(unit);
    EXPECT_EQ(arrived.load(), 0);
    // Key 0 and a different key are both refused while this unit holds the slot.
    EXPECT_FALSE(manager->claimBulkTransfer(0));
    EXPECT_FALSE(manager->claimBulkTransfer(unit.deviceKey() + 1)) << "the slot is held";
    // Ending the transfer closes the window and frees the slot, so another key can claim it.
    manager->endBulkTransfer(unit.deviceKey(), unit.deviceKey());
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
    EXPECT_TRUE(manager->claimBulkTransfer(unit.deviceKey() + 1));
}

TEST_F(LifecycleTest, DestroyingTheManagerDispatchesEverythingStillQueued) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    // A port pair with no unit behind it: nothing there answers, and its SysEx frames find no
    // match.
    const auto stray = layer->addPortPair({"Stray", "s"});
    manager->ScanPorts();
    waitForBindings(1);
    auto unitDevice = device(unit.deviceKey());

    constexpr std::uint32_t queued = 200;
    InputMarker input(manager);
    auto stall = std::make_unique<WorkerStall>(unit, *unitDevice);
    // Leaves the manager as the device's only owner in this test.
    unitDevice.reset();
    // Each frame carries a distinct id, 0x500 + i, so all 200 are separate queue entries.
    for (std::uint32_t i = 0; i < queued; ++i) stray->write(sysEx1Frame(3, 7, 0x500 + i, 0x0001));
    stray->write(InputMarker::marker());
    ASSERT_TRUE(input.waitSeen());

    // The manager is destroyed on its own thread because destruction waits while the worker is
    // still stalled; the release just after lets it finish.
    std::thread destroyer([owned = std::move(manager)]() mutable { owned.reset(); });
    stall->release();
    destroyer.join();

    // Each queued entry reached the dispatcher: before the ports were taken it finds no probe
    // with its id, afterwards no input.
    std::size_t dispatched = 0;
    for (const auto& line : log.textsAt(LogLevel::ERROR)) {
        if (line == "Received SysEx but could not find matching MidiInput" ||
            line.rfind("Received SysEx but could not find matching MidiOutput for transaction ", 0) == 0) {
            ++dispatched;
        }
    }
    EXPECT_EQ(dispatched, queued);
}

TEST_F(LifecycleTest, FirmwareFolderAndTheSlotsThatRefuseWithoutTheirService) {
    // Appending an empty component leaves a trailing separator on the firmware path.
    EXPECT_EQ(manager->firmwareFolder(), (dataFolder.path() / "firmware" / "").string());
    EXPECT_TRUE(std::filesystem::is_directory(manager->firmwareFolder()));

    manager->ConnectRtpSession("10.0.0.2", 5004);
    manager->DisconnectRtpSession("10.0.0.2", 5004);
    // With no downloader or file reader installed, both calls answer false and log an error.
    EXPECT_FALSE(manager->DownloadFirmware(nullptr, "https://example.invalid/fw.mid").get());
    EXPECT_FALSE(manager->LoadLocalFirmware(nullptr, "fw.mid").get());
    // With the network side off the session requests are refused with a warning.
    EXPECT_EQ(log.matching(LogLevel::WARN, "RTP network is off; not connecting").size(), 1u);
    EXPECT_EQ(log.matching(LogLevel::WARN, "RTP network is off; not disconnecting").size(), 1u);
    const std::vector<std::string> expected{
        "Cannot download firmware from https://example.invalid/fw.mid: no firmware downloader is installed",
        "Cannot load firmware file fw.mid: no firmware file reader is installed",
    };
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), expected);
}

// ---- the process-wide instance -------------------------------------------------------------

class InstanceTest : public ::testing::Test {
protected:
    // Clears the factory and drops the shared instance so no manager carries over into the next
    // test.
    ~InstanceTest() override {
        DeviceManager::setInstanceFactory(nullptr);
        DeviceManager::releaseInstance();
    }

    TemporaryFolder dataFolder;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
};

TEST_F(InstanceTest, ThreadsAskingAtOnceGetOneManagerBuiltOnce) {
    std::atomic<int> built{0};
    DeviceManager::setInstanceFactory([&] {
        ++built;
        return makeTestDeviceManager(layer, dataFolder.path());
    });
    constexpr int callers = 8;
    // The latch releases all eight threads together so their getInstance calls overlap.
    std::latch start(callers);
    std::vector<std::shared_ptr<QuorvaneDeviceManager>> got(callers);
    {
        // The jthreads join when this block ends, so got is complete before the checks.
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                got[i] = DeviceManager::getInstance();
            });
        }
    }
    EXPECT_EQ(built.load(), 1);
    ASSERT_NE(got[0], nullptr);
    for (const auto& instance : got) EXPECT_EQ(instance, got[0]);
}

TEST_F(InstanceTest, FailedCreationIsTriedAgainAndAMissingFactoryIsAnError) {
    RecordedLog log;
    DeviceManager::setInstanceFactory(nullptr);
    // With no factory, getInstance throws rather than returning null.
    EXPECT_THROW(DeviceManager::getInstance(), std::logic_error);
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"No device manager factory is installed"});

    int attempts = 0;
    DeviceManager::setInstanceFactory([&]() -> std::shared_ptr<QuorvaneDeviceManager> {
        // Only the first attempt throws; the next call runs the factory again, so a failure is not
        // cached.
        if (++attempts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return makeTestDeviceManager(layer, dataFolder.path());
    });
    EXPECT_THROW(DeviceManager::getInstance(), std::system_error);
    EXPECT_NE(DeviceManager::getInstance(), nullptr);
    EXPECT_EQ(attempts, 2);
}

TEST_F(InstanceTest, InstalledTestManagerIsTheOneCallersGet) {
    const auto installed = makeTestDeviceManager(layer, dataFolder.path());
    {
        ScopedDeviceManagerInstance scope(installed);
        EXPECT_EQ(DeviceManager::getInstance(), installed);
    }
    EXPECT_THROW(DeviceManager::getInstance(), std::logic_error);
}

} // namespace
} // namespace Quorvane::Testing
