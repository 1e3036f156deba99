// Bulk preset backup and restore. The backup asks the unit for a dump, acknowledges each bulk
// message to release the next and writes the file once the last has come; the restore replays
// a file, one message per answer of the unit, on the USB output. Both run on the reply path
// (the inbound worker); the watch thread ends a transfer that stops making progress.

#include "sysex2/SysEx2Device.h"

#include "foundation/Log.h"
#include "manager/DeviceManager.h"
#include "manager/OperationResult.h"
#include "sysex2/SysEx2BulkFile.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"

#include <filesystem>
#include <iterator>
#include <sstream>
#include <system_error>

namespace Quorvane {

namespace {

// The bulk header kind that marks the final message of a backup; takeBulkMessage compares each
// header's kind with it, and any other kind means more messages follow.
constexpr std::int32_t lastBulkKind = 2;

// Fetches the singleton as a DeviceManager. A missing instance, an instance of another type (the
// cast yields null) and an exception from getInstance all log under the caller's operation name
// and come back as null, so callers only test for null.
std::shared_ptr<DeviceManager> bulkTransferManager(const char* operation) {
    try {
        auto manager = std::dynamic_pointer_cast<DeviceManager>(DeviceManager::getInstance());
        if (!manager) {
            makeLogLine(LogLevel::ERROR) << operation << ": no device manager to run the transfer; nothing sent";
        }
        return manager;
    } catch (const std::exception& e) {
        makeLogLine(LogLevel::ERROR) << operation << ": no device manager to run the transfer ("
                                     << escapeForLog(e.what()) << "); nothing sent";
        return nullptr;
    }
}

} // namespace

// The product id fills the bits from 50 up and the serial number the low bits: product 0x0102 with
// serial 5 gives (0x0102 << 50) | 5. Keys stay distinct per unit while the serial number fits in
// 50 bits.
std::uint64_t SysEx2Device::ownDeviceKey() const { return (static_cast<std::uint64_t>(productId) << 50) | serialNumber; }

// The notify wakes the watch thread, so a wait_until already running recomputes its deadline from
// lastProgress with the new limit instead of sleeping out the old one.
void SysEx2Device::setBulkTransferStallLimit(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(bulk.mutex);
        bulk.stallLimit = limit;
    }
    bulk.changed.notify_all();
}

// Claims the manager's single bulk slot for this device, resets every transfer field under
// bulk.mutex and returns the new generation. Each callback of the transfer captures that
// generation; once finishBulkTransfer or a later begin changes it, stale callbacks find a mismatch
// and do nothing. On failure nothing of a running transfer's state is touched and nullopt is
// returned.
std::optional<std::uint64_t> SysEx2Device::beginBulkTransfer(BulkKind kind, const char* operation,
                                                              std::shared_ptr<std::promise<bool>> result,
                                                              std::string path, std::uint64_t windowKey) {
    const std::shared_ptr<DeviceManager> manager = bulkTransferManager(operation);
    if (!manager) {
        return std::nullopt;
    }
    const std::uint64_t key = ownDeviceKey();
    if (!manager->claimBulkTransfer(key)) {
        makeLogLine(LogLevel::ERROR) << operation << ": another bulk transfer is running; nothing sent";
        return std::nullopt;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(bulk.mutex);
        bulk.kind = kind;
        // finishBulkTransfer increments the generation again, so a finished transfer's number
        // never matches the current one.
        generation = ++bulk.generation;
        bulk.messages.clear();
        bulk.total = 0;
        bulk.answered = 0;
        bulk.refused = 0;
        bulk.path = std::move(path);
        bulk.transactionId = 0;
        bulk.result = std::move(result);
        // Held weakly (it is read with lock()), so a transfer does not keep the manager alive.
        bulk.manager = manager;
        bulk.windowKey = windowKey;
        // The stall clock starts here; each accepted message or answer moves lastProgress on.
        bulk.lastProgress = std::chrono::steady_clock::now();
        // The watch thread starts with the first transfer and is reused for every later one; only
        // stopBulkTransfers joins it.
        if (!bulk.watch.joinable()) {
            bulk.watch = std::thread([this] { watchBulkTransfers(); });
        }
    }
    // Wakes a watch thread that sleeps while no transfer runs, so it starts timing this one.
    bulk.changed.notify_all();
    return generation;
}

