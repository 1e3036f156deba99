// The mixer view's logic: the strips of the unit's mixer (inputs: level, pan, mute, solo, stereo
// link; output 1: level and mute) and their meters. The channel count comes from the length of
// the mixer's meter list. On a second-generation unit meter notifications are on while the view
// is shown; the meters are polled every 125 ms on the view's lane, a tick skipped while a call is
// pending.
//
// A first-generation unit's list is built from four meter reads of its mixer: for each input its
// meter in the mix of output 1, then in the mix of output 2 (the pairs stop at the shorter of the
// two lists), then the meter of output 1 and of output 2, each where the unit has one. So an even
// length 2n + 2 is n inputs and two output meters (18 values: 8 inputs), an odd one 2n + 1 is n
// inputs and one output meter. That unit has no meter notifications (its switch does nothing and
// answers true), so the view does not send it.

import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import type { Generation } from "../bridge/generation";
import { firstMixer, meters, mixer, type MixerAt } from "../operations/audio";
import { settingReport, type Report } from "../outcomes";
import { noAnswer, readingOf, waiting, type Reading } from "../reading";

export const meterPollMs = 125;
// The meter scale; a channel without a value shows the floor.
export const meterFloorDb = -78;
export const meterCeilingDb = 6;
export const panLeft = -64;
export const panRight = 63;
export const mixerOutput = 1;

export interface ValueRange {
  readonly lowest: number;
  readonly highest: number;
}
const anyLevel: ValueRange = { lowest: -128, highest: 127 };
const pageSteps: ValueRange = { lowest: panLeft, highest: panRight };

// What differs between the generations' mixers.
export interface MixerLayout {
  // The controller and mixer the input strips address.
  readonly at: MixerAt;
  // The controller whose output 1 the output panel addresses (and whose meters are read).
  readonly outputController: number;
  // Meters per input in the list: 1, or 2 followed by the output meters (first generation).
  readonly metersPerInput: 1 | 2;
  readonly notifications: boolean;
  // The levels the unit keeps as typed (a first-generation unit writes an input above 6 dB as 6
  // and refuses an output level above 0 or below -129).
  readonly inputLevels: ValueRange;
  readonly outputLevels: ValueRange;
  // A first-generation unit's pans are -127 to 127.
  readonly pans: ValueRange;
}

export const secondGenerationMixer: MixerLayout = {
  at: firstMixer,
  outputController: mixerOutput,
  metersPerInput: 1,
  notifications: true,
  inputLevels: anyLevel,
  outputLevels: anyLevel,
  pans: pageSteps,
};
// The first generation's main mix is mixer 3; the handlers address its output 1.
export const firstGenerationMixer: MixerLayout = {
  at: { controller: 3, mixer: 1 },
  outputController: 3,
  metersPerInput: 2,
  notifications: false,
  inputLevels: { lowest: -128, highest: 6 },
  outputLevels: { lowest: -129, highest: 0 },
  pans: { lowest: -127, highest: 127 },
};

export function mixerLayout(generation: Generation): MixerLayout {
  return generation === "first" ? firstGenerationMixer : secondGenerationMixer;
}

// How a meter list of this length splits into inputs and output meters.
export function mixerChannels(layout: MixerLayout, length: number): { inputs: number; outputs: number } {
  if (layout.metersPerInput === 1) return { inputs: length, outputs: 0 };
  const outputs = length % 2 === 1 ? 1 : Math.min(2, length);
  return { inputs: (length - outputs) / 2, outputs };
}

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
  // One value in dB per input channel, already on the scale (first generation: in output 1's mix).
  readonly meters: number[];
  // First generation only: each input in output 2's mix, and the output meters.
  readonly secondMixMeters: number[];
  readonly outputMeters: number[];
}

export const initialMixer: MixerState = {
  inputs: waiting,
  outputLevel: waiting,
  outputMute: waiting,
  meters: [],
  secondMixMeters: [],
  outputMeters: [],
};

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

type MeterFields = Pick<MixerState, "meters" | "secondMixMeters" | "outputMeters">;

// The meters of a reply on the scale. A first-generation list of another length than the first
// one cannot be placed (its pairs stopped early), so all of its meters drop to the floor.
export function placeMeters(
  layout: MixerLayout,
  values: readonly number[] | undefined,
  channels: { inputs: number; outputs: number },
): MeterFields {
  if (layout.metersPerInput === 1) return { meters: metersOf(values, channels.inputs), secondMixMeters: [], outputMeters: [] };
  const expected = channels.inputs * 2 + channels.outputs;
  const usable = values !== undefined && values.length === expected ? values : undefined;
  const at = (indices: number[]) => indices.map((index) => meterPosition(usable?.[index]));
  const inputs = Array.from({ length: channels.inputs }, (_, index) => index);
  return {
    meters: at(inputs.map((index) => 2 * index)),
    secondMixMeters: at(inputs.map((index) => 2 * index + 1)),
    outputMeters: at(Array.from({ length: channels.outputs }, (_, index) => 2 * channels.inputs + index)),
  };
}

const waitingStrip: InputStrip = { level: waiting, pan: waiting, mute: waiting, solo: waiting, stereo: waiting };

async function readStrip(device: DeviceId, channel: number, at: MixerAt): Promise<InputStrip> {
  const level = readingOf(await mixer.GetMixerInputLevel(device, channel, at));
  const pan = readingOf(await mixer.GetMixerInputPan(device, channel, at));
  const mute = readingOf(await mixer.GetMixerInputMute(device, channel, at));
  const solo = readingOf(await mixer.GetMixerInputSolo(device, channel, at));
  const stereo = readingOf(await mixer.GetMixerInputStereo(device, channel, at));
  return { level, pan, mute, solo, stereo };
}

