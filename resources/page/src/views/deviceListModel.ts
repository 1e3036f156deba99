// What the device list knows: the program's list of units, polled, and each unit's product and
// device name, read when the list opens and when a unit newly appears. A poll without an answer
// keeps the list as it was.

import { deviceKey, type DeviceId } from "../bridge/deviceId";
import type { CallLane } from "../lane";
import { control } from "../operations/control";
import { info } from "../operations/info";
import { readingOf, waiting, type Reading } from "../reading";
import { rememberUnitName } from "./unitNames";

export const listPollMs = 2000;

export interface ListedDevice {
  readonly id: DeviceId;
  readonly key: string;
  readonly productName: Reading<string>;
  readonly devName: Reading<string>;
}

export function watchDeviceList(lane: CallLane, publish: (devices: readonly ListedDevice[]) => void): void {
  let known = new Map<string, ListedDevice>();
  const show = () => publish(Array.from(known.values()));
  const change = (key: string, edit: (device: ListedDevice) => ListedDevice) => {
    const device = known.get(key);
    if (device === undefined) return;
    known = new Map(known).set(key, edit(device));
    show();
  };

  lane.every(listPollMs, async () => {
    const listed = await control.GetDevices();
    if (!listed.ok) return;
    const next = new Map<string, ListedDevice>();
    const fresh: ListedDevice[] = [];
    for (const id of listed.value) {
      const key = deviceKey(id);
      let device = known.get(key);
      if (device === undefined) {
        device = { id, key, productName: waiting, devName: waiting };
        fresh.push(device);
      }
      next.set(key, device);
    }
    known = next;
    show();
    for (const device of fresh) {
      if (lane.isClosed) return;
      const productName = readingOf(await info.GetProductName(device.id));
      change(device.key, (d) => ({ ...d, productName }));
      if (lane.isClosed) return;
      const devName = readingOf(await info.GetDevName(device.id));
      change(device.key, (d) => ({ ...d, devName }));
      rememberUnitName(device.id, devName, productName);
    }
  });
}