// Acts only on the first call for the current, running generation; later or stale calls return at
// once. It clears the queue, bumps the generation so pending callbacks turn into no-ops, gives the
// bulk slot back to the manager, logs the outcome and settles the promise with false unless
// resolveBulkResult has already taken it.
void SysEx2Device::finishBulkTransfer(std::uint64_t generation, BulkOutcome outcome) {
    std::shared_ptr<std::promise<bool>> unresolved;
    std::shared_ptr<DeviceManager> manager;
    std::uint64_t windowKey = 0;
    {
        std::lock_guard lock(bulk.mutex);
        if (generation != bulk.generation || bulk.kind == BulkKind::none) {
            return;
        }
        bulk.kind = BulkKind::none;
        ++bulk.generation;
        bulk.messages.clear();
        // Null when resolveBulkResult already set the future to true; that true then stands, so a
        // true future means the transfer got going, not that it ended well.
        unresolved = std::move(bulk.result);
        manager = bulk.manager.lock();
        bulk.manager.reset();
        windowKey = bulk.windowKey;
    }
    bulk.changed.notify_all();
    // Released before the outcome is told: whoever reads it may start the next transfer. The
    // manager is let go before then too, so this thread (often the manager's own inbound worker)
    // never holds its last reference once the outcome is known.
    if (manager) {
        manager->endBulkTransfer(ownDeviceKey(), windowKey);
        manager.reset();
    }
    // Empty text is passed where the caller has already logged its own line, as takeDumpAnswer
    // does.
    if (!outcome.text.empty()) {
        makeLogLine(outcome.level) << outcome.text;
    }
    if (unresolved) {
        unresolved->set_value(false);
    }
}

// Moves the promise out under the lock, so it is set exactly once, here or in finishBulkTransfer.
// The restore calls this on every answer; only the first call finds a promise.
void SysEx2Device::resolveBulkResult(std::uint64_t generation, bool value) {
    std::shared_ptr<std::promise<bool>> result;
    {
        std::lock_guard lock(bulk.mutex);
        if (generation == bulk.generation) {
            result = std::move(bulk.result);
        }
    }
    if (result) {
        result->set_value(value);
    }
}

// Sleeps while no transfer runs; otherwise waits until lastProgress + stallLimit and re-checks on
// every wake, since progress, a new limit or a new transfer moves the deadline. With a 5000 ms
// limit and the last progress at t, the transfer ends at t + 5000 ms.
void SysEx2Device::watchBulkTransfers() {
    std::unique_lock lock(bulk.mutex);
    while (!bulk.stopping) {
        if (bulk.kind == BulkKind::none) {
            bulk.changed.wait(lock);
            continue;
        }
        const auto deadline = bulk.lastProgress + bulk.stallLimit;
        if (std::chrono::steady_clock::now() < deadline) {
            bulk.changed.wait_until(lock, deadline);
            continue;
        }
        // Captured under the lock: if the transfer ends or another begins while the lock is
        // released, this generation no longer matches and finishBulkTransfer does nothing.
        const std::uint64_t generation = bulk.generation;
        std::ostringstream text;
        text << (bulk.kind == BulkKind::backup ? "BackupPresets" : "RestorePresets") << ": no progress for "
             << bulk.stallLimit.count() << " ms; the transfer ended";
        if (bulk.kind == BulkKind::backup) {
            text << " without a file";
        } else {
            text << " after " << bulk.answered << " of " << bulk.total << " messages";
        }
        // finishBulkTransfer takes bulk.mutex itself, so the lock is released around the call and
        // taken back before the loop tests stopping.
        lock.unlock();
        finishBulkTransfer(generation, {LogLevel::ERROR, text.str()});
        lock.lock();
    }
}

