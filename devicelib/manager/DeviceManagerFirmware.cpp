// The device manager's firmware side: a checked file's messages are recorded for its device,
// which is sent to its bootloader; the bootloader's new device object uploads them (dispatch
// step in DeviceManagerInbound.cpp). A download fetches the file into the firmware folder first.

#include "manager/DeviceManager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "foundation/Log.h"
#include "manager/FirmwareDownloadName.h"
#include "manager/FirmwareFileCheck.h"
#include "manager/OperationResult.h"

namespace Quorvane {
namespace {

bool liesDirectlyInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    // "folder/" normalises to itself; its parent_path() is the folder without the separator.
    return file.lexically_normal().parent_path() == (folder / "").lexically_normal().parent_path();
}

} // namespace

std::uint64_t DeviceManager::keyOfDevice(const QuorvaneDevice* device) const {
    for (const auto& [key, known] : devices) {
        if (static_cast<const QuorvaneDevice*>(known.get()) == device) {
            return key;
        }
    }
    return 0;
}

std::future<bool> DeviceManager::LoadLocalFirmware(std::shared_ptr<QuorvaneDevice> device, std::string path) {
    if (!firmwareFiles) {
        makeLogLine(LogLevel::ERROR) << "Cannot load firmware file " << escapeForLog(path)
                                     << ": no firmware file reader is installed";
        return readyFuture(false);
    }
    {
        std::lock_guard lock(devicesMutex);
        if (keyOfDevice(device.get()) == 0) {
            return readyFuture(false); // not a device of this manager: false, without a line
        }
    }
    // Checked before the reboot: a bad file must not strand the unit in its bootloader. What
    // passed is what the bootloader gets, whatever becomes of the file meanwhile. Read without
    // devicesMutex: a file of the full bound takes a while.
    FirmwareCheck check = readFirmwareFile(*firmwareFiles, path, firmwareMaxDownloadBytes);
    if (!check.passed()) {
        return readyFuture(false);
    }
    std::lock_guard lock(devicesMutex);
    const std::uint64_t key = keyOfDevice(device.get());
    if (key == 0) {
        return readyFuture(false); // gone while the file was read
    }
    Device& known = *devices.at(key);
    if (!known.hasUsbOutput()) {
        makeLogLine(LogLevel::ERROR) << "Refusing firmware update over RTP for device ID " << key
                                     << ": a USB connection is required (the bootloader does not support RTP).";
        return readyFuture(false);
    }
    if (uploadWouldBeCut(key, known)) {
        return readyFuture(false);
    }
    pendingFirmwareFiles[key] = PendingFirmware{path, std::move(check.messages)};
    makeLogLine(LogLevel::INFO) << "Setting firmware update file of " << escapeForLog(path) << " to device ID "
                                << key;
    openBulkTransferWindow(key);
    known.RebootBL();
    return readyFuture(true);
}

bool DeviceManager::uploadWouldBeCut(std::uint64_t key, Device& device) const {
    switch (device.firmwareUploadStage()) {
    case Device::FirmwareUploadStage::None:
        return false;
    case Device::FirmwareUploadStage::Starting:
        makeLogLine(LogLevel::ERROR) << "Refusing firmware update for device ID " << key
                                     << ": a firmware upload to the unit is starting";
        return true;
    case Device::FirmwareUploadStage::Uploading:
        // An upload waits for ever for an acknowledgement that may never come; once neither the
        // unit nor the upload has sent anything for the bulk-transfer window's time, a new update
        // may replace it. The upload's own messages count: one whose mode came from the device's
        // cache begins without a word from a unit that may have been quiet for longer.
        if (now() >= std::max(device.lastMessageFromUnit(), device.lastUploadMessageSent()) + BulkTransferWindow::length) {
            return false;
        }
        makeLogLine(LogLevel::ERROR) << "Refusing firmware update for device ID " << key
                                     << ": a firmware upload to the unit is running";
        return true;
    }
    return false;
}

void DeviceManager::startPendingFirmwareUpdate(std::uint64_t key, Device& device) {
    const auto pending = pendingFirmwareFiles.find(key);
    if (pending == pendingFirmwareFiles.end()) {
        return;
    }
    PendingFirmware firmware = std::move(pending->second);
    pendingFirmwareFiles.erase(pending);
    makeLogLine(LogLevel::INFO) << "Found device in bootloader that should update firmware with the file "
                                << escapeForLog(firmware.path);
    openBulkTransferWindow(key);
    // The device asks the unit for its mode on its own thread before it sends anything.
    device.uploadCheckedFirmware(std::move(firmware.path), std::move(firmware.messages));
}

