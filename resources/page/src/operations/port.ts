// The port table's operations: one typed row per bridge name, spelled as the program's table
// spells it. Ports and channels count from 1, as the program expects. Lists (routes, filters)
// are sent as arrays of integers; a remap as an object of message kind to target channel, or on
// a first-generation unit as {"filters": [kinds], "channel": target}.
// "ClearAll" sits in the program's audio table; it is an action of the ports view.

import { act, call } from "../bridge/client";
import { asBool, asInt, asIntList, asIntMap, asIntRecord, asRemapSysEx1, asString, type RemapSysEx1 } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";

export type Side = "in" | "out";

function remapObject(remap: ReadonlyMap<number, number>): Record<string, number> {
  const object: Record<string, number> = {};
  for (const [kind, target] of remap) object[String(kind)] = target;
  return object;
}

// A first-generation remap as the program takes it: {"filters": [kinds], "channel": n}.
function remapSysEx1Object(remap: RemapSysEx1): { filters: number[]; channel: number } {
  return { filters: [...remap.kinds], channel: remap.channel };
}

export const port = {
  GetPortCount: (device: DeviceId) => call("GetPortCount", device, [], asInt),
  GetDevMIDIPortInfo: (device: DeviceId) => call("GetDevMIDIPortInfo", device, [], asInt),
  GetPortType: (device: DeviceId, port: number) => call("GetPortType", device, [port], asInt),
  GetPortHasInput: (device: DeviceId, port: number) => call("GetPortHasInput", device, [port], asBool),
  GetPortHasOutput: (device: DeviceId, port: number) => call("GetPortHasOutput", device, [port], asBool),
  GetPortNameIn: (device: DeviceId, port: number) => call("GetPortNameIn", device, [port], asString),
  GetPortNameOut: (device: DeviceId, port: number) => call("GetPortNameOut", device, [port], asString),
  GetPortConnectFlags: (device: DeviceId, port: number) => call("GetPortConnectFlags", device, [port], asInt),
  SetPortName: (device: DeviceId, port: number, name: string) => call("SetPortName", device, [port, name], asBool),
  GetPortRoute: (device: DeviceId, port: number) => call("GetPortRoute", device, [port], asIntList),
  SetPortRoute: (device: DeviceId, port: number, destinations: readonly number[]) =>
    call("SetPortRoute", device, [port, [...destinations]], asBool),
  GetFilterSystemIn: (device: DeviceId, port: number) => call("GetFilterSystemIn", device, [port], asIntList),
  GetFilterSystemOut: (device: DeviceId, port: number) => call("GetFilterSystemOut", device, [port], asIntList),
  SetFilterSystemIn: (device: DeviceId, port: number, filters: readonly number[]) =>
    call("SetFilterSystemIn", device, [port, [...filters]], asBool),
  SetFilterSystemOut: (device: DeviceId, port: number, filters: readonly number[]) =>
    call("SetFilterSystemOut", device, [port, [...filters]], asBool),
  GetFilterChannelIn: (device: DeviceId, port: number, channel: number) =>
    call("GetFilterChannelIn", device, [port, channel], asIntList),
  GetFilterChannelOut: (device: DeviceId, port: number, channel: number) =>
    call("GetFilterChannelOut", device, [port, channel], asIntList),
  SetFilterChannelIn: (device: DeviceId, port: number, channel: number, filters: readonly number[]) =>
    call("SetFilterChannelIn", device, [port, channel, [...filters]], asBool),
  SetFilterChannelOut: (device: DeviceId, port: number, channel: number, filters: readonly number[]) =>
    call("SetFilterChannelOut", device, [port, channel, [...filters]], asBool),
  GetRemapChannelIn: (device: DeviceId, port: number, channel: number) =>
    call("GetRemapChannelIn", device, [port, channel], asIntMap),
  GetRemapChannelOut: (device: DeviceId, port: number, channel: number) =>
    call("GetRemapChannelOut", device, [port, channel], asIntMap),
  SetRemapChannelIn: (device: DeviceId, port: number, channel: number, remap: ReadonlyMap<number, number>) =>
    call("SetRemapChannelIn", device, [port, channel, remapObject(remap)], asBool),
  SetRemapChannelOut: (device: DeviceId, port: number, channel: number, remap: ReadonlyMap<number, number>) =>
    call("SetRemapChannelOut", device, [port, channel, remapObject(remap)], asBool),
  GetRemapChannelInSysEx1: (device: DeviceId, port: number, channel: number) =>
    call("GetRemapChannelInSysEx1", device, [port, channel], asRemapSysEx1),
  GetRemapChannelOutSysEx1: (device: DeviceId, port: number, channel: number) =>
    call("GetRemapChannelOutSysEx1", device, [port, channel], asRemapSysEx1),
  SetRemapChannelInSysEx1: (device: DeviceId, port: number, channel: number, remap: RemapSysEx1) =>
    call("SetRemapChannelInSysEx1", device, [port, channel, remapSysEx1Object(remap)], asBool),
  SetRemapChannelOutSysEx1: (device: DeviceId, port: number, channel: number, remap: RemapSysEx1) =>
    call("SetRemapChannelOutSysEx1", device, [port, channel, remapSysEx1Object(remap)], asBool),
} as const;

