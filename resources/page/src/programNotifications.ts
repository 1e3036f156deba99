// Program-change notifications follow the selected unit: when the pages move to another unit,
// they go off for the one before and on for the new one; off when no unit is selected.

import type { DeviceId } from "./bridge/deviceId";
import { failover } from "./operations/audio";

function keyOf(device: DeviceId | undefined): string | undefined {
  return device === undefined ? undefined : `${device.productId}/${device.serialNo}`;
}

export class ProgramNotificationFollower {
  private selected: DeviceId | undefined = undefined;

  select(device: DeviceId | undefined): void {
    if (keyOf(device) === keyOf(this.selected)) return;
    if (this.selected !== undefined) void failover.SetProgramNotifications(this.selected, false);
    this.selected = device;
    if (device !== undefined) void failover.SetProgramNotifications(device, true);
  }
}
