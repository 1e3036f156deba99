// The firmware upload of a device: the upload thread that checks the file (unless it was
// checked before the unit restarted) and the unit's mode and sends the first message, and the
// acknowledgement chain that sends the rest on the thread that delivers the device's replies.

#include "manager/Device.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "foundation/Log.h"
#include "foundation/SysEx2Message.h"
#include "foundation/ThreadEdge.h"
#include "manager/FirmwareFileCheck.h"
#include "manager/FirmwareUpdateSysExMessage.h"

namespace Quorvane {
namespace {

// The first generation's acknowledgement command and its data: two bytes, then the error code.
constexpr std::uint16_t sysEx1AckCommand = 15;
constexpr std::size_t sysEx1AckLength = 3;

// How often a waiting upload thread looks at the mode answer while it also waits for a stop.
constexpr std::chrono::milliseconds modeAnswerSlice{5};

// True for an acknowledgement; otherwise logs why not.
bool isAcknowledgement(const SysExMessage& reply) {
    if (reply.version == SysExMessage::VersionSysEx1) {
        if (reply.command != sysEx1AckCommand) {
            makeLogLine(LogLevel::ERROR) << "Got a SysEx1 message that wasn't an ACK";
            return false;
        }
        if (reply.data.size() != sysEx1AckLength) {
            makeLogLine(LogLevel::ERROR) << "Ack message has unknown data length of " << reply.data.size()
                                         << ", expected 3";
            return false;
        }
        if (reply.data[2] != 0) {
            makeLogLine(LogLevel::ERROR) << "Ack had non-zero error code: " << static_cast<int>(reply.data[2]);
            return false;
        }
        return true;
    }
    const SysEx2Message ack{reply};
    if (!ack.valid || ack.msgType != SysEx2MsgType::Ack) {
        makeLogLine(LogLevel::ERROR) << "Got a SysEx2 message that wasn't an ACK";
        return false;
    }
    if (ack.errorCode != 0) {
        makeLogLine(LogLevel::ERROR) << "SysEx2 Ack had non-zero error code: " << static_cast<int>(ack.errorCode);
        return false;
    }
    return true;
}

} // namespace

void Device::setFirmwareFileAccess(std::shared_ptr<FirmwareFileAccess> access, std::uint64_t maxBytes) {
    std::lock_guard lock(firmwareMutex);
    firmwareFiles = std::move(access);
    firmwareMaxBytes = maxBytes;
}

void Device::setUploadClock(std::function<std::chrono::steady_clock::time_point()> clock) {
    std::lock_guard lock(firmwareMutex);
    uploadClock = std::move(clock);
}

void Device::UpdateFirmware(std::string path) {
    {
        std::lock_guard lock(firmwareMutex);
        if (!firmwareFiles) {
            makeLogLine(LogLevel::ERROR) << "Cannot update firmware from " << escapeForLog(path)
                                         << ": no firmware file reader is installed";
            return;
        }
    }
    startFirmwareUpload(std::move(path), std::nullopt);
}

void Device::uploadCheckedFirmware(std::string path, MidiMessageList messages) {
    startFirmwareUpload(std::move(path), std::move(messages));
}

void Device::startFirmwareUpload(std::string path, std::optional<MidiMessageList> checked) {
    std::lock_guard lock(firmwareMutex);
    if (firmwareStopRequested) {
        return; // the device is going away
    }
    // A second file would replace the rest of the running upload's messages mid-way.
    if (firmwareUploading) {
        makeLogLine(LogLevel::ERROR) << "A firmware upload of this device is running; not updating from "
                                     << escapeForLog(path);
        return;
    }
    if (firmwareUploadStarting) {
        makeLogLine(LogLevel::ERROR) << "A firmware upload of this device is already starting; not updating from "
                                     << escapeForLog(path);
        return;
    }
    if (firmwareThread.joinable()) {
        firmwareThread.join(); // the last upload thread has finished its work
    }
    firmwareUploadStarting = true;
    try {
        firmwareThread = std::thread([this, path = std::move(path), checked = std::move(checked)]() mutable {
            catchAtEdge([&](EdgeFailure failure) { firmwareUploadFailed(path, failure); },
                        [&] { runFirmwareUpload(path, std::move(checked)); });
        });
    } catch (...) {
        firmwareUploadStarting = false;
        throw;
    }
}

void Device::firmwareUploadFailed(const std::string& path, std::optional<std::string_view> failure) {
    makeLogLine(LogLevel::ERROR) << "Firmware upload from " << escapeForLog(path) << " failed: "
                                 << (failure ? escapeForLog(*failure) : "an unknown exception");
    std::lock_guard lock(firmwareMutex);
    firmwareUploadStarting = false;
    firmwareUploading = false;
    firmwareMessages.clear();
}

void Device::runFirmwareUpload(const std::string& path, std::optional<MidiMessageList> checked) {
    const auto finished = [this] {
        std::lock_guard lock(firmwareMutex);
        firmwareUploadStarting = false;
    };

    MidiMessageList messages;
    if (checked) {
        messages = std::move(*checked);
    } else {
        std::shared_ptr<FirmwareFileAccess> access;
        std::uint64_t maxBytes = 0;
        {
            std::lock_guard lock(firmwareMutex);
            access = firmwareFiles;
            maxBytes = firmwareMaxBytes;
        }
        FirmwareCheck check = readFirmwareFile(*access, path, maxBytes);
        if (!check.passed()) {
            finished();
            return;
        }
        messages = std::move(check.messages);
    }

    // Only a bootloader takes an upload: an application would read the messages as requests.
    std::optional<DeviceMode> mode;
    try {
        std::future<DeviceMode> answer = DevOpMode();
        mode = waitForMode(answer);
    } catch (const std::exception& e) {
        makeLogLine(LogLevel::ERROR) << "Could not ask the device for its mode before the firmware upload: "
                                     << escapeForLog(e.what());
    }
    if (!mode) {
        finished();
        return;
    }
    if (*mode != DeviceMode::Bootloader) {
        makeLogLine(LogLevel::ERROR) << "Refusing firmware upload from " << escapeForLog(path)
                                     << ": the device is not in its bootloader";
        finished();
        return;
    }

    MidiBytes first;
    {
        std::lock_guard lock(firmwareMutex);
        if (firmwareStopRequested) {
            firmwareUploadStarting = false;
            return;
        }
        enterFirmwareUploaderMode();
        firmwareUploading = true;
        const MidiMessageList::Message front = messages.front();
        first.assign(front.begin(), front.end());
        firmwareMessages = std::move(messages);
        nextFirmwareMessage = 1;
    }
    // Logged before the first message leaves: the acknowledgements may carry the whole upload
    // to its end before this thread runs again.
    makeLogLine(LogLevel::INFO) << "Began the firmware upload process with transaction id " << 0;
    sendFirmwareMessage(std::move(first));
    finished();
}

std::optional<QuorvaneDevice::DeviceMode> Device::waitForMode(std::future<DeviceMode>& mode) {
    const auto wait = firmwareModeWait.load();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // In slices, so that a stop request is seen promptly; the answer ends a slice at once.
        if (mode.wait_for(std::min<std::chrono::steady_clock::duration>(modeAnswerSlice, deadline - now)) ==
            std::future_status::ready) {
            return mode.get(); // an error inside reaches the caller's catch
        }
        std::lock_guard lock(firmwareMutex);
        if (firmwareStopRequested) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            makeLogLine(LogLevel::ERROR) << "The device did not tell its mode within " << wait.count()
                                         << " ms; firmware not uploaded";
            return std::nullopt;
        }
    }
}

