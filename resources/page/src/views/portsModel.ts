// What the MIDI ports view reads and writes, without the DOM: how the unit is reached, its ports
// (type, sides, names, connection flags) and routes, one port side's filters, one channel's
// remap, and "clear all". Every write is followed by a read of what it changed, and the view
// shows that read; a write answering false or no value is reported as failed.

import type { Outcome } from "../bridge/client";
import type { RemapSysEx1 } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";
import type { Generation } from "../bridge/generation";
import type { CallLane } from "../lane";
import { clearAll, filterChannel, filterSystem, port, remapChannel, remapChannelSysEx1, type Side } from "../operations/port";
import { actionReport, settingReport, type Report } from "../outcomes";
import { noAnswer, readingOf, waiting, type Reading } from "../reading";

// No unit names more ports than a 7-bit selector can reach.
export const mostPorts = 127;
// "Clear all" walks every port's route, filters and remaps: the page waits this long per port.
export const clearAllMsPerPort = 2000;

export const channels: readonly number[] = Array.from({ length: 16 }, (_, i) => i + 1);

export const portTypeNames: Readonly<Record<number, string>> = {
  1: "DIN",
  2: "USB (Device)",
  3: "USB (Host)",
  4: "RTP",
  5: "Control",
};

// A port's connection flags in words. A first-generation unit answers its port's connection flag
// (1 connected; a DIN port always is). A second-generation unit's bits carry no meaning the page
// knows: they are neither read nor shown.
export function connectionFlagsText(flags: number): string {
  return flags === 1 ? "connected" : flags === 0 ? "not connected" : `connect flags ${flags}`;
}

export function showsConnectionFlags(generation: Generation): boolean {
  return generation === "first";
}

// A port's two sides as the side choosers name them.
export const portSides: ReadonlyArray<{ value: Side; label: string }> = [
  { value: "in", label: "Input" },
  { value: "out", label: "Output" },
];

// The connection over which the program reaches the unit (GetDevMIDIPortInfo).
export const connectionNames: Readonly<Record<number, string>> = {
  1: "DIN",
  2: "USB (Device)",
  3: "USB (Host)",
  4: "RTP",
};

// Message kinds as the unit numbers them: system filters, and channel filters (which are also
// the keys of a remap).
export const systemFilterKinds: ReadonlyArray<readonly [number, string]> = [
  [0, "Timing clock"],
  [1, "Start"],
  [2, "Continue"],
  [3, "Stop"],
  [4, "Time code quarter frame"],
  [5, "Song position pointer"],
  [6, "Song select"],
  [8, "Tune request"],
  [9, "Active sensing"],
  [10, "Reset"],
  [11, "System exclusive"],
];

export const channelFilterKinds: ReadonlyArray<readonly [number, string]> = [
  [0, "Note off"],
  [1, "Note on"],
  [2, "Poly key pressure"],
  [3, "Control change"],
  [4, "Program change"],
  [5, "Channel pressure"],
  [6, "Pitch bend"],
];

export interface PortInfo {
  readonly number: number;
  readonly type: Reading<number>;
  readonly hasInput: Reading<boolean>;
  readonly hasOutput: Reading<boolean>;
  readonly nameIn: Reading<string>;
  readonly nameOut: Reading<string>;
  readonly connectFlags: Reading<number>;
  readonly route: Reading<number[]>;
}

export interface PortsState {
  readonly connection: Reading<number>;
  readonly count: Reading<number>;
  readonly ports: readonly PortInfo[];
}

export const initialPorts: PortsState = { connection: waiting, count: waiting, ports: [] };

export type PortsUpdate = (change: (state: PortsState) => PortsState) => void;

function emptyPort(number: number): PortInfo {
  return {
    number,
    type: waiting,
    hasInput: waiting,
    hasOutput: waiting,
    nameIn: waiting,
    nameOut: waiting,
    connectFlags: waiting,
    route: waiting,
  };
}

function changePort(state: PortsState, number: number, change: Partial<PortInfo>): PortsState {
  return { ...state, ports: state.ports.map((info) => (info.number === number ? { ...info, ...change } : info)) };
}

// Runs one read on the lane; nothing once the lane has closed.
export async function readOn<T>(lane: CallLane, operation: () => Promise<Outcome<T>>): Promise<Reading<T> | undefined> {
  const outcome = await lane.run(operation);
  return outcome === undefined ? undefined : readingOf(outcome);
}