// Turns meter notifications on (where the unit has them), reads the meter list (the channel
// count), each strip and the output, then polls the meters. Returns what the view calls when it
// goes: the polls stop and the notifications go off, sent outside the lane (the lane may already
// be closed). Unloading the page does the same.
export function watchMixer(lane: CallLane, device: DeviceId, update: MixerUpdate, layout: MixerLayout = secondGenerationMixer): () => void {
  const notifications = layout.notifications ? meterNotificationsWhileShown(lane, device) : whileShown(lane);
  const live = notifications.live;
  void lane.run(async () => {
    const list = await mixer.GetMixerMeters(device, layout.outputController);
    if (!live()) return;
    if (!list.ok) {
      update((state) => ({ ...state, inputs: noAnswer }));
      return;
    }
    const channels = mixerChannels(layout, list.value.length);
    update((state) => ({
      ...state,
      inputs: { state: "value", value: Array.from({ length: channels.inputs }, () => waitingStrip) },
      ...placeMeters(layout, list.value, channels),
    }));
    for (let channel = 1; channel <= channels.inputs && live(); ++channel) {
      const strip = await readStrip(device, channel, layout.at);
      if (live()) update((state) => withStrip(state, channel, strip));
    }
    if (!live()) return;
    const outputLevel = readingOf(await mixer.GetMixerOutputLevel(device, layout.outputController));
    const outputMute = readingOf(await mixer.GetMixerOutputMute(device, layout.outputController));
    if (!live()) return;
    update((state) => ({ ...state, outputLevel, outputMute }));
    lane.every(meterPollMs, async () => {
      if (!live()) return;
      const outcome = await mixer.GetMixerMeters(device, layout.outputController);
      if (live()) update((state) => ({ ...state, ...placeMeters(layout, outcome.ok ? outcome.value : undefined, channels) }));
    });
  });
  return notifications.switchOff;
}

// A view's shown state without notifications: live until the view goes or its lane closes.
function whileShown(lane: CallLane): MeterNotifications {
  let shown = true;
  return {
    live: () => shown && !lane.isClosed,
    switchOff: () => {
      shown = false;
    },
  };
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
  layout: MixerLayout = secondGenerationMixer,
): Promise<Report | undefined> {
  const write = { mute: mixer.SetMixerInputMute, solo: mixer.SetMixerInputSolo, stereo: mixer.SetMixerInputStereo }[which];
  const read = { mute: mixer.GetMixerInputMute, solo: mixer.GetMixerInputSolo, stereo: mixer.GetMixerInputStereo }[which];
  const outcome = await lane.run(async () => {
    const written = await write(device, channel, on, layout.at);
    const back = readingOf(await read(device, channel, layout.at));
    changeStrip(update, channel, { [which]: back });
    return written;
  });
  if (outcome === undefined) return undefined;
  const names = { mute: "Mute", solo: "Solo", stereo: "Stereo link" };
  return settingReport(outcome, `${names[which]} of input ${channel} ${on ? "on" : "off"}.`);
}

// A level in whole decibels from the user's text, or a problem text.
export function levelFrom(text: string, range: ValueRange = anyLevel): number | string {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isInteger(value)) return "A level is a whole number of decibels.";
  if (value < range.lowest || value > range.highest) return `A level is ${range.lowest} to ${range.highest} dB.`;
  return value;
}

export function panFrom(text: string, range: ValueRange = pageSteps): number | string {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isInteger(value) || value < range.lowest || value > range.highest) {
    return `A pan is a whole number from ${range.lowest} (left) to ${range.highest} (right).`;
  }
  return value;
}

export async function setInputLevel(
  lane: CallLane,
  device: DeviceId,
  update: MixerUpdate,
  channel: number,
  level: number,
  layout: MixerLayout = secondGenerationMixer,
): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerInputLevel(device, channel, level, layout.at);
    changeStrip(update, channel, { level: readingOf(await mixer.GetMixerInputLevel(device, channel, layout.at)) });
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
  layout: MixerLayout = secondGenerationMixer,
): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerInputPan(device, channel, pan, layout.at);
    changeStrip(update, channel, { pan: readingOf(await mixer.GetMixerInputPan(device, channel, layout.at)) });
    return written;
  });
  if (outcome === undefined) return undefined;
  return settingReport(outcome, `Input ${channel} pan set to ${pan}.`);
}

export async function setOutputLevel(
  lane: CallLane,
  device: DeviceId,
  update: MixerUpdate,
  level: number,
  layout: MixerLayout = secondGenerationMixer,
): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerOutputLevel(device, layout.outputController, level);
    const back = readingOf(await mixer.GetMixerOutputLevel(device, layout.outputController));
    update((state) => ({ ...state, outputLevel: back }));
    return written;
  });
  if (outcome === undefined) return undefined;
  return settingReport(outcome, `Output level set to ${level} dB.`);
}

export async function setOutputMute(
  lane: CallLane,
  device: DeviceId,
  update: MixerUpdate,
  on: boolean,
  layout: MixerLayout = secondGenerationMixer,
): Promise<Report | undefined> {
  const outcome = await lane.run(async () => {
    const written = await mixer.SetMixerOutputMute(device, layout.outputController, on);
    const back = readingOf(await mixer.GetMixerOutputMute(device, layout.outputController));
    update((state) => ({ ...state, outputMute: back }));
    return written;
  });
  if (outcome === undefined) return undefined;
  return settingReport(outcome, `Output mute ${on ? "on" : "off"}.`);
}