export const clearAll = {
  ClearAll: (device: DeviceId, timeoutMs: number) => act("ClearAll", device, [], timeoutMs),
} as const;

// The reads and writes of one side.
export function filterSystem(side: Side) {
  return side === "in"
    ? { get: port.GetFilterSystemIn, set: port.SetFilterSystemIn }
    : { get: port.GetFilterSystemOut, set: port.SetFilterSystemOut };
}

export function filterChannel(side: Side) {
  return side === "in"
    ? { get: port.GetFilterChannelIn, set: port.SetFilterChannelIn }
    : { get: port.GetFilterChannelOut, set: port.SetFilterChannelOut };
}

export function remapChannel(side: Side) {
  return side === "in"
    ? { get: port.GetRemapChannelIn, set: port.SetRemapChannelIn }
    : { get: port.GetRemapChannelOut, set: port.SetRemapChannelOut };
}

// A first-generation unit's remap of one side: kinds plus one destination channel.
export function remapChannelSysEx1(side: Side) {
  return side === "in"
    ? { get: port.GetRemapChannelInSysEx1, set: port.SetRemapChannelInSysEx1 }
    : { get: port.GetRemapChannelOutSysEx1, set: port.SetRemapChannelOutSysEx1 };
}

// The MIDI processor's rows (the program's processor handlers, in the port table). Records
// travel as objects of their exact keys; operations, tables and processors count from 1; a
// stage is 2 or 3, a lookup-table half 0 or 1.
export const ccProcessorKeys = ["mode", "channelMask", "ccid1", "ccid2"] as const;
export const connectionKeys = [
  "algorithmId", "flags", "inputPin", "outputPin", "channel", "outputOrder", "yExit", "nExit", "mExit",
] as const;
export const matchHeaderKeys = ["flags", "eventTypeMask", "channelMask"] as const;
export const modifyHeaderKeys = ["flags", "inEventTypeMask", "inChannelMask", "outEventType", "outChannelMask"] as const;
export const matchStageKeys = ["flags", "lutId", "lutMatchVal", "minIn", "maxIn"] as const;
// Every stage field but "lutMatchVal", which the modify form does not carry.
export const modifyStageKeys = [
  "flags", "lutId", "minIn", "maxIn", "minOut", "maxOut", "minDefaultMode", "minDefaultVal", "maxDefaultMode",
  "maxDefaultVal", "modifyDefaultVal",
] as const;

export type CCProcessor = Record<(typeof ccProcessorKeys)[number], number>;
export type Connection = Record<(typeof connectionKeys)[number], number>;
export type MatchHeader = Record<(typeof matchHeaderKeys)[number], number>;
export type ModifyHeader = Record<(typeof modifyHeaderKeys)[number], number>;
export type MatchStage = Record<(typeof matchStageKeys)[number], number>;
export type ModifyStage = Record<(typeof modifyStageKeys)[number], number>;

