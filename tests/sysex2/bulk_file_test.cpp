// The backup file's reader and the check every bulk message passes.

#include "sysex2/SysEx2BulkFile.h"

#include "foundation/SysEx2Message.h"
#include "foundation/SysExMessage.h"
#include "support/BlockedOpenWatchdog.h"
#include "support/FileSizeLimit.h"
#include "support/FolderContents.h"
#include "support/HeldWrite.h"
#include "support/HexBytes.h"
#include "support/InheritedDescriptors.h"
#include "support/TemporaryFolder.h"
#include "support/WithoutFilePrivileges.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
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

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each folder made again, empty, for the next case.
void emptyFolders(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
    }
}

// What a name is, as far as a write could change it: its type, inode and mode, and a link's text
// or a regular file's bytes.
std::string describe(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return "absent";
    }
    std::ostringstream text;
    text << std::oct << status.st_mode << std::dec << " inode " << status.st_ino << " device " << status.st_rdev;
    if (S_ISLNK(status.st_mode)) {
        text << " -> " << std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(status.st_mode)) {
        text << " holding " << ::testing::PrintToString(bytesOfFile(path));
    }
    return text.str();
}

// A file's permission bits; 0 when there is no file.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

const std::vector<MidiBytes> twoMessages{hex("F0 00 01 F7"), hex("F0 02 03 04 F7")};
const ByteVector twoMessagesFile = hex("F0 00 01 F7 F0 02 03 04 F7");

// Sets the process's umask for the test's life.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous;
};

// The backup is written through a descriptor that no process started meanwhile takes along, and
// replaces the file only once it is whole: held at its first write, the file in the way is still
// the old one. Afterwards the folder holds the backup's name and nothing else.
TEST(BulkFile, BackupIsWrittenCloseOnExecAndThenRenamedOverTheFile) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "presets.syx";
    std::ofstream(path, std::ios::binary) << "\xF0\x7F\xF7";
    bool replaced = false;
    const DescriptorsSince descriptors;
    const WriteHold hold = holdAtAWrite(
        aFileIn(folder.path()), [&] { replaced = replaceBackupFile(twoMessages, path.string()); },
        [&](int descriptor) {
            EXPECT_TRUE(closedOnExec(descriptor));
            EXPECT_EQ(descriptors.heldByAStartedProcess(), std::vector<std::string>{});
            EXPECT_EQ(bytesOfFile(path), hex("F0 7F F7"));
        });
    EXPECT_TRUE(replaced);
    EXPECT_EQ(bytesOfFile(path), twoMessagesFile);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"presets.syx"});
    if (!hold.unavailable.empty()) {
        GTEST_SKIP() << "the descriptor was not looked at: " << hold.unavailable;
    }
    EXPECT_TRUE(hold.held) << "the backup never wrote a file in its folder";
}

