#include "sysex2/SysEx2Device.h"

#include <iostream>

#include "foundation/Log.h"

namespace Quorvane {

namespace {

// Operations this generation does not offer say so on standard output.
void printNotImplemented(const char* operation) {
    std::cout << "Quorvane::SysEx2Device::" << operation << " not implemented" << std::endl;
}

} // namespace

void SysEx2Device::sendRebootCommand(SysEx2CommandCode code, const char* announcement, const char* answerText) {
    defaultLogger().with("[my cmdID is] cmd.cmdID", code.command).warn("{}", announcement);
    send(commandMessage(code, {}), [answerText](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        defaultLogger().with("deviceID", reply->deviceKey()).with("\nresponse", reply->toString()).info("{}", answerText);
    });
}

void SysEx2Device::sendSaveCommand(SysEx2CommandCode code, ByteVector values) {
    // The unit's answer changes nothing here.
    send(commandMessage(code, std::move(values)), [](std::shared_ptr<SysExMessage>) {});
}

void SysEx2Device::sendPresetCommand(SysEx2CommandCode code, std::uint8_t preset, std::string_view operation) {
    // A data byte above 0x7F would end the SysEx early and reach the unit as stray MIDI.
    if (preset > 0x7F) {
        makeLogLine(LogLevel::ERROR) << operation << ": preset " << static_cast<int>(preset)
                                     << " does not fit in a 7-bit SysEx byte; nothing sent";
        return;
    }
    sendSaveCommand(code, {0x00, preset});
}

void SysEx2Device::RebootApp() { sendRebootCommand(SysEx2Command::rebootApp, "shhs", "Rebooting to App!"); }

void SysEx2Device::RebootBL() {
    sendRebootCommand(SysEx2Command::rebootBootloader, "ops", "Rebooting to Bootloader!");
}

void SysEx2Device::EraseRebootApp() {
    sendRebootCommand(SysEx2Command::eraseRebootApp, "sjsj", "Erasing and Rebooting to App!");
}

void SysEx2Device::EraseRebootBL() {
    sendRebootCommand(SysEx2Command::eraseRebootBootloader, "sjsjsj", "Erasing and Rebooting to Bootloader!");
}

void SysEx2Device::Shutdown() { sendRebootCommand(SysEx2Command::shutdown, "smsk", "Shutting Down!"); }

void SysEx2Device::SaveGlobalAndPreset(std::uint8_t preset) {
    sendPresetCommand(SysEx2Command::saveGlobalAndPreset, preset, "SaveGlobalAndPreset");
}

void SysEx2Device::SaveGlobal() { sendSaveCommand(SysEx2Command::saveGlobal, {0x00}); }

void SysEx2Device::SavePreset(std::uint8_t preset) {
    sendPresetCommand(SysEx2Command::savePreset, preset, "SavePreset");
}

void SysEx2Device::RestoreGlobalAndPreset(std::uint8_t preset) {
    sendPresetCommand(SysEx2Command::restoreGlobalAndPreset, preset, "RestoreGlobalAndPreset");
}

void SysEx2Device::RestoreGlobal() { sendSaveCommand(SysEx2Command::restoreGlobal, {0x00}); }

void SysEx2Device::RestorePreset(std::uint8_t preset) {
    sendPresetCommand(SysEx2Command::restorePreset, preset, "RestorePreset");
}

std::future<int> SysEx2Device::Tonra4Mode() {
    printNotImplemented("Tonra4Mode");
    return readyFuture(0);
}

std::future<int> SysEx2Device::Tonra2Mode() {
    printNotImplemented("Tonra2Mode");
    return readyFuture(0);
}

std::future<std::vector<double>> SysEx2Device::GetMixerMeterValue(int, int, int) {
    printNotImplemented("GetMixerMeterValue");
    return readyFuture(std::vector<double>{});
}

std::future<bool> SysEx2Device::SaveCurrentScene() {
    printNotImplemented("SaveCurrentScene");
    return readyFuture(false);
}

} // namespace Quorvane
