// Firmware files the page names, through the program's reader (JuceFirmwareFileAccess) and each
// way the manager takes them in: LoadLocalFirmware, DownloadFirmware's hand-over of the file an
// earlier download left (a device, a pipe or a folder at its name is refused before that), and
// UpdateFirmware's upload thread. A device, a named pipe without a writer, a folder and a file
// past the manager's bound (16 MiB) are refused without being read;
// a file of exactly the bound is read in little memory. Each case runs in a child process with
// its memory capped, under a watchdog that frees an open blocked on the pipe; and the check of
// a file swapped with a pipe as it is opened never waits. A path that cannot be opened is
// refused with the system's reason.

#include "juce/JuceFirmwareFileAccess.h"
#include "juce/JuceMidiFileReader.h"
#include "manager/DeviceManager.h"
#include "support/BlockedOpenWatchdog.h"
#include "support/DeviceManagerTesting.h"
#include "support/MemoryCappedRun.h"
#include "support/Patience.h"
#include "support/RecordedLog.h"
#include "support/SimulatedSysEx1Unit.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

// A firmware file of exactly `size` bytes (29 or more) that passes the check: one track of the
// smallest SysEx events of ours, 00 F0 04 00 3A 51 F7 (a delta of 0, F0, the length 4, the
// maker's id and F7), the first stretched by data bytes 01 to fill the size.
void writeFirmwareFile(const std::filesystem::path& path, std::size_t size) {
    const std::size_t track = size - 22;
    const std::size_t stretch = (track - 7) % 7;
    std::string head("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk", 18);
    for (int shift = 24; shift >= 0; shift -= 8) {
        head.push_back(static_cast<char>((track >> shift) & 0xFF));
    }
    head += std::string("\0\xF0", 2) + static_cast<char>(4 + stretch) + std::string("\0\x3A\x51", 3) +
            std::string(stretch, '\x01') + '\xF7';
    std::ofstream out(path, std::ios::binary);
    out << head;
    const std::string event("\0\xF0\x04\0\x3A\x51\xF7", 7);
    std::string block; // written in blocks: making the file takes no memory to speak of
    for (int i = 0; i < 4096; ++i) {
        block += event;
    }
    std::size_t left = track - 7 - stretch;
    for (; left >= block.size(); left -= block.size()) {
        out << block;
    }
    for (; left > 0; left -= event.size()) {
        out << event;
    }
}

// The program's reader, with a download that cannot start: DownloadFirmware then hands over the
// file an earlier download left at its target, which the test puts there.
class ProgramReaderWithoutDownloads final : public FirmwareFileAccess {
public:
    MidiFileRead readMidiFile(const std::filesystem::path& path, std::uint64_t maxBytes) override {
        return reader.readMidiFile(path, maxBytes);
    }
    DownloadOutcome download(const DownloadRequest&) override {
        return {DownloadOutcome::Kind::NotStarted, 0, "no network in this test"};
    }

private:
    JuceFirmwareFileAccess reader;
};

enum class Way { Load, Download, Update };
enum class File { CharacterDevice, Pipe, Folder, PastTheBound, AtTheBound };

struct Case {
    Way way;
    File file;
};

std::string nameOf(const Case& c) {
    const char* way[] = {"LoadLocalFirmware", "DownloadFirmware", "UpdateFirmware"};
    const char* file[] = {"CharacterDevice", "PipeWithoutWriter", "Folder", "OneBytePastTheBound", "ExactlyTheBound"};
    return std::string(way[static_cast<int>(c.way)]) + "_" + file[static_cast<int>(c.file)];
}

// Collects what went wrong in the child, where a gtest failure would not reach the parent.
class Mismatches {
public:
    void expect(bool holds, const std::string& what) {
        if (!holds) {
            std::fprintf(stderr, "%s\n", what.c_str());
            ok = false;
        }
    }
    bool ok = true;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += "[" + line + "] ";
    }
    return text;
}

