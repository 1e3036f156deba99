// What the USB view reads and writes, without the DOM: the devices attached to the USB host
// jack, each MIDI port of type 3 (USB host) with its host details and reservation, and the MIDI
// ports of type 2 (USB device) with the jack that carries each. A reservation is written, then
// read back, and the view shows that read; a write answering false or no value is reported as
// failed.
//
// Order on opening: the attached-device count, then per device its vendor, product, serial
// number, input and output counts; the port count and each port's type; per USB-host port its
// host vendor, product, serial number and port number, then whether it is reserved and the
// reservation's vendor, product, serial number and device port; per USB-device port its jack.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { usbReservation } from "../operations/info";
import { port, usbPorts } from "../operations/port";
import { noAnswer, readingOf, waiting, type Reading } from "../reading";

export const usbDevicePortType = 2;
export const usbHostPortType = 3;
// No unit names more ports or attached devices than a 7-bit selector can reach.
const mostPorts = 127;

export interface AttachedDevice {
  readonly index: number;
  readonly vendor: Reading<string>;
  readonly product: Reading<string>;
  readonly serial: Reading<string>;
  readonly inputs: Reading<number>;
  readonly outputs: Reading<number>;
}

export interface HostPort {
  readonly port: number;
  readonly vendor: Reading<string>;
  readonly product: Reading<string>;
  readonly serial: Reading<string>;
  readonly hostPortNumber: Reading<number>;
  readonly reserved: Reading<boolean>;
  readonly reservedVendor: Reading<string>;
  readonly reservedProduct: Reading<string>;
  readonly reservedSerial: Reading<string>;
  readonly reservedPortNumber: Reading<number>;
}

export interface DevicePort {
  readonly port: number;
  readonly jack: Reading<number>;
}

export interface UsbState {
  readonly attached: Reading<readonly AttachedDevice[]>;
  readonly hostPorts: Reading<readonly HostPort[]>;
  readonly devicePorts: Reading<readonly DevicePort[]>;
}

export const initialUsb: UsbState = { attached: waiting, hostPorts: waiting, devicePorts: waiting };

export type UsbUpdate = (change: (state: UsbState) => UsbState) => void;

// ---- checks in the page

// A device port of a reservation: a whole number from 1 to what a 7-bit byte carries.
export function devicePortProblem(text: string): string | undefined {
  const trimmed = text.trim();
  return /^[0-9]+$/.test(trimmed) && Number(trimmed) >= 1 && Number(trimmed) <= 127
    ? undefined
    : "Enter a port number from 1 to 127.";
}

// ---- reading

type AttachedField = Exclude<keyof AttachedDevice, "index">;
const attachedFields: readonly AttachedField[] = ["vendor", "product", "serial", "inputs", "outputs"];

function attachedRead(device: DeviceId, index: number, field: AttachedField): () => Promise<Outcome<string | number>> {
  return {
    vendor: () => usbPorts.GetUSBHMIDIVName(device, index),
    product: () => usbPorts.GetUSBHMIDIPName(device, index),
    serial: () => usbPorts.GetUSBHMIDISerialNum(device, index),
    inputs: () => usbPorts.GetUSBHMIDIPortCountIn(device, index),
    outputs: () => usbPorts.GetUSBHMIDIPortCountOut(device, index),
  }[field];
}

type HostField = Exclude<keyof HostPort, "port">;
const hostDetailFields: readonly HostField[] = ["vendor", "product", "serial", "hostPortNumber"];
export const reservationFields: readonly HostField[] = [
  "reserved",
  "reservedVendor",
  "reservedProduct",
  "reservedSerial",
  "reservedPortNumber",
];

function hostRead(device: DeviceId, number: number, field: HostField): () => Promise<Outcome<string | number | boolean>> {
  return {
    vendor: () => usbReservation.GetUSBHostVendorName(device, number),
    product: () => usbReservation.GetUSBHostProductName(device, number),
    serial: () => usbPorts.GetUSBHostSerialNumber(device, number),
    hostPortNumber: () => usbPorts.GetUSBHostPortNumber(device, number),
    reserved: () => usbReservation.GetUSBHostReserve(device, number),
    reservedVendor: () => usbReservation.GetUSBReserveVendorName(device, number),
    reservedProduct: () => usbReservation.GetUSBReserveProductName(device, number),
    reservedSerial: () => usbPorts.GetUSBReserveSerialNumber(device, number),
    reservedPortNumber: () => usbPorts.GetUSBReservePortNumber(device, number),
  }[field];
}

function emptyAttached(index: number): AttachedDevice {
  return { index, vendor: waiting, product: waiting, serial: waiting, inputs: waiting, outputs: waiting };
}

function emptyHostPort(number: number): HostPort {
  return {
    port: number,
    vendor: waiting,
    product: waiting,
    serial: waiting,
    hostPortNumber: waiting,
    reserved: waiting,
    reservedVendor: waiting,
    reservedProduct: waiting,
    reservedSerial: waiting,
    reservedPortNumber: waiting,
  };
}

