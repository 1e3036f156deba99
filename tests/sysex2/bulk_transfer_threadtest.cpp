// Preset backup and restore against a simulated unit on virtual MIDI ports, with the device
// manager that routes the unit's zero-serial bulk data. Outcomes are read from the log and the
// file, not from the results, which only say that a transfer started.

#include "sysex2/SysEx2TestSupport.h"

#include "manager/DeviceManager.h"
#include "support/BlockedOpenWatchdog.h"
#include "support/DeviceManagerTesting.h"
#include "support/FileSizeLimit.h"
#include "support/FolderContents.h"
#include "support/MockQuorvaneDeviceManager.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"
#include "sysex2/SysEx2BulkFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;

ByteVector readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The unit's default dump as the backup writes it. Each message: F0, prefix, product 0x0123,
// serial, session and transaction zero, body length 0x12, body (BulkTransfer, BulkData, one bulk
// header: kind, number, "Preset X"), checksum, F7.
const char* const threePresetsFile = "F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12"
                                     " 70 70 01 0F 70 01 00 00 00 01 50 72 65 73 65 74 20 41 13 F7"
                                     " F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12"
                                     " 70 70 01 0F 70 01 00 00 00 02 50 72 65 73 65 74 20 42 11 F7"
                                     " F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12"
                                     " 70 70 01 0F 70 02 00 00 00 03 50 72 65 73 65 74 20 43 0E F7";

// The sequence number of a host acknowledgement: its bulk header's payload is 0x40, four groups, 0x00.
std::int64_t acknowledged(const SysEx2Message& ack) {
    const ByteVector& body = ack.data;
    ByteCursor cursor(body.data() + 6, body.data() + body.size());
    return static_cast<std::int64_t>(readSevenBit(cursor, 4));
}

class BulkTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        farEnd = layer->addPortPair({"Unit 2", "u2"});
        unit.attach(farEnd);
        manager->ScanPorts();
        ASSERT_TRUE(log.waitFor(LogLevel::INFO, "New input, but matched to existing device!"));
        device = std::dynamic_pointer_cast<SysEx2Device>(manager->ListDevices().at(unit.deviceKey()));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { unit.stop(); }

    std::filesystem::path backup(const std::string& name = "presets.syx") {
        const std::filesystem::path path = folder.path() / name;
        auto started = device->BackupPresets(0, path.string());
        EXPECT_TRUE(valueWithin(started));
        EXPECT_TRUE(log.waitForPart(LogLevel::INFO, "BackupPresets: 3 bulk messages written to"));
        return path;
    }

    // Returns once the unit has seen `count` acknowledgements of bulk messages (false: not within
    // patience); each round blocks until one more request of any kind has come.
    bool acknowledgementsSeen(std::size_t count) const {
        for (std::size_t seen = unit.requests().size(); unit.requestsOfType(SysEx2MsgType::BulkTransfer).size() < count;
             ++seen) {
            if (!unit.waitForRequests(seen + 1, patience)) {
                return false;
            }
        }
        return true;
    }

    // Starts a backup to `path` from a unit that sends one message and then goes silent; true
    // once the unit has seen that message's acknowledgement, the transfer's last progress.
    bool startBackupThatStalls(const std::filesystem::path& path) {
        Unit::BulkChain chain;
        chain.stopAfter = 1;
        unit.setBulkChain(chain);
        auto started = device->BackupPresets(0, path.string());
        return valueWithin(started) && acknowledgementsSeen(1);
    }

    // The sequence numbers of every acknowledgement the unit has seen, in order. A read goes
    // first: once it is answered, the unit has seen each acknowledgement sent before it.
    std::vector<std::int64_t> acknowledgedNumbers() const {
        auto marker = midiInfoInt(*device, DeviceAndUnit<>::markerParameter);
        EXPECT_EQ(marker.wait_for(patience), std::future_status::ready);
        std::vector<std::int64_t> numbers;
        for (const auto& ack : unit.requestsOfType(SysEx2MsgType::BulkTransfer)) {
            numbers.push_back(acknowledged(*ack));
        }
        return numbers;
    }

    std::vector<std::shared_ptr<const SysEx2Message>> commandsSent() const {
        return unit.requestsOfType(SysEx2MsgType::SetCmdVal);
    }

    RecordedLog log; // first: outlives the manager
    TemporaryFolder folder;
    std::shared_ptr<VirtualMidiPortLayer> layer = std::make_shared<VirtualMidiPortLayer>();
    std::shared_ptr<DeviceManager> manager = makeTestDeviceManager(layer, folder.path() / "data");
    ScopedDeviceManagerInstance installed{manager};
    std::shared_ptr<VirtualMidiFarEnd> farEnd;
    Unit unit;
    std::shared_ptr<SysEx2Device> device;
};

