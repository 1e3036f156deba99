// The backup file's reader and the check every bulk message passes.

#include "sysex2/SysEx2BulkFile.h"

#include "foundation/SysEx2Message.h"
#include "foundation/SysExMessage.h"
#include "support/BlockedOpenWatchdog.h"
#include "support/HeldWrite.h"
#include "support/HexBytes.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr std::uint16_t product = 0x0123;

// A message as the backup writes it: anonymous, of `productId`, with the given body.
MidiBytes fileMessage(const ByteVector& body, std::uint16_t productId = product) {
    SysEx2Message message;
    message.productId = productId;
    message.data = body;
    return message.toAnonymousMidiMessage();
}

const ByteVector bulkBody = hex("70 70 01 09 70 01 00 00 00 01 41 42");

TEST(BulkFile, RunsAreTheMessagesBetweenStartAndEnd) {
    EXPECT_EQ(sysExRuns(hex("41 F0 01 02 F7 41 42 F7 F0 03 F7")),
              (std::vector<MidiBytes>{hex("F0 01 02 F7"), hex("F0 03 F7")}));
    EXPECT_EQ(sysExRuns(hex("F0 01 F7 F0 02 03")), std::vector<MidiBytes>{hex("F0 01 F7")}) << "a cut-off run is dropped";
    EXPECT_EQ(sysExRuns(hex("F0 01 F0 02 F7")), std::vector<MidiBytes>{hex("F0 01 F0 02 F7")});
    EXPECT_TRUE(sysExRuns({}).empty());
}

// Each run is checked at its position as the file is scanned; after the first refused the rest
// are only counted, and nothing is copied out of a file with a refused run.
TEST(BulkFile, MessagesAreCheckedAsTheFileIsScanned) {
    const MidiBytes headered = fileMessage(bulkBody);
    const MidiBytes headerless = fileMessage(hex("43 03 01 05 03 01 02 01 00"));
    const MidiBytes command = fileMessage(hex("11 00 01 06 06 01 03 01 03"));
    const auto joined = [](const std::vector<ByteVector>& parts) {
        ByteVector bytes;
        for (const ByteVector& part : parts) {
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    };
    struct Case {
        const char* name;
        ByteVector file;
        std::size_t count;
        std::size_t refusedAt;
        std::string refusal;
        std::vector<MidiBytes> messages;
    };
    const std::vector<Case> cases{
        {"first without a header", joined({headerless, hex("41"), headered, headered}), 3, 0, "",
         {headerless, headered, headered}},
        {"second without a header", joined({headered, headerless, headered}), 3, 2, "without a bulk header", {}},
        {"command, then tiny runs", joined({hex("41"), command, hex("F0 F7 F0 41 F7 42 F0")}), 3, 1, "a command", {}},
        {"no run", hex("41 F7 F0 42"), 0, 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackupFileMessages checked = checkedBackupMessages(c.file, product);
        EXPECT_EQ(checked.count, c.count);
        EXPECT_EQ(checked.refusedAt, c.refusedAt);
        EXPECT_EQ(checked.refusal, c.refusal);
        EXPECT_EQ(checked.messages, c.messages);
    }
}

// The reader keeps every byte of a file within its limit, over more than one of its 64 KiB reads,
// and refuses one past it, whether the size says so or only the bytes do (a file of the kernel's
// reports size 0 and holds more, as a file that grows after the check would). The size of a read
// cannot be seen, nor whether a growing file is read one byte further before it is refused: the
// bytes past the limit are never kept.
TEST(BulkFile, ReaderTakesRegularFilesUpToItsLimit) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "file.syx";
    ByteVector bytes(65536 + 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const BackupFileRead whole = readBackupFile(path.string(), 65539);
    EXPECT_EQ(whole.problem, BackupFileProblem::none);
    EXPECT_EQ(whole.bytes, bytes);
    EXPECT_EQ(readBackupFile(path.string(), 65538).problem, BackupFileProblem::tooLarge);

    ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0u);
    EXPECT_EQ(readBackupFile("/proc/self/status", 64).problem, BackupFileProblem::tooLarge);
    const BackupFileRead status = readBackupFile("/proc/self/status", 65536);
    EXPECT_EQ(status.problem, BackupFileProblem::none);
    EXPECT_GT(status.bytes.size(), 64u);

    for (const std::string& unreadable : {folder.path().string(), std::string("/dev/null"),
                                          (folder.path() / "absent").string()}) {
        SCOPED_TRACE(unreadable);
        const BackupFileRead read = readBackupFile(unreadable, 65536);
        EXPECT_EQ(read.problem, BackupFileProblem::unreadable);
        EXPECT_TRUE(read.bytes.empty());
    }
}

ByteVector bytesOfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The backup is written through a descriptor that no process started meanwhile takes along, and
// replaces the file only once it is whole: held at its first write, the file in the way is still
// the old one.
TEST(BulkFile, BackupIsWrittenCloseOnExecAndThenRenamedOverTheFile) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "presets.syx";
    std::ofstream(path, std::ios::binary) << "\xF0\x7F\xF7";
    const std::vector<MidiBytes> messages{hex("F0 00 01 F7"), hex("F0 02 03 04 F7")};
    bool replaced = false;
    const DescriptorsSince descriptors;
    const WriteHold hold = holdAtAWrite(
        folder.path() / "presets.syx.partial", [&] { replaced = replaceBackupFile(messages, path.string()); },
        [&](int descriptor) {
            EXPECT_TRUE(closedOnExec(descriptor));
            EXPECT_EQ(descriptors.heldByAStartedProcess(), std::vector<std::string>{});
            EXPECT_EQ(bytesOfFile(path), hex("F0 7F F7"));
        });
    EXPECT_TRUE(replaced);
    EXPECT_EQ(bytesOfFile(path), hex("F0 00 01 F7 F0 02 03 04 F7"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "presets.syx.partial"));
    if (!hold.unavailable.empty()) {
        GTEST_SKIP() << "the descriptor was not looked at: " << hold.unavailable;
    }
    EXPECT_TRUE(hold.held) << "the backup never wrote its temporary file";
}

