// The audio view's reads on a first-generation unit, without the DOM. Such a unit has no channel
// snapshot and its channel reads answer a default when it stays silent, so reading channels
// until one fails would not find its end. Its port meters do: one meter per input (source) and
// per output (destination) of a port.
//
// The view asks `unitGeneration` which path to take. On a first-generation unit: sample rate, clock source, bit depth,
// global mute; per audio port (1, 2) the lengths of its source and destination meter lists; then
// every strip field by field (controller 0 for inputs, 1 for outputs): level, mute, stereo link,
// and on inputs phantom power and high impedance. A write reads its one field back.

import type { Outcome } from "../bridge/client";
import type { DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { audio } from "../operations/audio";
import { waiting } from "../reading";
import {
  inputSide,
  outputSide,
  readField,
  readSettings,
  stripWrite,
  waitingStrips,
  type AudioUpdate,
  type PortStrips,
  type SettingReads,
  type StripField,
} from "./audioModel";

export const firstGenerationAudioPorts = [1, 2] as const;

const inputFields = ["level", "mute", "stereo", "phantom", "highImpedance"] as const;
const outputFields = ["level", "mute", "stereo"] as const;

// A meter list's length, or 0 when the port gave none.
function meterCount(outcome: Outcome<number[]>): number {
  return outcome.ok ? outcome.value.length : 0;
}

// A port's input and output counts from its meter lists; undefined when the lane closed.
export async function countFromMeters(
  lane: CallLane,
  device: DeviceId,
  port: number,
): Promise<{ inputs: number; outputs: number } | undefined> {
  const sources = await lane.run(() => audio.GetAudioPortSourceMeters(device, port));
  if (sources === undefined) return undefined;
  const destinations = await lane.run(() => audio.GetAudioPortDestinationMeters(device, port));
  if (destinations === undefined) return undefined;
  return { inputs: meterCount(sources), outputs: meterCount(destinations) };
}

export async function readFirstGenerationAudio(lane: CallLane, device: DeviceId, update: AudioUpdate): Promise<PortStrips[] | undefined> {
  update((state) => ({ ...state, bitDepth: waiting }));
  const settings: SettingReads = [
    ["sampleRate", () => audio.GetAudioSampleRate(device)],
    ["clockSource", () => audio.GetAudioClockSource(device)],
    ["bitDepth", () => audio.GetAudioBitDepth(device)],
    ["globalMute", () => audio.GetAudioGlobalMute(device)],
  ];
  if (!(await readSettings(lane, settings, update))) return undefined;

  const found: PortStrips[] = [];
  for (const port of firstGenerationAudioPorts) {
    const counts = await countFromMeters(lane, device, port);
    if (counts === undefined) return undefined;
    if (counts.inputs + counts.outputs > 0) {
      found.push({ port, inputs: waitingStrips(counts.inputs, true), outputs: waitingStrips(counts.outputs, false) });
    }
  }
  update((state) => ({ ...state, ports: { state: "value", value: found } }));

  for (const { port, inputs, outputs } of found) {
    for (const [side, strips, fields] of [
      [inputSide, inputs, inputFields],
      [outputSide, outputs, outputFields],
    ] as const) {
      for (const { channel } of strips) {
        for (const field of fields) {
          if (!(await readField(lane, device, port, side, channel, field, update))) return undefined;
        }
      }
    }
  }
  return found;
}

// A strip's switch or level written, then that one field read back (there is no snapshot).
// Same parameters as the second generation's writeStrip, so the view can take either; the
// input count is not needed here.
export async function writeFirstGenerationStrip(
  lane: CallLane,
  device: DeviceId,
  port: number,
  side: number,
  channel: number,
  _inputCount: number,
  field: StripField,
  value: number | boolean,
  update: AudioUpdate,
): Promise<Outcome<boolean> | undefined> {
  const outcome = await lane.run(stripWrite(device, port, side, channel, field, value));
  if (outcome === undefined) return undefined;
  return (await readField(lane, device, port, side, channel, field, update)) ? outcome : undefined;
}