void Device::sendFirmwareMessage(MidiBytes message) {
    // Every upload message goes out under transaction id 0, which is where the unit answers.
    // It leaves at once on the calling thread (the upload thread, then the thread that
    // delivers the acknowledgement) rather than through the send thread: the upload is paced
    // by the acknowledgements alone, and a hop through the send queue per message would cost
    // a third of its rate. Only one upload message is ever in flight.
    //
    // Stamped before it leaves: the upload stops counting as starting once its first message is
    // out, and must count as moving from then on. The clock is read outside the lock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    {
        std::lock_guard lock(firmwareMutex);
        clock = uploadClock;
    }
    const auto sent = clock ? clock() : std::chrono::steady_clock::now();
    lastUploadMessageSentTicks.store(sent.time_since_epoch().count());
    FirmwareUpdateSysExMessage upload(std::move(message));
    upload.transactionId = 0;
    setPendingCallback([this](std::shared_ptr<SysExMessage> reply) { sendNextFirmwareUpdateMessage(reply); }, 0);
    sendOnTransport(upload.toMidiMessage());
}

void Device::sendNextFirmwareUpdateMessage(const std::shared_ptr<SysExMessage>& reply) {
    std::optional<MidiBytes> next;
    {
        std::lock_guard lock(firmwareMutex);
        if (!firmwareUploading || firmwareStopRequested) {
            return; // a late or repeated answer after the upload ended
        }
        if (!reply || !isAcknowledgement(*reply)) {
            // The upload stops here; the unit stays in its bootloader.
            firmwareUploading = false;
            firmwareMessages.clear();
            return;
        }
        if (nextFirmwareMessage < firmwareMessages.size()) {
            const MidiMessageList::Message message = firmwareMessages[nextFirmwareMessage++];
            next.emplace(message.begin(), message.end());
        } else {
            firmwareUploading = false;
            firmwareMessages.clear();
        }
    }
    if (next) {
        sendFirmwareMessage(std::move(*next));
        return;
    }
    makeLogLine(LogLevel::INFO) << "Last firmware message reached, rebooting to application mode.";
    RebootApp();
}

void Device::stopFirmwareUpload() {
    std::thread thread;
    {
        std::lock_guard lock(firmwareMutex);
        firmwareStopRequested = true;
        thread = std::move(firmwareThread);
    }
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach(); // the upload thread let go of the device's last owner; it ends at once
    } else {
        thread.join();
    }
}

bool Device::firmwareUpdateRunning() {
    std::lock_guard lock(firmwareMutex);
    return firmwareUploadStarting || firmwareUploading;
}

Device::FirmwareUploadStage Device::firmwareUploadStage() {
    std::lock_guard lock(firmwareMutex);
    if (firmwareUploadStarting) {
        return FirmwareUploadStage::Starting;
    }
    return firmwareUploading ? FirmwareUploadStage::Uploading : FirmwareUploadStage::None;
}

} // namespace Quorvane