TEST_F(BulkTransfer, BackupWritesEveryMessageOfTheDumpInItsFileForm) {
    const std::filesystem::path path = folder.path() / "presets.syx";
    writeFile(path, ByteVector(4096, 0x55)); // a longer file in the way is replaced
    auto started = device->BackupPresets(0, path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "BackupPresets: 3 bulk messages written to"));

    EXPECT_TRUE(log.contains(LogLevel::INFO, "Bulk transfer done, writing 3 midi messages to file " + path.string()));
    EXPECT_EQ(acknowledgedNumbers(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(readFile(path), hex(threePresetsFile));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".partial"));
    EXPECT_FALSE(manager->bulkTransferWindowOpen()) << "the window closes with the transfer";
    EXPECT_TRUE(unit.restoredMessages().empty()) << "acknowledgements of a dump are no restore";
}

// The close of a file reports any call on it that failed, so whether a failed write also counts
// by itself cannot be told apart.
TEST_F(BulkTransfer, FailedWriteLeavesTheFileInTheWayAsItWas) {
    const std::filesystem::path path = folder.path() / "presets.syx";
    const ByteVector before = hex("F0 01 02 03 F7 41 42");
    writeFile(path, before);
    {
        FileSizeLimit limit(100); // the three messages take 126 bytes
        auto started = device->BackupPresets(0, path.string());
        EXPECT_TRUE(valueWithin(started));
        ASSERT_TRUE(log.waitFor(LogLevel::ERROR, "Failed to write to the output file " + path.string()));
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"presets.syx"}) << "no partial file stays";
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// A path from the page is escaped in every line that names it, of the backup and of the restore:
// its line feed and its byte that is no UTF-8 become text, so the record forged in it stays part
// of its line and no raw byte of it reaches the log.
TEST_F(BulkTransfer, APathIsEscapedInEveryLineThatNamesIt) {
    const std::string odd = "odd\n[ERROR] forged line \xFF.syx";
    const std::string oddInTheLog = "odd\\n[ERROR] forged line \\xFF.syx";
    const std::filesystem::path path = folder.path() / odd;
    const std::string shown = folder.path().string() + "/" + oddInTheLog;
    const auto everyLineIsOne = [&] {
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find_first_of("\n\xFF"), std::string::npos) << line.text;
        }
    };

    auto started = device->BackupPresets(0, path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "BackupPresets: 3 bulk messages written to"));
    EXPECT_EQ(log.textsAt(LogLevel::INFO).back(), "BackupPresets: 3 bulk messages written to " + shown);
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Bulk transfer done, writing 3 midi messages to file " + shown));
    EXPECT_EQ(readFile(path), hex(threePresetsFile)) << "the file has the name as it was given";
    everyLineIsOne();

    log.clear();
    started = device->BackupPresets(0, (folder.path() / "absent" / odd).string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitForPart(LogLevel::ERROR, "Failed to write to the output file "));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              std::vector<std::string>{"Failed to write to the output file " + folder.path().string() + "/absent/" +
                                       oddInTheLog});
    everyLineIsOne();

    SysEx2Message foreign;
    foreign.productId = 0x0124;
    foreign.data = hex("70 70 01 07 70 01 00 00 00 01");
    struct Case {
        const char* name;
        ByteVector file;
        std::uintmax_t sparseLength; // not 0: the file is made this long, nothing written
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases{
        {"no messages", hex("41 42 F7"), 0, {"No messages!", "RestorePresets: no SysEx messages found in " + shown}},
        {"another product's message", foreign.toAnonymousMidiMessage(), 0,
         {"RestorePresets: message 1 of 1 in " + shown + " is of another product; nothing sent"}},
        {"one byte past 16 MiB", {}, 16777217,
         {"RestorePresets: " + shown + " is larger than 16777216 bytes (16 MiB), more than any backup holds; "
                                       "nothing sent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        writeFile(path, c.file);
        if (c.sparseLength != 0) {
            std::filesystem::resize_file(path, c.sparseLength);
        }
        auto refused = device->RestorePresets(path.string());
        ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(refused.get());
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), c.errors);
        everyLineIsOne();
    }
    EXPECT_TRUE(unit.restoredMessages().empty());
}

