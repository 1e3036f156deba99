// What the network view reads and writes, without the DOM: the addressing of Ethernet interface
// 1 and the RTP-MIDI session of every MIDI port of type 4. Every write is followed by a read of
// what it changed, and the view shows that read; a write answering false or no value is
// reported as failed. Text for the unit is checked here first.
//
// Order on opening: current address settings, dynamic addressing; the port count, each port's
// type; then per session port its flags, name, remote address, port and name, local port
// number, second name, and the connected peer's address, port and name.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { ethernet, type AddressSettings, type SessionFlags } from "../operations/ethernet";
import { port } from "../operations/port";
import { noAnswer, readingOf, waiting, type Reading } from "../reading";

export const rtpPortType = 4;
// No unit names more ports than a 7-bit selector can reach.
const mostPorts = 127;

export interface JackState {
  readonly current: Reading<AddressSettings>;
  readonly dynamic: Reading<boolean>;
}

export interface Session {
  readonly port: number;
  readonly flags: Reading<number>;
  readonly name: Reading<string>;
  readonly remoteAddress: Reading<string>;
  readonly remotePort: Reading<number>;
  readonly remoteName: Reading<string>;
  readonly localPort: Reading<number>;
  readonly secondName: Reading<string>;
  readonly peerAddress: Reading<string>;
  readonly peerPort: Reading<number>;
  readonly peerName: Reading<string>;
}

export interface NetworkState {
  readonly jack: JackState;
  // Waiting while the ports are looked through.
  readonly sessions: Reading<readonly Session[]>;
}

export const initialNetwork: NetworkState = { jack: { current: waiting, dynamic: waiting }, sessions: waiting };

export type NetworkUpdate = (change: (state: NetworkState) => NetworkState) => void;

// ---- checks in the page

// Four decimal fields of 0 to 255: what the unit can hold.
export function isAddressText(text: string): boolean {
  const fields = text.split(".");
  return fields.length === 4 && fields.every((field) => /^[0-9]{1,3}$/.test(field) && Number(field) <= 255);
}

export function addressProblem(text: string): string | undefined {
  return isAddressText(text.trim()) ? undefined : "Enter four numbers from 0 to 255 separated by dots, like 192.168.1.20.";
}

export function portNumberProblem(text: string): string | undefined {
  const trimmed = text.trim();
  const number = Number(trimmed);
  return /^[0-9]+$/.test(trimmed) && number <= 65535 ? undefined : "Enter a UDP port number from 0 to 65535.";
}

export function sessionNameProblem(text: string): string | undefined {
  return /^[\x20-\x7E]*$/.test(text) ? undefined : "Use printable ASCII characters only.";
}

// ---- reading

type SessionField = Exclude<keyof Session, "port">;

function sessionRead(device: DeviceId, number: number, field: SessionField): () => Promise<Outcome<string | number>> {
  return {
    flags: () => ethernet.GetEthSesnFlags(device, number),
    name: () => ethernet.GetEthSesnName(device, number),
    remoteAddress: () => ethernet.GetEthIPAddressR(device, number),
    remotePort: () => ethernet.GetEthPortNumberR(device, number),
    remoteName: () => ethernet.GetEthSesnNameR(device, number),
    localPort: () => ethernet.GetEthPortNumber(device, number),
    secondName: () => ethernet.GetEthSesnNameN(device, number),
    peerAddress: () => ethernet.GetEthIPAddressX(device, number),
    peerPort: () => ethernet.GetEthPortNumberX(device, number),
    peerName: () => ethernet.GetEthSesnNameX(device, number),
  }[field];
}

const sessionFields: readonly SessionField[] = [
  "flags",
  "name",
  "remoteAddress",
  "remotePort",
  "remoteName",
  "localPort",
  "secondName",
  "peerAddress",
  "peerPort",
  "peerName",
];

function emptySession(number: number): Session {
  return {
    port: number,
    flags: waiting,
    name: waiting,
    remoteAddress: waiting,
    remotePort: waiting,
    remoteName: waiting,
    localPort: waiting,
    secondName: waiting,
    peerAddress: waiting,
    peerPort: waiting,
    peerName: waiting,
  };
}

function setSessionField(update: NetworkUpdate, number: number, field: SessionField, reading: Reading<string | number>) {
  update((state) =>
    state.sessions.state !== "value"
      ? state
      : {
          ...state,
          sessions: {
            state: "value",
            value: state.sessions.value.map((session) => (session.port === number ? { ...session, [field]: reading } : session)),
          },
        },
  );
}