// A running transfer is ended first, so its promise reads false and its slot on the manager is
// released; only then is the watch thread told to stop and joined.
void SysEx2Device::stopBulkTransfers() {
    std::uint64_t generation = 0;
    bool running = false;
    {
        std::lock_guard lock(bulk.mutex);
        generation = bulk.generation;
        running = bulk.kind != BulkKind::none;
    }
    if (running) {
        finishBulkTransfer(generation, {LogLevel::ERROR, "Bulk transfer ended: the device went away"});
    }
    {
        std::lock_guard lock(bulk.mutex);
        bulk.stopping = true;
    }
    bulk.changed.notify_all();
    if (bulk.watch.joinable()) {
        bulk.watch.join();
    }
}

// ---- backup ------------------------------------------------------------------------------------

std::future<bool> SysEx2Device::BackupPresets(int preset, std::string path) {
    return refusingBadSelectors<bool>("BackupPresets", [&]() -> std::future<bool> {
        // Preset 0: every preset (4/1 with 0x00); another: that preset (4/4 with 0x00 and the number).
        auto request = preset == 0 ? commandMessage(SysEx2Command::dumpAllPresets, {0x00})
                                   : commandMessage(SysEx2Command::dumpPreset, {0x00, selectorByte("preset", preset)});
        auto result = std::make_shared<std::promise<bool>>();
        std::future<bool> future = result->get_future();
        // A backup's window key is this device's own key; when no transfer can begin, the dump
        // request is never sent.
        const auto generation = beginBulkTransfer(BulkKind::backup, "BackupPresets", result, std::move(path), ownDeviceKey());
        if (!generation) {
            return readyFuture(false);
        }
        // Sent only after the transfer state exists, so the dump acknowledgement always finds its
        // generation.
        send(std::move(request), [this, generation = *generation](std::shared_ptr<SysExMessage> received) {
            takeDumpAnswer(generation, received);
        });
        return future;
    });
}

// On a successful acknowledgement it records the acknowledgement's transaction id, refreshes the
// stall clock, opens the manager's window, registers the handler for bulk message 1 and resolves
// the future to true. A refused dump ends the transfer, and the future reads false.
void SysEx2Device::takeDumpAnswer(std::uint64_t generation, const std::shared_ptr<SysExMessage>& received) {
    if (!isSetSuccess(*sysEx2Reply(received))) {
        makeLogLine(LogLevel::ERROR) << "Got back ACK for Dump Request";
        // Empty text: the line above has already logged the failure.
        finishBulkTransfer(generation, {LogLevel::ERROR, ""});
        return;
    }
    std::shared_ptr<DeviceManager> manager;
    const auto transactionId = static_cast<std::int32_t>(received->transactionId);
    {
        std::lock_guard lock(bulk.mutex);
        // A stale acknowledgement registers no handler and resolves nothing.
        if (generation != bulk.generation) {
            return;
        }
        bulk.transactionId = transactionId;
        bulk.lastProgress = std::chrono::steady_clock::now();
        manager = bulk.manager.lock();
    }
    if (manager) {
        manager->openBulkTransferWindow(ownDeviceKey());
    }
    // The unit sends its first bulk message under the acknowledgement's transaction id.
    setPendingCallback([this, generation](std::shared_ptr<SysExMessage> message) {
        takeBulkMessage(generation, 1, message);
    }, transactionId);
    resolveBulkResult(generation, true);
}

