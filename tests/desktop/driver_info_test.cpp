// Section three of the report from fixture trees: sound modules, sound cards, USB devices,
// missing and unreadable folders.

#include "desktop/DriverInfo.h"

#include <gtest/gtest.h>

#include "SystemTree.h"
#include "support/RecordedLog.h"

using namespace Quorvane::Testing;
using Quorvane::LogLevel;

namespace {

TEST(DriverInfo, ListsModulesCardsAndUsbDevices) {
    SystemTree tree;
    // Modules are listed by name, snd first from its folder under sys/module; usbcore has a folder
    // there but is not expected in the list.
    tree.file("proc/asound/modules", " 0 snd_hda_intel\n 1 snd_usb_audio\n");
    // snd_usb_audio's version comes from srcversion and snd_hda_intel's from version; snd has
    // neither, so it shows the kernel release from osrelease.
    tree.file("sys/module/snd_usb_audio/srcversion", "ABC123\n");
    tree.file("sys/module/snd_hda_intel/version", "1.0\n");
    tree.folderAt("sys/module/usbcore");
    tree.file("proc/sys/kernel/osrelease", "6.1.0-test\n");
    tree.folderAt("sys/module/snd");
    // The second line of the card entry becomes the card's Description.
    tree.file("proc/asound/cards", " 1 [Router         ]: USB-Audio - Router\n                      Maker Router at usb-1-2\n");
    // Makes interface 1-2:1.0 with a driver link, which gives the card's Service and its Hardware
    // ID from modalias.
    tree.usbSoundCard(1, "1-2", "0001", "0066", "0501");
    tree.file("sys/class/sound/card1/id", "Router\n");
    tree.link("sys/bus/usb/devices/1-2", "sys/devices/pci0000:00/usb1/1-2");
    tree.link("sys/bus/usb/devices/1-2:1.0", "sys/devices/pci0000:00/usb1/1-2/1-2:1.0");
    // An empty device folder is listed with an empty name and only its Instance ID.
    tree.folderAt("sys/devices/pci0000:00/usb1/3-1");
    tree.link("sys/bus/usb/devices/3-1", "sys/devices/pci0000:00/usb1/3-1"); // no product: untitled
    RecordedLog log;
    DumpDriverInfo(tree.root());
    // The USB device's Hardware ID lists the id with the release first, then the id without it.
    EXPECT_EQ(log.textsAt(LogLevel::INFO),
              (std::vector<std::string>{
                  "--- Installed Audio/MIDI Driver Packages ---",
                  "  [0] \"snd\"",
                  "      Version: 6.1.0-test",
                  "  [1] \"snd_hda_intel\"",
                  "      Version: 1.0",
                  "  [2] \"snd_usb_audio\"",
                  "      Version: ABC123",
                  "  (3 driver packages found)",
                  "--- Sound, Video and Game Controllers (present devices) ---",
                  "  [0] \"Router\"",
                  "      Description: Maker Router at usb-1-2",
                  "      Manufacturer: Maker",
                  "      Service: snd-usb-audio",
                  "      Hardware ID: usb:v0001p0066d0501ic01",
                  "      Instance ID: /sys/devices/pci0000:00/usb1/1-2/1-2:1.0",
                  "--- USB Devices (present devices) ---",
                  "  [0] \"Router\"",
                  "      Description: Router",
                  "      Manufacturer: Maker",
                  "      Hardware ID: usb:v0001p0066d0501; usb:v0001p0066",
                  "      Instance ID: /sys/devices/pci0000:00/usb1/1-2",
                  "  [1] \"\"",
                  "      Instance ID: /sys/devices/pci0000:00/usb1/3-1",
              }));
    EXPECT_TRUE(log.textsAt(LogLevel::WARN).empty());
}

TEST(DriverInfo, MissingFoldersListNothing) {
    SystemTree tree;
    // Only snd exists, so one package is counted with the singular word, and both device parts
    // find nothing.
    tree.file("sys/module/snd/srcversion", "X\n");
    RecordedLog log;
    DumpDriverInfo(tree.root());
    EXPECT_TRUE(log.contains(LogLevel::INFO, "  (1 driver package found)"));
    EXPECT_EQ(log.count(LogLevel::INFO, "  (no devices found)"), 2u);
    // Folders that are absent are not warnings.
    EXPECT_TRUE(log.textsAt(LogLevel::WARN).empty());
}

// A folder that is there but cannot be listed (here a file in its place, which stops the
// superuser too) gives the WARN line of its part; the other parts still run.
TEST(DriverInfo, UnreadableFoldersWarn) {
    SystemTree tree;
    // A file in place of each of the three folders makes each part unable to list them.
    tree.file("sys/module", "");
    tree.file("sys/class/sound", "");
    tree.file("sys/bus/usb/devices", "");
    RecordedLog log;
    DumpDriverInfo(tree.root());
    // One warning per part, in section order, and the USB header is still logged.
    EXPECT_EQ(log.textsAt(LogLevel::WARN),
              (std::vector<std::string>{"  Could not build class driver list", "  Could not enumerate MEDIA devices",
                                        "  Could not enumerate USB devices"}));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "--- USB Devices (present devices) ---"));
}

} // namespace
