/*
 * Expanding the list emits one piece of code per operation, in the order of the list, so any
 * consumer macro sees all six columns for every entry and picks the ones it needs. An expansion
 * that makes one item per name has to allow for the two PresetName entries (48 and 49), because
 * they differ only in their parameters. The last entry has no trailing backslash, which ends the
 * list there. Only six entries are not EachClass: UpdateFirmware (188) is DeviceBase, and
 * AudioGlobalMute, SetAudioGlobalMute and the three Set...Notifications switches (205, 206, 209,
 * 210, 211) are InterfaceDefault.
 */
#pragma once

// The device operations, in interface order, as one list that code expands instead of
// repeating the signatures. Each entry is
//
//   X(number, Name, Result, (Type param, ...), (param, ...), Provider)
//
//   number    position in the interface, 1 to 287 (PresetName is overloaded: 48 and 49)
//   Name      the operation's name, also its name in the API tables
//   Result    the value type; void for the operations that answer nothing. Callers get
//             Quorvane::OperationReturn<Result>: void for void, std::future<Result> otherwise
//   (params)  the parameter list with types and names, ready to follow the name
//   (args)    the same names without types, ready to forward a call: target->Name args
//   Provider  who implements it: EachClass (every device class), InterfaceDefault (the
//             interface has a body that a class may keep) or DeviceBase (Quorvane::Device)
//
// Types never contain a top-level comma (maps and pairs have aliases in QuorvaneDevice) and
// record types are written QuorvaneDevice::..., so an expansion works at any scope.
//
// A consumer defines a macro with the six parameters, expands the list and undefines it:
//
//   #define DECLARE(n, name, R, params, args, by) Quorvane::OperationReturn<R> name params override;
//   QUORVANE_DEVICE_OPERATIONS(DECLARE)
//   #undef DECLARE
//
// QUORVANE_IF_EACH_CLASS(provider, ...) keeps its tail only for EachClass operations, so a class
// that keeps the interface defaults and the device base's UpdateFirmware can skip those six.
// Ready-made expansions: QUORVANE_DEVICE_OVERRIDE_DECLARATION below, the interface itself
// (QuorvaneDevice.h), the table (DeviceOperationTable.h), and for tests the bare device double
// (tests/support/UnavailableOperations.h) and the gmock double (tests/support/MockQuorvaneDevice.h).

#define QUORVANE_OPERATION_WHEN_EachClass(...) __VA_ARGS__
// Discards its arguments, so an InterfaceDefault operation yields nothing under
// QUORVANE_IF_EACH_CLASS and the class keeps the interface's own body. For example, the entry for
// AudioGlobalMute (205) passes its provider through QUORVANE_IF_EACH_CLASS(InterfaceDefault,
// declaration), which becomes QUORVANE_OPERATION_WHEN_InterfaceDefault(declaration) and then
// expands to empty text.
#define QUORVANE_OPERATION_WHEN_InterfaceDefault(...)
// Also discards its arguments, so UpdateFirmware (188) produces no declaration in a class that
// filters with QUORVANE_IF_EACH_CLASS and inherits the device base's version. This drops the entry
// only where the filter is used: the plain QUORVANE_DEVICE_OVERRIDE_DECLARATION still declares all
// 287 entries.
#define QUORVANE_OPERATION_WHEN_DeviceBase(...)
// Token pasting joins the prefix to the provider name, so provider must be exactly EachClass,
// InterfaceDefault or DeviceBase. Any other spelling forms a name that no macro defines, and the
// pasted call stays in the output, where it fails to compile. The provider is an operand of ##, so
// it is pasted as written and not expanded first. The tail is variadic, so it may contain commas.
// For example, QUORVANE_IF_EACH_CLASS(EachClass, int f(int a, int b);) becomes
// QUORVANE_OPERATION_WHEN_EachClass(int f(int a, int b);) and then int f(int a, int b);.
#define QUORVANE_IF_EACH_CLASS(provider, ...) QUORVANE_OPERATION_WHEN_##provider(__VA_ARGS__)

