#pragma once

namespace Quorvane {

// Makes DeviceManager::getInstance create the manager on the system's MIDI ports through
// JUCE, with the network side on. The program calls it once at start, before any caller
// asks for the manager.
void useJuceDeviceManager();

} // namespace Quorvane
