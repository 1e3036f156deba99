// Which generation a unit is. The device list names only model code and serial number, so the
// page asks "GetAudioChannelsData" for no channels: that sends nothing to either unit; a
// second-generation unit answers five empty lists, a first-generation unit answers without a
// value. The answer is remembered per unit, so each unit is asked once.

import type { CallLane } from "../lane";
import { call } from "./client";
import { asAudioChannelsData } from "./decoders";
import { deviceKey, type DeviceId } from "./deviceId";

export type Generation = "first" | "second";

const known = new Map<string, Generation>();

// The probe's audio port: any selector the second generation accepts.
const probePort = 1;

// The unit's generation, or undefined when the lane closed first or the answer tells neither
// (a timeout, a missing bridge, a value of another shape); only a definite answer is kept.
export async function unitGeneration(lane: CallLane, device: DeviceId): Promise<Generation | undefined> {
  const key = deviceKey(device);
  const remembered = known.get(key);
  if (remembered !== undefined) return remembered;
  const outcome = await lane.run(() => call("GetAudioChannelsData", device, [probePort, 0], asAudioChannelsData));
  if (outcome === undefined) return undefined;
  let generation: Generation | undefined;
  if (outcome.ok) generation = "second";
  else if (outcome.error.kind === "no-result") generation = "first";
  if (generation !== undefined) known.set(key, generation);
  return generation;
}

// For tests: every unit is asked again.
export function forgetGenerations(): void {
  known.clear();
}

// The generation already known for a unit, without asking.
export function knownGeneration(device: DeviceId): Generation | undefined {
  return known.get(deviceKey(device));
}