// One session field read into the state; false when the lane closed.
export async function readSessionField(lane: CallLane, device: DeviceId, number: number, field: SessionField, update: NetworkUpdate): Promise<boolean> {
  const outcome = await lane.run(sessionRead(device, number, field));
  if (outcome === undefined) return false;
  setSessionField(update, number, field, readingOf(outcome));
  return true;
}

export async function readJack(lane: CallLane, device: DeviceId, update: NetworkUpdate): Promise<boolean> {
  const current = await lane.run(() => ethernet.GetEthCurrentIp(device));
  if (current === undefined) return false;
  update((state) => ({ ...state, jack: { ...state.jack, current: readingOf(current) } }));
  const dynamic = await lane.run(() => ethernet.GetEthDynamicAddressing(device));
  if (dynamic === undefined) return false;
  update((state) => ({ ...state, jack: { ...state.jack, dynamic: readingOf(dynamic) } }));
  return true;
}

// The ports of type 4; undefined when the lane closed or the count did not come.
async function sessionPorts(lane: CallLane, device: DeviceId): Promise<number[] | undefined> {
  const count = await lane.run(() => port.GetPortCount(device));
  if (count === undefined || !count.ok) return undefined;
  const found: number[] = [];
  for (let number = 1; number <= Math.min(count.value, mostPorts); ++number) {
    const type = await lane.run(() => port.GetPortType(device, number));
    if (type === undefined) return undefined;
    if (type.ok && type.value === rtpPortType) found.push(number);
  }
  return found;
}

export async function readNetwork(lane: CallLane, device: DeviceId, update: NetworkUpdate): Promise<void> {
  if (!(await readJack(lane, device, update))) return;
  const ports = await sessionPorts(lane, device);
  if (lane.isClosed) return;
  if (ports === undefined) {
    update((state) => ({ ...state, sessions: noAnswer }));
    return;
  }
  update((state) => ({ ...state, sessions: { state: "value", value: ports.map(emptySession) } }));
  for (const number of ports) {
    for (const field of sessionFields) {
      if (!(await readSessionField(lane, device, number, field, update))) return;
    }
  }
}

// ---- writing

// Dynamic addressing switched, then both jack values read back; undefined when the lane closed.
export async function writeDynamic(lane: CallLane, device: DeviceId, dynamic: boolean, update: NetworkUpdate): Promise<Outcome<boolean> | undefined> {
  const outcome = await lane.run(() => ethernet.SetEthDynamicAddressing(device, dynamic));
  if (outcome === undefined) return undefined;
  return (await readJack(lane, device, update)) ? outcome : undefined;
}

// The static settings (already checked), then the jack read back.
export async function writeStatic(lane: CallLane, device: DeviceId, settings: AddressSettings, update: NetworkUpdate): Promise<Outcome<boolean> | undefined> {
  const outcome = await lane.run(() => ethernet.SetEthCurrentIp(device, settings));
  if (outcome === undefined) return undefined;
  return (await readJack(lane, device, update)) ? outcome : undefined;
}

export type SessionWrite =
  | { readonly field: "flags"; readonly value: SessionFlags }
  | { readonly field: "name" | "remoteAddress" | "remoteName"; readonly value: string }
  | { readonly field: "remotePort"; readonly value: number };

// One session setting written (already checked), then read back.
export async function writeSession(lane: CallLane, device: DeviceId, number: number, write: SessionWrite, update: NetworkUpdate): Promise<Outcome<boolean> | undefined> {
  const send = (): Promise<Outcome<boolean>> => {
    switch (write.field) {
      case "flags":
        return ethernet.SetEthSesnFlags(device, number, write.value);
      case "name":
        return ethernet.SetEthSesnName(device, number, write.value);
      case "remoteAddress":
        return ethernet.SetEthIPAddressR(device, number, write.value);
      case "remoteName":
        return ethernet.SetEthSesnNameR(device, number, write.value);
      case "remotePort":
        return ethernet.SetEthPortNumberR(device, number, write.value);
    }
  };
  const outcome = await lane.run(send);
  if (outcome === undefined) return undefined;
  return (await readSessionField(lane, device, number, write.field, update)) ? outcome : undefined;
}
