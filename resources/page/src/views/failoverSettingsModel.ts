// What the failover view reads and writes, without the DOM: the failover mode, the four flags,
// the trigger mode and each trigger's kind, channel and time-out. Everything is read in turn on
// the view's lane before a change is offered, and all of it again after every change. What the
// unit's generation has no form of (a first-generation unit answers mode 0 and refuses the mode,
// MIDI-panic and clear-alarm writes) is neither read nor offered; the view says so in one line.
//
// Time-outs are counted in eighths: of a millisecond by the second generation, of a second by
// the first. The view shows value ÷ 8 in its generation's unit and sends round(8 × entry),
// nothing when the entry is 0 or no number.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { failoverSettings as ops } from "../operations/audio";
import { settingReport, type Report } from "../outcomes";
import { readingOf, waiting, type Reading } from "../reading";
import { hasForm } from "./families";

export type Generation = "first" | "second";

export const failoverModes: ReadonlyArray<readonly [number, string]> = [
  [1, "Single Master"],
  [2, "Dual Master"],
];

export const triggerModes: ReadonlyArray<readonly [number, string]> = [
  [1, "Use Audio Tone"],
  [2, "Use MIDI Stream"],
  [3, "Use Either"],
  [4, "Use Both"],
];

export type Trigger = "audio" | "midi";
export const triggers: ReadonlyArray<readonly [Trigger, string]> = [
  ["audio", "Audio trigger"],
  ["midi", "MIDI trigger"],
];

// The kind of a trigger; its channel can be changed only for a failover signal.
export const failoverSignal = 3;
export function triggerLevels(trigger: Trigger): ReadonlyArray<readonly [number, string]> {
  return [
    [1, "Host Connected"],
    [2, trigger === "audio" ? "Audio Recognized" : "MIDI Recognized"],
    [failoverSignal, "Failover Signal"],
  ];
}

// The MIDI trigger's channel is a MIDI port, 1 to 16.
export const midiTriggerPorts: readonly number[] = Array.from({ length: 16 }, (_, i) => i + 1);

// The audio trigger's channels: a first-generation unit takes 1 to 14.
export function triggerChannelCount(trigger: Trigger, generation: Generation): number {
  return trigger === "audio" && generation === "first" ? 14 : 16;
}

export type Flag = "autoArm" | "autoSwitchScene" | "clearAlarm" | "midiPanic";
export const flags: ReadonlyArray<readonly [Flag, string]> = [
  ["autoArm", "Auto Arm"],
  ["autoSwitchScene", "Auto Switch to Scene A"],
  ["clearAlarm", "Clear Alarm on Arm"],
  ["midiPanic", "MIDI Panic on Failover"],
];

// The write of each flag, by its bridge name.
const flagWrites: Readonly<Record<Flag, string>> = {
  autoArm: "SetAutoArm",
  autoSwitchScene: "SetAutoSwitchScene",
  clearAlarm: "SetFailoverClearAlarm",
  midiPanic: "SetFailoverMidiPanic",
};

export function offersMode(generation: Generation): boolean {
  return hasForm(generation, "SetFailoverMode");
}

export function offeredFlags(generation: Generation): ReadonlyArray<readonly [Flag, string]> {
  return flags.filter(([flag]) => hasForm(generation, flagWrites[flag]));
}

// The line that stands for the settings the generation does not offer, or undefined.
export function notOfferedText(generation: Generation): string | undefined {
  const missing = [
    ...(offersMode(generation) ? [] : ["a failover mode"]),
    ...flags.filter(([flag]) => !hasForm(generation, flagWrites[flag])).map(([, label]) => label),
  ];
  if (missing.length === 0) return undefined;
  const listed = missing.length === 1 ? missing[0] : `${missing.slice(0, -1).join(", ")} or ${missing[missing.length - 1]}`;
  return `This unit does not offer ${listed}.`;
}

export interface TriggerState {
  readonly level: Reading<number>;
  readonly channel: Reading<number>;
  readonly timeout: Reading<number>; // as the unit counts it
}

export interface FailoverSettingsState {
  readonly mode: Reading<number>;
  readonly flags: { readonly [key in Flag]: Reading<boolean> };
  readonly triggerMode: Reading<number>;
  readonly audio: TriggerState;
  readonly midi: TriggerState;
}

const waitingTrigger: TriggerState = { level: waiting, channel: waiting, timeout: waiting };
export const initialFailoverSettings: FailoverSettingsState = {
  mode: waiting,
  flags: { autoArm: waiting, autoSwitchScene: waiting, clearAlarm: waiting, midiPanic: waiting },
  triggerMode: waiting,
  audio: waitingTrigger,
  midi: waitingTrigger,
};

// ---- time-outs -----------------------------------------------------------------------------------

export const timeoutUnit = (generation: Generation): string => (generation === "second" ? "ms" : "s");

// The accepted range beside the field.
export function timeoutRange(generation: Generation): string {
  return generation === "second" ? "up to 2,047 ms" : "1/8 to 2,045 s";
}

export function shownTimeout(value: number, generation: Generation): string {
  return `${value / 8} ${timeoutUnit(generation)}`;
}

// The number to send for an entry, or undefined when nothing is to be sent (0 or no number).
export function timeoutToSend(entry: string): number | undefined {
  const trimmed = entry.trim();
  if (trimmed === "") return undefined;
  const typed = Number(trimmed);
  if (!Number.isFinite(typed)) return undefined;
  const value = Math.round(8 * typed);
  return value === 0 ? undefined : value;
}

