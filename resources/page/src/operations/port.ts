// The port table's operations: one typed row per bridge name, spelled as the program's table
// spells it. Ports and channels count from 1, as the program expects. Lists (routes, filters)
// are sent as arrays of integers; a remap as an object of message kind to target channel.
// "ClearAll" sits in the program's audio table; it is an action of the ports view.

import { act, call } from "../bridge/client";
import { asBool, asInt, asIntList, asIntMap, asString } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";

export type Side = "in" | "out";

function remapObject(remap: ReadonlyMap<number, number>): Record<string, number> {
  const object: Record<string, number> = {};
  for (const [kind, target] of remap) object[String(kind)] = target;
  return object;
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