// sequence counts from 1 and position from 0. The message is checked, kept in its anonymous form,
// acknowledged, and when it is the last, the kept messages are written and the transfer ends. For
// example, sequence 3 is position 2: it needs a bulk header, and kind 2 ends the backup.
void SysEx2Device::takeBulkMessage(std::uint64_t generation, std::int64_t sequence,
                                   const std::shared_ptr<SysExMessage>& received) {
    const SysEx2Message message{*received};
    const auto position = static_cast<std::size_t>(sequence - 1);
    // The first message is taken whatever it holds and is never the last; from the second on
    // each must carry a bulk header, whose kind tells the last.
    bool last = false;
    if (position > 0) {
        const auto header = message.blocks.find(SysEx2BlockKey::bulkHeader);
        if (!message.valid || header == message.blocks.end()) {
            makeLogLine(LogLevel::WARN) << "Bulk transfer: dropping response with no valid BulkHeader block";
            finishBulkTransfer(generation, {LogLevel::ERROR, "BackupPresets: bulk message " + std::to_string(sequence) +
                                                                 " had no bulk header; the transfer ended without a file"});
            return;
        }
        const auto* bulkHeader = dynamic_cast<const DataBlockBulkHeader*>(header->second.get());
        if (!bulkHeader) {
            makeLogLine(LogLevel::WARN) << "Bulk transfer: BulkHeader block had unexpected type";
            finishBulkTransfer(generation, {LogLevel::ERROR, "BackupPresets: bulk message " + std::to_string(sequence) +
                                                                 " had no bulk header; the transfer ended without a file"});
            return;
        }
        last = bulkHeader->kind == lastBulkKind;
    }
    // Every message must also be one the restore replays: ours, parsed, no command.
    MidiBytes anonymous = message.toAnonymousMidiMessage();
    // The same check, at the same position, that checkedBackupMessages applies when the file is
    // restored.
    if (const auto refusal = bulkMessageRefusal(anonymous, position, productId)) {
        finishBulkTransfer(generation, {LogLevel::ERROR, "BackupPresets: bulk message " + std::to_string(sequence) +
                                                             " refused: " + *refusal +
                                                             "; the transfer ended without a file"});
        return;
    }
    // The messages and path are copied under the lock, so the file is written without holding it.
    std::vector<MidiBytes> complete;
    std::string path;
    {
        std::lock_guard lock(bulk.mutex);
        // The watch thread may have ended the transfer since the checks above; a stale message is
        // neither kept nor acknowledged.
        if (generation != bulk.generation) {
            return;
        }
        bulk.messages.push_back(std::move(anonymous));
        bulk.lastProgress = std::chrono::steady_clock::now();
        if (last) {
            complete.assign(bulk.messages.begin(), bulk.messages.end());
            path = bulk.path;
        }
    }
    // The acknowledgement goes out before the file is written, the last one too; for every other
    // message, the unit's answer to it is the next bulk message.
    sendBulkTransferAck(generation, sequence, last);
    if (!last) {
        return;
    }
    makeLogLine(LogLevel::INFO) << "Bulk transfer done, writing " << complete.size() << " midi messages to file "
                                << escapeForLog(path);
    // The future was already resolved at the dump acknowledgement, so the outcome of the write
    // reaches only the log.
    finishBulkTransfer(generation, writeBackupFile(complete, path));
}

// Every acknowledgement uses the transaction id stored from the dump acknowledgement, so the whole
// exchange stays under one id.
void SysEx2Device::sendBulkTransferAck(std::uint64_t generation, std::int64_t sequence, bool last) {
    std::int32_t transactionId = 0;
    {
        std::lock_guard lock(bulk.mutex);
        transactionId = bulk.transactionId;
    }
    // BulkTransfer / BulkData with one bulk header: 0x40, the sequence number (4 groups), 0x00.
    auto ack = std::make_shared<SysEx2Message>();
    ack->msgType = SysEx2MsgType::BulkTransfer;
    ack->dataType = SysEx2DataType::BulkData;
    auto header = std::make_shared<DataBlockBulkHeader>();
    header->value = sequence;
    ack->blocks[SysEx2BlockKey::bulkHeader] = header;
    if (last) {
        // After the last message nothing more is expected; the answer is ignored.
        send(std::move(ack), [](std::shared_ptr<SysExMessage>) {}, transactionId);
        return;
    }
    // The handler for the answer takes it as message sequence + 1.
    send(std::move(ack), [this, generation, next = sequence + 1](std::shared_ptr<SysExMessage> message) {
        takeBulkMessage(generation, next, message);
    }, transactionId);
}

