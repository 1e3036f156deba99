// Firmware update end to end on virtual ports, for both generations: a checked file, the
// restart into the bootloader, the upload paced by acknowledgements and the restart into the
// application; the refusals and faults on the way; and downloads through the downloader double.

#include "manager/DeviceManager.h"

#include "foundation/SysEx1Message.h"
#include "foundation/SysEx2Message.h"
#include "support/DeviceManagerTesting.h"
#include "support/FirmwareFilesDouble.h"
#include "support/FolderContents.h"
#include "support/ManualClock.h"
#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/RecordingMidiMessageSender.h"
#include "support/RecordingQuorvaneDevice.h"
#include "support/SimulatedSysEx1Unit.h"
#include "support/SimulatedSysEx2Unit.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"
#include "support/WithoutFilePrivileges.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;
using namespace std::chrono_literals;

namespace {

const std::string boundLine = "New input, but matched to existing device!";
const std::string lastMessageLine = "Last firmware message reached, rebooting to application mode.";
using Fault = SimulatedBootloader::FirmwareFault;

enum class Generation { First, Second };

// A unit of either generation on its own restartable port pair.
class Unit {
public:
    Unit(Generation generation, VirtualMidiPortLayer& layer) : generation(generation) {
        if (generation == Generation::First) {
            first = std::make_unique<SimulatedSysEx1Unit>(layer, MidiPortInfo{"Unit 1", "u1"}, 9, 0x1A);
        } else {
            second = std::make_unique<SimulatedSysEx2Unit>(0x0123, 0x0ABCDEF12);
            second->attachRestartable(layer, {"Unit 2", "u2"});
        }
    }
    std::uint64_t key() const { return first ? first->deviceKey() : second->deviceKey(); }
    SimulatedBootloader& bootloader() { return first ? first->bootloader() : second->bootloader(); }
    std::string nakLine(int code) const {
        return (generation == Generation::First ? "Ack had non-zero error code: " : "SysEx2 Ack had non-zero error code: ") +
               std::to_string(code);
    }

    // An acknowledgement without error, as the unit's bootloader sends it (transaction id 0).
    std::shared_ptr<SysExMessage> acknowledgement() const {
        if (generation == Generation::First) {
            SysEx1Message ack;
            ack.productId = 9;
            ack.serialNo = 0x1A;
            ack.command = 15;
            ack.data = {0x00, 0x00, 0x00};
            return std::make_shared<SysExMessage>(ByteSpan(ack.toMidiMessage()));
        }
        SysEx2Message ack;
        ack.productId = 0x0123;
        ack.serialNo = 0x0ABCDEF12;
        ack.msgType = SysEx2MsgType::Ack;
        return std::make_shared<SysExMessage>(ByteSpan(ack.toMidiMessage()));
    }

    const Generation generation;
    std::unique_ptr<SimulatedSysEx1Unit> first;
    std::unique_ptr<SimulatedSysEx2Unit> second;
};

class FirmwareUpdate : public ::testing::Test {
protected:
    std::shared_ptr<DeviceManager> makeManager() {
        DeviceManagerOptions options;
        options.firmwareFiles = files;
        options.firmwareModeWait = modeWait;
        options.clock = managerClock;
        return makeTestDeviceManager(layer, dataFolder.path(), std::move(options));
    }

    std::shared_ptr<Device> deviceOf(std::uint64_t key) {
        const auto list = manager->ListDevices();
        const auto found = list.find(key);
        return found == list.end() ? nullptr : std::dynamic_pointer_cast<Device>(found->second);
    }

    // Scans and waits until `bindings` answers in all have been bound since the start.
    void scanUntilBound(std::size_t bindings) {
        manager->ScanPorts();
        ASSERT_TRUE(log.waitFor(LogLevel::INFO, boundLine, bindings));
    }

    // `unit`, found and restarted into its bootloader with no file pending: the bootloader's
    // device, or nothing when the unit did not come back so.
    std::shared_ptr<Device> bootloaderWithoutAFile(Unit& unit) {
        scanUntilBound(1);
        const auto application = deviceOf(unit.key());
        if (!application) {
            return nullptr;
        }
        application->RebootBL();
        if (!unit.bootloader().waitForRestarts(true, 1, patience)) {
            return nullptr;
        }
        scanUntilBound(2);
        return deviceOf(unit.key());
    }

    // `unit`, found and sent `track`: its boot loader's device, uploading, with the second
    // message waiting for its acknowledgement until the test releases it; or nothing when the
    // unit did not get there within the patience.
    std::shared_ptr<Device> uploadHeldAtItsSecondMessage(Unit& unit, const FirmwareFilesDouble::Track& track) {
        scanUntilBound(1);
        unit.bootloader().failFirmwareMessage(1, Fault::hold());
        if (!manager->LoadLocalFirmware(deviceOf(unit.key()), firmwareFile("fw.mid", {track})).get() ||
            !unit.bootloader().waitForRestarts(true, 1, patience)) {
            return nullptr;
        }
        scanUntilBound(2);
        if (!unit.bootloader().waitForFirmwareMessages(2, patience)) {
            return nullptr;
        }
        return deviceOf(unit.key());
    }

    // After an update that replaced a stalled upload was taken: the unit restarts into its boot
    // loader (held in place by the test), the scan drops its device, and the unit comes back as
    // a new device with the file pending, which uploads `replacement` from its first message.
    // The boot loader then holds the first `sentBefore` messages of `stalled` and all of
    // `replacement`, and the upload ended once.
    void expectReplacementUploaded(Unit& unit, const FirmwareFilesDouble::Track& stalled, std::size_t sentBefore,
                                   const FirmwareFilesDouble::Track& replacement) {
        ASSERT_TRUE(unit.bootloader().waitForRestartsInPlace(1, patience));
        manager->ScanPorts();
        ASSERT_TRUE(unit.bootloader().returnFromRestart());
        scanUntilBound(3);
        ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
        auto expected = FirmwareFilesDouble::sysExOf(stalled);
        expected.resize(sentBefore);
        for (const auto& message : FirmwareFilesDouble::sysExOf(replacement)) {
            expected.push_back(message);
        }
        EXPECT_EQ(unit.bootloader().firmwareMessages(), expected);
        EXPECT_EQ(log.count(LogLevel::INFO, lastMessageLine), 1u);
    }

    // Waits until the device's upload thread has let go of its starting flag, which it does
    // just after its first message left: the acknowledgements may have carried the upload
    // further meanwhile. False when it did not within the patience.
    static bool pastItsStart(Device& device) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (device.firmwareUploadStage() == Device::FirmwareUploadStage::Starting) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    // The ERROR lines but one: answers still queued when a scan closed a restarted unit's old
    // ports find no input, whenever the inbound worker comes to them.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> errors = log.textsAt(LogLevel::ERROR);
        std::erase(errors, "Received SysEx but could not find matching MidiInput");
        return errors;
    }

    // A file on disk that the reader double reads as `tracks`.
    std::string firmwareFile(const std::string& name, std::vector<FirmwareFilesDouble::Track> tracks) {
        const auto path = dataFolder.path() / name;
        files->defineContent("content of " + name, std::move(tracks));
        FirmwareFilesDouble::writeFile(path, "content of " + name);
        return path.string();
    }

    RecordedLog log; // first: outlives every thread that logs
    TemporaryFolder dataFolder;
    std::chrono::milliseconds modeWait = Device::defaultFirmwareModeWait;
    SteadyClock managerClock; // empty: the steady clock
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    std::shared_ptr<FirmwareFilesDouble> files = std::make_shared<FirmwareFilesDouble>();
    std::shared_ptr<DeviceManager> manager = makeManager();
};