std::future<bool> DeviceManager::DownloadFirmware(std::shared_ptr<QuorvaneDevice> device, std::string url) {
    if (!firmwareFiles) {
        makeLogLine(LogLevel::ERROR) << "Cannot download firmware from " << escapeForLog(url)
                                     << ": no firmware downloader is installed";
        return readyFuture(false);
    }
    if (urlScheme(url) != firmwareDownloadScheme) {
        makeLogLine(LogLevel::ERROR) << "Refusing firmware download from " << escapeForLog(url) << ": only "
                                     << firmwareDownloadScheme << " is allowed";
        return readyFuture(false);
    }
    const std::filesystem::path folder(firmwareFolder_);
    const std::filesystem::path target = folder / firmwareFileNameForUrl(url);
    if (!liesDirectlyInside(target, folder)) {
        makeLogLine(LogLevel::ERROR) << "Refusing firmware download from " << escapeForLog(url)
                                     << ": its file would land outside the firmware folder";
        return readyFuture(false);
    }

    // A name the folder cannot hold would fail only once the whole body had come.
    const long nameLimit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameLimit > 0 && target.filename().string().size() > static_cast<std::size_t>(nameLimit)) {
        makeLogLine(LogLevel::ERROR) << "Refusing firmware download from " << escapeForLog(url)
                                     << ": its file name is longer than the " << nameLimit
                                     << " bytes a name in the firmware folder may have";
        return readyFuture(false);
    }
    const ReplacementTarget place = replacementTarget(target);
    if (!place.replaceable()) {
        makeLogLine(LogLevel::ERROR) << "Refusing firmware download from " << escapeForLog(url) << ": cannot write "
                                     << escapeForLog(target.string()) << ": "
                                     << (place.notRegular ? std::string("not a regular file")
                                                          : escapeForLog(std::system_category().message(place.error)));
        return readyFuture(false);
    }

    const DownloadOutcome outcome = downloadIntoPlace(url, place);
    switch (outcome.kind) {
    case DownloadOutcome::Kind::Complete:
        break;
    case DownloadOutcome::Kind::Failed:
        makeLogLine(LogLevel::ERROR) << "Firmware download from " << escapeForLog(url)
                                     << " failed: " << escapeForLog(outcome.error);
        return readyFuture(false);
    case DownloadOutcome::Kind::NotStarted:
        // A file an earlier download left there is used, once it passes the check.
        makeLogLine(LogLevel::WARN) << "Firmware download from " << escapeForLog(url)
                                    << " could not start (" << escapeForLog(outcome.error)
                                    << "); trying the file an earlier download left at "
                                    << escapeForLog(target.string());
        break;
    }
    return LoadLocalFirmware(std::move(device), target.string());
}

DownloadOutcome DeviceManager::downloadIntoPlace(const std::string& url, const ReplacementTarget& place) {
    DownloadRequest request;
    request.url = url;
    request.allowedScheme = firmwareDownloadScheme;
    request.connectTimeout = firmwareConnectTimeout;
    request.stallTimeout = firmwareStallTimeout;
    request.maxBytes = firmwareMaxDownloadBytes;
    request.transferTimeout = firmwareDownloadTimeout;
    request.stopRequested = [this] { return isStopped(); };

    // The download creates its file new beside the one it replaces; a name that is taken is
    // given up for another.
    DownloadOutcome outcome;
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        request.destination = place.file.parent_path() / randomTemporaryName();
        outcome = firmwareFiles->download(request);
        if (outcome.created || outcome.fileError != EEXIST) {
            break;
        }
    }
    if (outcome.kind == DownloadOutcome::Kind::Complete) {
        {
            // The download closed the file it created: opened again (without waiting, and only
            // as a regular file) to take the old file's owner and bits through its descriptor.
            CloseOnExecFile downloaded(request.destination, CloseOnExecFile::Mode::ReadRegular);
            keepOwnerAndPermissions(downloaded, place);
        }
        if (::rename(request.destination.c_str(), place.file.c_str()) == 0) {
            return outcome;
        }
        const int error = errno;
        outcome.kind = DownloadOutcome::Kind::Failed;
        outcome.error = "could not move the file into place at " + place.file.string() + ": " +
                        std::system_category().message(error);
        // A folder that refuses the rename may refuse the removal too: the user is told what stays.
        if (::unlink(request.destination.c_str()) != 0 && errno != ENOENT) {
            outcome.error += "; the downloaded file stays at " + request.destination.string();
        }
        return outcome;
    }
    if (outcome.fileError != 0) {
        // The temporary file's name means nothing to the user, and it is gone.
        outcome.error = "could not write " + place.file.string() + ": " + std::system_category().message(outcome.fileError);
    }
    if (outcome.created) {
        std::error_code ignored;
        std::filesystem::remove(request.destination, ignored);
    }
    return outcome;
}

} // namespace Quorvane
