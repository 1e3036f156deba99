/*
 * Sends the unit's single commands: app and bootloader reboots, erase-and-reboot, shutdown, and
 * saves and restores of the globals and of a preset. Every command is built by commandMessage or
 * presetCommand and sent with a reply callback. The reboot family logs an announcement with the
 * command code before sending, and logs the device key and reply text when the answer comes; save
 * and restore ignore the answer. Preset commands are built inside refusingBadSelectors under their
 * operation's name.
 */
#include "sysex2/SysEx2Device.h"

#include <string>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"

namespace Quorvane {

namespace {

void sendRebootCommand(SysEx2Device& device, SysEx2CommandCode code, const char* announcement,
                       const char* answerText) {
    defaultLogger().with("[my cmdID is] cmd.cmdID", code.command).warn("{}", announcement);
    // answerText is captured as a pointer; every caller passes a string literal, which outlives
    // the callback.
    device.send(commandMessage(code, {}), [answerText](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        defaultLogger().with("deviceID", reply->deviceKey()).with("\nresponse", reply->toString()).info("{}", answerText);
    });
}

// The unit's answer to a save or restore changes nothing here.
void sendSaveCommand(SysEx2Device& device, std::shared_ptr<SysEx2Message> request) {
    device.send(std::move(request), [](std::shared_ptr<SysExMessage>) {});
}

// SaveGlobal and RestoreGlobal build their message directly with the single argument 0x00; only
// the preset forms take this path.
void sendPresetCommand(SysEx2Device& device, SysEx2CommandCode code, std::uint8_t preset, std::string_view operation) {
    refusingBadSelectors<void>(operation, [&] { sendSaveCommand(device, presetCommand(code, preset)); });
}

} // namespace

void SysEx2Device::RebootApp() { sendRebootCommand(*this, SysEx2Command::rebootApp, "shhs", "Rebooting to App!"); }

void SysEx2Device::RebootBL() {
    sendRebootCommand(*this, SysEx2Command::rebootBootloader, "ops", "Rebooting to Bootloader!");
}

void SysEx2Device::EraseRebootApp() {
    sendRebootCommand(*this, SysEx2Command::eraseRebootApp, "sjsj", "Erasing and Rebooting to App!");
}

void SysEx2Device::EraseRebootBL() {
    sendRebootCommand(*this, SysEx2Command::eraseRebootBootloader, "sjsjsj", "Erasing and Rebooting to Bootloader!");
}

void SysEx2Device::Shutdown() { sendRebootCommand(*this, SysEx2Command::shutdown, "smsk", "Shutting Down!"); }

void SysEx2Device::SaveGlobalAndPreset(std::uint8_t preset) {
    sendPresetCommand(*this, SysEx2Command::saveGlobalAndPreset, preset, "SaveGlobalAndPreset");
}

void SysEx2Device::SaveGlobal() { sendSaveCommand(*this, commandMessage(SysEx2Command::saveGlobal, {0x00})); }

void SysEx2Device::SavePreset(std::uint8_t preset) {
    sendPresetCommand(*this, SysEx2Command::savePreset, preset, "SavePreset");
}

void SysEx2Device::RestoreGlobalAndPreset(std::uint8_t preset) {
    sendPresetCommand(*this, SysEx2Command::restoreGlobalAndPreset, preset, "RestoreGlobalAndPreset");
}

void SysEx2Device::RestoreGlobal() { sendSaveCommand(*this, commandMessage(SysEx2Command::restoreGlobal, {0x00})); }

void SysEx2Device::RestorePreset(std::uint8_t preset) {
    sendPresetCommand(*this, SysEx2Command::restorePreset, preset, "RestorePreset");
}

} // namespace Quorvane
