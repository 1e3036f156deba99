// What the controls view reads and writes, without the DOM: the flags and live state of control
// inputs 1 to 4 and panel-button controls 5 to 8 (with each panel button's mode in the same row),
// the scene, what a control does (its event), MIDI gobs, keyboard groups and USB HID. Every
// setting is read back after its write, and the view shows that read.

import type { Outcome } from "../bridge/client";
import type { ControlEvent, MidiGob, PanelButton } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { controls } from "../operations/audio";
import { panelButtons } from "../operations/info";
import { settingReport, type Report } from "../outcomes";
import { readingOf, waiting, type Reading } from "../reading";

export const controlNumbers: readonly number[] = [1, 2, 3, 4, 5, 6, 7, 8];
export const usbPorts: readonly number[] = [1, 2];
export const gobSlots: readonly number[] = [1, 2, 3, 4];

// Controls 5 to 8 are panel buttons 1 to 4.
export function buttonOf(control: number): number | undefined {
  return control > 4 ? control - 4 : undefined;
}

export function controlName(control: number): string {
  const button = buttonOf(control);
  return button === undefined ? `Control input ${control}` : `Panel button ${button}`;
}

export type Flag = "enable" | "input" | "invert" | "momentary";
export const flags: ReadonlyArray<readonly [Flag, string]> = [
  ["enable", "Enabled"],
  ["input", "Input mode"],
  ["invert", "Inverted"],
  ["momentary", "Momentary"],
];

export interface ControlRow {
  readonly control: number;
  readonly enable: Reading<boolean>;
  readonly input: Reading<boolean>;
  readonly invert: Reading<boolean>;
  readonly momentary: Reading<boolean>;
  readonly state: Reading<boolean>;
  readonly button: Reading<PanelButton> | undefined; // panel-button controls only
}

export interface ControlsState {
  readonly rows: readonly ControlRow[];
}

export const initialControls: ControlsState = {
  rows: controlNumbers.map((control) => ({
    control,
    enable: waiting,
    input: waiting,
    invert: waiting,
    momentary: waiting,
    state: waiting,
    button: buttonOf(control) === undefined ? undefined : waiting,
  })),
};

export type ControlsUpdate = (change: (state: ControlsState) => ControlsState) => void;

function changeRow(state: ControlsState, control: number, change: Partial<ControlRow>): ControlsState {
  return { rows: state.rows.map((row) => (row.control === control ? { ...row, ...change } : row)) };
}

// Runs one read on the lane; nothing once the lane has closed.
async function readOn<T>(lane: CallLane, operation: () => Promise<Outcome<T>>): Promise<Reading<T> | undefined> {
  const outcome = await lane.run(operation);
  return outcome === undefined ? undefined : readingOf(outcome);
}

function readFlag(device: DeviceId, control: number, flag: Flag): Promise<Outcome<boolean>> {
  switch (flag) {
    case "enable":
      return controls.GetControlEnable(device, control);
    case "input":
      return controls.GetControlInput(device, control);
    case "invert":
      return controls.GetControlInvert(device, control);
    case "momentary":
      return controls.GetControlMomentary(device, control);
  }
}

function writeFlagCall(device: DeviceId, control: number, flag: Flag, on: boolean): Promise<Outcome<boolean>> {
  switch (flag) {
    case "enable":
      return controls.SetControlEnable(device, control, on);
    case "input":
      return controls.SetControlInput(device, control, on);
    case "invert":
      return controls.SetControlInvert(device, control, on);
    case "momentary":
      return controls.SetControlMomentary(device, control, on);
  }
}

