// What the failover view keeps for first-generation units only, without the DOM: the recovery
// settings (whether MIDI goes out on failover, which of the four messages, on which channels and
// ports), automatic routing, and saving the current scene. The second generation keeps none of
// these, so the view does not offer them there.
//
// The unit answers the recovery flags, channels and ports only while "Send MIDI on Failover" is
// on (otherwise 0, 0 and no ports), so the view offers them only then. Every change is followed by
// a read of all four settings, one call at a time on the view's lane.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { failoverSettings as ops } from "../operations/audio";
import { settingReport, type Report } from "../outcomes";
import { readingOf, waiting, type Reading } from "../reading";

// Bits 0 to 3 of the recovery flags.
export const recoveryFlags: ReadonlyArray<readonly [number, string]> = [
  [0, "Sustain Pedal Off"],
  [1, "All Sound Off"],
  [2, "All Notes Off"],
  [3, "Reset All Controls"],
];

// Bit n of the recovery channels is MIDI channel n + 1.
export const recoveryChannelCount = 16;
export const lowestRecoveryPort = 1;
export const highestRecoveryPort = 48;

export interface RecoveryState {
  readonly sendMidi: Reading<boolean>;
  readonly flags: Reading<number>;
  readonly channels: Reading<number>;
  readonly ports: Reading<number[]>;
}

export const initialRecovery: RecoveryState = { sendMidi: waiting, flags: waiting, channels: waiting, ports: waiting };

export type RecoveryUpdate = (change: (state: RecoveryState) => RecoveryState) => void;

export function withBit(mask: number, bit: number, on: boolean): number {
  return on ? mask | (1 << bit) : mask & ~(1 << bit);
}

export function hasBit(mask: number, bit: number): boolean {
  return (mask & (1 << bit)) !== 0;
}

// The recovery ports from the user's text ("3, 7, 12"): ascending and each once, or a problem
// text. An empty entry is no ports.
export function recoveryPortsFrom(text: string): number[] | string {
  const parts = text.split(/[\s,]+/).filter((part) => part !== "");
  const ports = new Set<number>();
  for (const part of parts) {
    const port = Number(part);
    if (!Number.isInteger(port) || port < lowestRecoveryPort || port > highestRecoveryPort) {
      return `Ports are whole numbers from ${lowestRecoveryPort} to ${highestRecoveryPort}, separated by commas.`;
    }
    ports.add(port);
  }
  return [...ports].sort((a, b) => a - b);
}

// Reads the four settings in turn. Resolves false when the lane closed meanwhile.
export async function readRecovery(lane: CallLane, device: DeviceId, update: RecoveryUpdate): Promise<boolean> {
  const reads: Array<() => Promise<boolean>> = [
    () => readInto(lane, () => ops.GetMidiRecoveryMode(device), (s, sendMidi) => ({ ...s, sendMidi }), update),
    () => readInto(lane, () => ops.GetRecoveryFlags(device), (s, flags) => ({ ...s, flags }), update),
    () => readInto(lane, () => ops.GetRecoveryChannels(device), (s, channels) => ({ ...s, channels }), update),
    () => readInto(lane, () => ops.GetRecoveryPorts(device), (s, ports) => ({ ...s, ports }), update),
  ];
  for (const read of reads) {
    if (!(await read())) return false;
  }
  return true;
}

async function readInto<T>(
  lane: CallLane,
  operation: () => Promise<Outcome<T>>,
  apply: (state: RecoveryState, reading: Reading<T>) => RecoveryState,
  update: RecoveryUpdate,
): Promise<boolean> {
  const outcome = await lane.run(operation);
  if (outcome === undefined) return false;
  update((state) => apply(state, readingOf(outcome)));
  return true;
}

export type RecoveryChange =
  | { readonly kind: "sendMidi"; readonly on: boolean }
  | { readonly kind: "flags" | "channels"; readonly mask: number }
  | { readonly kind: "ports"; readonly ports: readonly number[] };

function writeCall(device: DeviceId, change: RecoveryChange): () => Promise<Outcome<boolean>> {
  switch (change.kind) {
    case "sendMidi":
      return () => ops.SetMidiRecoveryMode(device, change.on);
    case "flags":
      return () => ops.SetRecoveryFlags(device, change.mask);
    case "channels":
      return () => ops.SetRecoveryChannels(device, change.mask);
    case "ports":
      return () => ops.SetRecoveryPorts(device, change.ports);
  }
}

// Sends one change, then reads all four settings again. Undefined when the lane closed meanwhile.
export async function changeRecovery(
  lane: CallLane,
  device: DeviceId,
  change: RecoveryChange,
  update: RecoveryUpdate,
): Promise<Report | undefined> {
  const written = await lane.run(writeCall(device, change));
  if (written === undefined) return undefined;
  if (!(await readRecovery(lane, device, update))) return undefined;
  return settingReport(written, "Recovery setting saved.");
}

export async function routeAutomatically(lane: CallLane, device: DeviceId): Promise<Report | undefined> {
  const outcome = await lane.run(() => ops.AutoRoute(device));
  if (outcome === undefined) return undefined;
  return settingReport(outcome, "Automatic routing set.");
}

// Stores the scene the unit is in (switching scenes on this generation stores the one left).
export async function saveCurrentScene(lane: CallLane, device: DeviceId): Promise<Report | undefined> {
  const outcome = await lane.run(() => ops.SaveCurrentScene(device));
  if (outcome === undefined) return undefined;
  return settingReport(outcome, "Scene saved.");
}
