#pragma once

// What second-generation requests say: selectors (argument ids), parameter ids per data type,
// commands and notification classes. Message and data types and block keys are in
// foundation/SysEx2Message.h.

#include <cstdint>

namespace Quorvane {

// Selectors of the argument block; one byte id, one byte value each.
namespace SysEx2Arg {
inline constexpr std::uint8_t presetSelector = 1; // 0: the current preset (DeviceFeature)
inline constexpr std::uint8_t eventScene = 2;     // control-event scene (DeviceFeature)
inline constexpr std::uint8_t hardwareType = 3;   // SXHardwareInfo::HWPortType (HardwareInfo)
inline constexpr std::uint8_t hardwareIndex = 4;  // port or control index (HardwareInfo, DeviceFeature)
inline constexpr std::uint8_t midiPort = 5;       // MIDIPortInfo
inline constexpr std::uint8_t portChannel = 6;    // channel of filters and remaps (MIDIPortInfo)
inline constexpr std::uint8_t ampIndex = 7;       // AMP operation or lookup table (MIDIFeature)
inline constexpr std::uint8_t hardwareSecond = 8; // sent only when not 0 (HardwareInfo)
inline constexpr std::uint8_t presetNumber = 9;   // DeviceFeature
inline constexpr std::uint8_t ccProcessor = 10;   // MIDIPortInfo
inline constexpr std::uint8_t midiGob = 12;       // MIDIFeature
inline constexpr std::uint8_t keyboardGroup = 13; // DeviceFeature
inline constexpr std::uint8_t panelButton = 14;   // DeviceFeature
// The audio families (AudioInfo to AudioAutomation).
inline constexpr std::uint8_t audioPort = 16;          // audio port number (3, 4 or 5 in use)
inline constexpr std::uint8_t audioInputChannel = 17;  // with AudioChannelInfo parameter 5
inline constexpr std::uint8_t audioOutputChannel = 18; // with parameter 6; the meter channel of AudioPortInfo
inline constexpr std::uint8_t audioInfoSelector = 19;  // AudioInfo; always 0x7F where present
inline constexpr std::uint8_t audioOutputFlag = 20;    // written as 1 by the mixer output levels
inline constexpr std::uint8_t audioAutomationEntry = 21;
} // namespace SysEx2Arg

namespace DeviceInfoParm {
inline constexpr std::uint8_t productName = 1;
inline constexpr std::uint8_t identityString = 2;
inline constexpr std::uint8_t modelCode = 3;
inline constexpr std::uint8_t serialNumber = 4;
inline constexpr std::uint8_t firmwareVersion = 5; // 4 bytes
inline constexpr std::uint8_t hardwareVersion = 6; // 2 bytes
inline constexpr std::uint8_t firstDeviceInteger = 7;
inline constexpr std::uint8_t lastDeviceInteger = 17;
inline constexpr std::uint8_t deviceMode = 18; // 1: application, else boot loader
inline constexpr std::uint8_t midiPortInfo = 19;
inline constexpr std::uint8_t presetMax = 20;
inline constexpr std::uint8_t presetNameMax = 21;
inline constexpr std::uint8_t deviceInteger22 = 22;
inline constexpr std::uint8_t deviceInteger23 = 23;
inline constexpr std::uint8_t deviceInteger24 = 24;
inline constexpr std::uint8_t notificationClasses = 26;
inline constexpr std::uint8_t deviceName = 64;
inline constexpr std::uint8_t userData = 65; // 0x00, 0x01, nine 7-bit groups
} // namespace DeviceInfoParm

namespace DeviceFeatureParm {
inline constexpr std::uint8_t presetNumber = 1;
inline constexpr std::uint8_t presetName = 2;
inline constexpr std::uint8_t scene = 4;
inline constexpr std::uint8_t failoverArmed = 16;
inline constexpr std::uint8_t failoverAlarm = 17;
inline constexpr std::uint8_t failoverMode = 19;
inline constexpr std::uint8_t failoverFlags = 20;
inline constexpr std::uint8_t triggerMode = 21;
inline constexpr std::uint8_t audioTrigger = 22;
inline constexpr std::uint8_t midiTrigger = 23;
inline constexpr std::uint8_t controlEventActive = 32;
inline constexpr std::uint8_t controlEventInactive = 33;
inline constexpr std::uint8_t buttonEventInactive = 40;
inline constexpr std::uint8_t buttonEventActive = 41;
inline constexpr std::uint8_t keyboardGroup = 49;
inline constexpr std::uint8_t panelButtonFlags = 53;
inline constexpr std::uint8_t panelButtonColours = 54;
inline constexpr std::uint8_t panelButtonState = 55;
inline constexpr std::uint8_t keyboardGroupMode = 50; // written as 0 beside the group record
} // namespace DeviceFeatureParm

namespace HardwareInfoParm {
inline constexpr std::uint8_t hardwareString = 1; // port types 1 to 4
inline constexpr std::uint8_t usbDeviceInteger17 = 17;
inline constexpr std::uint8_t usbDeviceInteger18 = 18;
inline constexpr std::uint8_t usbDevicePortCount = 19;
inline constexpr std::uint8_t usbHid = 21;
inline constexpr std::uint8_t usbHostInteger32 = 32;
inline constexpr std::uint8_t usbHostInteger33 = 33;
inline constexpr std::uint8_t usbHostPortCount = 34;
inline constexpr std::uint8_t usbHostInteger35 = 35;
inline constexpr std::uint8_t usbHostInteger36 = 36;
inline constexpr std::uint8_t usbHostInteger40 = 40;
inline constexpr std::uint8_t usbHostInteger41 = 41;
inline constexpr std::uint8_t usbHostVendorName = 42;
inline constexpr std::uint8_t usbHostProductName = 43;
inline constexpr std::uint8_t usbHostSerialNumber = 44;
inline constexpr std::uint8_t usbHostPortCountIn = 45;
inline constexpr std::uint8_t usbHostPortCountOut = 46;
inline constexpr std::uint8_t usbHostInteger47 = 47;
inline constexpr std::uint8_t ethernetMac = 48;
inline constexpr std::uint8_t ethernetLink = 49;
inline constexpr std::uint8_t ethernetCurrentAddresses = 50;
inline constexpr std::uint8_t ethernetDeviceName = 51;
inline constexpr std::uint8_t ethernetDynamic = 52;
inline constexpr std::uint8_t ethernetStaticAddresses = 53;
inline constexpr std::uint8_t controlFlags = 66; // 1 enable, 2 input, 4 invert, 8 momentary
inline constexpr std::uint8_t controlState = 68;
} // namespace HardwareInfoParm

namespace MIDIInfoParm {
inline constexpr std::uint8_t portCount = 1;
inline constexpr std::uint8_t portNameMax = 7;
inline constexpr std::uint8_t ampAlgorithmMax = 11;
inline constexpr std::uint8_t ampOperationMax = 12;
inline constexpr std::uint8_t ampLookupTableMax = 14;
inline constexpr std::uint8_t ampOperationArgumentMax = 15;
inline constexpr std::uint8_t ccProcessorMax = 18;
} // namespace MIDIInfoParm

namespace MIDIPortInfoParm {
inline constexpr std::uint8_t portType = 1;
inline constexpr std::uint8_t directionBits = 2;
inline constexpr std::uint8_t connectFlags = 3;
inline constexpr std::uint8_t routeBitmap = 7;
inline constexpr std::uint8_t featureFlagsIn = 8;
inline constexpr std::uint8_t featureFlagsOut = 9;
inline constexpr std::uint8_t portNameIn = 10;
inline constexpr std::uint8_t portNameOut = 11;
inline constexpr std::uint8_t systemFilterIn = 12;
inline constexpr std::uint8_t systemFilterOut = 13;
inline constexpr std::uint8_t channelFilterIn = 14;
inline constexpr std::uint8_t channelFilterOut = 15;
inline constexpr std::uint8_t channelRemapIn = 16;
inline constexpr std::uint8_t channelRemapOut = 17;
inline constexpr std::uint8_t ccProcessorIn = 18;
inline constexpr std::uint8_t ccProcessorOut = 19;
inline constexpr std::uint8_t ampAlgorithmIn = 20;
inline constexpr std::uint8_t ampAlgorithmOut = 21;
inline constexpr std::uint8_t portName = 30;
inline constexpr std::uint8_t portString31 = 31;
inline constexpr std::uint8_t usbHostVendorId = 32;
inline constexpr std::uint8_t usbHostProductId = 33;
inline constexpr std::uint8_t usbHostVendorName = 34;
inline constexpr std::uint8_t usbHostProductName = 35;
inline constexpr std::uint8_t usbHostSerialNumber = 36;
inline constexpr std::uint8_t usbHostInteger37 = 37;
inline constexpr std::uint8_t usbHostInteger38 = 38;
inline constexpr std::uint8_t usbHostPortNumber = 40;
inline constexpr std::uint8_t usbHostReserve = 41;
inline constexpr std::uint8_t reserveVendorId = 42;
inline constexpr std::uint8_t reserveProductId = 43;
inline constexpr std::uint8_t reserveVendorName = 44;
inline constexpr std::uint8_t reserveProductName = 45;
inline constexpr std::uint8_t reserveSerialNumber = 46;
inline constexpr std::uint8_t reservePortNumber = 47;
inline constexpr std::uint8_t sessionFlags = 48;
inline constexpr std::uint8_t rtpPortNumber = 49;
inline constexpr std::uint8_t sessionName = 50;
inline constexpr std::uint8_t sessionNameN = 51;
inline constexpr std::uint8_t peerAddressX = 52;
inline constexpr std::uint8_t peerPortNumberX = 53;
inline constexpr std::uint8_t peerSessionNameX = 54;
inline constexpr std::uint8_t peerAddressR = 55;
inline constexpr std::uint8_t peerPortNumberR = 56;
inline constexpr std::uint8_t peerSessionNameR = 57;
} // namespace MIDIPortInfoParm

namespace MIDIFeatureParm {
inline constexpr std::uint8_t ampConnection = 3;
inline constexpr std::uint8_t ampMatchHeader = 4;
inline constexpr std::uint8_t ampMatchStage = 5;
inline constexpr std::uint8_t ampMatchStage3 = 6;
inline constexpr std::uint8_t ampModifyHeader = 8;
inline constexpr std::uint8_t ampModifyStage = 9;
inline constexpr std::uint8_t ampModifyStage3 = 10;
inline constexpr std::uint8_t ampLookupTable = 13;
inline constexpr std::uint8_t ampLookupTablePart1 = 14;
inline constexpr std::uint8_t midiGob = 21;
inline constexpr std::uint8_t midiGobSize = 22;
} // namespace MIDIFeatureParm

// Global audio settings (AudioInfo). The sample rate is held as the interface's rate minus 4.
namespace AudioInfoParm {
inline constexpr std::uint8_t sampleRate = 64;
inline constexpr std::uint8_t clockSource = 65;
inline constexpr std::uint8_t globalMute = 67;
// The value argument 19 carries in the sample-rate and clock-source requests.
inline constexpr std::uint8_t selectorValue = 0x7F;
} // namespace AudioInfoParm

namespace AudioPortInfoParm {
inline constexpr std::uint8_t meters = 1; // asked with the meter arrays; its value is not used
inline constexpr std::uint8_t destinationMeters = 8;
inline constexpr std::uint8_t sourceMeters = 9; // also the mixer's meters
} // namespace AudioPortInfoParm

// Each value is an audio channel record (AudioChannelRecord, SysEx2ValueCodec.h).
namespace AudioChannelInfoParm {
inline constexpr std::uint8_t inputRecord = 5;
inline constexpr std::uint8_t outputRecord = 6;
inline constexpr std::uint8_t headphoneRecord = 7;
} // namespace AudioChannelInfoParm

// One parameter per field of an automation entry, selected by {21: entry}.
namespace AudioAutomationParm {
inline constexpr std::uint8_t first = 1;
inline constexpr std::uint8_t last = 12;
inline constexpr std::uint8_t target = 1;         // port << 7 | destination
inline constexpr std::uint8_t channel = 2;        // channel bitmap
inline constexpr std::uint8_t sourceChannel = 3;
inline constexpr std::uint8_t controlId = 4;
inline constexpr std::uint8_t controlMin = 5;
inline constexpr std::uint8_t controlMax = 6;
inline constexpr std::uint8_t fixed7 = 7;         // always 1
inline constexpr std::uint8_t midiChannels = 8;   // MIDI channel mask
inline constexpr std::uint8_t midiCC = 9;
inline constexpr std::uint8_t fixed10 = 10;       // always 0
inline constexpr std::uint8_t fixed11 = 11;       // always 127
inline constexpr std::uint8_t fixed12 = 12;       // always 63
} // namespace AudioAutomationParm

// One entry of a command block: command byte and action byte.
struct SysEx2CommandCode {
    std::uint8_t command;
    std::uint8_t action;
};

namespace SysEx2Command {
inline constexpr SysEx2CommandCode rebootApp{1, 1};
inline constexpr SysEx2CommandCode rebootBootloader{1, 2};
inline constexpr SysEx2CommandCode eraseRebootApp{1, 3};
inline constexpr SysEx2CommandCode eraseRebootBootloader{1, 4};
inline constexpr SysEx2CommandCode shutdown{1, 5};
// Restore actions are the save actions with bit 6 set.
inline constexpr SysEx2CommandCode saveGlobalAndPreset{2, 0x01};
inline constexpr SysEx2CommandCode saveGlobal{2, 0x02};
inline constexpr SysEx2CommandCode savePreset{2, 0x03};
inline constexpr SysEx2CommandCode restoreGlobalAndPreset{2, 0x41};
inline constexpr SysEx2CommandCode restoreGlobal{2, 0x42};
inline constexpr SysEx2CommandCode restorePreset{2, 0x43};
inline constexpr SysEx2CommandCode dumpAllPresets{4, 1};
inline constexpr SysEx2CommandCode dumpPreset{4, 4};
inline constexpr SysEx2CommandCode registerNotifications{5, 1};
inline constexpr SysEx2CommandCode unregisterNotifications{5, 2};
inline constexpr SysEx2CommandCode audioAutomationAssign{6, 2};
inline constexpr SysEx2CommandCode usbReservation{6, 8};
} // namespace SysEx2Command

namespace SysEx2NotificationClass {
inline constexpr std::uint8_t program = 1;
inline constexpr std::uint8_t failover = 6;
inline constexpr std::uint8_t audioMeters = 3;
} // namespace SysEx2NotificationClass

// Subscriptions take their transaction ids from one counter shared by every device of the
// process, within this range; ordinary requests of this generation stay below it.
namespace SysEx2NotificationId {
inline constexpr std::uint32_t first = 0x3F00;
inline constexpr std::uint32_t last = 0x3FFF;
inline constexpr std::uint32_t count = last - first + 1;
} // namespace SysEx2NotificationId

} // namespace Quorvane