class FirmwareChain : public FirmwareUpdate, public ::testing::WithParamInterface<Generation> {};

TEST_P(FirmwareChain, UploadsMessageByMessageAndRestartsTheApplicationOnce) {
    Unit unit(GetParam(), *layer);
    scanUntilBound(1);
    const auto application = deviceOf(unit.key());
    ASSERT_NE(application, nullptr);
    const auto track = FirmwareFilesDouble::uploadTrack(5);
    const std::string path = firmwareFile("fw.mid", {track});

    EXPECT_FALSE(manager->transferOrFirmwareUpdateRunning());
    ASSERT_TRUE(manager->LoadLocalFirmware(application, path).get());
    EXPECT_TRUE(manager->bulkTransferWindowOpen());
    // What the diagnostics report checks before it resets the manager.
    EXPECT_TRUE(manager->transferOrFirmwareUpdateRunning());
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Setting firmware update file of " + path + " to device ID " +
                                                 std::to_string(unit.key())));
    ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));

    scanUntilBound(2); // the bootloader answers; its device starts the upload
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "Found device in bootloader that should update firmware with the file " + path));
    const auto bootloader = deviceOf(unit.key());
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, lastMessageLine));

    // Only the SysEx of the track, in order: no tempo, no end of track.
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    EXPECT_EQ(log.count(LogLevel::INFO, "Began the firmware upload process with transaction id 0"), 1u);
    EXPECT_TRUE(bootloader->firmwareUploaderMode());

    scanUntilBound(3); // the application is back as a new device
    const auto back = deviceOf(unit.key());
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, bootloader);
    EXPECT_FALSE(back->firmwareUploaderMode());
    EXPECT_EQ(log.count(LogLevel::INFO, lastMessageLine), 1u);
    EXPECT_EQ(unit.bootloader().restartCount(false), 1u);
    // A late acknowledgement after the upload ended restarts nothing again.
    bootloader->sendNextFirmwareUpdateMessage(unit.acknowledgement());
    EXPECT_EQ(log.count(LogLevel::INFO, lastMessageLine), 1u);
    // Answers still queued when the scan closed the bootloader's ports find no input; nothing
    // else went wrong.
    for (const auto& line : log.textsAt(LogLevel::ERROR)) {
        EXPECT_EQ(line, "Received SysEx but could not find matching MidiInput");
    }
}

TEST_P(FirmwareChain, ANonZeroAcknowledgementStopsTheUpload) {
    Unit unit(GetParam(), *layer);
    scanUntilBound(1);
    unit.bootloader().failFirmwareMessage(1, Fault::nak(5));
    ASSERT_TRUE(manager->LoadLocalFirmware(deviceOf(unit.key()), firmwareFile("fw.mid", {FirmwareFilesDouble::uploadTrack(4)})).get());
    ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
    scanUntilBound(2);

    ASSERT_TRUE(log.waitFor(LogLevel::ERROR, unit.nakLine(5)));
    // An acknowledgement after the upload stopped sends nothing and restarts nothing.
    deviceOf(unit.key())->sendNextFirmwareUpdateMessage(unit.acknowledgement());
    EXPECT_EQ(unit.bootloader().firmwareMessages().size(), 2u);
    EXPECT_EQ(unit.bootloader().restartCount(false), 0u);
    EXPECT_FALSE(log.contains(LogLevel::INFO, lastMessageLine));
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, FirmwareChain, ::testing::Values(Generation::First, Generation::Second),
                         [](const auto& info) { return info.param == Generation::First ? "First" : "Second"; });

TEST_F(FirmwareUpdate, OnlyAValidFileRestartsTheUnit) {
    const auto valid = FirmwareFilesDouble::uploadTrack(2);
    struct Case {
        const char* name;
        std::vector<FirmwareFilesDouble::Track> tracks; // of the file's content
        bool onDisk;
        bool midi;
        bool accepted;
        std::string line; // the ERROR line, after "Refusing firmware file " and the path for a rule; empty: none
    };
    // The valid file last: the transfer window it opens stays open for a while.
    const std::vector<Case> cases{
        {"two tracks", {valid, valid}, true, true, false, "Expected only 1 track for midi firmware file, found 2"},
        {"empty track", {{}}, true, true, false, ": the track holds no SysEx message"},
        {"a channel event", {{FirmwareFilesDouble::firmwareMessage(1), {0xB0, 0x07, 0x64}}}, true, true, false,
         ": event 2 is not a SysEx message of ours with only 7-bit data bytes"},
        {"another maker's SysEx", {{{0xF0, 0x41, 0x10, 0x42, 0xF7}}}, true, true, false,
         ": event 1 is not a SysEx message of ours with only 7-bit data bytes"},
        {"a byte over 0x7F", {{{0xF0, 0x00, 0x3A, 0x51, 0x7F, 0x01, 0xFE, 0xF7}}}, true, true, false,
         ": event 1 is not a SysEx message of ours with only 7-bit data bytes"},
        {"not a MIDI file", {}, true, false, false, "Failed to open firmware midi file"},
        {"missing", {}, false, false, false, "Cannot open firmware file {path}: No such file or directory"},
        {"valid", {valid}, true, true, true, ""},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string identifier = "u" + std::to_string(++index);
        SimulatedSysEx1Unit unit(*layer, {"Unit " + identifier, identifier}, 9, index);
        scanUntilBound(index);
        const auto path = dataFolder.path() / (identifier + ".mid");
        if (c.midi) {
            files->defineContent(c.name, c.tracks);
        }
        if (c.onDisk) {
            FirmwareFilesDouble::writeFile(path, c.name);
        }
        const auto device = deviceOf(unit.deviceKey());
        ASSERT_NE(device, nullptr);

        const std::size_t errorsBefore = log.textsAt(LogLevel::ERROR).size();
        const bool accepted = manager->LoadLocalFirmware(device, path.string()).get();
        EXPECT_EQ(accepted, c.accepted);
        const auto errors = log.textsAt(LogLevel::ERROR);
        const std::vector<std::string> added(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end());
        if (c.line.empty()) {
            EXPECT_TRUE(added.empty()) << added.front();
        } else if (const auto at = c.line.find("{path}"); at != std::string::npos) {
            EXPECT_EQ(added, std::vector<std::string>{std::string(c.line).replace(at, 6, path.string())});
        } else {
            EXPECT_EQ(added, std::vector<std::string>{c.line.front() == ':' ? "Refusing firmware file " + path.string() + c.line
                                                                             : c.line});
        }
        if (c.accepted) {
            EXPECT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
            EXPECT_TRUE(manager->bulkTransferWindowOpen());
        } else {
            EXPECT_FALSE(log.contains(LogLevel::INFO, "Setting firmware update file of " + path.string() +
                                                          " to device ID " + std::to_string(unit.deviceKey())));
            EXPECT_FALSE(manager->bulkTransferWindowOpen());
            EXPECT_FALSE(manager->transferOrFirmwareUpdateRunning());
            // Nothing was queued for the unit: a later request is the first it sees after discovery.
            EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
        }
        // Leaves the next case a manager without this unit.
        manager->Reset();
    }
}