// Every control's flags and state, and each panel button's mode, in control order.
export async function readControls(lane: CallLane, device: DeviceId, update: ControlsUpdate): Promise<void> {
  for (const control of controlNumbers) {
    for (const [flag] of flags) {
      const reading = await readOn(lane, () => readFlag(device, control, flag));
      if (reading === undefined) return;
      update((state) => changeRow(state, control, { [flag]: reading }));
    }
    const state = await readOn(lane, () => controls.GetControlState(device, control));
    if (state === undefined) return;
    update((old) => changeRow(old, control, { state }));
    const button = buttonOf(control);
    if (button !== undefined) {
      const config = await readOn(lane, () => panelButtons.GetPanelButtonConfiguration(device, button));
      if (config === undefined) return;
      update((old) => changeRow(old, control, { button: config }));
    }
  }
}

// Each control's live state every intervalMs, while the view is open.
export const statePollMs = 2000;
export function watchStates(lane: CallLane, device: DeviceId, update: ControlsUpdate): void {
  lane.later(statePollMs, () =>
    lane.every(statePollMs, async () => {
      for (const control of controlNumbers) {
        const state = await controls.GetControlState(device, control);
        update((old) => changeRow(old, control, { state: readingOf(state) }));
      }
    }),
  );
}

// What became of a write, and what was read back after it.
export interface WriteResult<T> {
  readonly report: Report;
  readonly readBack: Reading<T>;
}

async function writeThenRead<T>(
  lane: CallLane,
  write: () => Promise<Outcome<boolean>>,
  done: string,
  read: () => Promise<Outcome<T>>,
): Promise<WriteResult<T> | undefined> {
  const written = await lane.run(write);
  if (written === undefined) return undefined;
  const readBack = await readOn(lane, read);
  if (readBack === undefined) return undefined;
  return { report: settingReport(written, done), readBack };
}

export async function writeFlag(
  lane: CallLane,
  device: DeviceId,
  control: number,
  flag: Flag,
  on: boolean,
  update: ControlsUpdate,
): Promise<Report | undefined> {
  const label = flags.find(([name]) => name === flag)?.[1] ?? flag;
  const result = await writeThenRead(
    lane,
    () => writeFlagCall(device, control, flag, on),
    `${controlName(control)}: ${label.toLowerCase()} set.`,
    () => readFlag(device, control, flag),
  );
  if (result === undefined) return undefined;
  update((state) => changeRow(state, control, { [flag]: result.readBack }));
  return result.report;
}

// A panel button's mode; its colours are always written as 1 and 0.
export async function writeButtonMode(
  lane: CallLane,
  device: DeviceId,
  control: number,
  mode: { momentary: boolean; enabled: boolean },
  update: ControlsUpdate,
): Promise<Report | undefined> {
  const button = buttonOf(control);
  if (button === undefined) return undefined;
  const result = await writeThenRead(
    lane,
    () => panelButtons.SetPanelButtonConfiguration(device, button, mode),
    `Panel button ${button} set.`,
    () => panelButtons.GetPanelButtonConfiguration(device, button),
  );
  if (result === undefined) return undefined;
  update((state) => changeRow(state, control, { button: result.readBack }));
  return result.report;
}

// ---- the scene ---------------------------------------------------------------------------------

export const scenes: ReadonlyArray<readonly [number, string]> = [
  [1, "Scene A"],
  [2, "Scene B"],
];

export function readScene(lane: CallLane, device: DeviceId): Promise<Reading<number> | undefined> {
  return readOn(lane, () => controls.GetScene(device));
}

export function writeScene(lane: CallLane, device: DeviceId, scene: number) {
  const name = scenes.find(([number]) => number === scene)?.[1] ?? `Scene ${scene}`;
  return writeThenRead(lane, () => controls.SetScene(device, scene), `${name} chosen.`, () => controls.GetScene(device));
}

// ---- what a control does -------------------------------------------------------------------------

export function readEvent(lane: CallLane, device: DeviceId, control: number): Promise<Reading<ControlEvent> | undefined> {
  return readOn(lane, () => controls.GetControlEvent(device, control));
}

export function writeEvent(lane: CallLane, device: DeviceId, control: number, event: ControlEvent) {
  return writeThenRead(
    lane,
    () => controls.SetControlEvent(device, control, event),
    `What ${controlName(control).toLowerCase()} does is saved.`,
    () => controls.GetControlEvent(device, control),
  );
}

