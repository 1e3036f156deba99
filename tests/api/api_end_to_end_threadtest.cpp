// The information handlers end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h).

#include "ApiEndToEndFixture.h"

#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/RecordingMidiMessageSender.h"
#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

// Commands reach the unit with the page's preset; the reply carries the operation index only.
TEST_F(ApiEndToEnd, PresetCommandsReachTheUnit) {
    const std::size_t answeredBefore = unit.answerCount();
    Call("SavePreset", {Int(3)}, 1);
    Call("RestorePreset", {Int(5)}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    for (const auto& [browser, reply] : replies.All()) {
        EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    }

    // The unit acknowledges each command once it has seen it.
    ASSERT_TRUE(unit.waitForAnswers(answeredBefore + 2, patience));
    const auto commands = unit.requestsOfType(SysEx2MsgType::SetCmdVal);
    ASSERT_EQ(commands.size(), 2u);
    const std::vector<std::pair<SysEx2CommandCode, int>> expected{{SysEx2Command::savePreset, 3},
                                                                  {SysEx2Command::restorePreset, 5}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::shared_ptr<DataBlockCmdVal> block;
        for (const auto& [key, candidate] : commands[i]->blocks) {
            if (auto commandBlock = std::dynamic_pointer_cast<DataBlockCmdVal>(candidate)) {
                block = commandBlock;
            }
        }
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->commands.size(), 1u);
        const CmdValEntry& entry = block->commands.begin()->second;
        EXPECT_EQ(entry.cmd, expected[i].first.command);
        EXPECT_EQ(entry.action, expected[i].first.action);
        EXPECT_EQ(entry.args, (ByteVector{0x00, static_cast<std::uint8_t>(expected[i].second)}));
    }
}

// The unit's identity through the frame: its product name, and that it runs its application.
TEST_F(ApiEndToEnd, IdentityReadsAnswerThroughTheFrame) {
    StandardStreamCapture output;
    Call("GetProductName", {}, 4);
    Call("GetIsBootloader", {}, 5);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{4, 5}));
    const auto all = replies.All();
    ASSERT_EQ(all[0].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_EQ(all[0].second->GetArgumentList()->GetString(1), "Velmora X4");
    ASSERT_EQ(all[1].second->GetArgumentList()->GetSize(), 2u);
    EXPECT_FALSE(all[1].second->GetArgumentList()->GetBool(1));
    EXPECT_EQ(output.text(), "");
}

// The firmware path goes through the process-wide manager: a valid local file restarts the unit
// into its bootloader, whose device uploads the file and restarts the application.
TEST_F(ApiEndToEnd, LocalFirmwareRunsTheWholeUpdate) {
    const auto track = FirmwareFilesDouble::uploadTrack(3);
    firmwareFiles->defineContent("firmware", {track});
    const auto path = (dataFolder.path() / "unit.mid").string();
    FirmwareFilesDouble::writeFile(path, "firmware");

    Call("LoadLocalFirmware", {String(path)}, 6);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{6});
    ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
    manager->ScanPorts();
    ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
    EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
    // Answers still queued when the scan closed the unit's old ports find no input.
    for (const auto& line : log.textsAt(LogLevel::ERROR)) {
        EXPECT_EQ(line, "Received SysEx but could not find matching MidiInput");
    }
}

// LoadLocalFirmware and DownloadFirmware reply with the device manager's answer: false for a
// file refused, with its ERROR line (compared whole); true for one taken, whose update then runs
// to its end. One table per call, each row on a unit of its own. The manager's clock stands still,
// so an upload held at its second message stays within its 30 s however slow the run.
enum class FirmwareSituation { NoFirmwareFile, AbsentFile, FailedDownload, RtpOnlyUnit, UploadRunning, GoodFile };

struct FirmwareCall {
    const char* name;
    const char* call; // LoadLocalFirmware or DownloadFirmware
    FirmwareSituation situation;
    bool reply;
    // The ERROR lines; "{path}" stands for the file's path, "{url}" for the URL, "{key}" for
    // the unit's device ID.
    std::vector<std::string> lines;
};

void PrintTo(const FirmwareCall& c, std::ostream* out) { *out << c.name; }

class FirmwareCallReply : public ApiEndToEnd, public ::testing::WithParamInterface<FirmwareCall> {
protected:
    FirmwareCallReply() : ApiEndToEnd([] { return std::chrono::steady_clock::time_point(std::chrono::hours(1)); }) {}

