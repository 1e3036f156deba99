// Restarts, store, load and erase, all made of Reset and SaveRestore: the unit has one settings
// store, so the global and preset forms send the same request. A preset's name is empty; the
// other preset answers and the restarts this generation cannot make are rows of
// SysEx1Unsupported.h.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

namespace Quorvane {
namespace {

enum SaveRestoreCode { storeSettings = 1, loadSettings = 2, eraseAndRestart = 3 };

} // namespace

void SysEx1Device::saveRestoreAndWait(int code) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    // The answer carries nothing: the wait only keeps the next request behind this one.
    (void)requestWithin(deviceWait, [this, code] { return SaveRestore(code); });
    makeLogLine(LogLevel::TRACE) << "Returning";
}

void SysEx1Device::RebootApp() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    Reset(true); // ready at once: nothing to wait for
    makeLogLine(LogLevel::TRACE) << "Returning";
}

void SysEx1Device::RebootBL() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    Reset(false);
    makeLogLine(LogLevel::TRACE) << "Returning";
}

void SysEx1Device::EraseRebootApp() { saveRestoreAndWait(eraseAndRestart); }

void SysEx1Device::SaveGlobalAndPreset(std::uint8_t) { saveRestoreAndWait(storeSettings); }

void SysEx1Device::SaveGlobal() { saveRestoreAndWait(storeSettings); }

void SysEx1Device::SavePreset(std::uint8_t) { saveRestoreAndWait(storeSettings); }

void SysEx1Device::RestoreGlobalAndPreset(std::uint8_t) { saveRestoreAndWait(loadSettings); }

void SysEx1Device::RestoreGlobal() { saveRestoreAndWait(loadSettings); }

void SysEx1Device::RestorePreset(std::uint8_t) { saveRestoreAndWait(loadSettings); }

std::future<std::string> SysEx1Device::PresetName() {
    makeLogLine(LogLevel::TRACE) << "Entering";
    makeLogLine(LogLevel::WARN) << "Function not implemented";
    makeLogLine(LogLevel::TRACE) << "Returning";
    return readyFuture(std::string());
}

std::future<std::string> SysEx1Device::PresetName(int) {
    makeLogLine(LogLevel::TRACE) << "Entering";
    return PresetName();
}

} // namespace Quorvane