// The event's number fields as the view edits them, each with its label and range. The unit
// takes each as one 7-bit byte.
export const eventNumberFields: ReadonlyArray<{ key: keyof ControlEvent; label: string }> = [
  { key: "port1", label: "Port 1" },
  { key: "port2", label: "Port 2" },
  { key: "port3", label: "Port 3" },
  { key: "port4", label: "Port 4" },
  { key: "presetLoadNumber", label: "Preset number" },
  { key: "mixerChangeMode", label: "Mixer change mode" },
  { key: "mixerChangeNumber", label: "Mixer change number" },
  { key: "midiGobNumber", label: "MIDI gob number" },
  { key: "automation1Mode", label: "Automation 1 mode" },
  { key: "automation1Number", label: "Automation 1 number" },
  { key: "automation2Mode", label: "Automation 2 mode" },
  { key: "automation2Number", label: "Automation 2 number" },
  { key: "automation3Mode", label: "Automation 3 mode" },
  { key: "automation3Number", label: "Automation 3 number" },
  { key: "automation4Mode", label: "Automation 4 mode" },
  { key: "automation4Number", label: "Automation 4 number" },
];

export const failoverArmChoices: ReadonlyArray<readonly [number, string]> = [
  [0, "No action"],
  [1, "Arm"],
  [2, "Disarm"],
  [3, "Toggle"],
];
export const presetLoadChoices: ReadonlyArray<readonly [number, string]> = [
  [0, "No action"],
  [1, "Load preset"],
];
export const sceneChangeChoices: ReadonlyArray<readonly [number, string]> = [
  [0, "No action"],
  [1, "Toggle"],
  [2, "Always scene A"],
  [3, "Always scene B"],
];
export const keyboardReportChoices: ReadonlyArray<readonly [number, string]> = [
  [0, "None"],
  [1, "First USB port"],
  [2, "Second USB port"],
  [3, "Both USB ports"],
];

// A whole number from min to max, or nothing.
export function wholeNumber(text: string, min: number, max: number): number | undefined {
  const trimmed = text.trim();
  const value = Number(trimmed);
  return trimmed !== "" && Number.isInteger(value) && value >= min && value <= max ? value : undefined;
}

// ---- MIDI gobs ------------------------------------------------------------------------------------

export const gobTypes: ReadonlyArray<readonly [number, string]> = [
  [0, "Control change"],
  [1, "Program change"],
  [2, "Note on"],
  [3, "Note off"],
];

export function readGob(lane: CallLane, device: DeviceId, gob: number): Promise<Reading<MidiGob> | undefined> {
  return readOn(lane, () => controls.GetMidiGob(device, gob));
}

export function writeGob(lane: CallLane, device: DeviceId, gob: number, block: MidiGob) {
  return writeThenRead(lane, () => controls.SetMidiGob(device, gob, block), `MIDI gob ${gob} saved.`, () =>
    controls.GetMidiGob(device, gob),
  );
}

// ---- keyboard groups and USB HID (the unit has no read of either) -----------------------------------

export const keyboardGroupModes: ReadonlyArray<readonly [number, string]> = [
  [0, "Off"],
  [1, "Mode 1"],
  [2, "Mode 2"],
  [3, "Mode 3"],
];

export async function setKeyboardGroups(lane: CallLane, device: DeviceId, group: number): Promise<Report | undefined> {
  const outcome = await lane.run(() => controls.SetupKeyboardGroups(device, group));
  return outcome === undefined ? undefined : settingReport(outcome, "Keyboard groups set.");
}

export async function setUsbHid(lane: CallLane, device: DeviceId, usbPort: number, on: boolean): Promise<Report | undefined> {
  const outcome = await lane.run(() => controls.SetUSBHID(device, usbPort, on));
  return outcome === undefined ? undefined : settingReport(outcome, `USB HID ${on ? "on" : "off"} for USB port ${usbPort}.`);
}