// The connection, the count, every port's details, then every port's route (the matrix).
// A first-generation unit has one name per port: it is read once and shown for both sides. Only
// a first-generation unit's connection flags are read.
export async function readPorts(
  lane: CallLane,
  device: DeviceId,
  update: PortsUpdate,
  generation: Generation = "second",
): Promise<void> {
  const connection = await readOn(lane, () => port.GetDevMIDIPortInfo(device));
  if (connection === undefined) return;
  update((state) => ({ ...state, connection }));
  const counted = await readOn(lane, () => port.GetPortCount(device));
  if (counted === undefined) return;
  const count = counted.state === "value" && counted.value >= 0 && counted.value <= mostPorts ? counted.value : undefined;
  if (count === undefined) {
    update((state) => ({ ...state, count: noAnswer, ports: [] }));
    return;
  }
  update((state) => ({
    ...state,
    count: { state: "value", value: count },
    ports: Array.from({ length: count }, (_, i) => emptyPort(i + 1)),
  }));
  for (let number = 1; number <= count; ++number) {
    const fields: Array<[keyof PortInfo, (n: number) => Promise<Outcome<unknown>>]> = [
      ["type", (n) => port.GetPortType(device, n)],
      ["hasInput", (n) => port.GetPortHasInput(device, n)],
      ["hasOutput", (n) => port.GetPortHasOutput(device, n)],
      ["nameIn", (n) => port.GetPortNameIn(device, n)],
      ["nameOut", (n) => port.GetPortNameOut(device, n)],
      ["connectFlags", (n) => port.GetPortConnectFlags(device, n)],
    ];
    for (const [field, read] of fields) {
      if (generation === "first" && field === "nameOut") continue;
      if (field === "connectFlags" && !showsConnectionFlags(generation)) continue;
      const reading = await readOn(lane, () => read(number));
      if (reading === undefined) return;
      const change: Partial<PortInfo> =
        generation === "first" && field === "nameIn"
          ? { nameIn: reading as Reading<string>, nameOut: reading as Reading<string> }
          : { [field]: reading };
      update((state) => changePort(state, number, change));
    }
  }
  for (let number = 1; number <= count; ++number) {
    const route = await readOn(lane, () => port.GetPortRoute(device, number));
    if (route === undefined) return;
    update((state) => changePort(state, number, { route }));
  }
}

// The destinations with `destination` added or taken out, ascending.
export function toggled(route: readonly number[], destination: number): number[] {
  const next = route.includes(destination) ? route.filter((d) => d !== destination) : [...route, destination];
  return next.sort((a, b) => a - b);
}

// What became of a write, and what was read back after it.
export interface WriteResult<T> {
  readonly report: Report;
  readonly readBack: Reading<T>;
}

