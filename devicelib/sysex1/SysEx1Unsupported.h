/*
 * Each row is a macro named QUORVANE_SYSEX1_NO_FORM_ followed by an operation name, and its body
 * hands QUORVANE_NO_FORM one answer built from the noForm helpers. The outer helper picks the
 * result: broken gives the broken-promise future, ready gives a fixed value, and nothing gives no
 * result at all. The inner helper picks what is logged: printing, warningThenPrinting,
 * printingItsName, traced or warningOnly. Most rows name QUORVANE_SYSEX1_STUB rather than spelling
 * that pair out, and the one function here builds the fixed block that the MidiGob row answers.
 */
#pragma once

// What a first-generation unit answers for each operation it has no form of, one row per
// operation name (the mechanism: manager/NoFormOperations.h). Nothing is sent for any of them.
// The common row is the stub: "__func__ not implemented" on standard output, then a future that
// is ready and holds a broken promise, so a waiting caller learns at once that no value comes.

#include <cstdint>

#include "manager/NoFormOperations.h"
#include "manager/QuorvaneDevice.h"

namespace Quorvane {

// Four entries of route 0, type 0, value 0 and channel 1.
inline QuorvaneDevice::MidiGobBlock midiGobOfChannelOne() {
    // The route, type and value entries stay as the block's default construction leaves them; only
    // the four channel fields are written.
    QuorvaneDevice::MidiGobBlock block;
    // The chained assignment writes 1 into channel1 through channel4, so all four read 1 whatever
    // the default was.
    block.channel1 = block.channel2 = block.channel3 = block.channel4 = 1;
    return block;
}

} // namespace Quorvane

// The stub text is the literal word __func__, as the program's log readers know the line.
#define QUORVANE_SYSEX1_STUB_LINE "__func__ not implemented"
// Every row that names this macro expands to the same call, so changing the stub's result or its
// text changes all of those operations at once. A row that needs another text, as DevInfoString2
// does, spells out its own QUORVANE_NO_FORM call instead.
#define QUORVANE_SYSEX1_STUB \
    QUORVANE_NO_FORM(Quorvane::noForm::broken(Quorvane::noForm::printing(QUORVANE_SYSEX1_STUB_LINE)))

// clang-format off
// MIDI processors
#define QUORVANE_SYSEX1_NO_FORM_CCProcessorIn QUORVANE_SYSEX1_STUB
// Getters, setters and the maximum queries alike take the stub here, so even a limit such as
// CCProcessorMax or GetAMPAlgMax comes back as a broken future rather than as zero.
#define QUORVANE_SYSEX1_NO_FORM_CCProcessorOut QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetCCProcessorIn QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetCCProcessorOut QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_CCProcessorMax QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpConnectionGet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpConnectionSet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpMatchHeaderGet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpMatchHeaderSet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpMatch2x8Get QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpMatch2x8Set QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpModifyHeaderGet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpModifyHeaderSet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpModify2x8Get QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPOpModify2x8Set QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPLookupTableGet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AMPLookupTableSet QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetAMPAlgorithmIn QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetAMPAlgorithmOut QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetAMPAlgorithmIn QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetAMPAlgorithmOut QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetAMPAlgMax QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetAMPOpMax QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetAMPOPAMax QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetAMPLUTMax QUORVANE_SYSEX1_STUB
// Controls and panel buttons
#define QUORVANE_SYSEX1_NO_FORM_ControlEvent QUORVANE_SYSEX1_STUB
// A caller that reads a control before it writes it meets the broken future already at the get,
// and nothing reaches the unit for either the get or the set.
#define QUORVANE_SYSEX1_NO_FORM_SetControlEvent QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetControlMomentary QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetControlInvert QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetControlInput QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetControlEnable QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetControlState QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetControlMomentary QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetControlInvert QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetControlInput QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetControlEnable QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_PanelButtonConfiguration QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetPanelButtonConfiguration QUORVANE_SYSEX1_STUB
// Ports
#define QUORVANE_SYSEX1_NO_FORM_MIDIPortNameMax QUORVANE_SYSEX1_STUB
// Port flags and extra names have no form on this generation, so a port walk that asks for them
// gets the broken future for every port.
#define QUORVANE_SYSEX1_NO_FORM_PortIOFlags QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_PortFeatureFlagsIn QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_PortFeatureFlagsOut QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetPortFeatureFlagsIn QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetPortFeatureFlagsOut QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_PortNameExtra QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetPortNameExtra QUORVANE_SYSEX1_STUB
// Presets
#define QUORVANE_SYSEX1_NO_FORM_GetPresetNameMax QUORVANE_SYSEX1_STUB
// The preset backup and restore rows take the stub, while GetPresetMax and PresetNumber below
// answer fixed values. A preset walk can therefore learn its count but cannot back the presets up.
#define QUORVANE_SYSEX1_NO_FORM_BackupPresets QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_RestorePresets QUORVANE_SYSEX1_STUB
// Device and hardware information
#define QUORVANE_SYSEX1_NO_FORM_DevInfoString2 \
    QUORVANE_NO_FORM(Quorvane::noForm::broken(Quorvane::noForm::warningThenPrinting("Function not implemented", QUORVANE_SYSEX1_STUB_LINE)))
