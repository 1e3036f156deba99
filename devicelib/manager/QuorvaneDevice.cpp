#include "manager/QuorvaneDevice.h"

QuorvaneDevice::~QuorvaneDevice() = default;

// Defaults for the audio switches that only the second generation has: first-generation
// devices answer at once without any traffic.
std::future<int> QuorvaneDevice::AudioGlobalMute() {
    return Quorvane::readyFuture(-1);
}

std::future<bool> QuorvaneDevice::SetAudioGlobalMute(int) {
    return Quorvane::readyFuture(false);
}

void QuorvaneDevice::SetMeterNotifications(bool) {}

void QuorvaneDevice::SetFailoverNotifications(bool) {}

void QuorvaneDevice::SetProgramNotifications(bool) {}
