// What each unit is called, as last read by the device list or the overview: its own name, else
// its product name. A unit's other views head their page with it without asking the unit again.

import { deviceKey, type DeviceId } from "../bridge/deviceId";
import { valueOf, type Reading } from "../reading";

const names = new Map<string, string>();

export function rememberUnitName(device: DeviceId, devName: Reading<string>, productName: Reading<string>): void {
  const own = valueOf(devName);
  const product = valueOf(productName);
  const name = own !== undefined && own !== "" ? own : product !== undefined && product !== "" ? product : undefined;
  if (name !== undefined) names.set(deviceKey(device), name);
}

// The remembered name, else the model code.
export function unitName(device: DeviceId): string {
  return names.get(deviceKey(device)) ?? device.productId;
}
