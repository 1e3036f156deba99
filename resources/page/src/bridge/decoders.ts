// Decoders accept exactly one shape of reply value and refuse (undefined) everything else.

import { deviceId, type DeviceId } from "./deviceId";

export type Decoder<T> = (value: unknown) => T | undefined;

export const asString: Decoder<string> = (value) => (typeof value === "string" ? value : undefined);

export const asBool: Decoder<boolean> = (value) => (typeof value === "boolean" ? value : undefined);

export const asInt: Decoder<number> = (value) =>
  typeof value === "number" && Number.isInteger(value) ? value : undefined;

// A plain object: not null, not an array.
function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isDeviceObject(value: unknown): value is DeviceId {
  if (!isRecord(value)) return false;
  const record = value as Record<string, unknown>;
  return typeof record.productId === "string" && typeof record.serialNo === "string";
}

// The answer of "GetDevices": an array of {productId, serialNo}; one bad element refuses it all.
export const asDeviceList: Decoder<DeviceId[]> = (value) => {
  if (!Array.isArray(value) || !value.every(isDeviceObject)) return undefined;
  return value.map((item) => deviceId(item.productId, item.serialNo));
};

export const asNumber: Decoder<number> = (value) =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

// The answer of "GetAudioChannelsData": five lists under their keys, levels and pans numbers,
// the rest booleans. Their lengths are left to the caller, which compares them with its count.
export interface AudioChannelsData {
  readonly levels: number[];
  readonly mutes: boolean[];
  readonly pans: number[];
  readonly solos: boolean[];
  readonly stereos: boolean[];
}

function listOf<T>(value: unknown, element: Decoder<T>): T[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const decoded = value.map(element);
  return decoded.every((item) => item !== undefined) ? (decoded as T[]) : undefined;
}

export const asAudioChannelsData: Decoder<AudioChannelsData> = (value) => {
  if (!isRecord(value)) return undefined;
  const record = value as Record<string, unknown>;
  const levels = listOf(record.levels, asNumber);
  const mutes = listOf(record.mutes, asBool);
  const pans = listOf(record.pans, asNumber);
  const solos = listOf(record.solos, asBool);
  const stereos = listOf(record.stereos, asBool);
  if (!levels || !mutes || !pans || !solos || !stereos) return undefined;
  return { levels, mutes, pans, solos, stereos };
};

// A list of integers (routes, filters); one element of another kind refuses it all.
export const asIntList: Decoder<number[]> = (value) => listOf(value, asInt);

// An object of decimal integer keys to integers (a channel remap); anything else refuses it all.
export const asIntMap: Decoder<Map<number, number>> = (value) => {
  if (!isRecord(value)) return undefined;
  const map = new Map<number, number>();
  for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
    if (!/^-?\d+$/.test(key) || asInt(item) === undefined) return undefined;
    map.set(Number(key), item as number);
  }
  return map;
};

// A record of the MIDI processor (a CC processor, an operation's connection, header or stage):
// an object holding exactly the given keys, each an integer; anything else refuses it all.
export function asIntRecord<K extends string>(keys: readonly K[]): Decoder<Record<K, number>> {
  return (value) => {
    if (!isRecord(value)) return undefined;
    const record = value as Record<string, unknown>;
    if (Object.keys(record).length !== keys.length) return undefined;
    const decoded = {} as Record<K, number>;
    for (const key of keys) {
      const item = asInt(record[key]);
      if (item === undefined) return undefined;
      decoded[key] = item;
    }
    return decoded;
  };
}

// The answer of "GetControlEvent": what a control does, twenty-three keys; "failoverAlarmClear"
// and "midiPanic" are booleans, the rest integers.
export const controlEventIntKeys = [
  "port1",
  "port2",
  "port3",
  "port4",
  "failoverArm",
  "presetLoadMode",
  "presetLoadNumber",
  "sceneChangeMode",
  "sceneChangeNumber",
  "keyboardReportNumber",
  "mixerChangeMode",
  "mixerChangeNumber",
  "midiGobNumber",
  "automation1Mode",
  "automation1Number",
  "automation2Mode",
  "automation2Number",
  "automation3Mode",
  "automation3Number",
  "automation4Mode",
  "automation4Number",
] as const;
export type ControlEventIntKey = (typeof controlEventIntKeys)[number];
export type ControlEvent = { readonly [key in ControlEventIntKey]: number } & {
  readonly failoverAlarmClear: boolean;
  readonly midiPanic: boolean;
};

