// The audio table's operations: one typed row per bridge name, spelled as the program's table
// spells it. Audio ports are the unit's numbers (3, 4, 5); the side is 0 for inputs and 1 for
// outputs; channels count from 1. Levels are whole decibels; the sample rate travels as its code
// (5 = 44.1 kHz to 8 = 96 kHz); the global mute is 1, 0, or -1 when the unit does not say.

import { call } from "../bridge/client";
import { asAudioChannelsData, asBool, asControlEvent, asInt, asIntList, asMidiGob, asNumber, asNumberList, type ControlEvent, type MidiGob } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";
import { asAutomationEntry, type AutomationEntry } from "../bridge/decoders";

export const audio = {
  GetAudioSampleRate: (device: DeviceId) => call("GetAudioSampleRate", device, [], asInt),
  SetAudioSampleRate: (device: DeviceId, code: number) => call("SetAudioSampleRate", device, [code], asBool),
  GetAudioClockSource: (device: DeviceId) => call("GetAudioClockSource", device, [], asInt),
  SetAudioClockSource: (device: DeviceId, source: number) => call("SetAudioClockSource", device, [source], asBool),
  GetAudioBitDepth: (device: DeviceId) => call("GetAudioBitDepth", device, [], asInt),
  GetAudioGlobalMute: (device: DeviceId) => call("GetAudioGlobalMute", device, [], asInt),
  SetAudioGlobalMute: (device: DeviceId, mute: number) => call("SetAudioGlobalMute", device, [mute], asBool),
  GetVolumeLevel: (device: DeviceId, port: number, side: number, channel: number) =>
    call("GetVolumeLevel", device, [port, side, channel], asNumber),
  SetVolumeLevel: (device: DeviceId, port: number, side: number, channel: number, level: number) =>
    call("SetVolumeLevel", device, [port, side, channel, level], asBool),
  GetMuteStatus: (device: DeviceId, port: number, side: number, channel: number) =>
    call("GetMuteStatus", device, [port, side, channel], asBool),
  SetMuteStatus: (device: DeviceId, port: number, side: number, channel: number, on: boolean) =>
    call("SetMuteStatus", device, [port, side, channel, on], asBool),
  GetStereoStatus: (device: DeviceId, port: number, side: number, channel: number) =>
    call("GetStereoStatus", device, [port, side, channel], asBool),
  SetStereoStatus: (device: DeviceId, port: number, side: number, channel: number, on: boolean) =>
    call("SetStereoStatus", device, [port, side, channel, on], asBool),
  GetPhantomPowerStatus: (device: DeviceId, port: number, side: number, channel: number) =>
    call("GetPhantomPowerStatus", device, [port, side, channel], asBool),
  SetPhantomPowerStatus: (device: DeviceId, port: number, side: number, channel: number, on: boolean) =>
    call("SetPhantomPowerStatus", device, [port, side, channel, on], asBool),
  GetHighImpedanceStatus: (device: DeviceId, port: number, side: number, channel: number) =>
    call("GetHighImpedanceStatus", device, [port, side, channel], asBool),
  SetHighImpedanceStatus: (device: DeviceId, port: number, side: number, channel: number, on: boolean) =>
    call("SetHighImpedanceStatus", device, [port, side, channel, on], asBool),
  GetAudioChannelsData: (device: DeviceId, port: number, count: number) =>
    call("GetAudioChannelsData", device, [port, count], asAudioChannelsData),
  // One meter in dB per source (input) or destination (output) of the port.
  GetAudioPortSourceMeters: (device: DeviceId, port: number) => call("GetAudioPortSourceMeters", device, [port], asNumberList),
  GetAudioPortDestinationMeters: (device: DeviceId, port: number) =>
    call("GetAudioPortDestinationMeters", device, [port], asNumberList),
} as const;