// `override` declaration of one operation, for a device class that implements all of them.
#define QUORVANE_DEVICE_OVERRIDE_DECLARATION(number, name, Result, params, args, provider) \
    Quorvane::OperationReturn<Result> name params override;

// clang-format off
#define QUORVANE_DEVICE_OPERATIONS(X) \
    X(  1, RebootApp, void, (), (), EachClass) \
    X(  2, RebootBL, void, (), (), EachClass) \
    X(  3, EraseRebootApp, void, (), (), EachClass) \
    X(  4, EraseRebootBL, void, (), (), EachClass) \
    X(  5, Shutdown, void, (), (), EachClass) \
    X(  6, SaveGlobalAndPreset, void, (std::uint8_t preset), (preset), EachClass) \
    X(  7, SaveGlobal, void, (), (), EachClass) \
    X(  8, SavePreset, void, (std::uint8_t preset), (preset), EachClass) \
    X(  9, RestoreGlobalAndPreset, void, (std::uint8_t preset), (preset), EachClass) \
    X( 10, RestoreGlobal, void, (), (), EachClass) \
    X( 11, RestorePreset, void, (std::uint8_t preset), (preset), EachClass) \
    X( 12, EthPortConfiguration, QuorvaneDevice::EthernetPortConfiguration, (), (), EachClass) \
    X( 13, SetEthPortConfiguration, bool, (), (), EachClass) \
    X( 14, EthCurrentIp, std::vector<std::string>, (int ethernetPort), (ethernetPort), EachClass) \
    X( 15, EthDynamicAddressing, bool, (int ethernetPort), (ethernetPort), EachClass) \
    X( 16, SetEthStaticIP, bool, (int ethernetPort, std::vector<std::string> addresses), (ethernetPort, addresses), EachClass) \
    X( 17, SetEthDynamicAddressing, bool, (int ethernetPort, bool dynamic), (ethernetPort, dynamic), EachClass) \
    X( 18, GetSerialNumber, std::string, (), (), EachClass) \
    X( 19, GetProductName, std::string, (), (), EachClass) \
    X( 20, DevInfoString2, std::string, (), (), EachClass) \
    X( 21, DevModelCode, std::string, (), (), EachClass) \
    X( 22, FirmwareVersion, QuorvaneDevice::DevFirmwareVersion, (), (), EachClass) \
    X( 23, HardwareVersion, QuorvaneDevice::DevHardwareVersion, (), (), EachClass) \
    X( 24, DevInfoInt7, int, (), (), EachClass) \
    X( 25, DevInfoInt8, int, (), (), EachClass) \
    X( 26, DevInfoInt9, int, (), (), EachClass) \
    X( 27, DevInfoInt10, int, (), (), EachClass) \
    X( 28, DevInfoInt11, int, (), (), EachClass) \
    X( 29, DevInfoInt12, int, (), (), EachClass) \
    X( 30, DevInfoInt13, int, (), (), EachClass) \
    X( 31, DevInfoInt14, int, (), (), EachClass) \
    X( 32, DevInfoInt15, int, (), (), EachClass) \
    X( 33, DevInfoInt16, int, (), (), EachClass) \
    X( 34, DevInfoInt17, int, (), (), EachClass) \
    X( 35, DevOpMode, QuorvaneDevice::DeviceMode, (), (), EachClass) \
    X( 36, DevMIDIPortInfo, int, (), (), EachClass) \
    X( 37, FirmwareCapable, bool, (), (), EachClass) \
    X( 38, GetPresetMax, int, (), (), EachClass) \
    X( 39, GetPresetNameMax, int, (), (), EachClass) \
    X( 40, DevInfoInt22, int, (), (), EachClass) \
    X( 41, DevInfoInt23, int, (), (), EachClass) \
    X( 42, DevInfoInt24, int, (), (), EachClass) \
    X( 43, GetDevName, std::string, (), (), EachClass) \
    X( 44, SetDevName, bool, (std::string name), (name), EachClass) \
    X( 45, DevUserData, std::int32_t, (), (), EachClass) \
    X( 46, SetDevUserData, bool, (std::int32_t userData), (userData), EachClass) \
    X( 47, PresetNumber, int, (), (), EachClass) \
    X( 48, PresetName, std::string, (int preset), (preset), EachClass) \
    X( 49, PresetName, std::string, (), (), EachClass) \
    X( 50, SetPresetName, bool, (std::string name), (name), EachClass) \
    X( 51, ControlEvent, QuorvaneDevice::SystemEventBlock, (int control), (control), EachClass) \
    X( 52, SetControlEvent, bool, (int control, QuorvaneDevice::SystemEventBlock event), (control, event), EachClass) \
    X( 53, HardwareInfoName1, std::string, (int jack), (jack), EachClass) \
    X( 54, HardwareInfoName2, std::string, (int jack), (jack), EachClass) \
    X( 55, HardwareInfoName3, std::string, (int jack), (jack), EachClass) \
    X( 56, HardwareInfoName4, std::string, (int jack), (jack), EachClass) \
    X( 57, USBDInfo17, int, (int jack), (jack), EachClass) \
    X( 58, USBDInfo18, int, (int jack), (jack), EachClass) \
    X( 59, GetUSBDPortCount, int, (int jack), (jack), EachClass) \
    X( 60, GetControlMomentary, bool, (int control), (control), EachClass) \
    X( 61, GetControlInvert, bool, (int control), (control), EachClass) \
    X( 62, GetControlInput, bool, (int control), (control), EachClass) \
    X( 63, GetControlEnable, bool, (int control), (control), EachClass) \
    X( 64, GetControlState, bool, (int control), (control), EachClass) \
    X( 65, SetControlMomentary, bool, (int control, bool on), (control, on), EachClass) \
    X( 66, SetControlInvert, bool, (int control, bool on), (control, on), EachClass) \
    X( 67, SetControlInput, bool, (int control, bool on), (control, on), EachClass) \
    X( 68, SetControlEnable, bool, (int control, bool on), (control, on), EachClass) \
    X( 69, PortCount, int, (), (), EachClass) \
    X( 70, MIDIPortNameMax, int, (), (), EachClass) \
    X( 71, GetPortNameIn, std::string, (int port), (port), EachClass) \
    X( 72, GetPortNameOut, std::string, (int port), (port), EachClass) \
    X( 73, SetPortName, bool, (int port, std::string name), (port, name), EachClass) \
    X( 74, SetPortNameIn, bool, (int port, std::string name), (port, name), EachClass) \
    X( 75, SetPortNameOut, bool, (int port, std::string name), (port, name), EachClass) \
    X( 76, GetPortType, int, (int port), (port), EachClass) \
    X( 77, PortIOFlags, int, (int port), (port), EachClass) \
    X( 78, GetPortHasInput, bool, (int port), (port), EachClass) \
    X( 79, GetPortHasOutput, bool, (int port), (port), EachClass) \
    X( 80, GetPortConnectFlags, int, (int port), (port), EachClass) \
    X( 81, USBHMIDIInfo32, int, (int jack), (jack), EachClass) \
    X( 82, USBHMIDIInfo33, int, (int jack), (jack), EachClass) \
    X( 83, GetUSBHMIDIPortCount, int, (int jack), (jack), EachClass) \
    X( 84, USBHMIDIInfo35, int, (int jack), (jack), EachClass) \
    X( 85, USBHMIDIInfo36, int, (int jack), (jack), EachClass) \
    X( 86, USBHMIDIInfo40, int, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 87, USBHMIDIInfo41, int, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 88, GetUSBHMIDIVName, std::string, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 89, GetUSBHMIDIPName, std::string, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 90, GetUSBHMIDISerialNum, std::string, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 91, GetUSBHMIDIPortCountIn, int, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 92, GetUSBHMIDIPortCountOut, int, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 93, USBHMIDIPortCountMax, int, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 94, USBHMIDIInfo47, int, (int jack, int deviceIndex), (jack, deviceIndex), EachClass) \
    X( 95, SetPortRoute, bool, (int port, std::vector<int> destinations), (port, destinations), EachClass) \
    X( 96, GetPortRoute, std::vector<int>, (int port), (port), EachClass) \
    X( 97, SetPortFeatureFlagsIn, bool, (int port, std::vector<QuorvaneDevice::PortFeatures> features), (port, features), EachClass) \
    X( 98, SetPortFeatureFlagsOut, bool, (int port, std::vector<QuorvaneDevice::PortFeatures> features), (port, features), EachClass) \
    X( 99, PortFeatureFlagsIn, std::vector<QuorvaneDevice::PortFeatures>, (int port), (port), EachClass) \
    X(100, PortFeatureFlagsOut, std::vector<QuorvaneDevice::PortFeatures>, (int port), (port), EachClass) \
    X(101, FilterChannelIn, std::vector<QuorvaneDevice::ChannelFilters>, (int port, int channel), (port, channel), EachClass) \
    X(102, FilterChannelOut, std::vector<QuorvaneDevice::ChannelFilters>, (int port, int channel), (port, channel), EachClass) \
    X(103, SetFilterChannelIn, bool, (int port, int channel, std::vector<QuorvaneDevice::ChannelFilters> filters), (port, channel, filters), EachClass) \
    X(104, SetFilterChannelOut, bool, (int port, int channel, std::vector<QuorvaneDevice::ChannelFilters> filters), (port, channel, filters), EachClass) \
    X(105, FilterSystemIn, std::vector<QuorvaneDevice::SystemFilters>, (int port), (port), EachClass) \
    X(106, FilterSystemOut, std::vector<QuorvaneDevice::SystemFilters>, (int port), (port), EachClass) \
    X(107, SetFilterSystemIn, bool, (int port, std::vector<QuorvaneDevice::SystemFilters> filters), (port, filters), EachClass) \
    X(108, SetFilterSystemOut, bool, (int port, std::vector<QuorvaneDevice::SystemFilters> filters), (port, filters), EachClass) \
    X(109, RemapChannelIn, QuorvaneDevice::ChannelRemap, (int port, int channel), (port, channel), EachClass) \
    X(110, RemapChannelOut, QuorvaneDevice::ChannelRemap, (int port, int channel), (port, channel), EachClass) \
    X(111, GetRemapChannelInSysEx1, QuorvaneDevice::ChannelRemapSysEx1, (int port, int channel), (port, channel), EachClass) \
    X(112, GetRemapChannelOutSysEx1, QuorvaneDevice::ChannelRemapSysEx1, (int port, int channel), (port, channel), EachClass) \
    X(113, SetRemapChannelIn, bool, (int port, int channel, QuorvaneDevice::ChannelRemap remap), (port, channel, remap), EachClass) \
    X(114, SetRemapChannelOut, bool, (int port, int channel, QuorvaneDevice::ChannelRemap remap), (port, channel, remap), EachClass) \
    X(115, SetRemapChannelInSysEx1, bool, (int port, int channel, QuorvaneDevice::ChannelRemapSysEx1 remap), (port, channel, remap), EachClass) \
    X(116, SetRemapChannelOutSysEx1, bool, (int port, int channel, QuorvaneDevice::ChannelRemapSysEx1 remap), (port, channel, remap), EachClass) \
    X(117, CCProcessorIn, QuorvaneDevice::CCProcessorConfig, (int port, int processor), (port, processor), EachClass) \
    X(118, CCProcessorOut, QuorvaneDevice::CCProcessorConfig, (int port, int processor), (port, processor), EachClass) \
    X(119, SetCCProcessorIn, bool, (int port, int processor, QuorvaneDevice::CCProcessorConfig config), (port, processor, config), EachClass) \
    X(120, SetCCProcessorOut, bool, (int port, int processor, QuorvaneDevice::CCProcessorConfig config), (port, processor, config), EachClass) \
    X(121, CCProcessorMax, int, (), (), EachClass) \
    X(122, AMPOpConnectionGet, QuorvaneDevice::AMPOpConnection, (int op), (op), EachClass) \
    X(123, AMPOpConnectionSet, bool, (int op, QuorvaneDevice::AMPOpConnection connection), (op, connection), EachClass) \
    X(124, AMPOpMatchHeaderGet, QuorvaneDevice::AMPOpMatchHeader, (int op), (op), EachClass) \
    X(125, AMPOpMatchHeaderSet, bool, (int op, QuorvaneDevice::AMPOpMatchHeader header), (op, header), EachClass) \
    X(126, AMPOpMatch2x8Get, QuorvaneDevice::AMPOp2x8, (int op, int index), (op, index), EachClass) \
    X(127, AMPOpMatch2x8Set, bool, (int op, int index, QuorvaneDevice::AMPOp2x8 values), (op, index, values), EachClass) \
    X(128, AMPOpModifyHeaderGet, QuorvaneDevice::AMPOpModifyHeader, (int op), (op), EachClass) \
    X(129, AMPOpModifyHeaderSet, bool, (int op, QuorvaneDevice::AMPOpModifyHeader header), (op, header), EachClass) \
    X(130, AMPOpModify2x8Get, QuorvaneDevice::AMPOp2x8, (int op, int index), (op, index), EachClass) \
    X(131, AMPOpModify2x8Set, bool, (int op, int index, QuorvaneDevice::AMPOp2x8 values), (op, index, values), EachClass) \
    X(132, AMPLookupTableGet, std::vector<int>, (int table, int part), (table, part), EachClass) \
    X(133, AMPLookupTableSet, bool, (int table, int part, std::vector<int> values), (table, part, values), EachClass) \
    X(134, GetAMPAlgorithmIn, int, (int port), (port), EachClass) \
    X(135, GetAMPAlgorithmOut, int, (int port), (port), EachClass) \
    X(136, SetAMPAlgorithmIn, bool, (int port, int algorithm), (port, algorithm), EachClass) \
    X(137, SetAMPAlgorithmOut, bool, (int port, int algorithm), (port, algorithm), EachClass) \
    X(138, GetAMPAlgMax, int, (), (), EachClass) \
    X(139, GetAMPOpMax, int, (), (), EachClass) \
    X(140, GetAMPOPAMax, int, (), (), EachClass) \
    X(141, GetAMPLUTMax, int, (), (), EachClass) \
    X(142, PortNameExtra, std::string, (int port), (port), EachClass) \
    X(143, SetPortNameExtra, bool, (int port, std::string name), (port, name), EachClass) \
    X(144, USBDJackNumber, int, (int port), (port), EachClass) \
    X(145, USBHostVendorID, int, (int port), (port), EachClass) \
    X(146, USBHostProductID, int, (int port), (port), EachClass) \
    X(147, USBHostVendorName, std::string, (int port), (port), EachClass) \
    X(148, USBHostProductName, std::string, (int port), (port), EachClass) \
    X(149, GetUSBHostSerialNumber, std::string, (int port), (port), EachClass) \
    X(150, USBHostInfo37And38, int, (int port), (port), EachClass) \
    X(151, USBHostPortNumber, int, (int port), (port), EachClass) \
    X(152, USBHostReserve, bool, (int port), (port), EachClass) \
    X(153, USBReserveVendorID, int, (int port), (port), EachClass) \
    X(154, USBReserveProductID, int, (int port), (port), EachClass) \
    X(155, USBReserveVendorName, std::string, (int port), (port), EachClass) \
    X(156, USBReserveProductName, std::string, (int port), (port), EachClass) \
    X(157, GetUSBReserveSerialNumber, std::string, (int port), (port), EachClass) \
    X(158, USBReservePortNumber, int, (int port), (port), EachClass) \
    X(159, SetUSBHostReserve, bool, (int port), (port), EachClass) \
    X(160, SetUSBReserveVendorID, bool, (int port, int deviceIndex), (port, deviceIndex), EachClass) \
    X(161, SetUSBReserveProductID, bool, (int port, int deviceIndex), (port, deviceIndex), EachClass) \
    X(162, SetUSBReserveVendorName, bool, (int port, int deviceIndex), (port, deviceIndex), EachClass) \
    X(163, SetUSBReserveProductName, bool, (int port, int deviceIndex), (port, deviceIndex), EachClass) \
    X(164, SetUSBReserveSerialNumber, bool, (int port, int deviceIndex), (port, deviceIndex), EachClass) \
    X(165, SetUSBReservePortNumber, bool, (int port, int number), (port, number), EachClass) \
    X(166, SetUSBReservation, bool, (int port, int device, int devicePort, bool withSerial), (port, device, devicePort, withSerial), EachClass) \
    X(167, ClearUSBReservation, bool, (int port), (port), EachClass) \
    X(168, ClearAll, void, (), (), EachClass) \
    X(169, MidiGob, QuorvaneDevice::MidiGobBlock, (int block), (block), EachClass) \
    X(170, SetMidiGob, bool, (int block, QuorvaneDevice::MidiGobBlock gob), (block, gob), EachClass) \
    X(171, SetupKeyboardGroups, bool, (int group), (group), EachClass) \
    X(172, SetUSBHID, bool, (int port, bool on), (port, on), EachClass) \
    X(173, EthSesnFlags, int, (int session), (session), EachClass) \
    X(174, SetEthSesnFlags, bool, (int session, bool enabled, bool initiator, bool byName), (session, enabled, initiator, byName), EachClass) \
    X(175, EthPortNumber, int, (int session), (session), EachClass) \
    X(176, GetEthSesnName, std::string, (int session), (session), EachClass) \
    X(177, SetEthSesnName, bool, (int session, std::string name), (session, name), EachClass) \
    X(178, GetEthSesnNameN, std::string, (int session), (session), EachClass) \
    X(179, EthIPAddressX, std::string, (int session), (session), EachClass) \
    X(180, EthPortNumberX, int, (int session), (session), EachClass) \
    X(181, EthSesnNameX, std::string, (int session), (session), EachClass) \
    X(182, EthIPAddressR, std::string, (int session), (session), EachClass) \
    X(183, SetEthIPAddressR, bool, (int session, std::string address), (session, address), EachClass) \
    X(184, EthPortNumberR, int, (int session), (session), EachClass) \
    X(185, SetEthPortNumberR, bool, (int session, int portNumber), (session, portNumber), EachClass) \
    X(186, EthSesnNameR, std::string, (int session), (session), EachClass) \
    X(187, SetEthSesnNameR, bool, (int session, std::string name), (session, name), EachClass) \
    X(188, UpdateFirmware, void, (std::string path), (path), DeviceBase) \
    X(189, GetAudioBitDepth, int, (), (), EachClass) \
    X(190, SetAudioBitDepth, bool, (int value), (value), EachClass) \
    X(191, AudioSampleRate, int, (), (), EachClass) \
    X(192, SetAudioSampleRate, bool, (int value), (value), EachClass) \
    X(193, VolumeLevel, double, (int audioPort, int controller, int channel), (audioPort, controller, channel), EachClass) \
    X(194, SetVolumeLevel, bool, (int audioPort, int controller, int channel, double level), (audioPort, controller, channel, level), EachClass) \
    X(195, MuteStatus, bool, (int audioPort, int controller, int channel), (audioPort, controller, channel), EachClass) \
    X(196, SetMuteStatus, bool, (int audioPort, int controller, int channel, bool on), (audioPort, controller, channel, on), EachClass) \
    X(197, StereoStatus, bool, (int audioPort, int controller, int channel), (audioPort, controller, channel), EachClass) \
    X(198, SetStereoStatus, bool, (int audioPort, int controller, int channel, bool on), (audioPort, controller, channel, on), EachClass) \
    X(199, PhantomPowerStatus, bool, (int audioPort, int controller, int channel), (audioPort, controller, channel), EachClass) \
    X(200, SetPhantomPowerStatus, bool, (int audioPort, int controller, int channel, bool on), (audioPort, controller, channel, on), EachClass) \
    X(201, HighImpedanceStatus, bool, (int audioPort, int controller, int channel), (audioPort, controller, channel), EachClass) \
    X(202, SetHighImpedanceStatus, bool, (int audioPort, int controller, int channel, bool on), (audioPort, controller, channel, on), EachClass) \
    X(203, AudioClockSource, int, (), (), EachClass) \
    X(204, SetAudioClockSource, bool, (int value), (value), EachClass) \
    X(205, AudioGlobalMute, int, (), (), InterfaceDefault) \
    X(206, SetAudioGlobalMute, bool, (int mute), (mute), InterfaceDefault) \
    X(207, GetAudioPortSourceMeters, std::vector<double>, (int audioPort), (audioPort), EachClass) \
    X(208, GetAudioPortDestinationMeters, std::vector<double>, (int audioPort), (audioPort), EachClass) \
    X(209, SetMeterNotifications, void, (bool on), (on), InterfaceDefault) \
    X(210, SetFailoverNotifications, void, (bool on), (on), InterfaceDefault) \
    X(211, SetProgramNotifications, void, (bool on), (on), InterfaceDefault) \
    X(212, GetHeadphoneSetupStatus, int, (), (), EachClass) \
    X(213, SetupBase, bool, (), (), EachClass) \
    X(214, SetupHeadphones, bool, (), (), EachClass) \
    X(215, SetupOutputs, bool, (), (), EachClass) \
    X(216, Tonra4Mode, int, (), (), EachClass) \
    X(217, SetupTonra4Base, bool, (), (), EachClass) \
    X(218, SetupTonra4Mode, bool, (int mode), (mode), EachClass) \
    X(219, Tonra2Mode, int, (), (), EachClass) \
    X(220, SetupTonra2Base, bool, (), (), EachClass) \
    X(221, SetupTonra2Mode, bool, (int mode), (mode), EachClass) \
    X(222, MixerInputLevel, double, (int controller, int mixer, int channel), (controller, mixer, channel), EachClass) \
    X(223, SetMixerInputLevel, bool, (int controller, int mixer, int channel, double level), (controller, mixer, channel, level), EachClass) \
    X(224, MixerInputMute, bool, (int controller, int mixer, int channel), (controller, mixer, channel), EachClass) \
    X(225, SetMixerInputMute, bool, (int controller, int mixer, int channel, bool on), (controller, mixer, channel, on), EachClass) \
    X(226, MixerInputStereo, bool, (int controller, int mixer, int channel), (controller, mixer, channel), EachClass) \
    X(227, SetMixerInputStereo, bool, (int controller, int mixer, int channel, bool on), (controller, mixer, channel, on), EachClass) \
    X(228, MixerInputSolo, bool, (int controller, int mixer, int channel), (controller, mixer, channel), EachClass) \
    X(229, SetMixerInputSolo, bool, (int controller, int mixer, int channel, bool on), (controller, mixer, channel, on), EachClass) \
    X(230, MixerInputPan, int, (int controller, int mixer, int channel), (controller, mixer, channel), EachClass) \
    X(231, SetMixerInputPan, bool, (int controller, int mixer, int channel, int pan), (controller, mixer, channel, pan), EachClass) \
    X(232, MixerOutputLevel, double, (int output), (output), EachClass) \
    X(233, SetMixerOutputLevel, bool, (int output, double level), (output, level), EachClass) \
    X(234, MixerOutputMuteStatus, bool, (int output), (output), EachClass) \
    X(235, SetMixerOutputMuteStatus, bool, (int output, bool mute), (output, mute), EachClass) \
    X(236, GetMixerMeterValue, std::vector<double>, (int controller, int mixer, int channel), (controller, mixer, channel), EachClass) \
    X(237, GetMixerMeters, std::vector<double>, (int controller), (controller), EachClass) \
    X(238, GetScene, int, (), (), EachClass) \
    X(239, SaveCurrentScene, bool, (), (), EachClass) \
    X(240, SetScene, bool, (int scene), (scene), EachClass) \
    X(241, TriggerMode, int, (), (), EachClass) \
    X(242, SetTriggerMode, bool, (int mode), (mode), EachClass) \
    X(243, AudioTriggerLevel, int, (), (), EachClass) \
    X(244, SetAudioTriggerLevel, bool, (int value), (value), EachClass) \
    X(245, AudioTriggerChannel, int, (), (), EachClass) \
    X(246, SetAudioTriggerChannel, bool, (int value), (value), EachClass) \
    X(247, AudioTimeout, int, (), (), EachClass) \
    X(248, SetAudioTimeout, bool, (int value), (value), EachClass) \
    X(249, MidiTriggerLevel, int, (), (), EachClass) \
    X(250, SetMidiTriggerLevel, bool, (int value), (value), EachClass) \
    X(251, MidiTriggerChannel, int, (), (), EachClass) \
    X(252, SetMidiTriggerChannel, bool, (int value), (value), EachClass) \
    X(253, MidiTimeout, int, (), (), EachClass) \
    X(254, SetMidiTimeout, bool, (int value), (value), EachClass) \
    X(255, GetMidiRecoveryMode, bool, (), (), EachClass) \
    X(256, SetMidiRecoveryMode, bool, (bool on), (on), EachClass) \
    X(257, GetRecoveryFlags, int, (), (), EachClass) \
    X(258, SetRecoveryFlags, bool, (int value), (value), EachClass) \
    X(259, GetRecoveryChannels, int, (), (), EachClass) \
    X(260, SetRecoveryChannels, bool, (int value), (value), EachClass) \
    X(261, GetRecoveryPorts, std::vector<int>, (), (), EachClass) \
    X(262, SetRecoveryPorts, bool, (std::vector<int> ports), (ports), EachClass) \
    X(263, AutoRoute, bool, (), (), EachClass) \
    X(264, FailoverMode, int, (), (), EachClass) \
    X(265, SetFailoverMode, bool, (int mode), (mode), EachClass) \
    X(266, GetFailoverMidiPanic, bool, (), (), EachClass) \
    X(267, SetFailoverMidiPanic, bool, (bool on), (on), EachClass) \
    X(268, GetFailoverClearAlarm, bool, (), (), EachClass) \
    X(269, SetFailoverClearAlarm, bool, (bool on), (on), EachClass) \
    X(270, GetAutoArm, bool, (), (), EachClass) \
    X(271, SetAutoArm, bool, (bool on), (on), EachClass) \
    X(272, GetAutoSwitchScene, bool, (), (), EachClass) \
    X(273, SetAutoSwitchScene, bool, (bool on), (on), EachClass) \
    X(274, FailoverAlarm, bool, (), (), EachClass) \
    X(275, ClearFailoverAlarm, bool, (), (), EachClass) \
    X(276, FailoverArmed, bool, (), (), EachClass) \
    X(277, SetFailoverArmed, bool, (bool on), (on), EachClass) \
    X(278, BackupPresets, bool, (int preset, std::string path), (preset, path), EachClass) \
    X(279, RestorePresets, bool, (std::string path), (path), EachClass) \
    X(280, GetAudioAutomationControlEntry, QuorvaneDevice::AudioAutomationControlEntry, (int entry), (entry), EachClass) \
    X(281, SetAudioAutomationControlEntry, bool, (int entry, QuorvaneDevice::AudioAutomationControlEntry value), (entry, value), EachClass) \
    X(282, AudioAutomationControlAssignCommand, bool, (int entry), (entry), EachClass) \
    X(283, AudioChannelData, QuorvaneDevice::AudioChannelDataEntry, (int audioPort, int channel), (audioPort, channel), EachClass) \
    X(284, GetAudioChannelsData, QuorvaneDevice::AudioChannelsDataEntry, (int audioPort, int count), (audioPort, count), EachClass) \
    X(285, AudioMultiChannelData, QuorvaneDevice::AudioChannelDataMap, (int audioPort, std::vector<int> channels), (audioPort, channels), EachClass) \
    X(286, PanelButtonConfiguration, QuorvaneDevice::PanelButtonConfig, (int button), (button), EachClass) \
    X(287, SetPanelButtonConfiguration, bool, (int button, const QuorvaneDevice::PanelButtonConfig& config), (button, config), EachClass)

// clang-format on
