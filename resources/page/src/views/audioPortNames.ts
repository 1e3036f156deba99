// What an audio port is, in words. The unit gives its audio ports no names the program can read,
// so the view says what each port carries: on a first-generation unit ports 1 and 2 are its USB
// audio ports; on a second-generation unit port 3 holds the analog channels and the model's mixer
// port the mixer's.

import type { DeviceId } from "../bridge/deviceId";
import type { Generation } from "../bridge/generation";
import { analogPort, mixerPort } from "./automationModel";

export function audioPortName(device: DeviceId, generation: Generation | undefined, port: number): string {
  if (generation === "first") return `USB audio port ${port}`;
  if (port === analogPort) return `Audio port ${port} · analog`;
  if (port === mixerPort(device)) return `Audio port ${port} · mixer`;
  return `Audio port ${port}`;
}