TEST_F(FirmwareUpdate, APendingFileMeetingTheApplicationUploadsNothing) {
    SimulatedSysEx2Unit unit(0x0123, 0x0ABCDEF12);
    auto firstPorts = layer->addPortPair({"Unit 2", "u2"});
    unit.attach(firstPorts); // this unit does not restart into a bootloader
    scanUntilBound(1);
    const std::string path = firmwareFile("fw.mid", {FirmwareFilesDouble::uploadTrack(3)});
    ASSERT_TRUE(manager->LoadLocalFirmware(deviceOf(unit.deviceKey()), path).get());

    // It comes back on other ports, still in its application.
    firstPorts->remove();
    unit.attach(layer->addPortPair({"Unit 2", "u2-again"}));
    scanUntilBound(2);
    ASSERT_TRUE(log.waitFor(LogLevel::ERROR, "Refusing firmware upload from " + path + ": the device is not in its bootloader"));
    for (const auto& request : unit.requests()) {
        EXPECT_NE(request.version, SysExMessage::VersionUnknown) << "a firmware message was sent";
    }
    EXPECT_FALSE(deviceOf(unit.deviceKey())->firmwareUploaderMode());
}

TEST_F(FirmwareUpdate, ADeviceReachedOverRtpOnlyIsRefusedAndNotRestarted) {
    Unit unit(Generation::Second, *layer);
    scanUntilBound(1);
    const auto device = deviceOf(unit.key());
    auto network = std::make_shared<RecordingMidiMessageSender>();
    device->detachUsbOutput();
    device->setRtpSender(network);

    EXPECT_FALSE(manager->LoadLocalFirmware(device, firmwareFile("fw.mid", {FirmwareFilesDouble::uploadTrack(1)})).get());
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Refusing firmware update over RTP for device ID " + std::to_string(unit.key()) +
                                                  ": a USB connection is required (the bootloader does not support RTP)."));
    EXPECT_TRUE(network->messages().empty());
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// A manager built without firmware file access refuses each way in with its line, and so do
// the devices it made.
TEST_F(FirmwareUpdate, WithoutFileAccessEveryWayInIsRefused) {
    manager = makeTestDeviceManager(layer, dataFolder.path(), DeviceManagerOptions{});
    Unit unit(Generation::Second, *layer);
    scanUntilBound(1);
    const auto device = deviceOf(unit.key());
    ASSERT_NE(device, nullptr);
    const std::string path = firmwareFile("fw.mid", {FirmwareFilesDouble::uploadTrack(2)});
    const std::string url = "https://fw.example.invalid/units/fw.mid";

    EXPECT_FALSE(manager->LoadLocalFirmware(device, path).get());
    EXPECT_FALSE(manager->DownloadFirmware(device, url).get());
    device->UpdateFirmware(path);
    EXPECT_FALSE(device->firmwareUpdateRunning());
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              (std::vector<std::string>{"Cannot load firmware file " + path + ": no firmware file reader is installed",
                                        "Cannot download firmware from " + url + ": no firmware downloader is installed",
                                        "Cannot update firmware from " + path + ": no firmware file reader is installed"}));
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// The device is looked up before the file is read: whatever the file, a device the manager does
// not know gets false and no line.
TEST_F(FirmwareUpdate, ADeviceTheManagerDoesNotKnowGetsFalseWithoutALine) {
    files->defineContent("valid", {FirmwareFilesDouble::uploadTrack(1)});
    for (const std::string content : {"valid", "no MIDI file"}) {
        SCOPED_TRACE(content);
        const auto path = dataFolder.path() / "fw.mid";
        FirmwareFilesDouble::writeFile(path, content);
        auto stranger = std::make_shared<RecordingQuorvaneDevice>();
        EXPECT_FALSE(manager->LoadLocalFirmware(stranger, path.string()).get());
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{});
        EXPECT_TRUE(stranger->Calls().empty()) << "not restarted";
        EXPECT_FALSE(manager->bulkTransferWindowOpen());
    }
}

// The file is read without the devices' lock; a unit gone from the table meanwhile (unplugged, or
// the manager reset) is not restarted, whatever the file.
TEST_F(FirmwareUpdate, ADeviceGoneWhileItsFileIsReadGetsFalseAndIsNotRestarted) {
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    scanUntilBound(1);
    const auto device = deviceOf(unit.deviceKey());
    ASSERT_NE(device, nullptr);
    const std::string path = firmwareFile("fw.mid", {FirmwareFilesDouble::uploadTrack(2)});
    files->duringNextRead([this] { manager->Reset(); });
    EXPECT_FALSE(manager->LoadLocalFirmware(device, path).get());
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    EXPECT_FALSE(log.contains(LogLevel::INFO, "Setting firmware update file of " + path + " to device ID " +
                                                  std::to_string(unit.deviceKey())));
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
}

TEST_F(FirmwareUpdate, ASecondUpdateDuringTheUploadIsRefusedAndTheUploadGoesOn) {
    Unit unit(Generation::Second, *layer);
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    const auto bootloader = uploadHeldAtItsSecondMessage(unit, track);
    ASSERT_NE(bootloader, nullptr);

    const std::string other = firmwareFile("other.mid", {FirmwareFilesDouble::uploadTrack(2, 0x40)});
    bootloader->UpdateFirmware(other);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "A firmware upload of this device is running; not updating from " + other)
                  .size(),
              1u);
    EXPECT_TRUE(bootloader->firmwareUpdateRunning());

    ASSERT_TRUE(unit.second->releaseHeldFirmwareAcknowledgement());
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    EXPECT_EQ(log.count(LogLevel::INFO, "Began the firmware upload process with transaction id 0"), 1u);
    EXPECT_EQ(log.count(LogLevel::INFO, lastMessageLine), 1u);
}

// A second update of a unit whose boot loader takes an upload would restart the unit under it:
// the manager refuses it with a line naming the unit, records nothing and restarts nothing, and
// the upload goes on to its end, each message once and in order. Rows: how the upload began,
// where it waits, and which way the second update comes in. The manager's clock stands still,
// so the unit's last message stays within the 30 s however slow the run.
struct SecondUpdate {
    enum class Start { LoadLocalFirmware, UpdateFirmwareInTheBootloader };
    enum class Held { ModeAnswer, SecondAcknowledgement };
    enum class Way { LoadLocalFirmware, DownloadFirmware };
    const char* name;
    Start start;
    Held held;
    Way way;
    std::string reason; // of the ERROR line
};

void PrintTo(const SecondUpdate& c, std::ostream* out) { *out << c.name; }

class SecondUpdateDuringAnUpload : public FirmwareUpdate, public ::testing::WithParamInterface<SecondUpdate> {};