// Whatever stands at a name the backup could be expected to write first (a named pipe nobody
// reads, a folder, links to a device, to a file elsewhere or to nothing, a hard link to the
// backup itself, a file an earlier version left) is never opened: the backup goes through a new
// name of its own, and every other file keeps its bytes.
TEST(BulkFile, NothingPlantedBesideTheBackupIsOpened) {
    TemporaryFolder folder;
    const std::filesystem::path backups = folder.path() / "backups";
    const std::filesystem::path elsewhere = folder.path() / "elsewhere";
    const std::filesystem::path path = backups / "presets.syx";
    const std::filesystem::path partial = backups / "presets.syx.partial";
    const std::filesystem::path other = elsewhere / "other.syx";
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases{
        {"named pipe", [&] { makeNamedPipe(partial); }},
        {"folder", [&] { std::filesystem::create_directory(partial); }},
        {"link to a device", [&] { std::filesystem::create_symlink("/dev/null", partial); }},
        {"link to a file elsewhere", [&] { std::filesystem::create_symlink(other, partial); }},
        {"link to nothing elsewhere", [&] { std::filesystem::create_symlink(elsewhere / "new.syx", partial); }},
        {"hard link to the backup", [&] { std::filesystem::create_hard_link(path, partial); }},
        {"an earlier partial file", [&] { writeBytes(partial, std::string(300, 'x')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFolders({backups, elsewhere});
        writeBytes(path, "\xF0\x7F\xF7");
        writeBytes(other, std::string(500, 'o'));
        c.plant();
        const std::string planted = describe(partial);
        bool replaced = false;
        EXPECT_TRUE(returnsWithoutBlocking([&] { replaced = replaceBackupFile(twoMessages, path.string()); }, {partial}));
        EXPECT_TRUE(replaced);
        EXPECT_EQ(bytesOfFile(path), twoMessagesFile);
        EXPECT_EQ(describe(partial), planted);
        EXPECT_EQ(bytesOfFile(other), ByteVector(500, 'o'));
        EXPECT_EQ(namesIn(backups), (std::vector<std::string>{"presets.syx", "presets.syx.partial"}));
        EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{"other.syx"});
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// A backup whose write fails (here at the process's file size limit) changes no file: neither
// the backup in the way nor a hard link to it, and leaves no name of its own.
TEST(BulkFile, AFailedBackupChangesNoFile) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "presets.syx";
    const std::filesystem::path link = folder.path() / "presets.syx.partial";
    const std::vector<MidiBytes> messages{MidiBytes(60, 0x41), MidiBytes(60, 0x42)};
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard link beside it" : "alone");
        std::filesystem::remove(link);
        writeBytes(path, std::string(200, 'b'));
        if (linked) {
            std::filesystem::create_hard_link(path, link);
        }
        bool replaced = true;
        {
            const FileSizeLimit limit(100);
            replaced = replaceBackupFile(messages, path.string());
        }
        EXPECT_FALSE(replaced);
        EXPECT_EQ(bytesOfFile(path), ByteVector(200, 'b'));
        const std::vector<std::string> names =
            linked ? std::vector<std::string>{"presets.syx", "presets.syx.partial"} : std::vector<std::string>{"presets.syx"};
        EXPECT_EQ(namesIn(folder.path()), names);
    }
}

// A name that is no regular file is no backup's to replace: a named pipe (never waited on), a
// device node, a socket and a folder are refused and left as they are, and nothing else appears.
TEST(BulkFile, ATargetThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
    TemporaryFolder folder;
    const std::filesystem::path path = folder.path() / "target";
    struct Case {
        const char* name;
        // Makes the target; a reason to leave the case out, or empty.
        std::function<std::string()> make;
    };
    const std::vector<Case> cases{
        {"named pipe", [&] { return makeNamedPipe(path) ? "" : "no pipe"; }},
        {"device node",
         [&] {
             // The null device's numbers, in the test's own folder: no system node is touched.
             return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                        ? std::string()
                        : std::string("mknod: ") + std::strerror(errno);
         }},
        {"socket",
         [&] {
             const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(socket);
             return bound ? "" : "no socket";
         }},
        {"folder", [&] { return std::filesystem::create_directory(path) ? "" : "no folder"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        if (const std::string unavailable = c.make(); !unavailable.empty()) {
            std::cout << "left out: " << c.name << ": " << unavailable << "\n";
            continue;
        }
        const std::string before = describe(path);
        bool replaced = true;
        EXPECT_TRUE(returnsWithoutBlocking([&] { replaced = replaceBackupFile(twoMessages, path.string()); }, {path}));
        EXPECT_FALSE(replaced);
        EXPECT_EQ(describe(path), before);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"target"});
    }
}

// A backup of a path that is a symbolic link (or a chain of them, a relative one read from its
// own folder) replaces the file the last link names, beside it; the links stay. A link to
// nothing names the file to create. A loop, or more links in a row than the system follows (40),
// is refused with nothing written.
TEST(BulkFile, ALinkedBackupReplacesTheFileTheLinkNames) {
    TemporaryFolder folder;
    const ScopedUmask mask(022);
    const std::filesystem::path backups = folder.path() / "backups";
    const std::filesystem::path elsewhere = folder.path() / "elsewhere";
    const std::filesystem::path path = backups / "presets.syx";
    const std::filesystem::path real = elsewhere / "real.syx";
    // A chain of `links` links from the path: presets.syx -> hop-2 -> ... -> hop-<links> -> `end`.
    const auto chain = [&](int links, const std::filesystem::path& end) {
        for (int i = links; i >= 1; --i) {
            const std::filesystem::path at = i == 1 ? path : backups / ("hop-" + std::to_string(i));
            const std::filesystem::path to = i == links ? end : std::filesystem::path("hop-" + std::to_string(i + 1));
            std::filesystem::create_symlink(to, at);
        }
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        bool replaced;
        unsigned realMode; // of real.syx afterwards
    };
    const std::vector<Case> cases{
        {"two relative links to a file of mode 0600", [&] { chain(2, "../elsewhere/real.syx"); }, true, 0600},
        {"an absolute link to nothing", [&] { std::filesystem::remove(real); chain(1, real); }, true, 0644},
        {"40 links", [&] { chain(40, real); }, true, 0600},
        {"41 links", [&] { chain(41, real); }, false, 0600},
        {"a loop", [&] { chain(2, "presets.syx"); }, false, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFolders({backups, elsewhere});
        writeBytes(real, std::string(500, 'r'));
        std::filesystem::permissions(real, std::filesystem::perms(0600));
        c.make();
        std::vector<std::string> links;
        for (const std::string& name : namesIn(backups)) {
            links.push_back(describe(backups / name));
        }
        const bool replaced = replaceBackupFile(twoMessages, path.string());
        EXPECT_EQ(replaced, c.replaced);
        std::vector<std::string> linksAfter;
        for (const std::string& name : namesIn(backups)) {
            linksAfter.push_back(describe(backups / name));
        }
        EXPECT_EQ(linksAfter, links) << "every link stays as it was";
        EXPECT_EQ(namesIn(elsewhere).size(), c.realMode == 0 ? 0u : 1u);
        EXPECT_EQ(bytesOfFile(real), c.replaced ? twoMessagesFile : ByteVector(500, 'r'));
        EXPECT_EQ(modeOf(real), c.realMode);
    }
}

// A new backup file is made as any new file (0666 less the umask); one that exists keeps its
// permission bits. A file name of the longest length a folder holds (255 bytes) backs up.
TEST(BulkFile, BackupKeepsTheModeOfItsFileAndTakesTheLongestName) {
    TemporaryFolder folder;
    const ScopedUmask mask(027);
    struct Case {
        const char* name;
        std::string file;
        unsigned modeBefore; // 0: no file yet
        unsigned modeAfter;
    };
    const std::vector<Case> cases{
        {"new", "new.syx", 0, 0640},
        {"0600", "private.syx", 0600, 0600},
        {"0664", "shared.syx", 0664, 0664},
        {"255-byte name", std::string(251, 'n') + ".syx", 0, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder.path() / c.file;
        if (c.modeBefore != 0) {
            writeBytes(path, "old");
            std::filesystem::permissions(path, std::filesystem::perms(c.modeBefore));
        }
        EXPECT_TRUE(replaceBackupFile(twoMessages, path.string()));
        EXPECT_EQ(bytesOfFile(path), twoMessagesFile);
        EXPECT_EQ(modeOf(path), c.modeAfter);
        std::filesystem::remove(path);
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

// Where the folder takes no new name (another user's folder) but the backup file itself may be
// written, the file is emptied and written where it is, as a file opened for writing is; one that
// may not be written either, or none at all, is a failed backup that changes nothing.
TEST(BulkFile, WhereTheFolderTakesNoNewNameAWritableBackupIsWrittenInPlace) {
    TemporaryFolder folder;
    const std::filesystem::path shut = folder.path() / "shut";
    const std::filesystem::path path = shut / "presets.syx";
    struct Case {
        const char* name;
        unsigned mode; // of the backup in the way; 0: none
        bool replaced;
    };
    const std::vector<Case> cases{
        {"writable", 0644, true},
        {"read-only", 0444, false},
        {"none", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(shut);
        std::filesystem::create_directory(shut);
        if (c.mode != 0) {
            writeBytes(path, std::string(40, 'L')); // longer than the backup: cut to its length
            std::filesystem::permissions(path, std::filesystem::perms(c.mode));
        }
        std::filesystem::permissions(shut, std::filesystem::perms(0555));
        const std::string before = describe(path);
        struct stat status {};
        const ino_t inode = ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
        bool replaced = !c.replaced;
        const std::string unavailable =
            withoutFilePrivileges([&] { replaced = replaceBackupFile(twoMessages, path.string()); });
        std::filesystem::permissions(shut, std::filesystem::perms(0755));
        if (!unavailable.empty()) {
            GTEST_SKIP() << "file modes cannot be made to apply: " << unavailable;
        }
        EXPECT_EQ(replaced, c.replaced);
        if (c.replaced) {
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_ino, inode) << "the same file";
            EXPECT_EQ(bytesOfFile(path), twoMessagesFile);
        } else {
            EXPECT_EQ(describe(path), before);
        }
        EXPECT_EQ(namesIn(shut).size(), c.mode == 0 ? 0u : 1u);
    }
}

// Runs the work as the test's own thread runs it.
std::string asTheTest(const std::function<void()>& work) {
    work();
    return "";
}

// A backup takes the owner and group of the file it replaces before its permission bits, as far
// as its writer may: root keeps all three; root without the privilege to give a file away
// (CAP_CHOWN) keeps the bits and still writes the backup; a user keeps the group where it is
// one of theirs.
TEST(BulkFile, BackupKeepsTheOwnerAndGroupOfItsFileAsFarAsItsWriterMay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the files of another user need root to be made";
    }
    TemporaryFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755)); // passable for users
    const std::filesystem::path backups = folder.path() / "backups";
    const std::filesystem::path path = backups / "presets.syx";
    struct Case {
        const char* name;
        std::function<std::string(const std::function<void()>&)> writer;
        uid_t folderOwner;
        std::string after;
    };
    const std::vector<Case> cases{
        {"root", asTheTest, 0, "1000:1001 640"},
        {"root without CAP_CHOWN", withoutFilePrivileges, 0, "0:0 640"},
        {"user 1002 in group 1001",
         [](const std::function<void()>& work) { return asUser(1002, 1002, {1001}, work); }, 1002, "1002:1001 640"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFolders({backups});
        ASSERT_EQ(::chown(backups.c_str(), c.folderOwner, c.folderOwner), 0);
        writeBytes(path, "old");
        ASSERT_EQ(::chown(path.c_str(), 1000, 1001), 0);
        std::filesystem::permissions(path, std::filesystem::perms(0640));
        bool replaced = false;
        const std::string unavailable =
            c.writer([&] { replaced = replaceBackupFile(twoMessages, path.string()); });
        if (!unavailable.empty()) {
            GTEST_SKIP() << "the writer could not be made: " << unavailable;
        }
        EXPECT_TRUE(replaced);
        EXPECT_EQ(bytesOfFile(path), twoMessagesFile);
        EXPECT_EQ(ownerGroupAndModeOf(path), c.after);
        EXPECT_EQ(namesIn(backups), std::vector<std::string>{"presets.syx"});
    }
}

// In a sticky folder anyone may write to (such as /tmp) a link is followed only when it is the
// writer's or the folder owner's, as the system follows one where fs.protected_symlinks is on
// (whatever the setting here): another user's link there may lead to any file the writer may
// write, and is refused as a name that is no regular file, with everything left as it is. A
// link anywhere else is followed, whoever made it.
TEST(BulkFile, ALinkInASharedFolderIsFollowedOnlyWhenTheWriterOrTheFoldersOwnerMadeIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the links of other users need root to be made";
    }
    TemporaryFolder folder;
    const std::filesystem::path shared = folder.path() / "shared"; // of user 1000
    const std::filesystem::path home = folder.path() / "home";
    const std::filesystem::path own = home / "own.syx";
    const std::filesystem::path planted = shared / "presets.syx";
    struct Case {
        const char* name;
        unsigned sharedMode;
        uid_t linkOwner;
        bool throughAnotherLink; // the name given is a link of the writer's to the planted one
        bool followed;
    };
    const std::vector<Case> cases{
        {"another user's link in a sticky folder anyone may write to", 01777, 1001, false, false},
        {"reached through a link of the writer's", 01777, 1001, true, false},
        {"the folder owner's link there", 01777, 1000, false, true},
        {"the writer's own link there", 01777, 0, false, true},
        {"another user's link in a folder anyone may write to, not sticky", 0777, 1001, false, true},
        {"another user's link in a sticky folder only its owner writes to", 01755, 1001, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFolders({shared, home});
        std::filesystem::remove(folder.path() / "presets.syx");
        ASSERT_EQ(::chown(shared.c_str(), 1000, 1000), 0);
        std::filesystem::permissions(shared, std::filesystem::perms(c.sharedMode));
        writeBytes(own, std::string(500, 'h'));
        std::filesystem::create_symlink(own, planted);
        ASSERT_EQ(::lchown(planted.c_str(), c.linkOwner, c.linkOwner), 0);
        std::filesystem::path path = planted;
        if (c.throughAnotherLink) {
            path = folder.path() / "presets.syx";
            std::filesystem::create_symlink(planted, path);
        }
        const std::string before = describe(planted);

        EXPECT_EQ(replaceBackupFile(twoMessages, path.string()), c.followed);
        EXPECT_EQ(bytesOfFile(own), c.followed ? twoMessagesFile : ByteVector(500, 'h'));
        EXPECT_EQ(describe(planted), before);
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{"presets.syx"});
        EXPECT_EQ(namesIn(home), std::vector<std::string>{"own.syx"});
    }
}

// In a sticky folder anyone may write to, a user's new file is taken but its rename over another
// user's file is not. The backup then writes in place a file the system would let it open there
// (where fs.protected_regular is on; kept whatever the setting): the folder owner's, which the
// writer may write; a third user's is refused and left as it is. No new name stays.
TEST(BulkFile, InASharedFolderOnlyTheFolderOwnersFileIsWrittenInPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the files of other users need root to be made";
    }
    TemporaryFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755)); // passable for users
    const std::filesystem::path shared = folder.path() / "shared";
    const std::filesystem::path path = shared / "presets.syx";
    struct Case {
        const char* name;
        uid_t folderOwner;
        uid_t fileOwner;
        bool replaced;
    };
    const std::vector<Case> cases{
        {"the folder owner's file", 1000, 1000, true},
        {"a third user's file in root's folder", 0, 1001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFolders({shared});
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        std::filesystem::permissions(shared, std::filesystem::perms(01777));
        writeBytes(path, std::string(40, 'L')); // longer than the backup: cut to its length
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
        std::filesystem::permissions(path, std::filesystem::perms(0666));
        const std::string before = describe(path);
        const std::string ownership = ownerGroupAndModeOf(path);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        const ino_t inode = status.st_ino;
        bool replaced = !c.replaced;
        const std::string unavailable =
            asUser(65534, 65534, {}, [&] { replaced = replaceBackupFile(twoMessages, path.string()); });
        if (!unavailable.empty()) {
            GTEST_SKIP() << "the writer could not be made: " << unavailable;
        }
        EXPECT_EQ(replaced, c.replaced);
        if (c.replaced) {
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_ino, inode) << "the same file";
            EXPECT_EQ(bytesOfFile(path), twoMessagesFile);
            EXPECT_EQ(ownerGroupAndModeOf(path), ownership);
        } else {
            EXPECT_EQ(describe(path), before);
        }
        EXPECT_EQ(namesIn(shared), std::vector<std::string>{"presets.syx"});
    }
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