// The control rows of the audio table: control inputs 1 to 4 and panel-button controls 5 to 8,
// what each does (its event), the scene (1 = A, 2 = B), MIDI gobs, keyboard groups and USB HID
// per USB port.
export const controls = {
  GetControlEnable: (device: DeviceId, control: number) => call("GetControlEnable", device, [control], asBool),
  GetControlInput: (device: DeviceId, control: number) => call("GetControlInput", device, [control], asBool),
  GetControlInvert: (device: DeviceId, control: number) => call("GetControlInvert", device, [control], asBool),
  GetControlMomentary: (device: DeviceId, control: number) => call("GetControlMomentary", device, [control], asBool),
  GetControlState: (device: DeviceId, control: number) => call("GetControlState", device, [control], asBool),
  SetControlEnable: (device: DeviceId, control: number, on: boolean) => call("SetControlEnable", device, [control, on], asBool),
  SetControlInput: (device: DeviceId, control: number, on: boolean) => call("SetControlInput", device, [control, on], asBool),
  SetControlInvert: (device: DeviceId, control: number, on: boolean) => call("SetControlInvert", device, [control, on], asBool),
  SetControlMomentary: (device: DeviceId, control: number, on: boolean) =>
    call("SetControlMomentary", device, [control, on], asBool),
  GetControlEvent: (device: DeviceId, control: number) => call("GetControlEvent", device, [control], asControlEvent),
  SetControlEvent: (device: DeviceId, control: number, event: ControlEvent) =>
    call("SetControlEvent", device, [control, { ...event }], asBool),
  GetMidiGob: (device: DeviceId, gob: number) => call("GetMidiGob", device, [gob], asMidiGob),
  SetMidiGob: (device: DeviceId, gob: number, block: MidiGob) => call("SetMidiGob", device, [gob, { ...block }], asBool),
  SetupKeyboardGroups: (device: DeviceId, group: number) => call("SetupKeyboardGroups", device, [group], asBool),
  SetUSBHID: (device: DeviceId, usbPort: number, on: boolean) => call("SetUSBHID", device, [usbPort, on], asBool),
  GetScene: (device: DeviceId) => call("GetScene", device, [], asInt),
  SetScene: (device: DeviceId, scene: number) => call("SetScene", device, [scene], asBool),
} as const;

// The failover rows of the audio table: armed (switchable), the alarm (clearable), and the
// notification switches for failover and program changes.
export const failover = {
  GetFailoverArmed: (device: DeviceId) => call("GetFailoverArmed", device, [], asBool),
  SetFailoverArmed: (device: DeviceId, on: boolean) => call("SetFailoverArmed", device, [on], asBool),
  GetFailoverAlarm: (device: DeviceId) => call("GetFailoverAlarm", device, [], asBool),
  ClearFailoverAlarm: (device: DeviceId) => call("ClearFailoverAlarm", device, [], asBool),
  SetFailoverNotifications: (device: DeviceId, on: boolean) => call("SetFailoverNotifications", device, [on], asBool),
  SetProgramNotifications: (device: DeviceId, on: boolean) => call("SetProgramNotifications", device, [on], asBool),
} as const;

