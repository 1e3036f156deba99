// The port table's operations: one typed row per bridge name, spelled as the program's table
// spells it. Ports count from 1.

import { call } from "../bridge/client";
import { asInt } from "../bridge/decoders";
import type { DeviceId } from "../bridge/deviceId";

export const port = {
  // The type of the port the computer reaches the unit through (see connectionLabel).
  GetDevMIDIPortInfo: (device: DeviceId) => call("GetDevMIDIPortInfo", device, [], asInt),
} as const;
