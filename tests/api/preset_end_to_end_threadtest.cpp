// Presets and failover status end to end against a simulated second-generation unit (see
// ApiEndToEndFixture.h): a backup through the page's call lands in a file that the restore
// plays back to the unit, and a failover change the unit pushes shows without asking it.

#include "ApiEndToEndFixture.h"

#include "support/HexBytes.h"
#include "sysex2/SysEx2BulkFile.h"
#include "sysex2/SysEx2Vocabulary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/StandardStreamCapture.h"

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

template <typename Posted>
bool ReplyBool(const Posted& posted) {
    EXPECT_EQ(posted.second->GetArgumentList()->GetSize(), 2u);
    return posted.second->GetArgumentList()->GetBool(1);
}

TEST_F(ApiEndToEnd, BackupThenRestoreThroughThePageCalls) {
    StandardStreamCapture output;
    TemporaryFolder files;
    const std::string path = (files.path() / "unit presets.syx").string();
    Call("BackupPresets", {Int(0), String(path)}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    EXPECT_TRUE(ReplyBool(replies.All()[0]));
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "BackupPresets: 3 bulk messages written to " + path));

    std::ifstream in(path, std::ios::binary);
    const ByteVector file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<MidiBytes> inFile = sysExRuns(file);
    EXPECT_EQ(inFile.size(), 3u);

    Call("RestorePresets", {String(path)}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    EXPECT_TRUE(ReplyBool(replies.All()[1]));
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "RestorePresets: restore complete, 3 messages sent"));
    EXPECT_EQ(unit.restoredMessages(), inFile);
    EXPECT_EQ(output.text(), "");
}

// A unit whose dump starts with a message that carries no bulk header (BulkTransfer, BulkData,
// no block): the backup keeps it, and the restore plays it back first.
TEST_F(ApiEndToEnd, BackupOfADumpStartingWithoutAHeaderRestores) {
    StandardStreamCapture output;
    TemporaryFolder files;
    SimulatedSysEx2Unit::BulkChain chain;
    chain.headerlessAt = 0;
    unit.setBulkChain(chain);
    const std::string path = (files.path() / "headerless.syx").string();
    Call("BackupPresets", {Int(0), String(path)}, 1);
    ASSERT_EQ(replies.WaitForIndices(1), std::vector<int>{1});
    EXPECT_TRUE(ReplyBool(replies.All()[0]));
    ASSERT_TRUE(log.waitForPart(LogLevel::INFO, "BackupPresets: 3 bulk messages written to " + path));

    std::ifstream in(path, std::ios::binary);
    const std::vector<MidiBytes> inFile =
        sysExRuns(ByteVector{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    ASSERT_EQ(inFile.size(), 3u);
    EXPECT_EQ(inFile[0], hex("F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 70 70 00 78 F7"));

    Call("RestorePresets", {String(path)}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    EXPECT_TRUE(ReplyBool(replies.All()[1]));
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "RestorePresets: restore complete, 3 messages sent"));
    EXPECT_EQ(unit.restoredMessages(), inFile);
    EXPECT_EQ(output.text(), "");
}

TEST_F(ApiEndToEnd, FailoverChangeOnTheUnitShowsFromTheNotification) {
    StandardStreamCapture output;
    Call("SetFailoverNotifications", {Bool(true)}, 1);
    // A read the unit answers after it has taken the registration.
    Call("GetPresetNumber", {}, 2);
    ASSERT_EQ(replies.WaitForIndices(2), (std::vector<int>{1, 2}));
    unit.changeOnUnit(SysEx2DataType::DeviceFeature, {}, DeviceFeatureParm::failoverArmed, {0x01});
    // Answered after the pushed notification, which the same port delivered first.
    Call("GetPresetNumber", {}, 3);
    ASSERT_EQ(replies.WaitForIndices(3), (std::vector<int>{1, 2, 3}));
    const std::size_t readsBefore = unit.requestsOfType(SysEx2MsgType::GetParmVal).size();
    Call("GetFailoverArmed", {}, 4);
    ASSERT_EQ(replies.WaitForIndices(4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(ReplyBool(replies.All()[3]));
    EXPECT_EQ(unit.requestsOfType(SysEx2MsgType::GetParmVal).size(), readsBefore) << "answered without asking";
    Call("SetFailoverNotifications", {Bool(false)}, 5);
    ASSERT_EQ(replies.WaitForIndices(5).size(), 5u);
    EXPECT_EQ(output.text(), "");
}

} // namespace