    // The ERROR lines but one: answers still queued when a scan closed a restarted unit's old
    // ports find no input, whenever the inbound worker comes to them.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> errors = log.textsAt(LogLevel::ERROR);
        std::erase(errors, "Received SysEx but could not find matching MidiInput");
        return errors;
    }

    // The unit restarted into its boot loader by an update of `track` through the manager, whose
    // new device sends the second message and waits for its acknowledgement, held until the test
    // releases it. The boot loader's device, or nothing when the unit did not get there.
    std::shared_ptr<QuorvaneDevice> uploadHeldAtItsSecondMessage(const FirmwareFilesDouble::Track& track) {
        firmwareFiles->defineContent("first firmware", {track});
        const auto path = (dataFolder.path() / "first.mid").string();
        FirmwareFilesDouble::writeFile(path, "first firmware");
        unit.bootloader().failFirmwareMessage(1, SimulatedBootloader::FirmwareFault::hold());
        if (!manager->LoadLocalFirmware(device, path).get() || !unit.bootloader().waitForRestarts(true, 1, patience)) {
            return nullptr;
        }
        manager->ScanPorts();
        if (!log.waitFor(LogLevel::INFO, "New input, but matched to existing device!", 2) ||
            !unit.bootloader().waitForFirmwareMessages(2, patience)) {
            return nullptr;
        }
        const auto devices = manager->ListDevices();
        const auto found = devices.find(unit.deviceKey());
        if (found == devices.end()) {
            return nullptr;
        }
        // The upload thread lets go of its starting flag just after the first message left.
        const auto bootloader = std::dynamic_pointer_cast<Device>(found->second);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (bootloader->firmwareUploadStage() != Device::FirmwareUploadStage::Uploading) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return nullptr;
            }
            std::this_thread::yield();
        }
        return bootloader;
    }
};