export async function writeThenRead<T>(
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

export function writeRoute(lane: CallLane, device: DeviceId, source: number, destinations: readonly number[]) {
  return writeThenRead(
    lane,
    () => port.SetPortRoute(device, source, destinations),
    `Routes of port ${source} saved.`,
    () => port.GetPortRoute(device, source),
  );
}

// Renames both sides of a port; the names read back follow.
export async function renamePort(
  lane: CallLane,
  device: DeviceId,
  number: number,
  name: string,
): Promise<{ report: Report; nameIn: Reading<string>; nameOut: Reading<string> } | undefined> {
  const written = await writeThenRead(lane, () => port.SetPortName(device, number, name), `Port ${number} renamed.`, () =>
    port.GetPortNameIn(device, number),
  );
  if (written === undefined) return undefined;
  const nameOut = await readOn(lane, () => port.GetPortNameOut(device, number));
  if (nameOut === undefined) return undefined;
  return { report: written.report, nameIn: written.readBack, nameOut };
}

// One port side's system filters and the filters of each channel 1 to 16.
export interface FilterState {
  readonly system: Reading<number[]>;
  readonly channels: readonly Reading<number[]>[];
}

export const initialFilters: FilterState = { system: waiting, channels: channels.map(() => waiting) };

export async function readFilters(
  lane: CallLane,
  device: DeviceId,
  number: number,
  side: Side,
  update: (change: (state: FilterState) => FilterState) => void,
): Promise<void> {
  const system = await readOn(lane, () => filterSystem(side).get(device, number));
  if (system === undefined) return;
  update((state) => ({ ...state, system }));
  for (const channel of channels) {
    const reading = await readOn(lane, () => filterChannel(side).get(device, number, channel));
    if (reading === undefined) return;
    update((state) => ({ ...state, channels: state.channels.map((old, i) => (i === channel - 1 ? reading : old)) }));
  }
}

export function writeSystemFilters(lane: CallLane, device: DeviceId, number: number, side: Side, filters: readonly number[]) {
  const calls = filterSystem(side);
  return writeThenRead(
    lane,
    () => calls.set(device, number, filters),
    "System filters saved.",
    () => calls.get(device, number),
  );
}

export function writeChannelFilters(
  lane: CallLane,
  device: DeviceId,
  number: number,
  side: Side,
  channel: number,
  filters: readonly number[],
) {
  const calls = filterChannel(side);
  return writeThenRead(
    lane,
    () => calls.set(device, number, channel, filters),
    `Channel ${channel} filters saved.`,
    () => calls.get(device, number, channel),
  );
}

// Every message kind sent on the channel it came on.
export function identityRemap(channel: number): Map<number, number> {
  return new Map(channelFilterKinds.map(([kind]) => [kind, channel]));
}

export function readRemap(lane: CallLane, device: DeviceId, number: number, side: Side, channel: number) {
  return readOn(lane, () => remapChannel(side).get(device, number, channel));
}

export function writeRemap(
  lane: CallLane,
  device: DeviceId,
  number: number,
  side: Side,
  channel: number,
  remap: ReadonlyMap<number, number>,
) {
  const calls = remapChannel(side);
  return writeThenRead(
    lane,
    () => calls.set(device, number, channel, remap),
    `Remap of channel ${channel} saved.`,
    () => calls.get(device, number, channel),
  );
}

// How long the page waits for "clear all": about two seconds per port.
export function clearAllTimeoutMs(count: Reading<number>): number {
  return clearAllMsPerPort * Math.max(1, count.state === "value" ? count.value : 1);
}

export async function runClearAll(lane: CallLane, device: DeviceId, count: Reading<number>): Promise<Report | undefined> {
  const outcome = await lane.run(() => clearAll.ClearAll(device, clearAllTimeoutMs(count)));
  return outcome === undefined ? undefined : actionReport(outcome, "All routes, filters and remaps cleared.");
}

// ---- first-generation units -------------------------------------------------------------------

// The kinds a first-generation unit filters and remaps: one kind for notes on and off, and one
// for every realtime message (reported as the kind of "Stop").
export const channelFilterKindsSysEx1: ReadonlyArray<readonly [number, string]> = [
  [1, "Note On/Off"],
  [2, "Poly key pressure"],
  [3, "Control change"],
  [4, "Program change"],
  [5, "Channel pressure"],
  [6, "Pitch bend"],
];

export const systemFilterKindsSysEx1: ReadonlyArray<readonly [number, string]> = [
  [3, "Realtime Events"],
  [4, "Time code quarter frame"],
  [5, "Song position pointer"],
  [6, "Song select"],
  [8, "Tune request"],
  [9, "Active sensing"],
  [10, "Reset"],
  [11, "System exclusive"],
];

export function filterKinds(generation: Generation) {
  return generation === "first"
    ? { system: systemFilterKindsSysEx1, channel: channelFilterKindsSysEx1 }
    : { system: systemFilterKinds, channel: channelFilterKinds };
}

// Renames a first-generation port: its one name, read back once.
export async function renamePortSysEx1(
  lane: CallLane,
  device: DeviceId,
  number: number,
  name: string,
): Promise<{ report: Report; nameIn: Reading<string>; nameOut: Reading<string> } | undefined> {
  const written = await writeThenRead(lane, () => port.SetPortName(device, number, name), `Port ${number} renamed.`, () =>
    port.GetPortNameIn(device, number),
  );
  if (written === undefined) return undefined;
  return { report: written.report, nameIn: written.readBack, nameOut: written.readBack };
}

// No kind remapped; the destination is the channel itself, so the unit keeps a valid channel.
export function unremappedSysEx1(channel: number): RemapSysEx1 {
  return { kinds: [], channel };
}

export function readRemapSysEx1(lane: CallLane, device: DeviceId, number: number, side: Side, channel: number) {
  return readOn(lane, () => remapChannelSysEx1(side).get(device, number, channel));
}

export function writeRemapSysEx1(lane: CallLane, device: DeviceId, number: number, side: Side, channel: number, remap: RemapSysEx1) {
  const calls = remapChannelSysEx1(side);
  return writeThenRead(
    lane,
    () => calls.set(device, number, channel, remap),
    `Remap of channel ${channel} saved.`,
    () => calls.get(device, number, channel),
  );
}