TEST_P(SecondUpdateDuringAnUpload, IsRefusedAndTheUploadGoesOn) {
    const SecondUpdate c = GetParam();
    ManualClock clock;
    managerClock = clock.source();
    modeWait = std::chrono::minutes(10); // a held mode answer waits for the test
    manager = makeManager();
    Unit unit(Generation::Second, *layer);
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    const std::string path = firmwareFile("fw.mid", {track});
    if (c.held == SecondUpdate::Held::SecondAcknowledgement) {
        unit.bootloader().failFirmwareMessage(1, Fault::hold());
    } else {
        unit.second->injectFault(SimulatedSysEx2Unit::Fault::holdAnswer(
            SimulatedSysEx2Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(SysEx2DataType::DeviceInfo).withParameter(18)));
    }
    if (c.start == SecondUpdate::Start::LoadLocalFirmware) {
        scanUntilBound(1);
        ASSERT_TRUE(manager->LoadLocalFirmware(deviceOf(unit.key()), path).get());
        ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
        scanUntilBound(2);
    } else {
        const auto bootloader = bootloaderWithoutAFile(unit);
        ASSERT_NE(bootloader, nullptr);
        bootloader->UpdateFirmware(path);
    }
    if (c.held == SecondUpdate::Held::SecondAcknowledgement) {
        ASSERT_TRUE(unit.bootloader().waitForFirmwareMessages(2, patience));
    } else {
        ASSERT_TRUE(unit.second->waitForHeldAnswers(1, patience));
    }
    const auto bootloader = deviceOf(unit.key());
    ASSERT_NE(bootloader, nullptr);
    if (c.held == SecondUpdate::Held::SecondAcknowledgement) {
        ASSERT_TRUE(pastItsStart(*bootloader));
    }
    // A restart sent now would take the unit away until the test lets it back.
    unit.bootloader().holdRestartsInPlace();

    const std::string other = "other.mid";
    files->defineContent("content of other", {FirmwareFilesDouble::uploadTrack(2, 0x40)});
    bool accepted = true;
    if (c.way == SecondUpdate::Way::LoadLocalFirmware) {
        FirmwareFilesDouble::writeFile(dataFolder.path() / other, "content of other");
        accepted = manager->LoadLocalFirmware(bootloader, (dataFolder.path() / other).string()).get();
    } else {
        const std::string url = "https://fw.example.invalid/units/" + other;
        files->answerDownload(url, FirmwareFilesDouble::complete("content of other"));
        accepted = manager->DownloadFirmware(bootloader, url).get();
    }
    EXPECT_FALSE(accepted);
    EXPECT_EQ(errorLines(), std::vector<std::string>{"Refusing firmware update for device ID " + std::to_string(unit.key()) +
                                                     ": a firmware upload to the unit is " + c.reason});
    // Only the first update's line, when there was one.
    EXPECT_EQ(log.matching(LogLevel::INFO, "Setting firmware update file of").size(),
              c.start == SecondUpdate::Start::LoadLocalFirmware ? 1u : 0u);

    if (c.held == SecondUpdate::Held::SecondAcknowledgement) {
        ASSERT_TRUE(unit.second->releaseHeldFirmwareAcknowledgement());
    } else {
        unit.second->releaseHeldAnswers();
    }
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    EXPECT_FALSE(unit.bootloader().waitForRestartsInPlace(1, std::chrono::milliseconds(0)));
    EXPECT_EQ(unit.bootloader().restartCount(true), 1u);
    EXPECT_EQ(log.count(LogLevel::INFO, "Began the firmware upload process with transaction id 0"), 1u);
    EXPECT_EQ(log.count(LogLevel::INFO, lastMessageLine), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    WaysAndStages, SecondUpdateDuringAnUpload,
    ::testing::Values(
        SecondUpdate{"HeldAtMessage2ThenLoadLocalFirmware", SecondUpdate::Start::LoadLocalFirmware,
                     SecondUpdate::Held::SecondAcknowledgement, SecondUpdate::Way::LoadLocalFirmware, "running"},
        SecondUpdate{"HeldAtMessage2ThenDownloadFirmware", SecondUpdate::Start::LoadLocalFirmware,
                     SecondUpdate::Held::SecondAcknowledgement, SecondUpdate::Way::DownloadFirmware, "running"},
        // The page's upload to a unit found in its boot loader opens no bulk-transfer window.
        SecondUpdate{"ThePagesUploadHeldAtMessage2ThenLoadLocalFirmware", SecondUpdate::Start::UpdateFirmwareInTheBootloader,
                     SecondUpdate::Held::SecondAcknowledgement, SecondUpdate::Way::LoadLocalFirmware, "running"},
        SecondUpdate{"AskingTheUnitsModeThenLoadLocalFirmware", SecondUpdate::Start::LoadLocalFirmware,
                     SecondUpdate::Held::ModeAnswer, SecondUpdate::Way::LoadLocalFirmware, "starting"}),
    [](const auto& info) { return std::string(info.param.name); });

// An upload waits for ever for an acknowledgement that does not come. Once the unit has been
// silent for 30 s on the manager's clock, a new update replaces it: the unit restarts into its
// boot loader, and its new device uploads the new file from its first message. A millisecond
// earlier the upload still counts as running.
TEST_F(FirmwareUpdate, AnUploadWhoseUnitFellSilentFor30SecondsIsReplacedByANewUpdate) {
    ManualClock clock;
    managerClock = clock.source();
    manager = makeManager();
    Unit unit(Generation::Second, *layer);
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    // The unit's last message, the acknowledgement of the first, came before this returns.
    const auto stalled = uploadHeldAtItsSecondMessage(unit, track);
    ASSERT_NE(stalled, nullptr);
    ASSERT_TRUE(pastItsStart(*stalled));
    unit.bootloader().holdRestartsInPlace();
    const auto replacement = FirmwareFilesDouble::uploadTrack(2, 0x40);
    const std::string other = firmwareFile("other.mid", {replacement});
    const std::string key = std::to_string(unit.key());

    clock.advance(std::chrono::milliseconds(29999));
    EXPECT_FALSE(manager->LoadLocalFirmware(stalled, other).get());
    EXPECT_EQ(errorLines(),
              std::vector<std::string>{"Refusing firmware update for device ID " + key + ": a firmware upload to the unit is running"});
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(manager->LoadLocalFirmware(stalled, other).get());
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Setting firmware update file of " + other + " to device ID " + key));
    EXPECT_EQ(errorLines().size(), 1u);

    expectReplacementUploaded(unit, track, 2, replacement);
}

// The 30 s of silence count from the later of the unit's last message and the upload's last
// message sent. An upload to a boot loader whose mode the device has cached starts without a word
// from the unit: an update right after its first message left is refused and the boot loader not
// restarted under it. Rows: the upload held at its first acknowledgement, a minute after the
// unit's last word (the message sent is the later); held at its second, with the unit answering
// a read 10 s after that message (the unit's word is the later). From the later one, 29,999 ms
// still refuse and 30,000 ms take the update, which then uploads from its first message.
struct QuietUpload {
    const char* name;
    std::size_t held;      // the firmware message whose acknowledgement the boot loader holds
    bool unitSpeaksLater;  // the unit answers a read 10 s after the upload's last message
};

void PrintTo(const QuietUpload& c, std::ostream* out) { *out << c.name; }

class SilenceOfAnUpload : public FirmwareUpdate, public ::testing::WithParamInterface<QuietUpload> {};

TEST_P(SilenceOfAnUpload, CountsFromTheLaterOfTheUnitsLastMessageAndTheLastMessageSent) {
    const QuietUpload c = GetParam();
    ManualClock clock;
    managerClock = clock.source();
    manager = makeManager();
    Unit unit(Generation::Second, *layer);
    const auto bootloader = bootloaderWithoutAFile(unit);
    ASSERT_NE(bootloader, nullptr);
    // Asked once, here: the upload thread then takes the mode from the device's cache.
    auto mode = bootloader->DevOpMode();
    ASSERT_EQ(mode.wait_for(patience), std::future_status::ready);
    ASSERT_EQ(mode.get(), QuorvaneDevice::DeviceMode::Bootloader);
    const std::size_t requestsBefore = unit.second->requests().size();
    clock.advance(std::chrono::minutes(1));

    unit.bootloader().failFirmwareMessage(c.held, Fault::hold());
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    bootloader->UpdateFirmware(firmwareFile("fw.mid", {track}));
    ASSERT_TRUE(unit.bootloader().waitForFirmwareMessages(c.held + 1, patience));
    ASSERT_TRUE(pastItsStart(*bootloader));
    ASSERT_EQ(unit.second->requests().size(), requestsBefore + c.held + 1) << "only firmware messages";
    if (c.unitSpeaksLater) {
        clock.advance(std::chrono::seconds(10));
        auto presets = bootloader->GetPresetMax();
        ASSERT_EQ(presets.wait_for(patience), std::future_status::ready);
        EXPECT_EQ(presets.get(), 0x7F);
    }
    unit.bootloader().holdRestartsInPlace();
    const auto replacement = FirmwareFilesDouble::uploadTrack(2, 0x40);
    const std::string other = firmwareFile("other.mid", {replacement});
    const std::string key = std::to_string(unit.key());
    const std::string refusal = "Refusing firmware update for device ID " + key + ": a firmware upload to the unit is running";

    EXPECT_FALSE(manager->LoadLocalFirmware(bootloader, other).get());
    EXPECT_EQ(errorLines(), std::vector<std::string>{refusal});
    clock.advance(std::chrono::milliseconds(29999));
    EXPECT_FALSE(manager->LoadLocalFirmware(bootloader, other).get());
    EXPECT_EQ(errorLines(), (std::vector<std::string>{refusal, refusal}));
    EXPECT_FALSE(unit.bootloader().waitForRestartsInPlace(1, std::chrono::milliseconds(0))) << "restarted under the upload";
    EXPECT_FALSE(log.contains(LogLevel::INFO, "Setting firmware update file of " + other + " to device ID " + key));

    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(manager->LoadLocalFirmware(bootloader, other).get());
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Setting firmware update file of " + other + " to device ID " + key));
    EXPECT_EQ(errorLines().size(), 2u);
    expectReplacementUploaded(unit, track, c.held + 1, replacement);
}

INSTANTIATE_TEST_SUITE_P(LastMessageSentOrReceived, SilenceOfAnUpload,
                         ::testing::Values(QuietUpload{"FirstAcknowledgementHeld", 0, false},
                                           QuietUpload{"SecondAcknowledgementHeldThenTheUnitAnswers", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareUpdate, ADeviceTakesAnotherUpdateAfterItsLastUploadThreadHasEnded) {
    Unit unit(Generation::Second, *layer);
    scanUntilBound(1);
    const auto device = deviceOf(unit.key());
    ASSERT_NE(device, nullptr);
    // Asked straight, a device in its application refuses each file after asking the mode, and
    // its upload thread ends there.
    const auto refusedAfterAsking = [&](const std::string& path) {
        device->UpdateFirmware(path);
        if (!log.waitFor(LogLevel::ERROR, "Refusing firmware upload from " + path + ": the device is not in its bootloader")) {
            return false;
        }
        // The refusal comes just before the thread lets go of the starting flag.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (device->firmwareUpdateRunning()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    };
    ASSERT_TRUE(refusedAfterAsking(firmwareFile("first.mid", {FirmwareFilesDouble::uploadTrack(2)})));
    // The second upload thread replaces the first, which is joined first, not abandoned.
    ASSERT_TRUE(refusedAfterAsking(firmwareFile("second.mid", {FirmwareFilesDouble::uploadTrack(2, 0x40)})));
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
}

TEST_F(FirmwareUpdate, TheLaterFileOfADeviceWins) {
    Unit unit(Generation::First, *layer);
    scanUntilBound(1);
    const auto device = deviceOf(unit.key());
    const auto second = FirmwareFilesDouble::uploadTrack(2, 0x40);
    ASSERT_TRUE(manager->LoadLocalFirmware(device, firmwareFile("first.mid", {FirmwareFilesDouble::uploadTrack(3)})).get());
    ASSERT_TRUE(manager->LoadLocalFirmware(device, firmwareFile("second.mid", {second})).get());
    ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));

    scanUntilBound(2);
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(second));
}

TEST_F(FirmwareUpdate, ADeviceWaitingForASilentUnitsModeRefusesASecondUpdateAndIsDestroyedPromptly) {
    modeWait = std::chrono::minutes(10);
    manager = makeManager();
    Unit unit(Generation::Second, *layer);
    unit.second->injectFault(SimulatedSysEx2Unit::Fault::holdAnswer(
        SimulatedSysEx2Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal).withDataType(SysEx2DataType::DeviceInfo).withParameter(18)));
    scanUntilBound(1);
    ASSERT_TRUE(manager->LoadLocalFirmware(deviceOf(unit.key()), firmwareFile("fw.mid", {FirmwareFilesDouble::uploadTrack(2)})).get());
    ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
    scanUntilBound(2);
    ASSERT_TRUE(unit.second->waitForHeldAnswers(1, patience)); // the upload thread now waits for the mode

    auto bootloader = deviceOf(unit.key());
    ASSERT_NE(bootloader, nullptr);
    EXPECT_TRUE(bootloader->firmwareUpdateRunning());
    const std::string other = firmwareFile("other.mid", {FirmwareFilesDouble::uploadTrack(2, 0x40)});
    bootloader->UpdateFirmware(other);
    EXPECT_EQ(errorLines(),
              std::vector<std::string>{"A firmware upload of this device is already starting; not updating from " + other});

    const auto started = std::chrono::steady_clock::now();
    manager->Reset(); // releases the bootloader's device, whose upload thread is waiting
    bootloader.reset(); // its last owner: the device is destroyed here
    EXPECT_LT(std::chrono::steady_clock::now() - started, patience);
    EXPECT_TRUE(unit.bootloader().firmwareMessages().empty());
}

