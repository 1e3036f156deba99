// What the MIDI processors view reads and writes, without the DOM: the counts, each port side's
// CC processors, each port's input and output AMP algorithm, the AMP operations (their
// connection, headers and stages 2 and 3) and the lookup tables, half a table per call. Every
// write is followed by a read of what it changed, and the view shows that read.

import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import {
  port,
  processor,
  type CCProcessor,
  type Connection,
  type MatchHeader,
  type MatchStage,
  type ModifyHeader,
  type ModifyStage,
  type Side,
} from "../operations/port";
import { noAnswer, waiting, type Reading } from "../reading";
import { mostPorts, readOn, writeThenRead } from "./portsModel";

export const modeNames: ReadonlyArray<readonly [number, string]> = [
  [0, "Unused"],
  [1, "Block a range"],
  [2, "Pass a range"],
  [3, "Remap a controller"],
];

// Bit n − 1 of a channel mask stands for channel n; all sixteen is 65535.
export const allChannels = 0xffff;

// A freed processor: unused, on every channel, controllers 0.
export const freeProcessor: CCProcessor = { mode: 0, channelMask: allChannels, ccid1: 0, ccid2: 0 };

// A freed operation: a connection of zeros, which also takes it out of the operation list.
export const freeConnection: Connection = {
  algorithmId: 0, flags: 0, inputPin: 0, outputPin: 0, channel: 0, outputOrder: 0, yExit: 0, nExit: 0, mExit: 0,
};

export const stages: readonly number[] = [2, 3];
export const halves: readonly number[] = [0, 1];

// The most entries one half of a lookup table can carry.
export const mostTableEntries = 121;

export function channelsOfMask(mask: number): number[] {
  return Array.from({ length: 16 }, (_, i) => i + 1).filter((channel) => (mask & (1 << (channel - 1))) !== 0);
}

export function maskOfChannels(channels: readonly number[]): number {
  return channels.reduce((mask, channel) => mask | (1 << (channel - 1)), 0);
}

// The largest value a record field carries: channel masks have 21 bits, the rest one 7-bit byte.
export function fieldMax(key: string): number {
  return /ChannelMask$|^channelMask$/.test(key) ? 0x1fffff : 127;
}

// Why a typed number cannot be sent, or nothing when it can.
export function numberProblem(text: string, max: number): string | undefined {
  if (!/^\s*\d+\s*$/.test(text)) return `A whole number from 0 to ${max}.`;
  return Number(text) > max ? `At most ${max}.` : undefined;
}

// A lookup-table half typed as numbers separated by commas or spaces.
export function parseEntries(text: string): { entries: number[] } | { problem: string } {
  const parts = text.split(/[\s,]+/).filter((part) => part !== "");
  if (parts.length > mostTableEntries) return { problem: `At most ${mostTableEntries} entries.` };
  if (parts.some((part) => numberProblem(part, 127) !== undefined)) {
    return { problem: "Whole numbers from 0 to 127, separated by commas." };
  }
  return { entries: parts.map(Number) };
}

export interface ProcessorCounts {
  readonly ports: Reading<number>;
  readonly ccProcessors: Reading<number>;
  readonly algorithms: Reading<number>;
  readonly operations: Reading<number>;
  readonly tables: Reading<number>;
}

export const initialCounts: ProcessorCounts = {
  ports: waiting,
  ccProcessors: waiting,
  algorithms: waiting,
  operations: waiting,
  tables: waiting,
};

// A count the view can walk: a value within what a 7-bit selector reaches.
export function usableCount(reading: Reading<number>): number | undefined {
  return reading.state === "value" && reading.value >= 0 && reading.value <= mostPorts ? reading.value : undefined;
}

// A model without MIDI processors answers 0 for every kind of them; a count that did not come
// leaves it open.
export function reportsNoProcessors(counts: ProcessorCounts): boolean {
  return [counts.ccProcessors, counts.algorithms, counts.operations, counts.tables].every(
    (reading) => reading.state === "value" && reading.value === 0,
  );
}