function withEntry<T>(list: Reading<readonly T[]>, matches: (entry: T) => boolean, change: (entry: T) => T): Reading<readonly T[]> {
  return list.state !== "value" ? list : { state: "value", value: list.value.map((entry) => (matches(entry) ? change(entry) : entry)) };
}

async function readAttached(lane: CallLane, device: DeviceId, update: UsbUpdate): Promise<boolean> {
  const count = await lane.run(() => usbPorts.GetUSBHMIDIPortCount(device));
  if (count === undefined) return false;
  if (!count.ok) {
    update((state) => ({ ...state, attached: noAnswer }));
    return true;
  }
  const indices = Array.from({ length: Math.max(0, Math.min(count.value, mostPorts)) }, (_, i) => i + 1);
  update((state) => ({ ...state, attached: { state: "value", value: indices.map(emptyAttached) } }));
  for (const index of indices) {
    for (const field of attachedFields) {
      const outcome = await lane.run(attachedRead(device, index, field));
      if (outcome === undefined) return false;
      update((state) => ({
        ...state,
        attached: withEntry(state.attached, (entry) => entry.index === index, (entry) => ({ ...entry, [field]: readingOf(outcome) })),
      }));
    }
  }
  return true;
}

// One USB-host port's fields read into the state; false when the lane closed.
export async function readHostFields(lane: CallLane, device: DeviceId, number: number, fields: readonly HostField[], update: UsbUpdate): Promise<boolean> {
  for (const field of fields) {
    const outcome = await lane.run(hostRead(device, number, field));
    if (outcome === undefined) return false;
    update((state) => ({
      ...state,
      hostPorts: withEntry(state.hostPorts, (entry) => entry.port === number, (entry) => ({ ...entry, [field]: readingOf(outcome) })),
    }));
  }
  return true;
}

// The ports by type; undefined when the lane closed or the count did not come.
async function portsByType(lane: CallLane, device: DeviceId): Promise<Map<number, number> | undefined> {
  const count = await lane.run(() => port.GetPortCount(device));
  if (count === undefined || !count.ok) return undefined;
  const types = new Map<number, number>();
  for (let number = 1; number <= Math.min(count.value, mostPorts); ++number) {
    const type = await lane.run(() => port.GetPortType(device, number));
    if (type === undefined) return undefined;
    if (type.ok) types.set(number, type.value);
  }
  return types;
}

export async function readUsb(lane: CallLane, device: DeviceId, update: UsbUpdate): Promise<void> {
  if (!(await readAttached(lane, device, update))) return;
  const types = await portsByType(lane, device);
  if (lane.isClosed) return;
  if (types === undefined) {
    update((state) => ({ ...state, hostPorts: noAnswer, devicePorts: noAnswer }));
    return;
  }
  const ofType = (wanted: number) => [...types].filter(([, type]) => type === wanted).map(([number]) => number);
  const hostPorts = ofType(usbHostPortType);
  const devicePorts = ofType(usbDevicePortType);
  update((state) => ({
    ...state,
    hostPorts: { state: "value", value: hostPorts.map(emptyHostPort) },
    devicePorts: { state: "value", value: devicePorts.map((number) => ({ port: number, jack: waiting })) },
  }));
  for (const number of hostPorts) {
    if (!(await readHostFields(lane, device, number, [...hostDetailFields, ...reservationFields], update))) return;
  }
  for (const number of devicePorts) {
    const jack = await lane.run(() => usbPorts.GetUSBDJackNumber(device, number));
    if (jack === undefined) return;
    update((state) => ({
      ...state,
      devicePorts: withEntry(state.devicePorts, (entry) => entry.port === number, (entry) => ({ ...entry, jack: readingOf(jack) })),
    }));
  }
}

// ---- writing

// Whether a write worked: true only for an answer of true.
export function writeSucceeded(outcome: Outcome<boolean>): boolean {
  return outcome.ok && outcome.value;
}

// Reserves the port for one port of an attached device, then reads the reservation back;
// undefined when the lane closed.
export async function reserve(lane: CallLane, device: DeviceId, number: number, attached: number, devicePort: number, update: UsbUpdate): Promise<Outcome<boolean> | undefined> {
  const outcome = await lane.run(() => usbReservation.SetUSBReservation(device, number, attached, devicePort));
  if (outcome === undefined) return undefined;
  return (await readHostFields(lane, device, number, reservationFields, update)) ? outcome : undefined;
}

// Clears the port's reservation, then reads it back; undefined when the lane closed.
export async function clearReservation(lane: CallLane, device: DeviceId, number: number, update: UsbUpdate): Promise<Outcome<boolean> | undefined> {
  const outcome = await lane.run(() => usbReservation.ClearUSBReservation(device, number));
  if (outcome === undefined) return undefined;
  return (await readHostFields(lane, device, number, reservationFields, update)) ? outcome : undefined;
}