// Each reply that is no acknowledgement stops the upload with its line (none for no reply at
// all), and the next update of the unit goes ahead. One upload per row, each message silenced at
// the unit so that only the row's reply reaches the device; the last row's reply is an
// acknowledgement, whose error code is the third byte only.
TEST_F(FirmwareUpdate, AReplyThatIsNoAcknowledgementStopsTheUpload) {
    Unit unit(Generation::Second, *layer);
    const auto bootloader = bootloaderWithoutAFile(unit);
    ASSERT_NE(bootloader, nullptr);

    const auto sysEx1 = [](std::uint16_t command, std::vector<std::uint8_t> data) {
        SysEx1Message reply;
        reply.productId = 9;
        reply.serialNo = 0x1A;
        reply.command = command;
        reply.data = std::move(data);
        return std::make_shared<SysExMessage>(ByteSpan(reply.toMidiMessage()));
    };
    const auto sysEx2 = [](int type, std::uint8_t errorCode) {
        SysEx2Message reply;
        reply.productId = 0x0123;
        reply.serialNo = 0x0ABCDEF12;
        reply.msgType = type;
        reply.errorCode = errorCode;
        return std::make_shared<SysExMessage>(ByteSpan(reply.toMidiMessage()));
    };
    // An acknowledgement without error whose body runs on past its fields: not a valid message.
    const auto spoiltAck = sysEx2(SysEx2MsgType::Ack, 0);
    spoiltAck->data.insert(spoiltAck->data.end(), {0x00, 0x00});
    ASSERT_EQ(SysEx2Message(*spoiltAck).msgType, SysEx2MsgType::Ack);
    ASSERT_FALSE(SysEx2Message(*spoiltAck).valid);

    struct Case {
        const char* name;
        std::shared_ptr<SysExMessage> reply;
        std::string line; // empty: none
    };
    const std::vector<Case> cases{
        {"no reply", nullptr, ""},
        {"a first-generation request", sysEx1(16, {0x00, 0x00, 0x00}), "Got a SysEx1 message that wasn't an ACK"},
        {"a first-generation acknowledgement of two bytes", sysEx1(15, {0x00, 0x00}),
         "Ack message has unknown data length of 2, expected 3"},
        {"a first-generation acknowledgement of four bytes", sysEx1(15, {0x00, 0x00, 0x00, 0x00}),
         "Ack message has unknown data length of 4, expected 3"},
        {"a first-generation refusal", sysEx1(15, {0x00, 0x03, 0x05}), "Ack had non-zero error code: 5"},
        {"a second-generation answer", sysEx2(SysEx2MsgType::RetParmVal, 0), "Got a SysEx2 message that wasn't an ACK"},
        {"a spoilt second-generation acknowledgement", spoiltAck, "Got a SysEx2 message that wasn't an ACK"},
        {"a second-generation refusal", sysEx2(SysEx2MsgType::Ack, 7), "SysEx2 Ack had non-zero error code: 7"},
    };
    const auto track = FirmwareFilesDouble::uploadTrack(2);
    const std::string path = firmwareFile("fw.mid", {track});
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.bootloader().failFirmwareMessage(sent, Fault::silence());
        const auto errorsBefore = errorLines();
        bootloader->UpdateFirmware(path);
        ASSERT_TRUE(unit.bootloader().waitForFirmwareMessages(++sent, patience));
        bootloader->sendNextFirmwareUpdateMessage(c.reply);
        // The upload thread lets go of its starting flag just after the message left.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (bootloader->firmwareUpdateRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_FALSE(bootloader->firmwareUpdateRunning());
        auto expected = errorsBefore;
        if (!c.line.empty()) {
            expected.push_back(c.line);
        }
        EXPECT_EQ(errorLines(), expected);
        // A late acknowledgement finds the upload ended: nothing more is sent.
        bootloader->sendNextFirmwareUpdateMessage(unit.acknowledgement());
        EXPECT_EQ(unit.bootloader().firmwareMessages().size(), sent);
    }

    unit.bootloader().failFirmwareMessage(sent, Fault::silence());
    bootloader->UpdateFirmware(path);
    ASSERT_TRUE(unit.bootloader().waitForFirmwareMessages(sent + 1, patience));
    bootloader->sendNextFirmwareUpdateMessage(sysEx1(15, {0x05, 0x05, 0x00}));
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    const auto messages = unit.bootloader().firmwareMessages();
    ASSERT_EQ(messages.size(), sent + 2);
    EXPECT_EQ(messages[sent + 1], FirmwareFilesDouble::firmwareMessage(2));
    EXPECT_EQ(log.count(LogLevel::INFO, lastMessageLine), 1u);
}