// ---- reads -----------------------------------------------------------------------------------------

export type FailoverSettingsUpdate = (change: (state: FailoverSettingsState) => FailoverSettingsState) => void;

async function readInto<T>(
  lane: CallLane,
  operation: () => Promise<Outcome<T>>,
  apply: (state: FailoverSettingsState, reading: Reading<T>) => FailoverSettingsState,
  update: FailoverSettingsUpdate,
): Promise<boolean> {
  const outcome = await lane.run(operation);
  if (outcome === undefined) return false;
  update((state) => apply(state, readingOf(outcome)));
  return true;
}

function flagRead(device: DeviceId, flag: Flag): () => Promise<Outcome<boolean>> {
  switch (flag) {
    case "autoArm":
      return () => ops.GetAutoArm(device);
    case "autoSwitchScene":
      return () => ops.GetAutoSwitchScene(device);
    case "clearAlarm":
      return () => ops.GetFailoverClearAlarm(device);
    case "midiPanic":
      return () => ops.GetFailoverMidiPanic(device);
  }
}

function triggerReads(device: DeviceId, trigger: Trigger) {
  return trigger === "audio"
    ? { level: () => ops.GetAudioTriggerLevel(device), channel: () => ops.GetAudioTriggerChannel(device), timeout: () => ops.GetAudioTimeout(device) }
    : { level: () => ops.GetMidiTriggerLevel(device), channel: () => ops.GetMidiTriggerChannel(device), timeout: () => ops.GetMidiTimeout(device) };
}

// Reads every setting the generation offers, one call at a time. Resolves false when the lane
// closed meanwhile.
export async function readFailoverSettings(
  lane: CallLane,
  device: DeviceId,
  generation: Generation,
  update: FailoverSettingsUpdate,
): Promise<boolean> {
  if (offersMode(generation) && !(await readInto(lane, () => ops.GetFailoverMode(device), (s, mode) => ({ ...s, mode }), update))) {
    return false;
  }
  for (const [flag] of offeredFlags(generation)) {
    const read = flagRead(device, flag);
    if (!(await readInto(lane, read, (s, r) => ({ ...s, flags: { ...s.flags, [flag]: r } }), update))) return false;
  }
  if (!(await readInto(lane, () => ops.GetTriggerMode(device), (s, triggerMode) => ({ ...s, triggerMode }), update))) return false;
  for (const [trigger] of triggers) {
    const reads = triggerReads(device, trigger);
    for (const field of ["level", "channel", "timeout"] as const) {
      const apply = (s: FailoverSettingsState, r: Reading<number>) => ({ ...s, [trigger]: { ...s[trigger], [field]: r } });
      if (!(await readInto(lane, reads[field], apply, update))) return false;
    }
  }
  return true;
}

// ---- writes ----------------------------------------------------------------------------------------

export type FailoverChange =
  | { readonly kind: "mode"; readonly value: number }
  | { readonly kind: "flag"; readonly flag: Flag; readonly on: boolean }
  | { readonly kind: "triggerMode"; readonly value: number }
  | { readonly kind: "level" | "channel" | "timeout"; readonly trigger: Trigger; readonly value: number };

function flagWrite(device: DeviceId, flag: Flag, on: boolean): () => Promise<Outcome<boolean>> {
  switch (flag) {
    case "autoArm":
      return () => ops.SetAutoArm(device, on);
    case "autoSwitchScene":
      return () => ops.SetAutoSwitchScene(device, on);
    case "clearAlarm":
      return () => ops.SetFailoverClearAlarm(device, on);
    case "midiPanic":
      return () => ops.SetFailoverMidiPanic(device, on);
  }
}

function writeCall(device: DeviceId, change: FailoverChange): () => Promise<Outcome<boolean>> {
  switch (change.kind) {
    case "mode":
      return () => ops.SetFailoverMode(device, change.value);
    case "triggerMode":
      return () => ops.SetTriggerMode(device, change.value);
    case "flag":
      return flagWrite(device, change.flag, change.on);
    case "level":
      return change.trigger === "audio"
        ? () => ops.SetAudioTriggerLevel(device, change.value)
        : () => ops.SetMidiTriggerLevel(device, change.value);
    case "channel":
      return change.trigger === "audio"
        ? () => ops.SetAudioTriggerChannel(device, change.value)
        : () => ops.SetMidiTriggerChannel(device, change.value);
    case "timeout":
      return change.trigger === "audio"
        ? () => ops.SetAudioTimeout(device, change.value)
        : () => ops.SetMidiTimeout(device, change.value);
  }
}

// Where the outcome of a change shows: beside the control that made it.
export function changePlace(change: FailoverChange): string {
  switch (change.kind) {
    case "mode":
    case "triggerMode":
      return change.kind;
    case "flag":
      return `flag-${change.flag}`;
    default:
      return `${change.trigger}-${change.kind}`;
  }
}

// Sends one change, then reads every setting again. Undefined when the lane closed meanwhile.
export async function changeFailoverSetting(
  lane: CallLane,
  device: DeviceId,
  generation: Generation,
  change: FailoverChange,
  update: FailoverSettingsUpdate,
): Promise<Report | undefined> {
  const written = await lane.run(writeCall(device, change));
  if (written === undefined) return undefined;
  if (!(await readFailoverSettings(lane, device, generation, update))) return undefined;
  return settingReport(written, "Failover setting saved.");
}