// One case from the page's call to the end of the update; true when everything was as expected.
bool runCase(const Case c) {
    Mismatches check;
    RecordedLog log;
    TemporaryFolder folder;
    const auto layer = std::make_shared<VirtualMidiPortLayer>();
    DeviceManagerOptions options; // the program's bound: 16 MiB
    if (c.way == Way::Download) {
        options.firmwareFiles = std::make_shared<ProgramReaderWithoutDownloads>();
    } else {
        options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    }
    auto manager = makeTestDeviceManager(layer, folder.path(), std::move(options));
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    check.expect(log.waitFor(LogLevel::INFO, "New input, but matched to existing device!"), "the unit was not found");
    auto device = manager->ListDevices()[unit.deviceKey()];
    if (!device) {
        return false;
    }

    const std::string url = "https://fw.example.invalid/units/fw.mid";
    const std::filesystem::path path =
        c.way == Way::Download ? std::filesystem::path(manager->firmwareFolder()) / "fw.mid"
        : c.file == File::CharacterDevice ? std::filesystem::path("/dev/zero")
                                 : folder.path() / "fw.mid";
    std::vector<std::filesystem::path> pipes;
    switch (c.file) {
    case File::CharacterDevice:
        if (c.way == Way::Download) {
            std::filesystem::create_symlink("/dev/zero", path);
        }
        break;
    case File::Pipe:
        check.expect(makeNamedPipe(path), "no pipe");
        pipes.push_back(path);
        break;
    case File::Folder:
        std::filesystem::create_directory(path);
        break;
    case File::PastTheBound:
        writeFirmwareFile(path, 16 * 1024 * 1024 + 1);
        break;
    case File::AtTheBound:
        writeFirmwareFile(path, 16 * 1024 * 1024);
        break;
    }

    bool accepted = false;
    const bool returned = returnsWithoutBlocking(
        [&] {
            switch (c.way) {
            case Way::Load:
                accepted = manager->LoadLocalFirmware(device, path.string()).get();
                break;
            case Way::Download:
                accepted = manager->DownloadFirmware(device, url).get();
                break;
            case Way::Update: {
                const auto updated = std::dynamic_pointer_cast<Device>(device);
                updated->UpdateFirmware(path.string());
                while (updated->firmwareUpdateRunning()) {
                    std::this_thread::yield();
                }
                // The device is destroyed, which joins its upload thread.
                manager->Reset();
                device.reset();
                break;
            }
            }
        },
        pipes);
    // Only a case with a pipe can block; the others run to their end whatever the wait, and a
    // slow run under load says nothing about blocking.
    check.expect(returned || pipes.empty(), "blocked until the watchdog opened the pipe");

    std::vector<std::string> errors;
    switch (c.file) {
    case File::CharacterDevice:
    case File::Pipe:
    case File::Folder:
        // A download's name that is no regular file is never replaced: refused before the
        // download, and with it the hand-over.
        errors = {c.way == Way::Download ? "Refusing firmware download from " + url + ": cannot write " + path.string() +
                                               ": not a regular file"
                                         : "Failed to open firmware midi file"};
        break;
    case File::PastTheBound:
        errors = {"Refusing firmware file " + path.string() + ": the file is larger than the limit of 16777216 bytes"};
        break;
    case File::AtTheBound:
        if (c.way == Way::Update) {
            // The file passed; the unit runs its application.
            errors = {"Refusing firmware upload from " + path.string() + ": the device is not in its bootloader"};
        }
        break;
    }
    check.expect(log.textsAt(LogLevel::ERROR) == errors, "ERROR lines: " + joined(log.textsAt(LogLevel::ERROR)));
    if (c.way != Way::Update) {
        const bool shouldAccept = c.file == File::AtTheBound;
        check.expect(accepted == shouldAccept, shouldAccept ? "refused" : "accepted");
        check.expect(shouldAccept ? unit.bootloader().waitForRestarts(true, 1, patience)
                                  : unit.bootloader().restartCount(true) == 0,
                     "the unit's restarts into its bootloader");
    }
    return check.ok;
}

class FirmwareFilePaths : public ::testing::TestWithParam<Case> {};

TEST_P(FirmwareFilePaths, AreRefusedWithoutBlockingOrTakingMuchMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case c = GetParam();
    EXPECT_EXIT(exitAfterCappedRun([c] { return runCase(c); }, 256 * MiB), ::testing::ExitedWithCode(0), "");
}