TEST_P(FirmwareCallReply, AnswersTheManagersAnswer) {
    const FirmwareCall c = GetParam();
    const auto track = FirmwareFilesDouble::uploadTrack(2, 0x40);
    firmwareFiles->defineContent("firmware", {track});
    const std::string url = "https://fw.example.invalid/units/fw.mid";
    const bool local = std::string(c.call) == "LoadLocalFirmware";
    const std::string path = local ? (dataFolder.path() / "unit.mid").string()
                                   : (std::filesystem::path(manager->firmwareFolder()) / "fw.mid").string();
    std::string content = "firmware";
    auto target = device;
    auto network = std::make_shared<RecordingMidiMessageSender>();
    const auto firstTrack = FirmwareFilesDouble::uploadTrack(3);

    switch (c.situation) {
    case FirmwareSituation::NoFirmwareFile:
        content = "no MIDI file";
        break;
    case FirmwareSituation::RtpOnlyUnit: {
        const auto usbless = std::dynamic_pointer_cast<Device>(device);
        usbless->detachUsbOutput();
        usbless->setRtpSender(network);
        break;
    }
    case FirmwareSituation::UploadRunning:
        target = uploadHeldAtItsSecondMessage(firstTrack);
        ASSERT_NE(target, nullptr);
        // A restart sent now would take the unit away until the test lets it back.
        unit.bootloader().holdRestartsInPlace();
        break;
    default:
        break;
    }
    if (local) {
        if (c.situation != FirmwareSituation::AbsentFile) {
            FirmwareFilesDouble::writeFile(path, content);
        }
    } else if (c.situation == FirmwareSituation::AbsentFile) {
        firmwareFiles->answerDownload(url, FirmwareFilesDouble::notStarted());
    } else if (c.situation == FirmwareSituation::FailedDownload) {
        firmwareFiles->answerDownload(url, FirmwareFilesDouble::failed(404, "HTTP status 404", "<html>not found</html>"));
    } else {
        firmwareFiles->answerDownload(url, FirmwareFilesDouble::complete(content));
    }
    const auto errorsBefore = errorLines();

    PostPageCall(worker, target, c.call, {String(local ? path : url)}, 9);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{9});
    const auto all = replies.All();
    ASSERT_EQ(all[0].second->GetArgumentList()->GetSize(), 2u) << "the reply carries the manager's answer";
    EXPECT_EQ(all[0].second->GetArgumentList()->GetBool(1), c.reply);
    auto expected = errorsBefore;
    for (std::string line : c.lines) {
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"{path}", path},
                                          {"{url}", url},
                                          {"{key}", std::to_string(unit.deviceKey())}}) {
            if (const auto at = line.find(name); at != std::string::npos) {
                line.replace(at, name.size(), value);
            }
        }
        expected.push_back(line);
    }
    EXPECT_EQ(errorLines(), expected);

    switch (c.situation) {
    case FirmwareSituation::GoodFile:
        // The update goes on as before: the boot loader gets the file's messages, then the
        // application is restarted.
        ASSERT_TRUE(unit.bootloader().waitForRestarts(true, 1, patience));
        manager->ScanPorts();
        ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
        EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(track));
        EXPECT_EQ(errorLines(), expected);
        break;
    case FirmwareSituation::UploadRunning:
        // The running upload goes on to its end, and the boot loader was not restarted under it.
        ASSERT_TRUE(unit.releaseHeldFirmwareAcknowledgement());
        ASSERT_TRUE(unit.bootloader().waitForRestarts(false, 1, patience));
        EXPECT_EQ(unit.bootloader().firmwareMessages(), FirmwareFilesDouble::sysExOf(firstTrack));
        EXPECT_FALSE(unit.bootloader().waitForRestartsInPlace(1, std::chrono::milliseconds(0)));
        EXPECT_EQ(unit.bootloader().restartCount(true), 1u);
        break;
    default:
        EXPECT_FALSE(manager->bulkTransferWindowOpen());
        EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
        EXPECT_TRUE(unit.bootloader().firmwareMessages().empty());
        EXPECT_TRUE(network->messages().empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    LoadLocalFirmware, FirmwareCallReply,
    ::testing::Values(
        FirmwareCall{"NoFirmwareFile", "LoadLocalFirmware", FirmwareSituation::NoFirmwareFile, false,
                     {"Failed to open firmware midi file"}},
        FirmwareCall{"AbsentFile", "LoadLocalFirmware", FirmwareSituation::AbsentFile, false,
                     {"Cannot open firmware file {path}: No such file or directory"}},
        FirmwareCall{"RtpOnlyUnit", "LoadLocalFirmware", FirmwareSituation::RtpOnlyUnit, false,
                     {"Refusing firmware update over RTP for device ID {key}: a USB connection is required (the "
                      "bootloader does not support RTP)."}},
        FirmwareCall{"UploadRunning", "LoadLocalFirmware", FirmwareSituation::UploadRunning, false,
                     {"Refusing firmware update for device ID {key}: a firmware upload to the unit is running"}},
        FirmwareCall{"GoodFile", "LoadLocalFirmware", FirmwareSituation::GoodFile, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DownloadFirmware, FirmwareCallReply,
    ::testing::Values(
        FirmwareCall{"NoFirmwareFile", "DownloadFirmware", FirmwareSituation::NoFirmwareFile, false,
                     {"Failed to open firmware midi file"}},
        // Nothing came and no earlier download left a file.
        FirmwareCall{"AbsentFile", "DownloadFirmware", FirmwareSituation::AbsentFile, false,
                     {"Cannot open firmware file {path}: No such file or directory"}},
        FirmwareCall{"FailedDownload", "DownloadFirmware", FirmwareSituation::FailedDownload, false,
                     {"Firmware download from {url} failed: HTTP status 404"}},
        FirmwareCall{"RtpOnlyUnit", "DownloadFirmware", FirmwareSituation::RtpOnlyUnit, false,
                     {"Refusing firmware update over RTP for device ID {key}: a USB connection is required (the "
                      "bootloader does not support RTP)."}},
        FirmwareCall{"UploadRunning", "DownloadFirmware", FirmwareSituation::UploadRunning, false,
                     {"Refusing firmware update for device ID {key}: a firmware upload to the unit is running"}},
        FirmwareCall{"GoodFile", "DownloadFirmware", FirmwareSituation::GoodFile, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's UpdateFirmware goes straight to the device: an application gets nothing.
TEST_F(ApiEndToEnd, UpdateFirmwareOnAnApplicationSendsNothing) {
    firmwareFiles->defineContent("firmware", {FirmwareFilesDouble::uploadTrack(3)});
    const auto path = (dataFolder.path() / "unit.mid").string();
    FirmwareFilesDouble::writeFile(path, "firmware");

    Call("UpdateFirmware", {String(path)}, 7);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{7});
    ASSERT_TRUE(log.waitFor(LogLevel::ERROR, "Refusing firmware upload from " + path + ": the device is not in its bootloader"));
    for (const auto& request : unit.requests()) {
        EXPECT_NE(request.version, SysExMessage::VersionUnknown) << "a firmware message was sent";
    }
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
}

} // namespace
