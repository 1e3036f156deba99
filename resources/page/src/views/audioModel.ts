// What the audio view reads and how it finds a unit's channels, without the DOM.
//
// Order on opening: sample rate, clock source, global mute (a second-generation unit's bit depth is
// a fixed answer of the program, not the unit's, so it is not shown); then per audio port (3, 4,
// 5) the number of inputs and outputs; then the input strips from one snapshot
// ("GetAudioChannelsData") and their phantom power and high impedance one by one, and the output
// strips' level, mute and stereo link one by one. Input strips refresh from a snapshot each
// second while the page is visible. There is no table of models: the counts are what the unit
// answers.
//   A second-generation port's inputs are as many as its source meter list holds values, its
//   outputs as many as its destination meter list; only where a list is empty (or did not come)
//   is the side counted by probing:
//   inputs   the largest n (at most 64) whose snapshot comes back with n elements per list:
//            8, 16, 32, 64 in turn, then halving the gap between the last that fit and the
//            first that did not
//   outputs  levels of channels 1, 2, ... are read until one comes back without a value, or 64

import type { AudioChannelsData } from "../bridge/decoders";
import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { audio, meters } from "../operations/audio";
import { meterPollMs, metersOf } from "./mixerModel";
import { noAnswer, readingOf, waiting, type Reading } from "../reading";
import { knownRates, rateCode } from "./formatsSeen";

export const audioPorts = [3, 4, 5] as const;
export const mostChannels = 64;
export const refreshMs = 1000;
export const inputSide = 0;
export const outputSide = 1;

// Sample-rate codes as the unit takes them.
export const sampleRates: ReadonlyArray<{ code: number; label: string }> = [
  { code: 5, label: "44.1 kHz" },
  { code: 6, label: "48 kHz" },
  { code: 7, label: "88.2 kHz" },
  { code: 8, label: "96 kHz" },
];

// The sample rates offered for a change. A second-generation unit takes the four codes above (a
// code outside them stands first as the unit's code); a first-generation unit's codes are its
// own, so only the rates it is known to take are offered.
export function rateChoices(
  device: DeviceId,
  firstGeneration: boolean,
  depth: number | undefined,
  rate: number,
): Array<{ value: string; label: string }> {
  if (firstGeneration) return knownRates(device, depth, rate).map((code) => ({ value: String(code), label: rateCode(code) }));
  return [
    ...(sampleRates.some((r) => r.code === rate) ? [] : [{ value: String(rate), label: `Code ${rate}` }]),
    ...sampleRates.map((r) => ({ value: String(r.code), label: r.label })),
  ];
}

// Whole decibels a strip offers.
export const levelRanges = {
  input: { min: 0, max: 60 },
  output: { min: -63, max: 0 },
} as const;

export interface Strip {
  readonly channel: number;
  readonly level: Reading<number>;
  readonly mute: Reading<boolean>;
  readonly stereo: Reading<boolean>;
  // Inputs only.
  readonly phantom?: Reading<boolean>;
  readonly highImpedance?: Reading<boolean>;
}

export interface PortStrips {
  readonly port: number;
  readonly inputs: readonly Strip[];
  readonly outputs: readonly Strip[];
  // One value in dB per input (source meters) and per output (destination meters), on the
  // meter scale; absent where the view shows no meters.
  readonly inputMeters?: readonly number[];
  readonly outputMeters?: readonly number[];
}

export interface AudioState {
  readonly sampleRate: Reading<number>;
  readonly clockSource: Reading<number>;
  // The unit's format code; absent where the unit has no bit depth to read.
  readonly bitDepth?: Reading<number>;
  readonly globalMute: Reading<number>;
  // Waiting while the channels are counted; ports without channels are left out.
  readonly ports: Reading<readonly PortStrips[]>;
}

export const initialAudio: AudioState = {
  sampleRate: waiting,
  clockSource: waiting,
  globalMute: waiting,
  ports: waiting,
};

// Codes whose meaning the unit keeps to itself are shown as its codes, not as made-up units.
export function formatCode(code: number): string {
  return `format code ${code}`;
}

export function clockSourceCode(code: number): string {
  return `clock source ${code}`;
}