std::vector<Case> everyCase() {
    std::vector<Case> cases;
    for (const Way way : {Way::Load, Way::Download, Way::Update}) {
        for (const File file : {File::CharacterDevice, File::Pipe, File::Folder, File::PastTheBound, File::AtTheBound}) {
            cases.push_back({way, file});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EachWayIn, FirmwareFilePaths, ::testing::ValuesIn(everyCase()),
                         [](const auto& info) { return nameOf(info.param); });

// A path the program's reader cannot open is refused by each way in with the system's reason,
// the errno its own open of the path gives.
TEST(FirmwareFileThatCannotBeOpened, EachWayInLogsThePathAndTheSystemsReason) {
    RecordedLog log;
    TemporaryFolder folder;
    const auto layer = std::make_shared<VirtualMidiPortLayer>();
    DeviceManagerOptions options;
    options.firmwareFiles = std::make_shared<JuceFirmwareFileAccess>();
    const auto manager = makeTestDeviceManager(layer, folder.path(), std::move(options));
    SimulatedSysEx1Unit unit(*layer, {"Unit 1", "u1"}, 9, 0x1A);
    manager->ScanPorts();
    ASSERT_TRUE(log.waitFor(LogLevel::INFO, "New input, but matched to existing device!"));
    const auto device = std::dynamic_pointer_cast<Device>(manager->ListDevices()[unit.deviceKey()]);
    ASSERT_NE(device, nullptr);

    std::ofstream(folder.path() / "file.mid") << "a regular file";
    std::filesystem::create_symlink("loop.mid", folder.path() / "loop.mid");
    struct Case {
        const char* name;
        std::filesystem::path path;
        int error; // what open(2) answers
    };
    const std::vector<Case> cases{
        {"absent", folder.path() / "absent.mid", ENOENT},
        {"a link to itself", folder.path() / "loop.mid", ELOOP},
        {"a path through a file", folder.path() / "file.mid" / "fw.mid", ENOTDIR},
        {"a name of 256 bytes", folder.path() / std::string(256, 'n'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        ASSERT_LT(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC), 0);
        ASSERT_EQ(errno, c.error);
        const std::string line = "Cannot open firmware file " + c.path.string() + ": " + std::strerror(c.error);

        const std::size_t errorsBefore = log.textsAt(LogLevel::ERROR).size();
        EXPECT_FALSE(manager->LoadLocalFirmware(device, c.path.string()).get());
        auto errors = log.textsAt(LogLevel::ERROR);
        EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end()),
                  std::vector<std::string>{line});

        device->UpdateFirmware(c.path.string());
        while (device->firmwareUpdateRunning()) {
            std::this_thread::yield(); // the upload thread lets go of its flag after its line
        }
        errors = log.textsAt(LogLevel::ERROR);
        EXPECT_EQ(std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end()),
                  (std::vector<std::string>{line, line}));
    }
    EXPECT_EQ(unit.bootloader().restartCount(true), 0u);
    EXPECT_TRUE(unit.bootloader().firmwareMessages().empty());
}

int exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE));
}

// A file swapped with a named pipe while the check opens it: every check either reads the file
// or refuses the pipe, and none waits on the pipe for a writer.
TEST(FirmwareFileSwappedWithAPipe, TheCheckNeverWaitsOnThePipe) {
    TemporaryFolder folder;
    const auto name = folder.path() / "fw.mid";
    const auto other = folder.path() / "other";
    writeFirmwareFile(name, 36); // two events: 00 F0 04 00 3A 51 F7 twice
    ASSERT_TRUE(makeNamedPipe(other));
    if (exchange(name, other) != 0) {
        if (errno == EINVAL || errno == ENOSYS) {
            GTEST_SKIP() << "this file system or kernel cannot exchange two names (renameat2: " << std::strerror(errno)
                         << ")";
        }
        FAIL() << "renameat2: " << std::strerror(errno);
    }
    ASSERT_EQ(exchange(name, other), 0);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) {
            exchange(name, other);
        }
    });
    std::vector<std::string> wrong;
    const bool returned = returnsWithoutBlocking(
        [&] {
            for (int i = 0; i < 1000; ++i) {
                const MidiFileRead read = readMidiFileWithJuce(name, 1000);
                if (read.status == MidiFileRead::Status::NotMidi) {
                    continue; // the pipe, refused
                }
                const std::vector<MidiBytes> event{{0xF0, 0x00, 0x3A, 0x51, 0xF7}};
                if (read.status != MidiFileRead::Status::Read || read.tracks.size() != 1 ||
                    read.tracks[0].toVectors() != std::vector<MidiBytes>{event[0], event[0]}) {
                    wrong.push_back("read " + std::to_string(i) + ": status " + std::to_string(static_cast<int>(read.status)));
                }
            }
        },
        {name, other});
    stop.store(true);
    swapper.join();
    EXPECT_TRUE(returned) << "a check waited on the pipe until the watchdog opened it";
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

} // namespace