// The manager's download limit bounds every read of a file: LoadLocalFirmware's and the upload
// thread's of a direct UpdateFirmware.
TEST_F(FirmwareUpdate, TheDownloadLimitBoundsEveryRead) {
    DeviceManagerOptions options;
    options.firmwareFiles = files;
    options.firmwareMaxDownloadBytes = 40;
    manager = makeTestDeviceManager(layer, dataFolder.path(), std::move(options));
    Unit unit(Generation::Second, *layer);
    scanUntilBound(1);
    const auto device = deviceOf(unit.key());
    ASSERT_NE(device, nullptr);
    const std::string past = (dataFolder.path() / "past.mid").string();
    const std::string at = (dataFolder.path() / "at.mid").string();
    files->defineContent(std::string(41, 'p'), {FirmwareFilesDouble::uploadTrack(2)});
    files->defineContent(std::string(40, 'a'), {FirmwareFilesDouble::uploadTrack(2)});
    FirmwareFilesDouble::writeFile(past, std::string(41, 'p'));
    FirmwareFilesDouble::writeFile(at, std::string(40, 'a'));
    const std::string pastLine = "Refusing firmware file " + past + ": the file is larger than the limit of 40 bytes";
    const auto updated = [&](const std::string& path) {
        device->UpdateFirmware(path);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (device->firmwareUpdateRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return !device->firmwareUpdateRunning();
    };

    EXPECT_FALSE(manager->LoadLocalFirmware(device, past).get());
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{pastLine});
    ASSERT_TRUE(updated(past));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), (std::vector<std::string>{pastLine, pastLine}));
    // A file of the limit passes; the unit, in its application, then takes no upload.
    ASSERT_TRUE(updated(at));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              (std::vector<std::string>{pastLine, pastLine, "Refusing firmware upload from " + at + ": the device is not in its bootloader"}));
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
    EXPECT_TRUE(manager->LoadLocalFirmware(device, at).get());
    EXPECT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
}

// The bootloader gets the messages LoadLocalFirmware checked: the file is not read again after
// the restart, whatever became of it meanwhile.
class FirmwareFileChangedDuringTheRestart : public FirmwareUpdate, public ::testing::WithParamInterface<const char*> {};

TEST_P(FirmwareFileChangedDuringTheRestart, TheUploadSendsTheCheckedMessages) {
    Unit unit(Generation::First, *layer);
    scanUntilBound(1);
    const auto checked = FirmwareFilesDouble::uploadTrack(3);
    const std::string path = firmwareFile("fw.mid", {checked});
    ASSERT_TRUE(manager->LoadLocalFirmware(deviceOf(unit.key()), path).get());
    ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));

    const std::string change = GetParam();
    if (change == "replaced") {
        files->defineContent("a later file", {FirmwareFilesDouble::uploadTrack(2, 0x40)});
        FirmwareFilesDouble::writeFile(path, "a later file");
    } else if (change == "made unreadable") {
        FirmwareFilesDouble::writeFile(path, "no MIDI file");
    } else {
        std::filesystem::remove(path);
    }
    scanUntilBound(2);
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "Found device in bootloader that should update firmware with the file " + path));
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(checked));
    EXPECT_EQ(log.count(LogLevel::INFO, "Began the firmware upload process with transaction id 0"), 1u);
    EXPECT_FALSE(log.contains(LogLevel::ERROR, "Failed to open firmware midi file"));
}

INSTANTIATE_TEST_SUITE_P(ReplacedUnreadableOrRemoved, FirmwareFileChangedDuringTheRestart,
                         ::testing::Values("replaced", "made unreadable", "removed"), [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, ' ');
                             return name;
                         });

// A reader whose read of one file throws, as a read that runs out of memory does.
class ReaderThatThrowsFor final : public FirmwareFileAccess {
public:
    ReaderThatThrowsFor(std::shared_ptr<FirmwareFilesDouble> files, std::string failing)
        : files(std::move(files)), failing(std::move(failing)) {}
    MidiFileRead readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) override {
        if (path == failing) {
            throw std::bad_alloc();
        }
        return files->readMidiFile(path, maxBytes);
    }
    DownloadOutcome download(const DownloadRequest& request) override { return files->download(request); }

private:
    const std::shared_ptr<FirmwareFilesDouble> files;
    const std::string failing;
};