export type AudioUpdate = (change: (state: AudioState) => AudioState) => void;

// The snapshot when every list holds exactly count elements; anything else is no data.
export function snapshotFits(outcome: Outcome<AudioChannelsData>, count: number): AudioChannelsData | undefined {
  if (!outcome.ok) return undefined;
  const { levels, mutes, pans, solos, stereos } = outcome.value;
  return [levels, mutes, pans, solos, stereos].every((list) => list.length === count) ? outcome.value : undefined;
}

// The number of inputs of a port; undefined when the lane closed meanwhile.
export async function countInputs(lane: CallLane, device: DeviceId, port: number): Promise<number | undefined> {
  const fits = async (n: number): Promise<boolean | undefined> => {
    const outcome = await lane.run(() => audio.GetAudioChannelsData(device, port, n));
    return outcome === undefined ? undefined : snapshotFits(outcome, n) !== undefined;
  };
  let fitting = 0;
  let notFitting: number | undefined;
  for (const n of [8, 16, 32, mostChannels]) {
    const answer = await fits(n);
    if (answer === undefined) return undefined;
    if (!answer) {
      notFitting = n;
      break;
    }
    fitting = n;
  }
  if (notFitting === undefined) return fitting;
  while (notFitting - fitting > 1) {
    const middle = Math.floor((fitting + notFitting) / 2);
    const answer = await fits(middle);
    if (answer === undefined) return undefined;
    if (answer) fitting = middle;
    else notFitting = middle;
  }
  return fitting;
}

// The number of outputs of a port; undefined when the lane closed meanwhile.
export async function countOutputs(lane: CallLane, device: DeviceId, port: number): Promise<number | undefined> {
  for (let channel = 1; channel <= mostChannels; ++channel) {
    const outcome = await lane.run(() => audio.GetVolumeLevel(device, port, outputSide, channel));
    if (outcome === undefined) return undefined;
    if (!outcome.ok) return channel - 1;
  }
  return mostChannels;
}

function replaceStrip(
  state: AudioState,
  port: number,
  side: number,
  channel: number,
  change: (strip: Strip) => Strip,
): AudioState {
  if (state.ports.state !== "value") return state;
  const ports = state.ports.value.map((entry) => {
    if (entry.port !== port) return entry;
    const key = side === inputSide ? "inputs" : "outputs";
    return { ...entry, [key]: entry[key].map((strip) => (strip.channel === channel ? change(strip) : strip)) };
  });
  return { ...state, ports: { state: "value", value: ports } };
}

// Applies one snapshot to a port's input strips: the values, or "no answer" for each when the
// lists do not hold one element per input.
export function applySnapshot(state: AudioState, port: number, count: number, outcome: Outcome<AudioChannelsData>): AudioState {
  const snapshot = snapshotFits(outcome, count);
  let next = state;
  for (let channel = 1; channel <= count; ++channel) {
    next = replaceStrip(next, port, inputSide, channel, (strip) =>
      snapshot === undefined
        ? { ...strip, level: noAnswer, mute: noAnswer, stereo: noAnswer }
        : {
            ...strip,
            level: { state: "value", value: snapshot.levels[channel - 1]! },
            mute: { state: "value", value: snapshot.mutes[channel - 1]! },
            stereo: { state: "value", value: snapshot.stereos[channel - 1]! },
          },
    );
  }
  return next;
}

// Reads a port's input snapshot into its strips; false when the lane closed.
export async function refreshInputs(lane: CallLane, device: DeviceId, port: number, count: number, update: AudioUpdate): Promise<boolean> {
  if (count === 0) return true;
  const outcome = await lane.run(() => audio.GetAudioChannelsData(device, port, count));
  if (outcome === undefined) return false;
  update((state) => applySnapshot(state, port, count, outcome));
  return true;
}

export type StripField = "level" | "mute" | "stereo" | "phantom" | "highImpedance";

