#pragma once

// The base of both device classes: one transceiver and the device interface in one object,
// with the single send path that every device operation uses.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/MidiBytes.h"
#include "foundation/MidiMessageList.h"
#include "foundation/SysExMessageTransceiver.h"
#include "manager/FirmwareFileAccess.h"
#include "manager/QuorvaneDevice.h"
#include "manager/ValueCache.h"

namespace Quorvane {

class Device : public SysExMessageTransceiver, public QuorvaneDevice {
public:
    // The first generation's Reset command; the only one a unit in its firmware uploader accepts.
    static constexpr std::uint16_t resetCommand = 0x4010;

    // The name (of the port or configuration session) is accepted and not kept.
    Device(std::shared_ptr<MidiMessageSender> sender, const std::string& name, std::int32_t sessionId,
           std::int32_t firstTransactionId);
    Device(std::shared_ptr<MidiInputPort> input, std::shared_ptr<MidiOutputPort> output, const std::string& name,
           std::int32_t sessionId, std::int32_t firstTransactionId);
    ~Device() override;

    // Queues one request: takes `transactionId` or draws the next one. In firmware uploader mode
    // a first-generation request other than Reset is refused and its callback never runs.
    void send(std::shared_ptr<SysExMessage> message, ReplyCallback callback,
              std::optional<std::int32_t> transactionId = std::nullopt);

    // Starts the upload of a firmware file on the device's upload thread and returns at once.
    // The thread reads and checks the file, asks the unit for its mode (waiting at most
    // firmwareModeWait) and goes on only in bootloader mode: then uploader mode, the first
    // message under transaction id 0, and the rest paced by the acknowledgements. An exception
    // on the thread ends the update as failed, with an ERROR line that names the file.
    void UpdateFirmware(std::string path) override;
    // The same with the messages of a file checked before (the device manager's, kept while the
    // unit restarted into its bootloader; never empty): the file is not read again; `path` names
    // it in the log.
    void uploadCheckedFirmware(std::string path, MidiMessageList messages);

    // The reply callback of every upload message: the next message after an acknowledgement,
    // RebootApp after the last; an ERROR line and the end of the upload for anything else.
    void sendNextFirmwareUpdateMessage(const std::shared_ptr<SysExMessage>& reply);

    // How the device reads firmware files, and the largest file it reads; installed by the
    // device manager when it creates the device. Without it UpdateFirmware refuses with an ERROR
    // line.
    void setFirmwareFileAccess(std::shared_ptr<FirmwareFileAccess> access, std::uint64_t maxBytes);

    // True from UpdateFirmware until the upload has ended (sent, refused or failed).
    bool firmwareUpdateRunning();
    // Where that upload stands: starting (the file's check, the unit's mode, the first
    // message), uploading (the rest, paced by acknowledgements) or neither.
    enum class FirmwareUploadStage { None, Starting, Uploading };
    FirmwareUploadStage firmwareUploadStage();

    // When the device manager last handed the device a message of its unit, and when the device
    // last sent an upload message, both on the manager's clock (the clock's epoch before the
    // first): an upload that neither side has moved for a while is stalled, and a new update may
    // replace it. An upload whose mode came from the value cache begins without a word from the
    // unit, so its own messages count too.
    void noteMessageFromUnit(std::chrono::steady_clock::time_point at) {
        lastMessageFromUnitTicks.store(at.time_since_epoch().count());
    }
    std::chrono::steady_clock::time_point lastMessageFromUnit() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastMessageFromUnitTicks.load()));
    }
    std::chrono::steady_clock::time_point lastUploadMessageSent() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastUploadMessageSentTicks.load()));
    }
    // The clock of those stamps: the device manager installs its own when it creates the
    // device; the steady clock until then.
    void setUploadClock(std::function<std::chrono::steady_clock::time_point()> clock);

    static constexpr std::chrono::milliseconds defaultFirmwareModeWait{2000};
    void setFirmwareModeWait(std::chrono::milliseconds wait) { firmwareModeWait.store(wait); }

    // 1.4.2, or 1.4.2b7 when the fourth byte is not 0.
    static std::string FirmwareVersionToString(const DevFirmwareVersion& version);
    // 2.1
    static std::string HardwareVersionToString(const DevHardwareVersion& version);

    // Identity written once by the device manager right after construction.
    std::uint64_t serialNumber = 0;
    std::uint16_t productId = 0;
    std::uint32_t deviceSessionId = 0;

    // Values read from the unit and the identity recorded at creation. Only values the unit
    // sent are stored; nothing expires while the device lives.
    ValueCache valueCache;

protected:
    // Ends the upload thread and waits for it. The device classes call it first in their
    // destructors: the thread calls their DevOpMode, which must not outlive them.
    void stopFirmwareUpload();

private:
    // `checked`: the messages to upload; none: the file at `path` is read and checked first.
    void startFirmwareUpload(std::string path, std::optional<MidiMessageList> checked);
    void runFirmwareUpload(const std::string& path, std::optional<MidiMessageList> checked);
    // After an exception on the upload thread: the update ends as failed.
    void firmwareUploadFailed(const std::string& path, std::optional<std::string_view> failure);
    // Waits for the mode answer in short slices, so a stop request is seen promptly.
    std::optional<DeviceMode> waitForMode(std::future<DeviceMode>& mode);
    void sendFirmwareMessage(MidiBytes message);

    std::atomic<std::chrono::milliseconds> firmwareModeWait{defaultFirmwareModeWait};
    std::atomic<std::chrono::steady_clock::rep> lastMessageFromUnitTicks{0}; // written by the dispatcher
    std::atomic<std::chrono::steady_clock::rep> lastUploadMessageSentTicks{0}; // by sendFirmwareMessage

    std::mutex firmwareMutex;
    bool firmwareStopRequested = false;                 // under firmwareMutex
    bool firmwareUploadStarting = false;                // under firmwareMutex
    bool firmwareUploading = false;                     // under firmwareMutex: acknowledgements awaited
    std::shared_ptr<FirmwareFileAccess> firmwareFiles;  // under firmwareMutex
    std::uint64_t firmwareMaxBytes = 0;                 // under firmwareMutex
    std::function<std::chrono::steady_clock::time_point()> uploadClock; // under firmwareMutex; empty: steady
    MidiMessageList firmwareMessages;                   // under firmwareMutex: the upload's messages
    std::size_t nextFirmwareMessage = 0;                // under firmwareMutex: the next one to send
    std::thread firmwareThread;                         // under firmwareMutex; joined by stopFirmwareUpload
};

} // namespace Quorvane