TEST_F(FirmwareUpdate, AnExceptionOnTheUploadThreadEndsThatUpdateAndTheNextOneUploads) {
    const std::string failing = (dataFolder.path() / "failing.mid").string();
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<ReaderThatThrowsFor>(files, failing);
    manager = makeTestDeviceManager(layer, dataFolder.path(), std::move(options));
    Unit unit(Generation::Second, *layer);
    const auto bootloader = bootloaderWithoutAFile(unit);
    ASSERT_NE(bootloader, nullptr);

    bootloader->UpdateFirmware(failing);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (bootloader->firmwareUpdateRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_FALSE(bootloader->firmwareUpdateRunning());
    EXPECT_EQ(errorLines(), std::vector<std::string>{"Firmware upload from " + failing + " failed: std::bad_alloc"});
    EXPECT_TRUE(unit.bootloader().firmwareMessages().empty());

    const auto track = FirmwareFilesDouble::uploadTrack(3);
    bootloader->UpdateFirmware(firmwareFile("fw.mid", {track}));
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    EXPECT_EQ(log.count(LogLevel::INFO, "Began the firmware upload process with transaction id 0"), 1u);
}

// ---- downloads through the double -----------------------------------------------------------

TEST_F(FirmwareUpdate, DownloadsPutOnlyACompleteValidFileInPlace) {
    const std::string url = "https://fw.example.invalid/units/fw.mid";
    const auto target = std::filesystem::path(manager->firmwareFolder()) / "fw.mid";
    files->defineContent("valid body", {FirmwareFilesDouble::uploadTrack(2)});
    struct Case {
        const char* name;
        std::string url;
        std::optional<FirmwareFilesDouble::DownloadAnswer> answer; // none: the connection is refused
        std::optional<std::string> earlierFile;                    // left at the target before
        bool result;
        bool fetched;
        std::string error; // a part of the ERROR line; empty: none
    };
    const std::vector<Case> cases{
        {"200", url, FirmwareFilesDouble::complete("valid body"), std::nullopt, true, true, ""},
        {"404", url, FirmwareFilesDouble::failed(404, "HTTP status 404", "<html>not found</html>"), std::nullopt, false,
         true, "failed: HTTP status 404"},
        {"refused", url, FirmwareFilesDouble::failed(0, "Connection refused"), std::nullopt, false, true,
         "failed: Connection refused"},
        {"http", "http://fw.example.invalid/units/fw.mid", FirmwareFilesDouble::complete("valid body"), std::nullopt,
         false, false, "only https is allowed"},
        {"file", "file:///etc/passwd", std::nullopt, std::nullopt, false, false, "only https is allowed"},
        {"earlier valid file", url, FirmwareFilesDouble::notStarted(), "valid body", true, true, ""},
        {"earlier invalid file", url, FirmwareFilesDouble::notStarted(), "something else", false, true,
         "Failed to open firmware midi file"},
        {"no earlier file", url, FirmwareFilesDouble::notStarted(), std::nullopt, false, true,
         "Cannot open firmware file " + target.string() + ": No such file or directory"},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target);
        const std::string identifier = "u" + std::to_string(++index);
        SimulatedSysEx1Unit unit(*layer, {"Unit " + identifier, identifier}, 9, index);
        scanUntilBound(index);
        const auto errorsBefore = log.textsAt(LogLevel::ERROR).size();
        const auto matchingBefore = c.error.empty() ? 0 : log.matching(LogLevel::ERROR, c.error).size();
        if (c.answer) {
            files->answerDownload(c.url, *c.answer);
        }
        if (c.earlierFile) {
            FirmwareFilesDouble::writeFile(target, *c.earlierFile);
        }
        const auto before = files->downloads().size();

        EXPECT_EQ(manager->DownloadFirmware(deviceOf(unit.deviceKey()), c.url).get(), c.result);
        EXPECT_EQ(files->downloads().size() - before, c.fetched ? 1u : 0u);
        if (c.result) {
            EXPECT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
        } else {
            EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
        }
        if (c.error.empty()) {
            EXPECT_EQ(log.textsAt(LogLevel::ERROR).size(), errorsBefore);
        } else {
            EXPECT_EQ(log.matching(LogLevel::ERROR, c.error).size(), matchingBefore + 1);
        }
        // Only a complete body replaces the target; no temporary file stays behind.
        if (c.answer && c.answer->outcome.kind == DownloadOutcome::Kind::Failed) {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        for (const auto& entry : std::filesystem::directory_iterator(manager->firmwareFolder())) {
            EXPECT_EQ(entry.path().filename(), "fw.mid");
        }
        manager->Reset();
    }
}

TEST_F(FirmwareUpdate, ADownloadedFileLandsInTheFirmwareFolderUnderItsSafeName) {
    Unit unit(Generation::First, *layer);
    scanUntilBound(1);
    files->defineContent("valid body", {FirmwareFilesDouble::uploadTrack(1)});
    const std::string url = "https://fw.example.invalid/..%2F..%2Fhome%2Fx%2F.profile";
    files->answerDownload(url, FirmwareFilesDouble::complete("valid body"));

    EXPECT_TRUE(manager->DownloadFirmware(deviceOf(unit.key()), url).get());
    EXPECT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
    const std::filesystem::path folder(manager->firmwareFolder());
    ASSERT_EQ(files->downloads().size(), 1u);
    const auto request = files->downloads()[0];
    EXPECT_EQ(request.destination.parent_path(), folder.parent_path());
    EXPECT_EQ(request.allowedScheme, "https");
    EXPECT_TRUE(std::filesystem::exists(folder / ".._2F.._2Fhome_2Fx_2F.profile"));
}

// Puts a link to `planted` at the name each of the first `plants` downloads is asked to create,
// just before it is created: as if the name had been taken meanwhile.
class NameTakenBeforeTheDownload final : public FirmwareFileAccess {
public:
    NameTakenBeforeTheDownload(std::shared_ptr<FirmwareFilesDouble> files, std::filesystem::path planted, int plants)
        : files(std::move(files)), planted(std::move(planted)), plants(plants) {}
    MidiFileRead readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) override {
        return files->readMidiFile(path, maxBytes);
    }
    DownloadOutcome download(const DownloadRequest& request) override {
        if (plants > 0) {
            --plants;
            std::filesystem::create_symlink(planted, request.destination);
        }
        return files->download(request);
    }

private:
    const std::shared_ptr<FirmwareFilesDouble> files;
    const std::filesystem::path planted;
    int plants;
};

// A download creates its temporary file new, under a name drawn in the folder of its file: where
// that name is taken, another is drawn (8 in all), and what stood there is left as it was.
TEST_F(FirmwareUpdate, ADownloadDrawsAnotherNameWhereOneIsTaken) {
    const std::string url = "https://fw.example.invalid/units/fw.mid";
    const std::filesystem::path outside = dataFolder.path() / "outside.mid";
    struct Case {
        int plants;
        std::size_t requests;
        bool inPlace;
    };
    for (const Case& c : {Case{1, 2, true}, Case{7, 8, true}, Case{8, 8, false}}) {
        SCOPED_TRACE(c.plants);
        log.clear();
        FirmwareFilesDouble::writeFile(outside, std::string(500, 'o'));
        auto inner = std::make_shared<FirmwareFilesDouble>();
        inner->answerDownload(url, FirmwareFilesDouble::complete("the body"));
        DeviceManagerOptions options;
        options.firmwareFiles = std::make_shared<NameTakenBeforeTheDownload>(inner, outside, c.plants);
        TemporaryFolder data;
        manager = makeTestDeviceManager(layer, data.path(), std::move(options));
        const std::filesystem::path folder = manager->firmwareFolder();

        EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get()); // no device: nothing is loaded
        const auto requests = inner->downloads();
        ASSERT_EQ(requests.size(), c.requests);
        std::vector<std::string> expectedNames;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].destination.parent_path(), folder.parent_path());
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_NE(requests[i].destination, requests[j].destination);
            }
            if (static_cast<int>(i) < c.plants) {
                EXPECT_EQ(std::filesystem::read_symlink(requests[i].destination), outside);
                expectedNames.push_back(requests[i].destination.filename().string());
            }
        }
        EXPECT_EQ(contentOf(outside), std::string(500, 'o'));
        if (c.inPlace) {
            EXPECT_EQ(contentOf(folder / "fw.mid"), "the body");
            expectedNames.push_back("fw.mid");
        } else {
            EXPECT_EQ(errorLines(), std::vector<std::string>{"Firmware download from " + url + " failed: could not write " +
                                                             (folder / "fw.mid").string() + ": File exists"});
        }
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(namesIn(folder), expectedNames);
        manager.reset();
    }
}