// Reads one field of one strip and shows what came; false when the lane closed.
export async function readField(
  lane: CallLane,
  device: DeviceId,
  port: number,
  side: number,
  channel: number,
  field: StripField,
  update: AudioUpdate,
): Promise<boolean> {
  const read = {
    level: () => audio.GetVolumeLevel(device, port, side, channel),
    mute: () => audio.GetMuteStatus(device, port, side, channel),
    stereo: () => audio.GetStereoStatus(device, port, side, channel),
    phantom: () => audio.GetPhantomPowerStatus(device, port, side, channel),
    highImpedance: () => audio.GetHighImpedanceStatus(device, port, side, channel),
  }[field] as () => Promise<Outcome<number | boolean>>;
  const outcome = await lane.run(read);
  if (outcome === undefined) return false;
  update((state) => replaceStrip(state, port, side, channel, (strip) => ({ ...strip, [field]: readingOf(outcome) })));
  return true;
}

// One side of a port: the length of its meter list (at most 64) with the values, or the probe's
// count when the list is empty or did not come. Undefined when the lane closed meanwhile.
async function countSide(
  lane: CallLane,
  readMeters: () => Promise<Outcome<number[]>>,
  probe: () => Promise<number | undefined>,
): Promise<{ count: number; meters?: readonly number[] } | undefined> {
  const list = await lane.run(readMeters);
  if (list === undefined) return undefined;
  if (list.ok && list.value.length > 0) return { count: Math.min(list.value.length, mostChannels), meters: list.value };
  const count = await probe();
  return count === undefined ? undefined : { count };
}

// A port side's strips before anything of them was read.
export function waitingStrips(count: number, input: boolean): Strip[] {
  return Array.from({ length: count }, (_, i) => ({
    channel: i + 1,
    level: waiting,
    mute: waiting,
    stereo: waiting,
    ...(input ? { phantom: waiting, highImpedance: waiting } : {}),
  }));
}

export type SettingReads = Array<[keyof AudioState, () => Promise<Outcome<number>>]>;

// Reads the global settings one after another and shows each; false when the lane closed.
export async function readSettings(lane: CallLane, settings: SettingReads, update: AudioUpdate): Promise<boolean> {
  for (const [key, operation] of settings) {
    const outcome = await lane.run(operation);
    if (outcome === undefined) return false;
    update((state) => ({ ...state, [key]: readingOf(outcome) }));
  }
  return true;
}

export async function readAudio(lane: CallLane, device: DeviceId, update: AudioUpdate): Promise<PortStrips[] | undefined> {
  const settings: SettingReads = [
    ["sampleRate", () => audio.GetAudioSampleRate(device)],
    ["clockSource", () => audio.GetAudioClockSource(device)],
    ["globalMute", () => audio.GetAudioGlobalMute(device)],
  ];
  if (!(await readSettings(lane, settings, update))) return undefined;

  const found: PortStrips[] = [];
  for (const port of audioPorts) {
    const inputs = await countSide(lane, () => meters.GetAudioPortSourceMeters(device, port), () => countInputs(lane, device, port));
    if (inputs === undefined) return undefined;
    const outputs = await countSide(lane, () => meters.GetAudioPortDestinationMeters(device, port), () => countOutputs(lane, device, port));
    if (outputs === undefined) return undefined;
    if (inputs.count + outputs.count > 0) {
      found.push({
        port,
        inputs: waitingStrips(inputs.count, true),
        outputs: waitingStrips(outputs.count, false),
        inputMeters: metersOf(inputs.meters, inputs.count),
        outputMeters: metersOf(outputs.meters, outputs.count),
      });
    }
  }
  update((state) => ({ ...state, ports: { state: "value", value: found } }));

  for (const { port, inputs, outputs } of found) {
    if (!(await refreshInputs(lane, device, port, inputs.length, update))) return undefined;
    for (const { channel } of inputs) {
      for (const field of ["phantom", "highImpedance"] as const) {
        if (!(await readField(lane, device, port, inputSide, channel, field, update))) return undefined;
      }
    }
    for (const { channel } of outputs) {
      for (const field of ["level", "mute", "stereo"] as const) {
        if (!(await readField(lane, device, port, outputSide, channel, field, update))) return undefined;
      }
    }
  }
  return found;
}

