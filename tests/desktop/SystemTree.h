#pragma once

// A fixture tree of procfs and sysfs files in a temporary folder, for the report's sections.

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TemporaryFolder.h"

namespace Quorvane::Testing {

class SystemTree {
public:
    const std::filesystem::path& root() const { return folder.path(); }

    void file(const std::string& path, const std::string& text) {
        const auto at = root() / path;
        std::filesystem::create_directories(at.parent_path());
        std::ofstream(at) << text;
    }
    void folderAt(const std::string& path) { std::filesystem::create_directories(root() / path); }
    // A link as sysfs makes them: relative targets are fine, absolute ones are under the tree.
    void link(const std::string& path, const std::string& targetBelowRoot) {
        const auto at = root() / path;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(root() / targetBelowRoot, at);
    }

    // A USB device with one audio interface whose card is `card`.
    void usbSoundCard(int card, const std::string& device, const std::string& vendor, const std::string& product,
                      const std::string& release) {
        const std::string usb = "sys/devices/pci0000:00/usb1/" + device;
        file(usb + "/idVendor", vendor + "\n");
        file(usb + "/idProduct", product + "\n");
        file(usb + "/bcdDevice", release + "\n");
        file(usb + "/manufacturer", "Maker\n");
        file(usb + "/product", "Router\n");
        file(usb + "/" + device + ":1.0/modalias", "usb:v" + vendor + "p" + product + "d" + release + "ic01\n");
        folderAt("sys/bus/usb/drivers/snd-usb-audio");
        link(usb + "/" + device + ":1.0/driver", "sys/bus/usb/drivers/snd-usb-audio");
        link("sys/class/sound/card" + std::to_string(card) + "/device", usb + "/" + device + ":1.0");
    }

private:
    TemporaryFolder folder;
};

} // namespace Quorvane::Testing