// The downloaded file replaces what its name leads to: the file a link there names (the link
// stays; the file keeps its permission bits). A name that is no regular file is refused before
// anything is fetched and left as it is.
TEST_F(FirmwareUpdate, ADownloadReplacesTheFileALinkNamesAndRefusesAnythingElse) {
    const std::string url = "https://fw.example.invalid/units/fw.mid";
    files->defineContent("the body", {FirmwareFilesDouble::uploadTrack(1)});
    files->answerDownload(url, FirmwareFilesDouble::complete("the body"));
    const std::filesystem::path folder = manager->firmwareFolder();
    const std::filesystem::path target = folder / "fw.mid";
    const std::filesystem::path elsewhere = dataFolder.path() / "elsewhere.mid";

    FirmwareFilesDouble::writeFile(elsewhere, "old");
    std::filesystem::permissions(elsewhere, std::filesystem::perms(0600));
    std::filesystem::create_symlink("../elsewhere.mid", target);
    EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get()); // no device: nothing is loaded
    EXPECT_EQ(files->downloads().size(), 1u);
    EXPECT_EQ(std::filesystem::read_symlink(target), "../elsewhere.mid");
    EXPECT_EQ(contentOf(elsewhere), "the body");
    EXPECT_EQ(std::filesystem::status(elsewhere).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"fw.mid"});
    EXPECT_EQ(errorLines(), std::vector<std::string>{});

    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
    EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get());
    EXPECT_EQ(files->downloads().size(), 1u) << "nothing fetched";
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"fw.mid"});
    EXPECT_EQ(errorLines(), std::vector<std::string>{"Refusing firmware download from " + url + ": cannot write " +
                                                     target.string() + ": not a regular file"});
}

// A downloaded file takes the owner and group of the file it replaces before its permission
// bits, as far as the program may: root keeps all three; root without the privilege to give a
// file away (CAP_CHOWN) keeps the bits and still puts the file in place.
TEST_F(FirmwareUpdate, ADownloadKeepsTheOwnerAndGroupOfTheFileItReplacesAsFarAsItMay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the files of another user need root to be made";
    }
    const std::string url = "https://fw.example.invalid/units/fw.mid";
    files->answerDownload(url, FirmwareFilesDouble::complete("the body"));
    const std::filesystem::path folder = manager->firmwareFolder();
    const std::filesystem::path target = folder / "fw.mid";
    struct Case {
        const char* name;
        bool filePrivileges;
        std::string after;
    };
    for (const Case& c : {Case{"root", true, "1000:1001 640"}, Case{"root without CAP_CHOWN", false, "0:0 640"}}) {
        SCOPED_TRACE(c.name);
        FirmwareFilesDouble::writeFile(target, "old");
        ASSERT_EQ(::chown(target.c_str(), 1000, 1001), 0);
        std::filesystem::permissions(target, std::filesystem::perms(0640));
        // No device: nothing is loaded.
        const auto download = [&] { EXPECT_FALSE(manager->DownloadFirmware(nullptr, url).get()); };
        if (c.filePrivileges) {
            download();
        } else if (const std::string unavailable = withoutFilePrivileges(download); !unavailable.empty()) {
            GTEST_SKIP() << "file privileges cannot be given up: " << unavailable;
        }
        EXPECT_EQ(contentOf(target), "the body");
        EXPECT_EQ(ownerGroupAndModeOf(target), c.after);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"fw.mid"});
        EXPECT_EQ(errorLines(), std::vector<std::string>{});
    }
}

// The double's download, then something done to the folder before the manager moves the file.
class ChangedAfterTheBody final : public FirmwareFileAccess {
public:
    ChangedAfterTheBody(std::shared_ptr<FirmwareFilesDouble> files, std::function<void(const DownloadRequest&)> change)
        : files(std::move(files)), change(std::move(change)) {}
    MidiFileRead readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) override {
        return files->readMidiFile(path, maxBytes);
    }
    DownloadOutcome download(const DownloadRequest& request) override {
        const DownloadOutcome outcome = files->download(request);
        change(request);
        return outcome;
    }

private:
    const std::shared_ptr<FirmwareFilesDouble> files;
    const std::function<void(const DownloadRequest&)> change;
};

// A downloaded file that cannot be moved into place is named by the file it was to replace, with
// the system's reason. Where the downloaded file cannot be removed either (a folder made
// read-only meanwhile refuses both), the line names it too: it stays. The program runs without
// the privileges with which root passes over a folder's mode.
TEST_F(FirmwareUpdate, ADownloadThatCannotBeMovedIntoPlaceNamesItsFileAndWhatStays) {
    const std::string url = "https://fw.example.invalid/units/fw.mid";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder, const DownloadRequest&)> change;
        std::string reason;
        bool stays;
    };
    const std::vector<Case> cases{
        {"the folder made read-only",
         [](const std::filesystem::path& folder, const DownloadRequest&) {
             std::filesystem::permissions(folder, std::filesystem::perms(0555));
         },
         "Permission denied", true},
        {"a folder put at its name",
         [](const std::filesystem::path& folder, const DownloadRequest&) {
             std::filesystem::create_directory(folder / "fw.mid");
             FirmwareFilesDouble::writeFile(folder / "fw.mid" / "inside", "inside");
         },
         "Is a directory", false},
        {"the downloaded file removed meanwhile",
         [](const std::filesystem::path&, const DownloadRequest& request) {
             std::filesystem::remove(request.destination);
         },
         "No such file or directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto inner = std::make_shared<FirmwareFilesDouble>();
        inner->answerDownload(url, FirmwareFilesDouble::complete(std::string(70000, 'x')));
        TemporaryFolder data;
        std::filesystem::path folder;
        DeviceManagerOptions options;
        options.firmwareFiles = std::make_shared<ChangedAfterTheBody>(
            inner, [&](const DownloadRequest& request) { c.change(folder, request); });
        manager = makeTestDeviceManager(layer, data.path(), std::move(options));
        folder = manager->firmwareFolder();

        bool result = true;
        const std::string unavailable =
            withoutFilePrivileges([&] { result = manager->DownloadFirmware(nullptr, url).get(); });
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        if (!unavailable.empty()) {
            GTEST_SKIP() << "file privileges cannot be given up: " << unavailable;
        }
        EXPECT_FALSE(result);
        ASSERT_EQ(inner->downloads().size(), 1u);
        const std::filesystem::path downloaded = inner->downloads()[0].destination;
        const std::string line = "Firmware download from " + url + " failed: could not move the file into place at " +
                                 (folder / "fw.mid").string() + ": " + c.reason;
        EXPECT_EQ(errorLines(), std::vector<std::string>{
                                    c.stays ? line + "; the downloaded file stays at " + downloaded.string() : line});
        EXPECT_EQ(std::filesystem::exists(downloaded), c.stays);
        manager.reset();
    }
}

} // namespace