export const processor = {
  GetCCProcessorMax: (device: DeviceId) => call("GetCCProcessorMax", device, [], asInt),
  GetAMPAlgMax: (device: DeviceId) => call("GetAMPAlgMax", device, [], asInt),
  GetAMPOpMax: (device: DeviceId) => call("GetAMPOpMax", device, [], asInt),
  GetAMPLUTMax: (device: DeviceId) => call("GetAMPLUTMax", device, [], asInt),
  GetCCProcessorIn: (device: DeviceId, port: number, number: number) =>
    call("GetCCProcessorIn", device, [port, number], asIntRecord(ccProcessorKeys)),
  GetCCProcessorOut: (device: DeviceId, port: number, number: number) =>
    call("GetCCProcessorOut", device, [port, number], asIntRecord(ccProcessorKeys)),
  SetCCProcessorIn: (device: DeviceId, port: number, number: number, config: CCProcessor) =>
    call("SetCCProcessorIn", device, [port, number, { ...config }], asBool),
  SetCCProcessorOut: (device: DeviceId, port: number, number: number, config: CCProcessor) =>
    call("SetCCProcessorOut", device, [port, number, { ...config }], asBool),
  GetAMPAlgorithmIn: (device: DeviceId, port: number) => call("GetAMPAlgorithmIn", device, [port], asInt),
  GetAMPAlgorithmOut: (device: DeviceId, port: number) => call("GetAMPAlgorithmOut", device, [port], asInt),
  SetAMPAlgorithmIn: (device: DeviceId, port: number, algorithm: number) =>
    call("SetAMPAlgorithmIn", device, [port, algorithm], asBool),
  SetAMPAlgorithmOut: (device: DeviceId, port: number, algorithm: number) =>
    call("SetAMPAlgorithmOut", device, [port, algorithm], asBool),
  GetAMPLookupTable: (device: DeviceId, table: number, half: number) =>
    call("GetAMPLookupTable", device, [table, half], asIntList),
  SetAMPLookupTable: (device: DeviceId, table: number, half: number, entries: readonly number[]) =>
    call("SetAMPLookupTable", device, [table, half, [...entries]], asBool),
  GetAMPOpConnection: (device: DeviceId, op: number) =>
    call("GetAMPOpConnection", device, [op], asIntRecord(connectionKeys)),
  SetAMPOpConnection: (device: DeviceId, op: number, record: Connection) =>
    call("SetAMPOpConnection", device, [op, { ...record }], asBool),
  GetAMPOpMatchHeader: (device: DeviceId, op: number) =>
    call("GetAMPOpMatchHeader", device, [op], asIntRecord(matchHeaderKeys)),
  SetAMPOpMatchHeader: (device: DeviceId, op: number, record: MatchHeader) =>
    call("SetAMPOpMatchHeader", device, [op, { ...record }], asBool),
  GetAMPOpMatch2x8: (device: DeviceId, op: number, stage: number) =>
    call("GetAMPOpMatch2x8", device, [op, stage], asIntRecord(matchStageKeys)),
  SetAMPOpMatch2x8: (device: DeviceId, op: number, stage: number, record: MatchStage) =>
    call("SetAMPOpMatch2x8", device, [op, stage, { ...record }], asBool),
  GetAMPOpModifyHeader: (device: DeviceId, op: number) =>
    call("GetAMPOpModifyHeader", device, [op], asIntRecord(modifyHeaderKeys)),
  SetAMPOpModifyHeader: (device: DeviceId, op: number, record: ModifyHeader) =>
    call("SetAMPOpModifyHeader", device, [op, { ...record }], asBool),
  GetAMPOpModify2x8: (device: DeviceId, op: number, stage: number) =>
    call("GetAMPOpModify2x8", device, [op, stage], asIntRecord(modifyStageKeys)),
  SetAMPOpModify2x8: (device: DeviceId, op: number, stage: number, record: ModifyStage) =>
    call("SetAMPOpModify2x8", device, [op, stage, { ...record }], asBool),
} as const;

// The USB rows of the port table. The program always asks the first USB device and USB host
// jack; the page passes the attached device (counted from 1 up to GetUSBHMIDIPortCount) or the
// MIDI port.
export const usbPorts = {
  GetUSBDPortCount: (device: DeviceId) => call("GetUSBDPortCount", device, [], asInt),
  GetUSBDJackNumber: (device: DeviceId, port: number) => call("GetUSBDJackNumber", device, [port], asInt),
  GetUSBHMIDIPortCount: (device: DeviceId) => call("GetUSBHMIDIPortCount", device, [], asInt),
  GetUSBHMIDIVName: (device: DeviceId, attached: number) => call("GetUSBHMIDIVName", device, [attached], asString),
  GetUSBHMIDIPName: (device: DeviceId, attached: number) => call("GetUSBHMIDIPName", device, [attached], asString),
  GetUSBHMIDISerialNum: (device: DeviceId, attached: number) =>
    call("GetUSBHMIDISerialNum", device, [attached], asString),
  GetUSBHMIDIPortCountIn: (device: DeviceId, attached: number) =>
    call("GetUSBHMIDIPortCountIn", device, [attached], asInt),
  GetUSBHMIDIPortCountOut: (device: DeviceId, attached: number) =>
    call("GetUSBHMIDIPortCountOut", device, [attached], asInt),
  GetUSBHostSerialNumber: (device: DeviceId, port: number) => call("GetUSBHostSerialNumber", device, [port], asString),
  GetUSBHostPortNumber: (device: DeviceId, port: number) => call("GetUSBHostPortNumber", device, [port], asInt),
  GetUSBReserveSerialNumber: (device: DeviceId, port: number) =>
    call("GetUSBReserveSerialNumber", device, [port], asString),
  GetUSBReservePortNumber: (device: DeviceId, port: number) => call("GetUSBReservePortNumber", device, [port], asInt),
} as const;
