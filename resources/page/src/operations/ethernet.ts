// The Ethernet table's operations: one typed row per bridge name, spelled as the program's table
// spells it. The interface is always 1; sessions are named by the MIDI port (of type 4) that
// carries them. Addresses travel as dotted text, in both directions.

import { call, callValues } from "../bridge/client";
import { asBool, asInt, asString } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";

export const ethernetInterface = 1;

// Address, subnet mask and gateway; the program writes only the ones it has.
export interface AddressSettings {
  readonly address: string;
  readonly mask: string;
  readonly gateway: string;
}

export function asAddressSettings(values: readonly unknown[]): AddressSettings | undefined {
  const [address, mask, gateway] = values;
  if (values.length !== 3 || typeof address !== "string" || typeof mask !== "string" || typeof gateway !== "string") {
    return undefined;
  }
  return { address, mask, gateway };
}

export interface SessionFlags {
  readonly enabled: boolean;
  readonly initiator: boolean;
  readonly byName: boolean;
}

export function sessionFlagsOf(bits: number): SessionFlags {
  return { enabled: (bits & 1) !== 0, initiator: (bits & 2) !== 0, byName: (bits & 4) !== 0 };
}

export const ethernet = {
  GetEthDynamicAddressing: (device: DeviceId) => call("GetEthDynamicAddressing", device, [ethernetInterface], asBool),
  SetEthDynamicAddressing: (device: DeviceId, dynamic: boolean) =>
    call("SetEthDynamicAddressing", device, [ethernetInterface, dynamic], asBool),
  GetEthCurrentIp: (device: DeviceId) => callValues("GetEthCurrentIp", device, [ethernetInterface], asAddressSettings),
  SetEthCurrentIp: (device: DeviceId, settings: AddressSettings) =>
    call("SetEthCurrentIp", device, [ethernetInterface, settings.address, settings.mask, settings.gateway], asBool),
  GetEthSesnFlags: (device: DeviceId, port: number) => call("GetEthSesnFlags", device, [port], asInt),
  SetEthSesnFlags: (device: DeviceId, port: number, flags: SessionFlags) =>
    call("SetEthSesnFlags", device, [port, flags.enabled, flags.initiator, flags.byName], asBool),
  GetEthPortNumber: (device: DeviceId, port: number) => call("GetEthPortNumber", device, [port], asInt),
  GetEthSesnName: (device: DeviceId, port: number) => call("GetEthSesnName", device, [port], asString),
  SetEthSesnName: (device: DeviceId, port: number, name: string) => call("SetEthSesnName", device, [port, name], asBool),
  GetEthSesnNameN: (device: DeviceId, port: number) => call("GetEthSesnNameN", device, [port], asString),
  GetEthIPAddressX: (device: DeviceId, port: number) => call("GetEthIPAddressX", device, [port], asString),
  GetEthPortNumberX: (device: DeviceId, port: number) => call("GetEthPortNumberX", device, [port], asInt),
  GetEthSesnNameX: (device: DeviceId, port: number) => call("GetEthSesnNameX", device, [port], asString),
  GetEthIPAddressR: (device: DeviceId, port: number) => call("GetEthIPAddressR", device, [port], asString),
  SetEthIPAddressR: (device: DeviceId, port: number, address: string) =>
    call("SetEthIPAddressR", device, [port, address], asBool),
  GetEthPortNumberR: (device: DeviceId, port: number) => call("GetEthPortNumberR", device, [port], asInt),
  SetEthPortNumberR: (device: DeviceId, port: number, number: number) =>
    call("SetEthPortNumberR", device, [port, number], asBool),
  GetEthSesnNameR: (device: DeviceId, port: number) => call("GetEthSesnNameR", device, [port], asString),
  SetEthSesnNameR: (device: DeviceId, port: number, name: string) => call("SetEthSesnNameR", device, [port, name], asBool),
} as const;