// Refreshes every port's inputs each second while the page is visible; a tick that finds a call
// pending is skipped.
export function watchInputs(lane: CallLane, device: DeviceId, ports: readonly PortStrips[], update: AudioUpdate, visible: () => boolean): void {
  if (!ports.some((port) => port.inputs.length > 0)) return;
  const tick = async () => {
    if (!visible()) return;
    for (const { port, inputs } of ports) {
      if (!(await refreshInputs(lane, device, port, inputs.length, update))) return;
    }
  };
  lane.later(refreshMs, function poll() {
    if (lane.isClosed) return;
    if (lane.isBusy) {
      lane.later(refreshMs, poll);
      return;
    }
    void tick().then(() => lane.later(refreshMs, poll));
  });
}

// The call that writes one field of a strip.
export function stripWrite(device: DeviceId, port: number, side: number, channel: number, field: StripField, value: number | boolean) {
  return {
    level: () => audio.SetVolumeLevel(device, port, side, channel, value as number),
    mute: () => audio.SetMuteStatus(device, port, side, channel, value as boolean),
    stereo: () => audio.SetStereoStatus(device, port, side, channel, value as boolean),
    phantom: () => audio.SetPhantomPowerStatus(device, port, side, channel, value as boolean),
    highImpedance: () => audio.SetHighImpedanceStatus(device, port, side, channel, value as boolean),
  }[field];
}

// A strip's switch or level written, then read back: the inputs' snapshot (level, mute, stereo
// link) or the one field. Gives the write's outcome, or undefined when the lane closed.
export async function writeStrip(
  lane: CallLane,
  device: DeviceId,
  port: number,
  side: number,
  channel: number,
  inputCount: number,
  field: StripField,
  value: number | boolean,
  update: AudioUpdate,
): Promise<Outcome<boolean> | undefined> {
  const outcome = await lane.run(stripWrite(device, port, side, channel, field, value));
  if (outcome === undefined) return undefined;
  const fromSnapshot = side === inputSide && (field === "level" || field === "mute" || field === "stereo");
  const readBack = fromSnapshot
    ? await refreshInputs(lane, device, port, inputCount, update)
    : await readField(lane, device, port, side, channel, field, update);
  return readBack ? outcome : undefined;
}

// A global setting written, then read back.
export async function writeSetting(
  lane: CallLane,
  write: () => Promise<Outcome<boolean>>,
  read: () => Promise<Outcome<number>>,
  onRead: (reading: Reading<number>) => void,
): Promise<Outcome<boolean> | undefined> {
  const outcome = await lane.run(write);
  if (outcome === undefined) return undefined;
  const readBack = await lane.run(read);
  if (readBack === undefined) return undefined;
  onRead(readingOf(readBack));
  return outcome;
}

// Shows a port's meters of one side; a reply without a value drops each to the floor.
export function applyMeters(state: AudioState, port: number, side: number, outcome: Outcome<number[]>): AudioState {
  if (state.ports.state !== "value") return state;
  const key = side === inputSide ? "inputMeters" : "outputMeters";
  const ports = state.ports.value.map((entry) => {
    if (entry.port !== port) return entry;
    const count = side === inputSide ? entry.inputs.length : entry.outputs.length;
    return { ...entry, [key]: metersOf(outcome.ok ? outcome.value : undefined, count) };
  });
  return { ...state, ports: { state: "value", value: ports } };
}

// Polls the ports' meters every 125 ms while live(): each port's source meters (its inputs),
// then its destination meters (its outputs), one call at a time on the view's lane; a tick that
// finds a call pending is skipped. Meter notifications are on meanwhile (the caller's), so the
// program mostly answers from what the unit pushed.
export function pollPortMeters(lane: CallLane, device: DeviceId, ports: readonly PortStrips[], update: AudioUpdate, live: () => boolean): void {
  const series = ports.flatMap(({ port, inputs, outputs }) => [
    ...(inputs.length > 0 ? [{ port, side: inputSide, read: () => meters.GetAudioPortSourceMeters(device, port) }] : []),
    ...(outputs.length > 0 ? [{ port, side: outputSide, read: () => meters.GetAudioPortDestinationMeters(device, port) }] : []),
  ]);
  if (series.length === 0) return;
  lane.every(meterPollMs, async () => {
    for (const { port, side, read } of series) {
      if (!live()) return;
      const outcome = await read();
      if (live()) update((state) => applyMeters(state, port, side, outcome));
    }
  });
}
