// The families of settings a first-generation unit has no form of: their views say so in one
// line and read nothing more, and a family that is a whole section loses its tab. A
// second-generation model that reports none of a family gets the same line.

import type { Generation } from "../bridge/generation";

export type Family = "processors" | "controls" | "automation" | "presetTransfer";

const absentText: Readonly<Record<Family, string>> = {
  processors: "This model has no MIDI processors.",
  controls: "This model has no controls.",
  automation: "This model has no audio automation.",
  presetTransfer: "This model has no backup and restore of presets.",
};

// The line a view shows when the unit itself reports that it has none of the family.
export function familyAbsentText(family: Family): string {
  return absentText[family];
}

// The line a view shows instead of the family, or undefined when the unit may have it (a
// generation not yet known counts as having it).
export function absentFamily(generation: Generation | undefined, family: Family): string | undefined {
  return generation === "first" ? absentText[family] : undefined;
}

// The operations a generation has no form of, among those the page calls (bridge names): the
// program answers them at once, with a fixed value or none, whatever the unit holds. A view
// offers no control whose write is listed for the unit's generation and shows no listed read as
// the unit's setting; where it leaves a control out it says so in one line. A test keeps these
// lists equal to the program's tables of fixed answers.
const noFormOperations: Readonly<Record<Generation, ReadonlySet<string>>> = {
  first: new Set([
    // The generation probe itself (no value on this generation).
    "GetAudioChannelsData",
    // Controls: no tab.
    "GetControlEnable", "GetControlInput", "GetControlInvert", "GetControlMomentary", "GetControlState",
    "SetControlEnable", "SetControlInput", "SetControlInvert", "SetControlMomentary",
    "GetControlEvent", "SetControlEvent", "GetMidiGob", "SetMidiGob", "SetupKeyboardGroups", "SetUSBHID",
    "GetPanelButtonConfiguration", "SetPanelButtonConfiguration",
    // Failover settings: the mode, MIDI panic and clearing the alarm on arming are left out.
    "GetFailoverMode", "SetFailoverMode", "GetFailoverClearAlarm", "SetFailoverClearAlarm",
    "GetFailoverMidiPanic", "SetFailoverMidiPanic",
    // Automation: no tab.
    "GetAudioAutomationControlEntry", "SetAudioAutomationControlEntry", "AudioAutomationControlAssignCommand",
    // Presets: one preset (0); no preset name is taken, no backup or restore.
    "GetPresetMax", "GetPresetNumber", "GetPresetNameMax", "SetPresetName", "BackupPresets", "RestorePresets",
    // MIDI processors: no tab.
    "GetCCProcessorMax", "GetAMPAlgMax", "GetAMPOpMax", "GetAMPLUTMax",
    "GetCCProcessorIn", "GetCCProcessorOut", "SetCCProcessorIn", "SetCCProcessorOut",
    "GetAMPAlgorithmIn", "GetAMPAlgorithmOut", "SetAMPAlgorithmIn", "SetAMPAlgorithmOut",
    "GetAMPLookupTable", "SetAMPLookupTable", "GetAMPOpConnection", "SetAMPOpConnection",
    "GetAMPOpMatchHeader", "SetAMPOpMatchHeader", "GetAMPOpMatch2x8", "SetAMPOpMatch2x8",
    "GetAMPOpModifyHeader", "SetAMPOpModifyHeader", "GetAMPOpModify2x8", "SetAMPOpModify2x8",
    // USB: not asked.
    "GetUSBDPortCount",
  ]),
  second: new Set([
    // Audio: the bit depth is not shown.
    "GetAudioBitDepth",
    // Failover: recovery, automatic routing and saving the scene are the first generation's.
    "GetMidiRecoveryMode", "SetMidiRecoveryMode", "GetRecoveryFlags", "SetRecoveryFlags",
    "GetRecoveryChannels", "SetRecoveryChannels", "GetRecoveryPorts", "SetRecoveryPorts", "AutoRoute", "SaveCurrentScene",
    // Mixer and audio modes: the first generation's mixer meter and audio modes and set-ups; the
    // base set-up is offered only for a status this generation never answers.
    "GetMixerMeterValue", "SetupBase",
    "GetTonra4Mode", "SetupTonra4Base", "SetupTonra4Mode", "GetTonra2Mode", "SetupTonra2Base", "SetupTonra2Mode",
  ]),
};

// Whether the unit's generation has a form of the operation (a generation not yet known counts
// as having it).
export function hasForm(generation: Generation | undefined, operation: string): boolean {
  return generation === undefined || !noFormOperations[generation].has(operation);
}
