// What the automation view reads and writes, without the DOM. An automation entry ties one audio
// control of the unit (a channel's level, mute, pan, solo, phantom power or high impedance) to a
// MIDI control change, which the unit learns after the assign command.
//
// Opening reads entries 1 to 64, one call at a time. An entry is in use when it has MIDI
// channels and free when it answered without any; an entry whose read gave no value is unknown,
// never free, so adding never overwrites an assignment the page could not see.
// Adding writes the lowest entry known to be free, sends the assign command for it and re-reads
// that entry every 1.5 s until the unit has learned a control (it then has MIDI channels).
// Cancelling drops the pending assignment (assign command with 0) and clears the entry; removing
// writes all fields 0 with no MIDI channels. Every write is read back.

import type { Outcome } from "../bridge/client";
import type { AutomationEntry } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { automation } from "../operations/audio";
import { settingReport, type Report } from "../outcomes";
import { readingOf, waiting, type Reading } from "../reading";
import { mostChannels } from "./audioModel";

export const entryNumbers: readonly number[] = Array.from({ length: 64 }, (_, index) => index + 1);
export const relearnMs = 1500;
// The assign command's entry that drops a pending assignment.
export const noEntry = 0;

export type Side = "input" | "output" | "mixer";
export const sides: ReadonlyArray<readonly [Side, string]> = [
  ["input", "Input"],
  ["output", "Output"],
  ["mixer", "Mixer"],
];

// The unit's control ids and the page's names for them.
export const controlIds = { none: 0, mute: 1, highZ: 2, phantomPower: 3, solo: 6, level: 16, pan: 19 } as const;
const controlNames = new Map<number, string>([
  [controlIds.none, "None"],
  [controlIds.mute, "Mute"],
  [controlIds.highZ, "High Z"],
  [controlIds.phantomPower, "Phantom Power"],
  [controlIds.solo, "Solo"],
  [controlIds.level, "Level"],
  [controlIds.pan, "Pan"],
]);

export function controlName(id: number): string {
  return controlNames.get(id) ?? `Control ${id}`;
}

// What each side offers: the switches an input strip has, the output strip's, the mixer's.
export const controlsOfSide: Readonly<Record<Side, readonly number[]>> = {
  input: [controlIds.level, controlIds.mute, controlIds.phantomPower, controlIds.highZ],
  output: [controlIds.level, controlIds.mute],
  mixer: [controlIds.level, controlIds.mute, controlIds.solo, controlIds.pan],
};

// The analog ports are audio port 3; the mixer is on port 5 of the model below and on port 4 of
// every other, as the program addresses it.
export const analogPort = 3;
const modelWithMixerOnPort5 = "lumbrx-2D";

export function mixerPort(device: DeviceId): number {
  return device.productId === modelWithMixerOnPort5 ? 5 : 4;
}

// Bounds of the controlled range the unit expects.
const inputBounds = { min: 0, max: 15360 };
const outputBounds = { min: 49280, max: 0 };
const panBounds = { min: 0, max: 127 };

export interface Choice {
  readonly side: Side;
  readonly channel: number;
  readonly control: number;
}

// The record a new assignment writes: no MIDI channels yet, the unit learns them.
export function entryFor(device: DeviceId, choice: Choice, entry: number): AutomationEntry {
  const bounds = choice.control === controlIds.pan ? panBounds : choice.side === "input" ? inputBounds : outputBounds;
  return {
    acaid: entry,
    audioPortId: choice.side === "mixer" ? mixerPort(device) : analogPort,
    destination: choice.side === "input" ? 1 : 0,
    audioChannel: choice.channel,
    audioSrcChannel: choice.side === "mixer" ? 1 : 0,
    audioControlId: choice.control,
    audioControlMin: bounds.min,
    audioControlMax: bounds.max,
    midiChannels: [],
    midiCCID: 0,
  };
}

// All fields 0 and no MIDI channels: the entry is free again.
export function clearedEntry(entry: number): AutomationEntry {
  return {
    acaid: entry,
    audioPortId: 0,
    destination: 0,
    audioChannel: 0,
    audioSrcChannel: 0,
    audioControlId: 0,
    audioControlMin: 0,
    audioControlMax: 0,
    midiChannels: [],
    midiCCID: 0,
  };
}

// The side an entry read from the unit belongs to.
export function sideOf(entry: AutomationEntry): Side {
  if (entry.destination === 1) return "input";
  return entry.audioPortId === 4 || entry.audioPortId === 5 ? "mixer" : "output";
}

export function sideName(side: Side): string {
  return sides.find(([value]) => value === side)?.[1] ?? side;
}

// A channel typed by the user: a whole number from 1 to the most channels a port has.
export function channelProblem(text: string): string | undefined {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return `Enter a channel from 1 to ${mostChannels}.`;
  const channel = Number(trimmed);
  return channel >= 1 && channel <= mostChannels ? undefined : `Enter a channel from 1 to ${mostChannels}.`;
}

export interface AutomationState {
  // Entries 1 to 64 in order: waiting, the unit's record, or unknown (no value came).
  readonly entries: readonly Reading<AutomationEntry>[];
  // Every entry has been asked once.
  readonly opened: boolean;
  // The entry waiting for a MIDI control, if any.
  readonly learning: number | undefined;
}

export const initialAutomation: AutomationState = {
  entries: entryNumbers.map(() => waiting),
  opened: false,
  learning: undefined,
};

