// What a unit's overview reads, in order: its names, versions, whether it runs its boot loader,
// how the computer reaches it, how many presets it has, then the presets' names, a few at a time
// (not of a boot loader, which has no presets to offer).
// Meanwhile its connection is polled; a unit that is gone (false, or no answer) sends the page
// back to the list. A reboot the program took makes the unit's leaving expected, and ends a
// followed firmware update of the unit (its boot loader's upload, which the reboot cuts off).

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { control } from "../operations/control";
import { info } from "../operations/info";
import { port } from "../operations/port";
import { actionReport, type Report } from "../outcomes";
import { noAnswer, readingOf, valueOf, waiting, type Reading } from "../reading";
import { endFollowedUpdate } from "./firmwareModel";
import { expectRestart } from "./restartModel";

export const connectionPollMs = 2000;

// Preset numbers travel as one byte: more than 256 presets cannot be told apart.
export const mostPresets = 256;

export interface OverviewState {
  readonly devName: Reading<string>;
  readonly productName: Reading<string>;
  readonly firmware: Reading<string>;
  readonly hardware: Reading<string>;
  readonly bootloader: Reading<boolean>;
  readonly connection: Reading<number>;
  readonly presetCount: Reading<number>;
  readonly presetNames: readonly Reading<string>[];
}

export const initialOverview: OverviewState = {
  devName: waiting,
  productName: waiting,
  firmware: waiting,
  hardware: waiting,
  bootloader: waiting,
  connection: waiting,
  presetCount: waiting,
  presetNames: [],
};

// The port types a unit reports for its connection to the computer.
const connectionLabels: Readonly<Record<number, string>> = { 1: "DIN", 2: "USB (Device)", 3: "USB (Host)", 4: "RTP" };

export function connectionLabel(portType: number): string {
  return connectionLabels[portType] ?? `Port type ${portType}`;
}

export type OverviewUpdate = (change: (state: OverviewState) => OverviewState) => void;

// Asks whether the unit is still listed. Its look waits its turn on a busy lane: a view's long
// series of reads, slow on a loaded machine, must not keep it from noticing that its unit left (a
// unit that restarts is taken as gone when noticed too late).
export function watchConnection(lane: CallLane, device: DeviceId, onGone: () => void): void {
  lane.everyInTurn(connectionPollMs, async () => {
    const connected = await control.IsConnected(device);
    if (!(connected.ok && connected.value) && !lane.isClosed) onGone();
  });
}

// Reboots the unit; once the program took it, the unit is expected to leave and come back, and
// an update of it followed so far has ended. Undefined when the lane closed first.
export async function rebootUnit(lane: CallLane, device: DeviceId): Promise<Report | undefined> {
  const outcome = await lane.run(() => info.Reboot(device));
  if (outcome === undefined) return undefined;
  if (outcome.ok) {
    expectRestart(device);
    endFollowedUpdate(device);
  }
  return actionReport(outcome, "Reboot sent.");
}

export async function readOverview(lane: CallLane, device: DeviceId, update: OverviewUpdate): Promise<void> {
  const read = async <K extends keyof OverviewState, T>(
    key: K,
    operation: () => Promise<Outcome<T>>,
  ): Promise<Reading<T> | undefined> => {
    const outcome = await lane.run(operation);
    if (outcome === undefined) return undefined;
    const reading = readingOf(outcome);
    update((state) => ({ ...state, [key]: reading }));
    return reading;
  };
  if ((await read("devName", () => info.GetDevName(device))) === undefined) return;
  if ((await read("productName", () => info.GetProductName(device))) === undefined) return;
  if ((await read("firmware", () => info.GetFirmwareVersion(device))) === undefined) return;
  if ((await read("hardware", () => info.GetHardwareVersion(device))) === undefined) return;
  const bootloader = await read("bootloader", () => info.GetIsBootloader(device));
  if (bootloader === undefined) return;
  if ((await read("connection", () => port.GetDevMIDIPortInfo(device))) === undefined) return;
  if (valueOf(bootloader) === true) return;
  const counted = await lane.run(() => info.GetPresetMax(device));
  if (counted === undefined) return;
  const count = counted.ok && counted.value >= 0 && counted.value <= mostPresets ? counted.value : undefined;
  if (count === undefined) {
    update((state) => ({ ...state, presetCount: noAnswer }));
    return;
  }
  update((state) => ({
    ...state,
    presetCount: { state: "value", value: count },
    presetNames: Array.from({ length: count }, () => waiting),
  }));
  await loadPresetNames(lane, device, count, (preset, name) =>
    update((state) => ({ ...state, presetNames: state.presetNames.map((old, i) => (i === preset ? name : old)) })),
  );
}

// A preset as the overview's list offers it: its number and name, or what became of the name.
export function presetChoiceLabel(preset: number, name: Reading<string>): string {
  if (name.state === "waiting") return `${preset} · (reading the name…)`;
  if (name.state === "none") return `${preset} · (no answer)`;
  return name.value === "" ? `${preset} · (unnamed)` : `${preset} · ${name.value}`;
}

// The list's width in characters: a three-digit number and a name as long as units keep them.
export const presetChoiceChars = 32;

// Preset names are asked this many at a time, each batch one task of the lane: the program
// queues them on its worker, so the page does not wait for each answer before it sends the next,
// and the view's polls still take their turn between batches.
export const presetNamesInFlight = 8;

// Reads presets 0 to count - 1, each name shown as it comes; stops when the lane closes.
export async function loadPresetNames(
  lane: CallLane,
  device: DeviceId,
  count: number,
  onName: (preset: number, name: Reading<string>) => void,
): Promise<void> {
  for (let first = 0; first < count; first += presetNamesInFlight) {
    const batch = Array.from({ length: Math.min(presetNamesInFlight, count - first) }, (_, i) => first + i);
    const read = await lane.run(() =>
      Promise.all(
        batch.map(async (preset) => {
          const outcome = await info.GetPresetName(device, preset);
          if (!lane.isClosed) onName(preset, readingOf(outcome));
        }),
      ),
    );
    if (read === undefined) return;
  }
}