export async function readCounts(
  lane: CallLane,
  device: DeviceId,
  update: (change: (counts: ProcessorCounts) => ProcessorCounts) => void,
): Promise<void> {
  const reads: Array<[keyof ProcessorCounts, () => ReturnType<typeof port.GetPortCount>]> = [
    ["ports", () => port.GetPortCount(device)],
    ["ccProcessors", () => processor.GetCCProcessorMax(device)],
    ["algorithms", () => processor.GetAMPAlgMax(device)],
    ["operations", () => processor.GetAMPOpMax(device)],
    ["tables", () => processor.GetAMPLUTMax(device)],
  ];
  for (const [key, read] of reads) {
    const reading = await readOn(lane, read);
    if (reading === undefined) return;
    const usable = usableCount(reading);
    update((counts) => ({ ...counts, [key]: usable === undefined && reading.state === "value" ? noAnswer : reading }));
  }
}

// ---- CC processors

export function ccProcessorCalls(side: Side) {
  return side === "in"
    ? { get: processor.GetCCProcessorIn, set: processor.SetCCProcessorIn }
    : { get: processor.GetCCProcessorOut, set: processor.SetCCProcessorOut };
}

// Processors 1 to count of one port side, in order.
export async function readCCProcessors(
  lane: CallLane,
  device: DeviceId,
  number: number,
  side: Side,
  count: number,
  update: (processorNumber: number, reading: Reading<CCProcessor>) => void,
): Promise<void> {
  for (let index = 1; index <= count; ++index) {
    const reading = await readOn(lane, () => ccProcessorCalls(side).get(device, number, index));
    if (reading === undefined) return;
    update(index, reading);
  }
}

export function writeCCProcessor(
  lane: CallLane,
  device: DeviceId,
  number: number,
  side: Side,
  index: number,
  config: CCProcessor,
  done = `CC processor ${index} saved.`,
) {
  const calls = ccProcessorCalls(side);
  return writeThenRead(lane, () => calls.set(device, number, index, config), done, () => calls.get(device, number, index));
}

export function freeCCProcessor(lane: CallLane, device: DeviceId, number: number, side: Side, index: number) {
  return writeCCProcessor(lane, device, number, side, index, freeProcessor, `CC processor ${index} freed.`);
}

// ---- AMP algorithms of each port

export function algorithmCalls(side: Side) {
  return side === "in"
    ? { get: processor.GetAMPAlgorithmIn, set: processor.SetAMPAlgorithmIn }
    : { get: processor.GetAMPAlgorithmOut, set: processor.SetAMPAlgorithmOut };
}

export interface PortAlgorithms {
  readonly input: Reading<number>;
  readonly output: Reading<number>;
}

// Ports 1 to count, input then output of each.
export async function readAlgorithms(
  lane: CallLane,
  device: DeviceId,
  count: number,
  update: (number: number, side: Side, reading: Reading<number>) => void,
): Promise<void> {
  for (let number = 1; number <= count; ++number) {
    for (const side of ["in", "out"] as const) {
      const reading = await readOn(lane, () => algorithmCalls(side).get(device, number));
      if (reading === undefined) return;
      update(number, side, reading);
    }
  }
}

export function writeAlgorithm(lane: CallLane, device: DeviceId, number: number, side: Side, algorithm: number) {
  const calls = algorithmCalls(side);
  return writeThenRead(
    lane,
    () => calls.set(device, number, algorithm),
    `Algorithm of port ${number} ${side === "in" ? "input" : "output"} saved.`,
    () => calls.get(device, number),
  );
}

// ---- AMP operations

// The connections of operations 1 to count, in order.
export async function readConnections(
  lane: CallLane,
  device: DeviceId,
  count: number,
  update: (op: number, reading: Reading<Connection>) => void,
): Promise<void> {
  for (let op = 1; op <= count; ++op) {
    const reading = await readOn(lane, () => processor.GetAMPOpConnection(device, op));
    if (reading === undefined) return;
    update(op, reading);
  }
}

// The operations in use: those whose connection came and names an algorithm.
export function operationsInUse(connections: ReadonlyMap<number, Reading<Connection>>): number[] {
  return [...connections]
    .filter(([, reading]) => reading.state === "value" && reading.value.algorithmId !== 0)
    .map(([op]) => op)
    .sort((a, b) => a - b);
}

// The parts of one operation the view edits, each keyed as the view names it.
export type OperationPart =
  | "connection"
  | "matchHeader"
  | "match2"
  | "match3"
  | "modifyHeader"
  | "modify2"
  | "modify3";