TEST_F(BulkTransfer, PresetSelectsTheDumpCommand) {
    struct Case {
        int preset;
        std::uint8_t action;
        ByteVector arguments;
    };
    for (const Case& c : {Case{0, 1, hex("00")}, Case{3, 4, hex("00 03")}}) {
        SCOPED_TRACE(c.preset);
        const std::size_t before = commandsSent().size();
        auto started = device->BackupPresets(c.preset, (folder.path() / "one.syx").string());
        EXPECT_TRUE(valueWithin(started));
        ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "BackupPresets: 3 bulk messages written to", patience));
        log.clear();
        const auto commands = commandsSent();
        ASSERT_EQ(commands.size(), before + 1);
        auto block = blockOf<const DataBlockCmdVal>(*commands.back(), DataBlockCmdVal::blockType);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(block->commands.size(), 1u);
        EXPECT_EQ(block->commands.begin()->second.cmd, 4);
        EXPECT_EQ(block->commands.begin()->second.action, c.action);
        EXPECT_EQ(block->commands.begin()->second.args, c.arguments);
    }
    auto refused = device->BackupPresets(128, (folder.path() / "none.syx").string());
    ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
    EXPECT_THROW(refused.get(), std::out_of_range);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "BackupPresets: preset 128").size(), 1u);
    auto next = device->BackupPresets(1, (folder.path() / "two.syx").string());
    EXPECT_TRUE(valueWithin(next)) << "a refused preset leaves no transfer behind";
}

TEST_F(BulkTransfer, RefusedDumpAnswersFalse) {
    unit.injectFault(Unit::Fault::withErrorCode(7, Unit::RequestMatch::ofType(SysEx2MsgType::SetCmdVal)));
    auto started = device->BackupPresets(0, (folder.path() / "presets.syx").string());
    EXPECT_FALSE(valueWithin(started));
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Got back ACK for Dump Request"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "presets.syx"));
    auto again = device->BackupPresets(0, (folder.path() / "presets.syx").string());
    EXPECT_TRUE(valueWithin(again)) << "the refusal ended the transfer";
}