// Whatever else is in the temporary file's place (a named pipe nobody reads, an empty folder, a
// link to a device) makes the backup fail at once; it stays as it was, and so does the file in
// the way. A regular file left there by an earlier backup is the backup's own: replaced, renamed.
TEST(BulkFile, BackupWritesItsTemporaryFileOnlyAsARegularFile) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "presets.syx";
    const std::filesystem::path partial = folder.path() / "presets.syx.partial";
    const std::vector<MidiBytes> messages{hex("F0 00 01 F7"), hex("F0 02 03 04 F7")};
    using Type = std::filesystem::file_type;
    struct Case {
        const char* name;
        std::function<void()> make;
        bool replaced;
        Type left;
    };
    const std::vector<Case> cases{
        {"named pipe", [&] { makeNamedPipe(partial); }, false, Type::fifo},
        {"empty folder", [&] { std::filesystem::create_directory(partial); }, false, Type::directory},
        {"link to a device", [&] { std::filesystem::create_symlink("/dev/null", partial); }, false, Type::symlink},
        {"earlier backup's", [&] { std::ofstream(partial, std::ios::binary) << std::string(300, 'x'); }, true,
         Type::not_found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(partial);
        std::ofstream(path, std::ios::binary) << "\xF0\x7F\xF7";
        c.make();
        bool replaced = !c.replaced;
        EXPECT_TRUE(returnsWithoutBlocking([&] { replaced = replaceBackupFile(messages, path.string()); }, {partial}));
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(bytesOfFile(path), c.replaced ? hex("F0 00 01 F7 F0 02 03 04 F7") : hex("F0 7F F7"));
        EXPECT_EQ(std::filesystem::symlink_status(partial).type(), c.left);
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

struct CheckCase {
    const char* name;
    MidiBytes message;
    std::size_t position;
    std::optional<std::string> refusal;
};

std::vector<CheckCase> checkCases() {
    MidiBytes badChecksum = fileMessage(bulkBody);
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    MidiBytes withSerial = fileMessage(bulkBody);
    withSerial[8] = 0x01; // the serial number's second group; the checksum follows it
    withSerial[withSerial.size() - 2] = static_cast<std::uint8_t>((withSerial[withSerial.size() - 2] - 1) & 0x7F);
    // The session's and the transaction's second group, each with the checksum mended.
    MidiBytes withSession = fileMessage(bulkBody);
    withSession[13] = 0x01;
    withSession[withSession.size() - 2] = static_cast<std::uint8_t>((withSession[withSession.size() - 2] - 1) & 0x7F);
    MidiBytes withTransaction = fileMessage(bulkBody);
    withTransaction[17] = 0x01;
    withTransaction[withTransaction.size() - 2] =
        static_cast<std::uint8_t>((withTransaction[withTransaction.size() - 2] - 1) & 0x7F);
    MidiBytes otherMaker = fileMessage(bulkBody);
    otherMaker[2] = 0x20;
    // A byte with its top bit set where the bulk number's first group is: 0x80 leaves the checksum
    // as it was. And one in the checksum's place.
    MidiBytes topBitInTheBody = fileMessage(bulkBody);
    topBitInTheBody[28] = 0x80;
    MidiBytes topBitInTheChecksum = fileMessage(bulkBody);
    topBitInTheChecksum[topBitInTheChecksum.size() - 2] |= 0x80;
    // One byte more after the body than its length says, the checksum over all of them.
    MidiBytes byteAfterTheBody = fileMessage(bulkBody);
    byteAfterTheBody.insert(byteAfterTheBody.end() - 2, 0x01);
    byteAfterTheBody[byteAfterTheBody.size() - 2] =
        static_cast<std::uint8_t>((byteAfterTheBody[byteAfterTheBody.size() - 2] - 1) & 0x7F);
    MidiBytes withoutEnd = fileMessage(bulkBody);
    withoutEnd.back() = 0x41; // the frame reader never looks at the last byte
    return {
        {"BulkMessageFirst", fileMessage(bulkBody), 0, std::nullopt},
        {"BulkMessageLater", fileMessage(bulkBody), 5, std::nullopt},
        {"FirstWithoutHeader", fileMessage(hex("43 03 01 05 03 01 02 01 00")), 0, std::nullopt},
        {"LaterWithoutHeader", fileMessage(hex("43 03 01 05 03 01 02 01 00")), 1, "without a bulk header"},
        {"EraseCommand", fileMessage(hex("11 00 01 06 06 01 03 01 03")), 0, "a command"},
        {"OtherProduct", fileMessage(bulkBody, 0x0124), 0, "of another product"},
        {"WrongChecksum", badChecksum, 0, "wrong checksum"},
        {"SerialNumberSet", withSerial, 0, "not in the file form (serial number, session and transaction 0)"},
        {"SessionSet", withSession, 0, "not in the file form (serial number, session and transaction 0)"},
        {"TransactionSet", withTransaction, 0, "not in the file form (serial number, session and transaction 0)"},
        {"BodyThatDoesNotParse", fileMessage(hex("70 70 01 09 33 01 00")), 0, "a body that does not parse"},
        {"OtherMaker", otherMaker, 0, "not a second-generation frame"},
        {"FirstGenerationFrame", hex("F0 00 3A 51 7E 00 09 00 00 00 00 00 00 01 01 00 00 00 F7"), 0,
         "not a second-generation frame"},
        {"LengthBeyondTheFrame", hex("F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 7F 7F 00 F7"), 0,
         "not a second-generation frame"},
        // Length 2 and no body: too short for the frame reader, yet exactly as long as a frame without one.
        {"LengthTwoWithoutABody", hex("F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 59 F7"),
         0, "not a second-generation frame"},
        {"LastByteNotTheEnd", withoutEnd, 0, "not a second-generation frame"},
        {"TopBitInTheBody", topBitInTheBody, 0, "not a second-generation frame"},
        {"TopBitInTheChecksum", topBitInTheChecksum, 0, "not a second-generation frame"},
        {"ByteAfterTheBody", byteAfterTheBody, 0, "not a second-generation frame"},
        // Length 0: the shortest frame there is, so as a later message it lacks only the header.
        {"EmptyBodyLater", hex("F0 00 3A 51 7D 02 23 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5B F7"), 1,
         "without a bulk header"},
        {"Empty", hex("F0 F7"), 0, "not a second-generation frame"},
    };
}

// The byte after F0 is compared with the prefix first, so whether the top-bit check starts at it
// or at the next byte cannot be told apart. Nor can the shortest size taken and one byte less: a
// run one byte shorter than a frame without a body fails the length check with the same words.
class BulkMessageCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(BulkMessageCheck, AcceptsOnlyBackupMessagesOfTheProduct) {
    const CheckCase& check = GetParam();
    EXPECT_EQ(bulkMessageRefusal(check.message, check.position, product), check.refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, BulkMessageCheck, ::testing::ValuesIn(checkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BulkFile, HeaderKindIsTheFirstPayloadByte) {
    EXPECT_EQ(bulkHeaderKind(fileMessage(bulkBody)), 1);
    EXPECT_EQ(bulkHeaderKind(fileMessage(hex("70 70 01 07 70 02 00 00 00 03"))), 2);
    EXPECT_EQ(bulkHeaderKind(fileMessage(hex("70 70 00"))), std::nullopt);
}

} // namespace