// The failover settings' rows of the audio table: mode and flags, the trigger mode, each
// trigger's kind (level), channel and time-out, the recovery settings, automatic routing and
// saving the scene. Time-outs travel as the unit counts them (eighths of a millisecond on the
// second generation, eighths of a second on the first); the view converts.
export const failoverSettings = {
  GetFailoverMode: (device: DeviceId) => call("GetFailoverMode", device, [], asInt),
  SetFailoverMode: (device: DeviceId, mode: number) => call("SetFailoverMode", device, [mode], asBool),
  GetAutoArm: (device: DeviceId) => call("GetAutoArm", device, [], asBool),
  SetAutoArm: (device: DeviceId, on: boolean) => call("SetAutoArm", device, [on], asBool),
  GetAutoSwitchScene: (device: DeviceId) => call("GetAutoSwitchScene", device, [], asBool),
  SetAutoSwitchScene: (device: DeviceId, on: boolean) => call("SetAutoSwitchScene", device, [on], asBool),
  GetFailoverClearAlarm: (device: DeviceId) => call("GetFailoverClearAlarm", device, [], asBool),
  SetFailoverClearAlarm: (device: DeviceId, on: boolean) => call("SetFailoverClearAlarm", device, [on], asBool),
  GetFailoverMidiPanic: (device: DeviceId) => call("GetFailoverMidiPanic", device, [], asBool),
  SetFailoverMidiPanic: (device: DeviceId, on: boolean) => call("SetFailoverMidiPanic", device, [on], asBool),
  GetTriggerMode: (device: DeviceId) => call("GetTriggerMode", device, [], asInt),
  SetTriggerMode: (device: DeviceId, mode: number) => call("SetTriggerMode", device, [mode], asBool),
  GetAudioTriggerLevel: (device: DeviceId) => call("GetAudioTriggerLevel", device, [], asInt),
  SetAudioTriggerLevel: (device: DeviceId, level: number) => call("SetAudioTriggerLevel", device, [level], asBool),
  GetAudioTriggerChannel: (device: DeviceId) => call("GetAudioTriggerChannel", device, [], asInt),
  SetAudioTriggerChannel: (device: DeviceId, channel: number) => call("SetAudioTriggerChannel", device, [channel], asBool),
  GetAudioTimeout: (device: DeviceId) => call("GetAudioTimeout", device, [], asInt),
  SetAudioTimeout: (device: DeviceId, timeout: number) => call("SetAudioTimeout", device, [timeout], asBool),
  GetMidiTriggerLevel: (device: DeviceId) => call("GetMidiTriggerLevel", device, [], asInt),
  SetMidiTriggerLevel: (device: DeviceId, level: number) => call("SetMidiTriggerLevel", device, [level], asBool),
  GetMidiTriggerChannel: (device: DeviceId) => call("GetMidiTriggerChannel", device, [], asInt),
  SetMidiTriggerChannel: (device: DeviceId, channel: number) => call("SetMidiTriggerChannel", device, [channel], asBool),
  GetMidiTimeout: (device: DeviceId) => call("GetMidiTimeout", device, [], asInt),
  SetMidiTimeout: (device: DeviceId, timeout: number) => call("SetMidiTimeout", device, [timeout], asBool),
  GetMidiRecoveryMode: (device: DeviceId) => call("GetMidiRecoveryMode", device, [], asBool),
  SetMidiRecoveryMode: (device: DeviceId, on: boolean) => call("SetMidiRecoveryMode", device, [on], asBool),
  GetRecoveryFlags: (device: DeviceId) => call("GetRecoveryFlags", device, [], asInt),
  SetRecoveryFlags: (device: DeviceId, flags: number) => call("SetRecoveryFlags", device, [flags], asBool),
  GetRecoveryChannels: (device: DeviceId) => call("GetRecoveryChannels", device, [], asInt),
  SetRecoveryChannels: (device: DeviceId, channels: number) => call("SetRecoveryChannels", device, [channels], asBool),
  GetRecoveryPorts: (device: DeviceId) => call("GetRecoveryPorts", device, [], asIntList),
  SetRecoveryPorts: (device: DeviceId, ports: readonly number[]) => call("SetRecoveryPorts", device, [[...ports]], asBool),
  AutoRoute: (device: DeviceId) => call("AutoRoute", device, [], asBool),
  SaveCurrentScene: (device: DeviceId) => call("SaveCurrentScene", device, [], asBool),
} as const;

// The mixer rows of the audio table. A mixer input is (controller, mixer, channel), each counted
// from 1; a second-generation unit has one mixer, so the page sends controller 1 and mixer 1 unless
// it names another (a first-generation unit's mixer 3 is its controller 3). The output rows and
// the meter list take the controller alone. Levels are decibels, pans whole steps (-64 left to +63
// right). Meter lists carry values in dB.
export interface MixerAt {
  readonly controller: number;
  readonly mixer: number;
}
export const firstMixer: MixerAt = { controller: 1, mixer: 1 };

export const mixer = {
  GetMixerInputLevel: (device: DeviceId, channel: number, at: MixerAt = firstMixer) =>
    call("GetMixerInputLevel", device, [at.controller, at.mixer, channel], asNumber),
  SetMixerInputLevel: (device: DeviceId, channel: number, level: number, at: MixerAt = firstMixer) =>
    call("SetMixerInputLevel", device, [at.controller, at.mixer, channel, level], asBool),
  GetMixerInputMute: (device: DeviceId, channel: number, at: MixerAt = firstMixer) =>
    call("GetMixerInputMute", device, [at.controller, at.mixer, channel], asBool),
  SetMixerInputMute: (device: DeviceId, channel: number, on: boolean, at: MixerAt = firstMixer) =>
    call("SetMixerInputMute", device, [at.controller, at.mixer, channel, on], asBool),
  GetMixerInputSolo: (device: DeviceId, channel: number, at: MixerAt = firstMixer) =>
    call("GetMixerInputSolo", device, [at.controller, at.mixer, channel], asBool),
  SetMixerInputSolo: (device: DeviceId, channel: number, on: boolean, at: MixerAt = firstMixer) =>
    call("SetMixerInputSolo", device, [at.controller, at.mixer, channel, on], asBool),
  GetMixerInputStereo: (device: DeviceId, channel: number, at: MixerAt = firstMixer) =>
    call("GetMixerInputStereo", device, [at.controller, at.mixer, channel], asBool),
  SetMixerInputStereo: (device: DeviceId, channel: number, on: boolean, at: MixerAt = firstMixer) =>
    call("SetMixerInputStereo", device, [at.controller, at.mixer, channel, on], asBool),
  GetMixerInputPan: (device: DeviceId, channel: number, at: MixerAt = firstMixer) =>
    call("GetMixerInputPan", device, [at.controller, at.mixer, channel], asInt),
  SetMixerInputPan: (device: DeviceId, channel: number, pan: number, at: MixerAt = firstMixer) =>
    call("SetMixerInputPan", device, [at.controller, at.mixer, channel, pan], asBool),
  GetMixerOutputLevel: (device: DeviceId, output: number) => call("GetMixerOutputLevel", device, [output], asNumber),
  SetMixerOutputLevel: (device: DeviceId, output: number, level: number) =>
    call("SetMixerOutputLevel", device, [output, level], asBool),
  GetMixerOutputMute: (device: DeviceId, output: number) => call("GetMixerOutputMute", device, [output], asBool),
  SetMixerOutputMute: (device: DeviceId, output: number, on: boolean) =>
    call("SetMixerOutputMute", device, [output, on], asBool),
  GetMixerMeterValue: (device: DeviceId, channel: number) =>
    call("GetMixerMeterValue", device, [1, 1, channel], asNumberList),
  GetMixerMeters: (device: DeviceId, controller = firstMixer.controller) =>
    call("GetMixerMeters", device, [controller], asNumberList),
} as const;