export const asControlEvent: Decoder<ControlEvent> = (value) => {
  if (!isRecord(value)) return undefined;
  if (!controlEventIntKeys.every((key) => asInt(value[key]) !== undefined)) return undefined;
  if (asBool(value.failoverAlarmClear) === undefined || asBool(value.midiPanic) === undefined) return undefined;
  return { ...(value as ControlEvent) };
};

// The answer of "GetMidiGob": four slots of route, type, value and channel, sixteen integers.
export const midiGobKeys = [1, 2, 3, 4].flatMap((slot) =>
  ["route", "type", "value", "channel"].map((field) => `${field}${slot}`),
);
export type MidiGob = Readonly<Record<string, number>>;

export const asMidiGob: Decoder<MidiGob> = (value) => {
  if (!isRecord(value) || !midiGobKeys.every((key) => asInt(value[key]) !== undefined)) return undefined;
  return Object.fromEntries(midiGobKeys.map((key) => [key, value[key] as number]));
};

// The answer of "GetPanelButtonConfiguration".
export interface PanelButton {
  readonly momentary: boolean;
  readonly enabled: boolean;
  readonly status: boolean;
  readonly inactiveColor: number;
  readonly activeColor: number;
}

export const asPanelButton: Decoder<PanelButton> = (value) => {
  if (!isRecord(value)) return undefined;
  const { momentary, enabled, status, inactiveColor, activeColor } = value;
  if (asBool(momentary) === undefined || asBool(enabled) === undefined || asBool(status) === undefined) return undefined;
  if (asInt(inactiveColor) === undefined || asInt(activeColor) === undefined) return undefined;
  return { momentary, enabled, status, inactiveColor, activeColor } as PanelButton;
};

// A list of finite numbers (port meters in dB); one element of another kind refuses it all.
export const asNumberList: Decoder<number[]> = (value) => listOf(value, asNumber);
// A first-generation channel remap: the message kinds that are remapped and the one channel they
// go to, as {"filters": [kinds], "channel": n}; anything else refuses it all.
export interface RemapSysEx1 {
  readonly kinds: number[];
  readonly channel: number;
}

export const asRemapSysEx1: Decoder<RemapSysEx1> = (value) => {
  if (!isRecord(value) || Object.keys(value).length !== 2) return undefined;
  const kinds = listOf(value.filters, asInt);
  const channel = asInt(value.channel);
  return kinds === undefined || channel === undefined ? undefined : { kinds, channel };
};

// The answer of "GetAudioAutomationControlEntry": exactly ten keys, nine integers and
// "midiChannels", a list of integers; anything else refuses it all.
export const automationIntKeys = [
  "acaid",
  "audioPortId",
  "destination",
  "audioChannel",
  "audioSrcChannel",
  "audioControlId",
  "audioControlMin",
  "audioControlMax",
  "midiCCID",
] as const;
export type AutomationIntKey = (typeof automationIntKeys)[number];
export type AutomationEntry = { readonly [key in AutomationIntKey]: number } & { readonly midiChannels: readonly number[] };

export const asAutomationEntry: Decoder<AutomationEntry> = (value) => {
  if (!isRecord(value) || Object.keys(value).length !== automationIntKeys.length + 1) return undefined;
  if (!automationIntKeys.every((key) => asInt(value[key]) !== undefined)) return undefined;
  const midiChannels = listOf(value.midiChannels, asInt);
  if (midiChannels === undefined) return undefined;
  return { ...(Object.fromEntries(automationIntKeys.map((key) => [key, value[key] as number])) as Record<AutomationIntKey, number>), midiChannels };
};