TEST_F(BulkTransfer, OnlyTheFirstMessageMayComeWithoutABulkHeader) {
    // The first message is taken whatever it holds: here BulkTransfer, BulkData and no block.
    Unit::BulkChain chain;
    chain.headerlessAt = 0;
    unit.setBulkChain(chain);
    const std::vector<MidiBytes> inFile = sysExRuns(readFile(backup("first headerless.syx")));
    ASSERT_EQ(inFile.size(), 3u);
    EXPECT_EQ(inFile.front(), hex("F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 70 70 00 78 F7"));

    // From the second on the header is required.
    log.clear();
    chain.headerlessAt = 1;
    unit.setBulkChain(chain);
    const std::filesystem::path path = folder.path() / "kept.syx";
    writeFile(path, hex("F0 01 F7"));
    auto started = device->BackupPresets(0, path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitFor(LogLevel::ERROR,
                            "BackupPresets: bulk message 2 had no bulk header; the transfer ended without a file"));
    EXPECT_TRUE(log.contains(LogLevel::WARN, "Bulk transfer: dropping response with no valid BulkHeader block"));
    EXPECT_EQ(readFile(path), hex("F0 01 F7"));
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

TEST_F(BulkTransfer, FirstMessageIsAcknowledgedAsNotTheLastWhateverItsKind) {
    // One message marked last: acknowledged with 1, not final, so the transfer waits for more.
    Unit::BulkChain chain;
    chain.presets = {hex("01 02 03")};
    unit.setBulkChain(chain);
    const std::filesystem::path path = folder.path() / "single.syx";
    auto started = device->BackupPresets(0, path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(acknowledgementsSeen(1));
    device->setBulkTransferStallLimit(50ms);
    ASSERT_TRUE(log.waitForPart(LogLevel::ERROR, "BackupPresets: no progress for 50 ms"));
    const auto acks = unit.requestsOfType(SysEx2MsgType::BulkTransfer);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acknowledged(*acks[0]), 1);
    EXPECT_FALSE(log.contains(LogLevel::INFO, "Bulk transfer done, writing 1 midi messages to file " + path.string()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(BulkTransfer, FirstMessageMustStillBeOneTheRestoreTakes) {
    // A command in first place would reach the unit again with every restore of the file.
    Unit::BulkChain chain;
    chain.firstBody = hex("11 00 01 06 06 01 03 01 03");
    unit.setBulkChain(chain);
    const std::filesystem::path path = folder.path() / "command first.syx";
    auto started = device->BackupPresets(0, path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitFor(LogLevel::ERROR,
                            "BackupPresets: bulk message 1 refused: a command; the transfer ended without a file"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(unit.requestsOfType(SysEx2MsgType::BulkTransfer).empty()) << "nothing acknowledged";
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// The steady clock cannot be held at a stall deadline's very instant, so ending the transfer at
// it or only after it cannot be told apart. Nor can the message count a transfer starts with: a
// backup's stall line names no count and a restore sets its count before the first message goes;
// the position an answer is counted at is set before it is read.
TEST_F(BulkTransfer, StalledUnitEndsTheTransferAtTheLimit) {
    const std::filesystem::path path = folder.path() / "stalled.syx";
    // The short limit comes once the unit has gone silent, so only the stall can end the
    // transfer, however slow the machine.
    ASSERT_TRUE(startBackupThatStalls(path));
    device->setBulkTransferStallLimit(50ms);
    ASSERT_TRUE(log.waitForPart(LogLevel::ERROR, "BackupPresets: no progress for 50 ms"));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
    unit.setBulkChain({});
    device->setBulkTransferStallLimit(SysEx2Device::defaultBulkStallLimit);
    log.clear();
    backup();
}

TEST_F(BulkTransfer, OneTransferAtATime) {
    Unit::BulkChain chain;
    chain.stopAfter = 1; // the first transfer stays running
    unit.setBulkChain(chain);
    auto first = device->BackupPresets(0, (folder.path() / "first.syx").string());
    EXPECT_TRUE(valueWithin(first));
    auto second = device->BackupPresets(0, (folder.path() / "second.syx").string());
    EXPECT_FALSE(valueWithin(second));
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "BackupPresets: another bulk transfer is running; nothing sent"));
    EXPECT_EQ(commandsSent().size(), 1u);
    device->setBulkTransferStallLimit(10ms);
    ASSERT_TRUE(log.waitForPart(LogLevel::ERROR, "BackupPresets: no progress for 10 ms"));
    device->setBulkTransferStallLimit(SysEx2Device::defaultBulkStallLimit);
    unit.setBulkChain({});
    log.clear();
    backup("third.syx");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "first.syx"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "second.syx"));
}

// The unit is unplugged while its backup waits for the next message: once the manager lets the
// device go, the transfer ends as the device goes, and nothing of it is heard afterwards.
TEST_F(BulkTransfer, UnpluggedUnitEndsItsBackupWithTheDevice) {
    const std::filesystem::path path = folder.path() / "gone.syx";
    ASSERT_TRUE(startBackupThatStalls(path));
    const std::weak_ptr<SysEx2Device> gone = device;
    device.reset();
    farEnd->remove();
    manager->ScanPorts();
    ASSERT_TRUE(log.waitFor(LogLevel::ERROR, "Bulk transfer ended: the device went away"));
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Bulk transfer ended: the device went away"});
}

// A message of a backup that already ended reaches the device while the next backup runs: the
// first backup's second message (headerless, so taking it would end its transfer) is held until
// the second backup is half way, then released just before the second backup's own second message.
TEST_F(BulkTransfer, LateMessageOfAnEndedBackupLeavesTheNextOneRunning) {
    Unit::BulkChain chain;
    chain.headerlessAt = 1;
    unit.setBulkChain(chain);
    unit.injectFault(Unit::Fault::holdAnswer(Unit::RequestMatch::ofType(SysEx2MsgType::BulkTransfer)).times(2));
    const std::filesystem::path firstPath = folder.path() / "first.syx";
    auto first = device->BackupPresets(0, firstPath.string());
    EXPECT_TRUE(valueWithin(first));
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    device->setBulkTransferStallLimit(50ms);
    ASSERT_TRUE(log.waitForPart(LogLevel::ERROR, "BackupPresets: no progress for 50 ms"));
    device->setBulkTransferStallLimit(SysEx2Device::defaultBulkStallLimit);

    unit.setBulkChain({});
    const std::filesystem::path secondPath = folder.path() / "second.syx";
    auto second = device->BackupPresets(0, secondPath.string());
    EXPECT_TRUE(valueWithin(second));
    ASSERT_TRUE(unit.waitForHeldAnswers(2, patience));
    unit.releaseHeldAnswers();

    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "BackupPresets: 3 bulk messages written to " + secondPath.string()));
    EXPECT_EQ(readFile(secondPath), hex(threePresetsFile));
    EXPECT_FALSE(std::filesystem::exists(firstPath));
    EXPECT_EQ(log.count(LogLevel::WARN, "Bulk transfer: dropping response with no valid BulkHeader block"), 1u)
        << "the late message reached the device";
    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"BackupPresets: no progress for 50 ms; the "
                                                                     "transfer ended without a file"});
    EXPECT_EQ(acknowledgedNumbers(), (std::vector<std::int64_t>{1, 1, 2, 3})) << "the late message is not acknowledged";
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// Which listed device the restore's window names cannot show here: the window routes only
// zero-serial data, and a restore's answers carry the unit's serial number, so they reach the
// device by its key whatever the window names (a second unit listed later was tried).
TEST_F(BulkTransfer, RestoreReplaysTheBackupOneMessagePerAnswer) {
    const std::filesystem::path path = backup();
    const std::vector<MidiBytes> inFile = sysExRuns(readFile(path));
    ASSERT_EQ(inFile.size(), 3u);
    log.clear();
    auto started = device->RestorePresets(path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "RestorePresets: restore complete, 3 messages sent"));
    EXPECT_EQ(unit.restoredMessages(), inFile);
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