// The meter rows of the audio table: one value in dB per channel of an audio port (3, 4, 5), and
// the switch of the unit's meter notifications.
export const meters = {
  GetAudioPortSourceMeters: (device: DeviceId, port: number) =>
    call("GetAudioPortSourceMeters", device, [port], asNumberList),
  GetAudioPortDestinationMeters: (device: DeviceId, port: number) =>
    call("GetAudioPortDestinationMeters", device, [port], asNumberList),
  SetMeterNotifications: (device: DeviceId, on: boolean) => call("SetMeterNotifications", device, [on], asBool),
} as const;

// A first-generation unit finds or sets its audio mode inside the one call, waiting up to 500 ms
// for each of its requests in turn: a mode set-up at a low rate reads 41 records and waits for 37
// acknowledgements after the sample rate (up to 1 s), about 40 s at worst, beyond the page's usual
// limit. A reply after the usual limit would be lost while the unit is still being written.
export const audioModeTimeoutMs = 60_000;

// Headphone and output set-ups (status: 3 headphones, 2 outputs, 1 base set-up wanted, 0 unknown)
// and the audio modes of the four-port and two-port models (-1: the base set-up is wanted).
export const audioSetup = {
  GetHeadphoneSetupStatus: (device: DeviceId) => call("GetHeadphoneSetupStatus", device, [], asInt),
  SetupBase: (device: DeviceId) => call("SetupBase", device, [], asBool),
  SetupHeadphones: (device: DeviceId) => call("SetupHeadphones", device, [], asBool),
  SetupOutputs: (device: DeviceId) => call("SetupOutputs", device, [], asBool),
  GetTonra4Mode: (device: DeviceId) => call("GetTonra4Mode", device, [], asInt, audioModeTimeoutMs),
  SetupTonra4Base: (device: DeviceId) => call("SetupTonra4Base", device, [], asBool),
  SetupTonra4Mode: (device: DeviceId, mode: number) => call("SetupTonra4Mode", device, [mode], asBool, audioModeTimeoutMs),
  GetTonra2Mode: (device: DeviceId) => call("GetTonra2Mode", device, [], asInt, audioModeTimeoutMs),
  SetupTonra2Base: (device: DeviceId) => call("SetupTonra2Base", device, [], asBool),
  SetupTonra2Mode: (device: DeviceId, mode: number) => call("SetupTonra2Mode", device, [mode], asBool, audioModeTimeoutMs),
} as const;

// The automation rows of the audio table: entries 1 to 64 (0 drops a pending assignment in the
// assign command). A write always carries all ten keys, "midiChannels" as an array and "acaid"
// equal to the entry; the assign command makes the unit learn the next MIDI control change.
export const automation = {
  GetAudioAutomationControlEntry: (device: DeviceId, entry: number) =>
    call("GetAudioAutomationControlEntry", device, [entry], asAutomationEntry),
  SetAudioAutomationControlEntry: (device: DeviceId, entry: number, values: AutomationEntry) =>
    call("SetAudioAutomationControlEntry", device, [entry, { ...values, acaid: entry, midiChannels: [...values.midiChannels] }], asBool),
  AudioAutomationControlAssignCommand: (device: DeviceId, entry: number) =>
    call("AudioAutomationControlAssignCommand", device, [entry], asBool),
} as const;