// Unlike DevInfoString2 just above, whose row logs a WARN line before the stub text, these integer
// and hardware-name rows log only the stub text.
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt7 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt8 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt9 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt10 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt11 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt12 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt13 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt14 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt15 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt16 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt17 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt22 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt23 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_DevInfoInt24 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_HardwareInfoName1 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_HardwareInfoName2 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_HardwareInfoName3 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_HardwareInfoName4 QUORVANE_SYSEX1_STUB
// USB device and USB host
#define QUORVANE_SYSEX1_NO_FORM_GetUSBDPortCount QUORVANE_SYSEX1_STUB
// None of these rows names an operation that SysEx1UsbHost.cpp defines. Reserved names and port
// numbers are read there, but each SetUSBReserve field row here takes the stub, and a reservation
// is written whole through SetUSBReservation.
#define QUORVANE_SYSEX1_NO_FORM_USBDInfo17 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBDInfo18 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBHID QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetupKeyboardGroups QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBHMIDIInfo32 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBHMIDIInfo33 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBHMIDIInfo35 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBHMIDIInfo36 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBHMIDIPortCountMax QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBHMIDIInfo47 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBHostInfo37And38 QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBReserveVendorID QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_USBReserveProductID QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBHostReserve QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBReserveVendorID QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBReserveProductID QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBReserveVendorName QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBReserveProductName QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBReserveSerialNumber QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetUSBReservePortNumber QUORVANE_SYSEX1_STUB
// Audio automation and audio channel data
#define QUORVANE_SYSEX1_NO_FORM_GetAudioAutomationControlEntry QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_SetAudioAutomationControlEntry QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AudioAutomationControlAssignCommand QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_AudioChannelData QUORVANE_SYSEX1_STUB
#define QUORVANE_SYSEX1_NO_FORM_GetAudioChannelsData QUORVANE_SYSEX1_STUB
// This row passes the class prefix to printingItsName instead of using the stub line, so its
// printed text differs from the rows above, but its result is still a broken future.
#define QUORVANE_SYSEX1_NO_FORM_AudioMultiChannelData \
    QUORVANE_NO_FORM(Quorvane::noForm::broken(Quorvane::noForm::printingItsName("SysEx1Device::")))
// Fixed answers, nothing said
#define QUORVANE_SYSEX1_NO_FORM_MidiGob QUORVANE_NO_FORM(Quorvane::noForm::ready(Quorvane::midiGobOfChannelOne()))
// The set rows answer a ready false, which a caller reads as a change not made, with no broken
// future and no log line, unlike the stub.
#define QUORVANE_SYSEX1_NO_FORM_SetMidiGob QUORVANE_NO_FORM(Quorvane::noForm::ready(false))
// FailoverMode answers mode 0 and the failover getters answer false, so a reader gets defaults
// instead of an exception.
#define QUORVANE_SYSEX1_NO_FORM_FailoverMode QUORVANE_NO_FORM(Quorvane::noForm::ready(0))
#define QUORVANE_SYSEX1_NO_FORM_SetFailoverMode QUORVANE_NO_FORM(Quorvane::noForm::ready(false))
#define QUORVANE_SYSEX1_NO_FORM_GetFailoverMidiPanic QUORVANE_NO_FORM(Quorvane::noForm::ready(false))
#define QUORVANE_SYSEX1_NO_FORM_SetFailoverMidiPanic QUORVANE_NO_FORM(Quorvane::noForm::ready(false))
#define QUORVANE_SYSEX1_NO_FORM_GetFailoverClearAlarm QUORVANE_NO_FORM(Quorvane::noForm::ready(false))
#define QUORVANE_SYSEX1_NO_FORM_SetFailoverClearAlarm QUORVANE_NO_FORM(Quorvane::noForm::ready(false))
// Fixed answers between TRACE "Entering" and "Returning", most with a WARN line between
#define QUORVANE_SYSEX1_NO_FORM_GetPresetMax QUORVANE_NO_FORM(Quorvane::noForm::ready(1, Quorvane::noForm::traced()))
// PresetNumber answers 0 and SetPresetName answers false, each with its WARN line between the
// TRACE lines.
#define QUORVANE_SYSEX1_NO_FORM_PresetNumber \
    QUORVANE_NO_FORM(Quorvane::noForm::ready(0, Quorvane::noForm::traced("Function not implemented")))
#define QUORVANE_SYSEX1_NO_FORM_SetPresetName \
    QUORVANE_NO_FORM(Quorvane::noForm::ready(false, Quorvane::noForm::traced("Function not implemented")))
// The zero is spelled std::int32_t{0} so the fixed value is a 32-bit integer rather than a plain
// int literal.
#define QUORVANE_SYSEX1_NO_FORM_DevUserData \
    QUORVANE_NO_FORM(Quorvane::noForm::ready(std::int32_t{0}, Quorvane::noForm::traced("Function not implemented")))
#define QUORVANE_SYSEX1_NO_FORM_SetDevUserData \
    QUORVANE_NO_FORM(Quorvane::noForm::ready(false, Quorvane::noForm::traced("Function not implemented")))
// The two Ethernet rows are traced like the ones above, but they answer a broken future, each with
// its own text saying why no value or change comes.
#define QUORVANE_SYSEX1_NO_FORM_EthPortConfiguration \
    QUORVANE_NO_FORM(Quorvane::noForm::broken(Quorvane::noForm::traced("Function does not return a meaningful value")))
#define QUORVANE_SYSEX1_NO_FORM_SetEthPortConfiguration \
    QUORVANE_NO_FORM(Quorvane::noForm::broken(Quorvane::noForm::traced("Function does not set anything")))
// Restarts this generation cannot make: one WARN line, nothing else
#define QUORVANE_SYSEX1_NO_FORM_EraseRebootBL \
    QUORVANE_NO_FORM(Quorvane::noForm::nothing(Quorvane::noForm::warningOnly("Function not implemented")))
// Shutdown shares EraseRebootBL's form: nothing is answered or sent, and no TRACE lines are
// written, only the WARN line.
#define QUORVANE_SYSEX1_NO_FORM_Shutdown \
    QUORVANE_NO_FORM(Quorvane::noForm::nothing(Quorvane::noForm::warningOnly("Function not implemented")))
// clang-format on