TEST_F(BulkTransfer, RefusedRestoredMessageIsCountedAndTheRestGoesOn) {
    const std::filesystem::path path = backup();
    Unit::BulkChain chain;
    chain.refuseRestoredAt = 1;
    unit.setBulkChain(chain);
    auto started = device->RestorePresets(path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitFor(LogLevel::ERROR, "RestorePresets: restore ended, 3 messages sent, 1 refused by the unit"));
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "RestorePresets: the unit refused message 2 of 3 (error code 5)"));
    EXPECT_EQ(unit.restoredMessages().size(), 3u);
}

TEST_F(BulkTransfer, RestoreRefusesFilesThatAreNoBackupOfThisProduct) {
    const std::filesystem::path good = backup();
    const ByteVector backupBytes = readFile(good);
    SysEx2Message foreign;
    foreign.productId = 0x0124;
    foreign.data = hex("70 70 01 07 70 01 00 00 00 01");
    SysEx2Message erase;
    erase.productId = unit.productId();
    erase.data = hex("11 00 01 06 06 01 03 01 03");
    struct Case {
        const char* name;
        ByteVector file;
        std::string error;
    };
    const std::filesystem::path path = folder.path() / "restore.syx";
    auto withFirst = [&](const MidiBytes& first) {
        ByteVector bytes(first.begin(), first.end());
        bytes.insert(bytes.end(), backupBytes.begin(), backupBytes.end());
        return bytes;
    };
    auto withLast = [&](const MidiBytes& last) {
        ByteVector bytes = backupBytes;
        bytes.insert(bytes.end(), last.begin(), last.end());
        return bytes;
    };
    const std::vector<Case> cases{
        {"empty", {}, "RestorePresets: no SysEx messages found in " + path.string()},
        {"erase first", withFirst(erase.toAnonymousMidiMessage()),
         "RestorePresets: message 1 of 4 in " + path.string() + " is a command; nothing sent"},
        {"another product last", withLast(foreign.toAnonymousMidiMessage()),
         "RestorePresets: message 4 of 4 in " + path.string() + " is of another product; nothing sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        writeFile(path, c.file);
        auto started = device->RestorePresets(path.string());
        ASSERT_EQ(started.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(started.get());
        EXPECT_TRUE(log.contains(LogLevel::ERROR, c.error)) << ::testing::PrintToString(log.textsAt(LogLevel::ERROR));
    }
    EXPECT_TRUE(unit.restoredMessages().empty());
    EXPECT_EQ(commandsSent().size(), 1u) << "only the backup's dump command";
}

TEST_F(BulkTransfer, EmptyFileLogsBothLines) {
    const std::filesystem::path path = folder.path() / "empty.syx";
    writeFile(path, hex("41 42 F7"));
    auto started = device->RestorePresets(path.string());
    EXPECT_FALSE(valueWithin(started));
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              (std::vector<std::string>{"No messages!", "RestorePresets: no SysEx messages found in " + path.string()}));
}

// Paths that name no readable regular file restore nothing with the lines of a file without
// messages, and none of them is opened in a way that can block (the named pipe has no writer).
TEST_F(BulkTransfer, RestoreOfAPathThatIsNoRegularFileSendsNothing) {
    const std::filesystem::path pipe = folder.path() / "pipe.syx";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::vector<std::string> paths{folder.path().string(), "/dev/zero", pipe.string(),
                                         (folder.path() / "absent.syx").string()};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        log.clear();
        std::future<bool> started;
        ASSERT_TRUE(returnsWithoutBlocking([&] { started = device->RestorePresets(path); }, {pipe}));
        ASSERT_EQ(started.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(started.get());
        EXPECT_EQ(log.textsAt(LogLevel::ERROR),
                  (std::vector<std::string>{"No messages!", "RestorePresets: no SysEx messages found in " + path}));
    }
    EXPECT_TRUE(unit.restoredMessages().empty());
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// A file is read only up to 16 MiB (16,777,216 bytes): a backup padded in front to exactly that is
// restored, its last byte the file's last, and one byte more is refused before anything is read or
// sent.
TEST_F(BulkTransfer, RestoreReadsFilesUpTo16MiB) {
    const std::filesystem::path path = folder.path() / "padded.syx";
    const ByteVector presets = hex(threePresetsFile);
    const auto paddedTo = [&](std::size_t size) {
        ByteVector bytes(size - presets.size(), 0x00);
        bytes.insert(bytes.end(), presets.begin(), presets.end());
        return bytes;
    };
    writeFile(path, paddedTo(16777216 + 1));
    auto refused = device->RestorePresets(path.string());
    ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(refused.get());
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              std::vector<std::string>{"RestorePresets: " + path.string() +
                                       " is larger than 16777216 bytes (16 MiB), more than any backup holds; "
                                       "nothing sent"});
    EXPECT_TRUE(unit.restoredMessages().empty());

    log.clear();
    writeFile(path, paddedTo(16777216));
    ASSERT_EQ(std::filesystem::file_size(path), 16777216u);
    auto started = device->RestorePresets(path.string());
    EXPECT_TRUE(valueWithin(started));
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "RestorePresets: restore complete, 3 messages sent"));
    EXPECT_EQ(unit.restoredMessages(), sysExRuns(presets));
}