SysEx2Device::BulkOutcome SysEx2Device::writeBackupFile(const std::vector<MidiBytes>& messages,
                                                        const std::string& path) {
    // Maps replaceBackupFile's result to the outcome finishBulkTransfer logs.
    if (!replaceBackupFile(messages, path)) {
        return {LogLevel::ERROR, "Failed to write to the output file " + escapeForLog(path)};
    }
    return {LogLevel::INFO,
            "BackupPresets: " + std::to_string(messages.size()) + " bulk messages written to " + escapeForLog(path)};
}

// ---- restore -----------------------------------------------------------------------------------

std::future<bool> SysEx2Device::RestorePresets(std::string path) {
    // Only an oversized file is refused here; an unreadable one comes back with no bytes and is
    // reported below as having no messages.
    const BackupFileRead file = readBackupFile(path, backupFileLimit);
    if (file.problem == BackupFileProblem::tooLarge) {
        makeLogLine(LogLevel::ERROR) << "RestorePresets: " << escapeForLog(path) << " is larger than "
                                     << backupFileLimit << " bytes (16 MiB), more than any backup holds; nothing sent";
        return readyFuture(false);
    }
    // Every message is checked before the first is sent: a file that is not a backup of this
    // product reaches the unit not at all. An unreadable file reads as empty, as a file without
    // messages.
    BackupFileMessages checked = checkedBackupMessages(file.bytes, productId);
    // A count of 0 covers both an unreadable file and one without any F0…F7 run.
    if (checked.count == 0) {
        makeLogLine(LogLevel::ERROR) << "No messages!";
        makeLogLine(LogLevel::ERROR) << "RestorePresets: no SysEx messages found in " << escapeForLog(path);
        return readyFuture(false);
    }
    // refusedAt counts from 1, as the log line shows it.
    if (checked.refusedAt != 0) {
        makeLogLine(LogLevel::ERROR) << "RestorePresets: message " << checked.refusedAt << " of " << checked.count
                                     << " in " << escapeForLog(path) << " is " << checked.refusal << "; nothing sent";
        return readyFuture(false);
    }
    std::vector<MidiBytes> runs = std::move(checked.messages);
    // The connection is checked after the file, so file problems are reported even without a USB
    // connection.
    const std::optional<MidiPortInfo> input = usbInputInfo();
    if (!input || !hasUsbOutput()) {
        makeLogLine(LogLevel::ERROR) << "RestorePresets requires a USB connection to this device.";
        return readyFuture(false);
    }
    const std::shared_ptr<DeviceManager> manager = bulkTransferManager("RestorePresets");
    if (!manager) {
        return readyFuture(false);
    }
    // The device listed on the same USB input holds the window (the last of several).
    std::uint64_t windowKey = 0;
    // Every match overwrites the key, so the last listed device on the same input wins; 0 means
    // none was found.
    for (const auto& [key, listed] : manager->ListDevices()) {
        const auto* device = dynamic_cast<const Device*>(listed.get());
        if (device && device->usbInputInfo() == input) {
            windowKey = key;
        }
    }
    if (windowKey == 0) {
        makeLogLine(LogLevel::ERROR) << "Not able to find device to restore bulk messages to.";
        return readyFuture(false);
    }

    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> future = result->get_future();
    const auto generation = beginBulkTransfer(BulkKind::restore, "RestorePresets", result, path, windowKey);
    if (!generation) {
        return readyFuture(false);
    }
    // Files the backup made carry transaction id 0; the unit answers under the message's id.
    const auto transactionId = static_cast<std::int32_t>(SysExMessage{ByteSpan(runs.front())}.transactionId);
    // The first message is sent directly; the rest are queued, and total counts all of them, the
    // first included.
    MidiBytes first = std::move(runs.front());
    {
        std::lock_guard lock(bulk.mutex);
        bulk.total = runs.size();
        bulk.transactionId = transactionId;
        bulk.messages.assign(std::make_move_iterator(runs.begin() + 1), std::make_move_iterator(runs.end()));
    }
    // The window opens and the handler is registered before the first send, so the unit's answer
    // cannot arrive unhandled.
    manager->openBulkTransferWindow(windowKey);
    setPendingCallback([this, generation = *generation](std::shared_ptr<SysExMessage> answer) {
        sendNextBulkTransferMessage(generation, answer);
    }, transactionId);
    // Nothing has resolved the future yet, so this failure leaves it false.
    if (!sendOnUsb(first)) {
        finishBulkTransfer(*generation,
                           {LogLevel::ERROR, "RestorePresets: the USB output refused the first message; nothing sent"});
    }
    return future;
}

