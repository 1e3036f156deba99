// The mixer view's logic: the strips of the unit's mixer (inputs: level, pan, mute, solo, stereo
// link; output 1: level and mute) and their meters. The channel count is the length of the
// mixer's meter list. Meter notifications are on while the view is shown; the meters are polled
// every 125 ms on the view's lane, a tick skipped while a call is pending.

import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { meters, mixer } from "../operations/audio";
import { settingReport, type Report } from "../outcomes";
import { noAnswer, readingOf, waiting, type Reading } from "../reading";

export const meterPollMs = 125;
// The meter scale; a channel without a value shows the floor.
export const meterFloorDb = -78;
export const meterCeilingDb = 6;
export const panLeft = -64;
export const panRight = 63;
export const mixerOutput = 1;

export interface InputStrip {
  readonly level: Reading<number>;
  readonly pan: Reading<number>;
  readonly mute: Reading<boolean>;
  readonly solo: Reading<boolean>;
  readonly stereo: Reading<boolean>;
}

export interface MixerState {
  // waiting until the meter list came; none when it did not.
  readonly inputs: Reading<InputStrip[]>;
  readonly outputLevel: Reading<number>;
  readonly outputMute: Reading<boolean>;
  // One value in dB per input channel, already on the scale.
  readonly meters: number[];
}

export const initialMixer: MixerState = { inputs: waiting, outputLevel: waiting, outputMute: waiting, meters: [] };

export type MixerUpdate = (change: (state: MixerState) => MixerState) => void;

// A meter value on the view's scale: the floor when the unit gave none.
export function meterPosition(value: number | undefined): number {
  if (value === undefined || !Number.isFinite(value)) return meterFloorDb;
  return Math.min(meterCeilingDb, Math.max(meterFloorDb, value));
}

// Meter values for count channels from a reply: a missing list or value drops to the floor.
export function metersOf(values: readonly number[] | undefined, count: number): number[] {
  return Array.from({ length: count }, (_, index) => meterPosition(values?.[index]));
}

const waitingStrip: InputStrip = { level: waiting, pan: waiting, mute: waiting, solo: waiting, stereo: waiting };

async function readStrip(device: DeviceId, channel: number): Promise<InputStrip> {
  const level = readingOf(await mixer.GetMixerInputLevel(device, channel));
  const pan = readingOf(await mixer.GetMixerInputPan(device, channel));
  const mute = readingOf(await mixer.GetMixerInputMute(device, channel));
  const solo = readingOf(await mixer.GetMixerInputSolo(device, channel));
  const stereo = readingOf(await mixer.GetMixerInputStereo(device, channel));
  return { level, pan, mute, solo, stereo };
}

// Turns meter notifications on, reads the meter list (the channel count), each strip and the
// output, then polls the meters. Returns what the view calls when it goes: the polls stop and the
// notifications go off, sent outside the lane (the lane may already be closed). Unloading the
// page does the same.
export function watchMixer(lane: CallLane, device: DeviceId, update: MixerUpdate): () => void {
  const notifications = meterNotificationsWhileShown(lane, device);
  const live = notifications.live;
  void lane.run(async () => {
    const list = await mixer.GetMixerMeters(device);
    if (!live()) return;
    if (!list.ok) {
      update((state) => ({ ...state, inputs: noAnswer }));
      return;
    }
    const count = list.value.length;
    update((state) => ({
      ...state,
      inputs: { state: "value", value: Array.from({ length: count }, () => waitingStrip) },
      meters: metersOf(list.value, count),
    }));
    for (let channel = 1; channel <= count && live(); ++channel) {
      const strip = await readStrip(device, channel);
      if (live()) update((state) => withStrip(state, channel, strip));
    }
    if (!live()) return;
    const outputLevel = readingOf(await mixer.GetMixerOutputLevel(device, mixerOutput));
    const outputMute = readingOf(await mixer.GetMixerOutputMute(device, mixerOutput));
    if (!live()) return;
    update((state) => ({ ...state, outputLevel, outputMute }));
    lane.every(meterPollMs, async () => {
      if (!live()) return;
      const outcome = await mixer.GetMixerMeters(device);
      if (live()) update((state) => ({ ...state, meters: metersOf(outcome.ok ? outcome.value : undefined, count) }));
    });
  });
  return notifications.switchOff;
}

export interface MeterNotifications {
  // True while the view is shown and its lane open.
  readonly live: () => boolean;
  // Sends the off once; later calls do nothing.
  readonly switchOff: () => void;
}