// The largest resident size in kB since the process began or since its peak was set back, and
// the resident size now (VmHWM and VmRSS of /proc/self/status).
struct ResidentSize {
    long peak = -1;
    long now = -1;
};

ResidentSize residentSize() {
    std::ifstream status("/proc/self/status");
    ResidentSize size;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            size.peak = std::strtol(line.c_str() + 6, nullptr, 10);
        } else if (line.starts_with("VmRSS:")) {
            size.now = std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return size;
}

// 16 MiB of F0 F7 pairs are 8,388,608 runs, none a bulk message: the restore refuses the first and
// counts the rest without a copy of any, so it takes little more than the file's 16 MiB. The
// memory is measured in a process of its own (the test binary started again for this test alone:
// a peak only grows, and other tests' would hide this one's), whose peak is set back to its
// resident size just before the restore. The bound, 256 MiB, lies far above what the file
// takes under either sanitizer and far below what a copy of every run takes.
TEST_F(BulkTransfer, RestoreOfManyTinyRunsRefusesTheFirstWithinBoundedMemory) {
    const std::filesystem::path path = folder.path() / "tiny runs.syx";
    {
        ByteVector pairs(16777216);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            pairs[i] = i % 2 == 0 ? 0xF0 : 0xF7;
        }
        writeFile(path, pairs);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::ofstream("/proc/self/clear_refs") << "5";
            const ResidentSize before = residentSize();
            auto refused = device->RestorePresets(path.string());
            const ResidentSize after = residentSize();
            const bool answered = refused.wait_for(0s) == std::future_status::ready && !refused.get();
            for (const std::string& line : log.textsAt(LogLevel::ERROR)) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            const long taken = after.peak - before.now;
            std::fprintf(stderr, "answered %d, peak %ld kB over %ld kB before\n", answered ? 1 : 0, taken, before.now);
            const bool within = answered && before.now > 0 && after.peak > 0 && taken < 262144;
            // _Exit runs no destructor: the child's own folder, with its 16 MiB file, goes first.
            std::error_code ignored;
            std::filesystem::remove_all(folder.path(), ignored);
            std::_Exit(within ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "RestorePresets: message 1 of 8388608 in [^\n]*tiny runs.syx is not a second-generation frame; nothing "
        "sent\nanswered 1, ");
    EXPECT_TRUE(unit.restoredMessages().empty());
}