export type OperationRecord = Connection | MatchHeader | MatchStage | ModifyHeader | ModifyStage;

export const operationParts: ReadonlyArray<readonly [OperationPart, string]> = [
  ["connection", "Connection"],
  ["matchHeader", "Match header"],
  ["match2", "Match stage 2"],
  ["match3", "Match stage 3"],
  ["modifyHeader", "Modify header"],
  ["modify2", "Modify stage 2"],
  ["modify3", "Modify stage 3"],
];

function partCalls(part: OperationPart) {
  switch (part) {
    case "connection":
      return {
        get: (device: DeviceId, op: number) => processor.GetAMPOpConnection(device, op),
        set: (device: DeviceId, op: number, r: OperationRecord) => processor.SetAMPOpConnection(device, op, r as Connection),
      };
    case "matchHeader":
      return {
        get: (device: DeviceId, op: number) => processor.GetAMPOpMatchHeader(device, op),
        set: (device: DeviceId, op: number, r: OperationRecord) => processor.SetAMPOpMatchHeader(device, op, r as MatchHeader),
      };
    case "match2":
    case "match3": {
      const stage = part === "match2" ? 2 : 3;
      return {
        get: (device: DeviceId, op: number) => processor.GetAMPOpMatch2x8(device, op, stage),
        set: (device: DeviceId, op: number, r: OperationRecord) =>
          processor.SetAMPOpMatch2x8(device, op, stage, r as MatchStage),
      };
    }
    case "modifyHeader":
      return {
        get: (device: DeviceId, op: number) => processor.GetAMPOpModifyHeader(device, op),
        set: (device: DeviceId, op: number, r: OperationRecord) =>
          processor.SetAMPOpModifyHeader(device, op, r as ModifyHeader),
      };
    case "modify2":
    case "modify3": {
      const stage = part === "modify2" ? 2 : 3;
      return {
        get: (device: DeviceId, op: number) => processor.GetAMPOpModify2x8(device, op, stage),
        set: (device: DeviceId, op: number, r: OperationRecord) =>
          processor.SetAMPOpModify2x8(device, op, stage, r as ModifyStage),
      };
    }
  }
}

export type OperationState = Readonly<Record<OperationPart, Reading<OperationRecord>>>;

export const initialOperation: OperationState = {
  connection: waiting,
  matchHeader: waiting,
  match2: waiting,
  match3: waiting,
  modifyHeader: waiting,
  modify2: waiting,
  modify3: waiting,
};

// Every part of one operation, in the order of operationParts.
export async function readOperation(
  lane: CallLane,
  device: DeviceId,
  op: number,
  update: (part: OperationPart, reading: Reading<OperationRecord>) => void,
): Promise<void> {
  for (const [part] of operationParts) {
    const reading = await readOn<OperationRecord>(lane, () => partCalls(part).get(device, op));
    if (reading === undefined) return;
    update(part, reading);
  }
}

export function writeOperationPart(
  lane: CallLane,
  device: DeviceId,
  op: number,
  part: OperationPart,
  record: OperationRecord,
  done?: string,
) {
  const calls = partCalls(part);
  const label = operationParts.find(([p]) => p === part)?.[1] ?? part;
  return writeThenRead<OperationRecord>(
    lane,
    () => calls.set(device, op, record),
    done ?? `${label} of operation ${op} saved.`,
    () => calls.get(device, op),
  );
}

export function freeOperation(lane: CallLane, device: DeviceId, op: number) {
  return writeOperationPart(lane, device, op, "connection", freeConnection, `Operation ${op} freed.`);
}

// ---- lookup tables

export async function readTable(
  lane: CallLane,
  device: DeviceId,
  table: number,
  update: (half: number, reading: Reading<number[]>) => void,
): Promise<void> {
  for (const half of halves) {
    const reading = await readOn(lane, () => processor.GetAMPLookupTable(device, table, half));
    if (reading === undefined) return;
    update(half, reading);
  }
}

export function writeTableHalf(lane: CallLane, device: DeviceId, table: number, half: number, entries: readonly number[]) {
  return writeThenRead(
    lane,
    () => processor.SetAMPLookupTable(device, table, half, entries),
    `Half ${half + 1} of table ${table} saved.`,
    () => processor.GetAMPLookupTable(device, table, half),
  );
}