export type AutomationUpdate = (change: (state: AutomationState) => AutomationState) => void;

export function isInUse(reading: Reading<AutomationEntry>): boolean {
  return reading.state === "value" && reading.value.midiChannels.length > 0;
}

function isKnownFree(reading: Reading<AutomationEntry>): boolean {
  return reading.state === "value" && reading.value.midiChannels.length === 0;
}

export function lowestFreeEntry(state: AutomationState): number | undefined {
  const index = state.entries.findIndex(isKnownFree);
  return index < 0 ? undefined : index + 1;
}

// The entries the list shows: those in use, and those whose read gave no value (unknown).
export function listedEntries(state: AutomationState): Array<{ entry: number; reading: Reading<AutomationEntry> }> {
  return state.entries
    .map((reading, index) => ({ entry: index + 1, reading }))
    .filter(({ reading }) => reading.state === "none" || isInUse(reading));
}

function withEntry(state: AutomationState, entry: number, reading: Reading<AutomationEntry>): AutomationState {
  return { ...state, entries: state.entries.map((old, index) => (index + 1 === entry ? reading : old)) };
}

function succeeded(outcome: Outcome<boolean>): boolean {
  return outcome.ok && outcome.value;
}

// One view's work on a unit's automation entries, on the view's lane. Closing the lane stops the
// reads and the re-reading of a pending assignment.
export class AutomationEditor {
  private learning: { readonly entry: number; stopped: boolean } | undefined;

  constructor(
    private readonly lane: CallLane,
    private readonly device: DeviceId,
    private readonly update: AutomationUpdate,
  ) {}

  async open(): Promise<void> {
    for (const entry of entryNumbers) {
      if ((await this.read(entry)) === undefined) return;
    }
    this.update((state) => ({ ...state, opened: true }));
  }

  // Writes the lowest entry known to be free and starts the unit's learning for it.
  async add(state: AutomationState, choice: Choice): Promise<Report | undefined> {
    if (this.learning !== undefined) {
      return { tone: "warning", text: `Entry ${this.learning.entry} is still waiting for a MIDI control.` };
    }
    const entry = lowestFreeEntry(state);
    if (entry === undefined) return { tone: "warning", text: "No entry is known to be free." };
    // Taken from here on, so a second add cannot pick it before its read-back.
    this.update((old) => withEntry(old, entry, waiting));
    const written = await this.lane.run(() =>
      automation.SetAudioAutomationControlEntry(this.device, entry, entryFor(this.device, choice, entry)),
    );
    if (written === undefined) return undefined;
    if (!succeeded(written)) {
      await this.read(entry);
      return settingReport(written, "");
    }
    const assigned = await this.lane.run(() => automation.AudioAutomationControlAssignCommand(this.device, entry));
    if (assigned === undefined) return undefined;
    if (!succeeded(assigned)) {
      await this.read(entry);
      return settingReport(assigned, "");
    }
    const learning = { entry, stopped: false };
    this.learning = learning;
    this.update((old) => ({ ...old, learning: entry }));
    this.lane.later(relearnMs, () => void this.relearn(learning));
    return { tone: "success", text: `Entry ${entry} written; move the MIDI control that should drive it.` };
  }

  // Drops the pending assignment and clears its entry.
  async cancel(): Promise<Report | undefined> {
    const learning = this.learning;
    if (learning === undefined) return undefined;
    learning.stopped = true;
    this.learning = undefined;
    this.update((old) => ({ ...old, learning: undefined }));
    const dropped = await this.lane.run(() => automation.AudioAutomationControlAssignCommand(this.device, noEntry));
    if (dropped === undefined) return undefined;
    const cleared = await this.lane.run(() =>
      automation.SetAudioAutomationControlEntry(this.device, learning.entry, clearedEntry(learning.entry)),
    );
    if (cleared === undefined) return undefined;
    await this.read(learning.entry);
    if (!succeeded(dropped)) return settingReport(dropped, "");
    return settingReport(cleared, `Entry ${learning.entry} cancelled.`);
  }

  async remove(entry: number): Promise<Report | undefined> {
    const written = await this.lane.run(() => automation.SetAudioAutomationControlEntry(this.device, entry, clearedEntry(entry)));
    if (written === undefined) return undefined;
    await this.read(entry);
    return settingReport(written, `Entry ${entry} removed.`);
  }

  private async relearn(learning: { readonly entry: number; stopped: boolean }): Promise<void> {
    if (learning.stopped) return;
    const outcome = await this.lane.run(() => automation.GetAudioAutomationControlEntry(this.device, learning.entry));
    // A cancel while the read was out clears and reads the entry itself.
    if (outcome === undefined || learning.stopped) return;
    const reading = readingOf(outcome);
    this.update((old) => withEntry(old, learning.entry, reading));
    if (isInUse(reading)) {
      learning.stopped = true;
      this.learning = undefined;
      this.update((old) => ({ ...old, learning: undefined }));
      return;
    }
    this.lane.later(relearnMs, () => void this.relearn(learning));
  }

  private async read(entry: number): Promise<Reading<AutomationEntry> | undefined> {
    const outcome = await this.lane.run(() => automation.GetAudioAutomationControlEntry(this.device, entry));
    if (outcome === undefined) return undefined;
    const reading = readingOf(outcome);
    this.update((state) => withEntry(state, entry, reading));
    return reading;
  }
}