// Each answer counts one more message as answered and, under the lock, takes the next queued one.
// When the queue is empty, the restore ends; otherwise a new handler is registered and that
// message is sent. With 3 messages: the first goes out at the start, answer 1 sends the second,
// answer 2 sends the third, and answer 3 ends with "3 messages sent".
void SysEx2Device::sendNextBulkTransferMessage(std::uint64_t generation, const std::shared_ptr<SysExMessage>& answer) {
    const auto reply = sysEx2Reply(answer);
    // A refusal is an Ack with a nonzero error code; an invalid reply or any other type counts as
    // accepted.
    const bool refusedByUnit = reply->valid && reply->msgType == SysEx2MsgType::Ack && reply->errorCode != 0;
    std::optional<MidiBytes> next;
    std::size_t position = 0;
    std::size_t total = 0;
    std::size_t refused = 0;
    std::int32_t transactionId = 0;
    {
        std::lock_guard lock(bulk.mutex);
        if (generation != bulk.generation) {
            return;
        }
        position = ++bulk.answered;
        if (refusedByUnit) {
            ++bulk.refused;
        }
        refused = bulk.refused;
        total = bulk.total;
        transactionId = bulk.transactionId;
        bulk.lastProgress = std::chrono::steady_clock::now();
        if (!bulk.messages.empty()) {
            next = std::move(bulk.messages.front());
            bulk.messages.pop_front();
        }
    }
    // An answer of any kind moves the restore on; a refusal is told and counted.
    if (refusedByUnit) {
        makeLogLine(LogLevel::ERROR) << "RestorePresets: the unit refused message " << position << " of " << total
                                     << " (error code " << static_cast<int>(reply->errorCode) << ")";
    }
    // The first answer resolves the future to true; later calls find it already taken.
    resolveBulkResult(generation, true);
    if (!next) {
        if (refused == 0) {
            finishBulkTransfer(generation, {LogLevel::INFO, "RestorePresets: restore complete, " +
                                                                std::to_string(total) + " messages sent"});
        } else {
            finishBulkTransfer(generation, {LogLevel::ERROR, "RestorePresets: restore ended, " + std::to_string(total) +
                                                                 " messages sent, " + std::to_string(refused) +
                                                                 " refused by the unit"});
        }
        return;
    }
    // A fresh handler is registered under the stored transaction id before each send.
    setPendingCallback([this, generation](std::shared_ptr<SysExMessage> later) {
        sendNextBulkTransferMessage(generation, later);
    }, transactionId);
    if (!sendOnUsb(*next)) {
        // position messages have been answered; the one that could not be sent is not counted.
        finishBulkTransfer(generation, {LogLevel::ERROR, "RestorePresets: the USB output is gone; the restore stopped "
                                                         "after " + std::to_string(position) + " of " +
                                                         std::to_string(total) + " messages"});
    }
}

} // namespace Quorvane