// renameat2(2) with RENAME_EXCHANGE: what the two names hold changes places in one step.
int exchangeNames(const std::filesystem::path& first, const std::filesystem::path& second) {
    return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
}

// While one name keeps changing between a regular file and a named pipe without a writer, each
// restore opens whatever the name holds once and never blocks: it reads the file (refused by its
// content, so no transfer starts) or refuses the pipe unread.
TEST_F(BulkTransfer, RestoreOfANameSwappedWithAPipeNeverBlocks) {
    const std::filesystem::path name = folder.path() / "swapped.syx";
    const std::filesystem::path other = folder.path() / "other";
    SysEx2Message foreign;
    foreign.productId = 0x0124;
    foreign.data = hex("70 70 01 07 70 01 00 00 00 01");
    writeFile(name, foreign.toAnonymousMidiMessage());
    ASSERT_TRUE(makeNamedPipe(other));
    if (exchangeNames(name, other) != 0) {
        if (errno == EINVAL || errno == ENOSYS) {
            GTEST_SKIP() << "this system or file system cannot exchange two names in one step: "
                         << std::strerror(errno);
        }
        FAIL() << "renameat2: " << std::strerror(errno);
    }
    const std::vector<std::string> fileRead{"RestorePresets: message 1 of 1 in " + name.string() +
                                            " is of another product; nothing sent"};
    const std::vector<std::string> pipeRefused{"No messages!",
                                               "RestorePresets: no SysEx messages found in " + name.string()};
    std::size_t files = 0;
    std::size_t pipes = 0;
    {
        std::jthread swapper([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                exchangeNames(name, other);
            }
        });
        for (int run = 0; run < 1000; ++run) {
            SCOPED_TRACE(run);
            log.clear();
            std::future<bool> started;
            ASSERT_TRUE(returnsWithoutBlocking([&] { started = device->RestorePresets(name.string()); }, {name, other}))
                << "blocked on the pipe";
            ASSERT_EQ(started.wait_for(0s), std::future_status::ready);
            EXPECT_FALSE(started.get());
            const std::vector<std::string> lines = log.textsAt(LogLevel::ERROR);
            files += lines == fileRead ? 1 : 0;
            pipes += lines == pipeRefused ? 1 : 0;
            ASSERT_TRUE(lines == fileRead || lines == pipeRefused) << ::testing::PrintToString(lines);
        }
    }
    RecordProperty("file_read", std::to_string(files));
    RecordProperty("pipe_refused", std::to_string(pipes));
    EXPECT_TRUE(unit.restoredMessages().empty());
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// A named pipe named as the backup file is no file to replace: the backup fails with its
// ERROR line (the path escaped), the pipe stays, and the reply path (the inbound worker, which
// writes the file) goes on to the next backup instead of waiting for a reader. A pipe where an
// earlier version wrote its temporary file first is not in the way of anything.
TEST_F(BulkTransfer, BackupRefusesANamedPipeAsItsFileAndIsNotHeldByOneBesideIt) {
    const std::filesystem::path pipe = folder.path() / "odd\tpipe.syx";
    ASSERT_TRUE(makeNamedPipe(pipe));
    const std::filesystem::path path = folder.path() / "presets.syx";
    const std::filesystem::path partial = folder.path() / "presets.syx.partial";
    ASSERT_TRUE(makeNamedPipe(partial));
    bool failed = false;
    bool written = false;
    // The outcome is waited for longer than the watchdog waits: a blocked open is freed first.
    EXPECT_TRUE(returnsWithoutBlocking(
        [&] {
            auto started = device->BackupPresets(0, pipe.string());
            EXPECT_TRUE(valueWithin(started));
            failed = log.waitFor(LogLevel::ERROR,
                                 "Failed to write to the output file " + folder.path().string() + "/odd\\tpipe.syx",
                                 1, 2 * patience);
            log.clear();
            started = device->BackupPresets(0, path.string());
            EXPECT_TRUE(valueWithin(started));
            written = log.waitFor(LogLevel::INFO, "BackupPresets: 3 bulk messages written to " + path.string(), 1,
                                  2 * patience);
        },
        {pipe, partial}));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(written);
    EXPECT_EQ(readFile(path), hex(threePresetsFile));
    for (const auto& stays : {pipe, partial}) {
        struct stat status {};
        ASSERT_EQ(::lstat(stays.c_str(), &status), 0) << stays;
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << stays;
    }
    EXPECT_FALSE(manager->bulkTransferWindowOpen());
}