// Meter notifications on for as long as a view shows meters: switched on now through the view's
// lane; switched off when the view calls switchOff or the page unloads, sent outside the lane
// (it may already be closed).
export function meterNotificationsWhileShown(lane: CallLane, device: DeviceId): MeterNotifications {
  let shown = true;
  void lane.run(() => meters.SetMeterNotifications(device, true));
  const switchOff = () => {
    if (!shown) return;
    shown = false;
    if (typeof window !== "undefined") window.removeEventListener("pagehide", switchOff);
    void meters.SetMeterNotifications(device, false);
  };
  if (typeof window !== "undefined") window.addEventListener("pagehide", switchOff);
  return { live: () => shown && !lane.isClosed, switchOff };
}

function withStrip(state: MixerState, channel: number, strip: InputStrip): MixerState {
  if (state.inputs.state !== "value") return state;
  const inputs = state.inputs.value.slice();
  inputs[channel - 1] = strip;
  return { ...state, inputs: { state: "value", value: inputs } };
}

function changeStrip(update: MixerUpdate, channel: number, change: Partial<InputStrip>): void {
  update((state) => {
    if (state.inputs.state !== "value") return state;
    const current = state.inputs.value[channel - 1];
    return current === undefined ? state : withStrip(state, channel, { ...current, ...change });
  });
}

export type InputSwitch = "mute" | "solo" | "stereo";

// Writes one input switch and shows what the unit then reads back.
export async function setInputSwitch(
  lane: CallLane,
  device: DeviceId,
  update: MixerUpdate,
  channel: number,
  which: InputSwitch,
  on: boolean,
): Promise<Report | undefined> {
  const write = { mute: mixer.SetMixerInputMute, solo: mixer.SetMixerInputSolo, stereo: mixer.SetMixerInputStereo }[which];
  const read = { mute: mixer.GetMixerInputMute, solo: mixer.GetMixerInputSolo, stereo: mixer.GetMixerInputStereo }[which];
  const outcome = await lane.run(async () => {
    const written = await write(device, channel, on);
    const back = readingOf(await read(device, channel));
    changeStrip(update, channel, { [which]: back });
    return written;
  });
  if (outcome === undefined) return undefined;
  const names = { mute: "Mute", solo: "Solo", stereo: "Stereo link" };
  return settingReport(outcome, `${names[which]} of input ${channel} ${on ? "on" : "off"}.`);
}

// A level in whole decibels from the user's text, or a problem text.
export function levelFrom(text: string): number | string {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isInteger(value)) return "A level is a whole number of decibels.";
  if (value < -128 || value > 127) return "A level is -128 to 127 dB.";
  return value;
}

export function panFrom(text: string): number | string {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isInteger(value) || value < panLeft || value > panRight) {
    return `A pan is a whole number from ${panLeft} (left) to ${panRight} (right).`;
  }
  return value;
}

export async function setInputLevel(
  lane: CallLane,
  device: DeviceId,
  update: MixerUpdate,
  channel: number,
  level: number,
): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerInputLevel(device, channel, level);
    changeStrip(update, channel, { level: readingOf(await mixer.GetMixerInputLevel(device, channel)) });
    return written;
  });
  if (outcome === undefined) return undefined;
  return settingReport(outcome, `Input ${channel} level set to ${level} dB.`);
}

export async function setInputPan(
  lane: CallLane,
  device: DeviceId,
  update: MixerUpdate,
  channel: number,
  pan: number,
): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerInputPan(device, channel, pan);
    changeStrip(update, channel, { pan: readingOf(await mixer.GetMixerInputPan(device, channel)) });
    return written;
  });
  if (outcome === undefined) return undefined;
  return settingReport(outcome, `Input ${channel} pan set to ${pan}.`);
}

export async function setOutputLevel(lane: CallLane, device: DeviceId, update: MixerUpdate, level: number): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerOutputLevel(device, mixerOutput, level);
    const back = readingOf(await mixer.GetMixerOutputLevel(device, mixerOutput));
    update((state) => ({ ...state, outputLevel: back }));
    return written;
  });
  if (outcome === undefined) return undefined;
  return settingReport(outcome, `Output level set to ${level} dB.`);
}

export async function setOutputMute(lane: CallLane, device: DeviceId, update: MixerUpdate, on: boolean): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerOutputMute(device, mixerOutput, on);
    const back = readingOf(await mixer.GetMixerOutputMute(device, mixerOutput));
    update((state) => ({ ...state, outputMute: back }));
    return written;
  });
  if (outcome === undefined) return undefined;
  return settingReport(outcome, `Output mute ${on ? "on" : "off"}.`);
}