// A restore that cannot run sends nothing: no device manager routes its transfer, or another
// transfer of the unit (here a backup whose unit went silent) is running. A unit with only one of
// its USB ports, or whose input no listed device shares, cannot be set up here (the manager lists
// a unit with both ports of its pair, under that input), so those checks cannot be told apart
// from their neighbours.
TEST_F(BulkTransfer, RestoreThatCannotRunSendsNothing) {
    const std::filesystem::path path = backup();
    {
        ScopedDeviceManagerInstance other{std::make_shared<::testing::NiceMock<MockQuorvaneDeviceManager>>()};
        log.clear();
        auto refused = device->RestorePresets(path.string());
        ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(refused.get());
        EXPECT_EQ(log.textsAt(LogLevel::ERROR),
                  std::vector<std::string>{"RestorePresets: no device manager to run the transfer; nothing sent"});
    }
    ASSERT_TRUE(startBackupThatStalls(folder.path() / "running.syx"));
    log.clear();
    auto refused = device->RestorePresets(path.string());
    ASSERT_EQ(refused.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(refused.get());
    EXPECT_EQ(log.textsAt(LogLevel::ERROR),
              std::vector<std::string>{"RestorePresets: another bulk transfer is running; nothing sent"});
    EXPECT_TRUE(unit.restoredMessages().empty());
}

TEST(BulkTransferOverTheNetwork, RestoreNeedsUsb) {
    RecordedLog log;
    TemporaryFolder folder;
    DeviceAndUnit<> env;
    const std::filesystem::path path = folder.path() / "presets.syx";
    SysEx2Message message;
    message.productId = 0;
    message.data = hex("70 70 01 07 70 02 00 00 00 01");
    writeFile(path, message.toAnonymousMidiMessage());
    auto started = env.device->RestorePresets(path.string());
    EXPECT_FALSE(valueWithin(started));
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "RestorePresets requires a USB connection to this device."));
    EXPECT_TRUE(env.unit.restoredMessages().empty());
}

} // namespace
